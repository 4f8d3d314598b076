//! Edition 2015: the words later editions made keywords (`async`, `await`,
//! `dyn`, `try`, `gen`) as the names they are here, anonymous trait method
//! parameters and `...` range patterns, each function defined with and
//! without `#[instrument]`. Array lengths put expressions in signatures,
//! which the macro parses in any case.
#![allow(
    non_camel_case_types,
    anonymous_parameters,
    ellipsis_inclusive_range_patterns
)]

#[derive(Debug, Clone, Copy)]
pub struct async {
    pub n: u8,
}

pub type dyn = u8;

pub mod try {
    pub const N: usize = 2;
    pub fn x(n: u8) -> u8 {
        n + 1
    }
}

pub const fn try(n: usize) -> usize {
    n
}

pub struct Fields {
    pub dyn: usize,
    pub try: usize,
}

pub struct Gen {
    pub gen: usize,
}

macro_rules! gen {
    () => {
        pub const N: usize = 3;
    };
}

with_and_without! { params;
    pub fn f(async: u8, await: u8, dyn: u8, try: u8) -> u8 {
        async + await * dyn - try
    }
}

with_and_without! { types;
    pub fn f(x: async) -> dyn {
        x.n
    }
}

with_and_without! { paths;
    pub fn f(a: [u8; try::N]) -> u8 {
        try::x(a.len() as u8)
    }
}

with_and_without! { calls;
    pub fn f(a: [u8; try(3)]) -> usize {
        try(a.len())
    }
}

with_and_without! { fields;
    pub fn f(a: [u8; Fields { dyn: 4, try: 1 }.dyn]) -> usize {
        let v = Fields { dyn: 0, try: a.len() };
        v.dyn + v.try
    }
}

pub trait Anonymous {
    fn plain(&self, u8) -> u8 {
        7
    }

    #[::lantern_instrument::instrument(skip(self))]
    fn instrumented(&self, u8) -> u8 {
        7
    }
}

impl Anonymous for Fields {}

// Named `async`, the function is synchronous: no async shape.
with_and_without! { named_async;
    pub fn async(n: u8) -> u8 {
        n * 3
    }
}

with_and_without! { gen_shorthand;
    pub fn f(a: [u8; { let gen = 2; Gen { gen }.gen }]) -> usize {
        let gen = a.len();
        Gen { gen }.gen
    }
}

with_and_without! { gen_macro_item;
    pub fn f(a: [u8; { mod m { gen!(); } m::N }]) -> usize {
        a.len()
    }
}

with_and_without! { legacy_range;
    pub fn f(a: [u8; match &5 { &0...9 => 3, _ => 0 }]) -> usize {
        match a.len() {
            0...2 => 0,
            n => n,
        }
    }
}

/// Calls every function above, both ways.
pub fn run() {
    same_value!(params::f(1, 2, 3, 4));
    same_value!(types::f(async { n: 3 }));
    same_value!(paths::f([0; 2]));
    same_value!(calls::f([0; 3]));
    same_value!(fields::f([0; 4]));
    let v = Fields { dyn: 0, try: 0 };
    assert_eq!(v.plain(1), v.instrumented(1));
    same_value!(named_async::async(2));
    same_value!(gen_shorthand::f([0; 2]));
    same_value!(gen_macro_item::f([0; 3]));
    same_value!(legacy_range::f([0; 3]));
}
