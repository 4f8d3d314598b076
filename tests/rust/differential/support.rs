//! What every case may use: a value that prints when it is dropped, and
//! `run`, which calls a function whichever way the build declares it (the
//! builds of asynchronous functions get the other `run`, below).
// Not every build uses all of it, and nothing here is under test.
#![allow(dead_code, unused_imports)]

#[derive(Debug)]
pub struct D(pub &'static str);

impl Drop for D {
    fn drop(&mut self) {
        println!("drop {}", self.0);
    }
}

impl D {
    pub fn val(&self) -> u8 {
        1
    }
}

pub use lantern::testing::block_on;

#[cfg(not(asynchronous))]
pub fn run<T>(value: T) -> T {
    value
}

#[cfg(asynchronous)]
pub fn run<F: std::future::Future>(future: F) -> F::Output {
    block_on(future)
}

/// Runs one case's `main` under a header, so that a panic in one case leaves
/// the others' output alone. It runs inside a recording, where every span
/// and event is enabled: outside one the framework evaluates none of their
/// fields.
pub fn case(name: &str, main: fn()) {
    println!("== {name}");
    if std::panic::catch_unwind(|| lantern::testing::capture(main)).is_err() {
        println!("panicked");
    }
}
