//! Functions of forms every edition has that take the grammar beyond the
//! common cases, each defined with and without `#[instrument]`.

pub struct Unit;

with_and_without! { maybe_sized;
    pub fn f(s: &(impl AsRef<str> + std::fmt::Debug + ?Sized)) -> usize {
        s.as_ref().len()
    }
}

// A function without a body, in a block and in an impl block: the compiler
// parses both before configuration (or another attribute macro) removes
// them or gives them a body.
with_and_without! { without_body;
    pub fn f(a: [u8; { #[cfg(any())] fn g(); const N: usize = 2; N }]) -> usize {
        #[cfg(any())]
        impl Unit {
            fn g();
        }
        a.len() + std::mem::size_of_val(&Unit)
    }
}

// And a body where only a declaration may stand, in an extern block.
with_and_without! { extern_body;
    pub fn f(a: [u8; { #[cfg(any())] extern "C" { fn g() {} } const N: usize = 1; N }]) -> usize {
        a.len()
    }
}

/// Calls every function above, both ways.
pub fn run() {
    same_value!(maybe_sized::f("abc"));
    same_value!(without_body::f([0; 2]));
    same_value!(extern_body::f([0; 1]));
}
