//! `with_and_without!` defines functions twice from the same tokens, as
//! `NAME::plain::...` and, with `#[instrument]` (or `#[instrument(ARGS)]`
//! for `NAME (ARGS);`) on the first item, `NAME::instrumented::...`, so that
//! a caller can check that the attribute changes no value.

macro_rules! with_and_without {
    ($name:ident; $($item:tt)*) => {
        with_and_without! { $name (); $($item)* }
    };
    ($name:ident ($($args:tt)*); $($item:tt)*) => {
        pub mod $name {
            pub mod plain {
                #[allow(unused_imports)]
                use super::super::*;
                $($item)*
            }
            pub mod instrumented {
                #[allow(unused_imports)]
                use super::super::*;
                #[::lantern_instrument::instrument($($args)*)]
                $($item)*
            }
        }
    };
}

/// Calls `NAME::plain::f` and `NAME::instrumented::f` with the same
/// arguments and asserts that they return the same.
macro_rules! same_value {
    ($name:ident :: $f:ident ( $($arg:expr),* )) => {{
        let plain = $name::plain::$f($($arg),*);
        let instrumented = $name::instrumented::$f($($arg),*);
        assert_eq!(plain, instrumented, "{}", stringify!($name));
    }};
}
