//! The generated code takes no name from the user's scope: a module with its
//! own `FnOnce`, `module_path!` and `stringify!`, and a module without any
//! prelude, get the same spans and events, under every argument, as a module
//! that has neither.

use lantern::testing::capture_with;
use lantern::Recording;

/// Every argument that makes the generated code name something: the
/// helper's bound (`err`, `ret`), the default target (span and events),
/// field names (the framework's macros), levels, async bodies and a
/// returned future.
macro_rules! instrumented_functions {
    () => {
        #[::lantern_instrument::instrument(err, ret, level = "debug", fields(a.b = n, shown = %n))]
        pub fn checked(n: u8) -> ::std::result::Result<u8, u8> {
            if n > 0 {
                ::std::result::Result::Ok(n)
            } else {
                ::std::result::Result::Err(n)
            }
        }

        #[::lantern_instrument::instrument(ret, level = 2)]
        pub async fn later(n: u8) -> u8 {
            n + 1
        }

        #[::lantern_instrument::instrument(err)]
        pub fn returned(
            n: u8,
        ) -> ::std::pin::Pin<
            ::std::boxed::Box<dyn ::std::future::Future<Output = ::std::result::Result<u8, u8>>>,
        > {
            ::std::boxed::Box::pin(async move { ::std::result::Result::Err(n) })
        }

        pub fn run_all() {
            let _ = checked(1);
            let _ = checked(0);
            ::lantern::testing::block_on(later(2));
            let _ = ::lantern::testing::block_on(returned(3));
        }
    };
}

mod plain {
    instrumented_functions!();
}

mod own_names {
    #![allow(dead_code, unused_macros)]

    trait FnOnce {}

    macro_rules! module_path {
        () => {
            "own module path"
        };
    }

    macro_rules! stringify {
        ($($t:tt)*) => {
            "own name"
        };
    }

    instrumented_functions!();
}

#[no_implicit_prelude]
mod without_prelude {
    instrumented_functions!();
}

/// The recording as text, the module's name in the targets replaced by `M`.
fn recorded(run: fn(), module: &str) -> String {
    let ((), recording): ((), Recording) = capture_with(run);
    recording
        .to_string()
        .replace(&format!("user_scope::{module}"), "M")
}

#[test]
fn own_names_and_a_missing_prelude_change_nothing() {
    let reference = recorded(plain::run_all, "plain");
    // Not trivial: targets, field names and events are all there.
    for expected in [
        "checked DEBUG M {n = 1, a.b = 1, shown = %1}",
        "event DEBUG M {return = ?1}",
        "event ERROR M {error = %0}",
        "later DEBUG M {n = 2}",
        "event DEBUG M {return = ?3}",
        "returned INFO M {n = 3}",
        "event ERROR M {error = %3}",
    ] {
        assert!(
            reference.contains(expected),
            "no {expected:?} in:\n{reference}"
        );
    }
    assert_eq!(recorded(own_names::run_all, "own_names"), reference);
    assert_eq!(
        recorded(without_prelude::run_all, "without_prelude"),
        reference
    );
}
