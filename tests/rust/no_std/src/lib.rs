//! Instrumented functions in a crate without `std`: the expansion builds
//! where `::std` names nothing.
#![no_std]

use core::fmt;
use lantern_instrument::instrument;

/// An error with `Display`, for `err`.
#[derive(Debug)]
pub struct Oops;

impl fmt::Display for Oops {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("oops")
    }
}

/// Every kind of field and both events.
#[instrument(err, ret, level = "debug", fields(doubled = n * 2, shown = %n, empty))]
pub fn checked(n: u8, data: &[u8]) -> Result<u8, Oops> {
    data.get(usize::from(n)).copied().ok_or(Oops)
}

/// A method, its receiver recorded through `Debug`.
#[derive(Debug)]
pub struct Counter(u32);

impl Counter {
    /// Plain shape.
    #[instrument]
    pub fn bump(&mut self, by: u32) -> u32 {
        self.0 += by;
        self.0
    }
}

/// An async function.
#[instrument(ret)]
pub async fn later(n: u32) -> u32 {
    n + 1
}

extern crate alloc;

use alloc::boxed::Box;
use core::future::Future;
use core::pin::Pin;

/// A returned future, pinned by `alloc`'s `Box` as written.
#[instrument(err, ret)]
pub fn boxed(n: u8) -> Pin<Box<dyn Future<Output = Result<u8, Oops>> + Send>> {
    Box::pin(async move { n.checked_sub(1).ok_or(Oops) })
}
