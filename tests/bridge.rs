//! Tokens survive the trip through the bridge and the core: functions of
//! every token shape compile and behave exactly as written.

use lantern_instrument::instrument;

#[instrument]
fn one() -> u8 {
    1
}

#[instrument]
fn r#match(r#type: u8, r#fn: &str) -> usize {
    usize::from(r#type) + r#fn.len()
}

// `$t` reaches the macro inside an invisible group.
macro_rules! identity_fn {
    ($name:ident, $t:ty) => {
        #[instrument]
        fn $name(value: $t) -> $t {
            value
        }
    };
}
identity_fn!(identity_vec, Vec<u8>);
identity_fn!(identity_u8, u8);

pub fn helper() -> u8 {
    2
}

// `$crate` reaches the macro as an identifier of its own.
macro_rules! crate_path_fn {
    () => {
        #[instrument]
        fn via_crate_path() -> u8 {
            $crate::helper()
        }
    };
}
crate_path_fn!();

#[instrument]
#[allow(clippy::type_complexity)]
fn literals() -> (
    &'static str,
    &'static str,
    &'static [u8],
    char,
    u32,
    f64,
    i8,
    &'static str,
) {
    (
        "quote \" backslash \\ newline \n tab \t unicode \u{e9} é",
        r#"raw "string" \n"#,
        b"bytes\x00\xff",
        '\'',
        0x1f_u32,
        1.5e3,
        -1,
        "",
    )
}

#[instrument]
fn lifetimes<'a, 'b: 'a>(x: &'a str, _y: &'b str) -> &'a str {
    x
}

#[instrument]
fn punctuation(v: &[i32]) -> i32 {
    let mut acc = 0;
    for x in v.iter().map(|x| x << 1 >> 1) {
        acc += if x >= 0 && x != 3 || x == -1 { x } else { -x };
        acc ^= 0;
        acc %= 1000;
    }
    let _closure = || -> i32 { 0 };
    acc
}

#[test]
fn functions_behave_as_written() {
    assert_eq!(one(), 1);
    assert_eq!(r#match(2, "abc"), 5);
    assert_eq!(identity_vec(vec![1, 2]), vec![1, 2]);
    assert_eq!(identity_u8(7), 7);
    assert_eq!(via_crate_path(), 2);
    assert_eq!(lifetimes("a", "b"), "a");
    assert_eq!(punctuation(&[1, 2, 3, -1]), 1 + 2 - 3 - 1);
}

#[test]
fn literals_keep_their_exact_values() {
    let (escaped, raw, bytes, ch, hex, float, negative, empty) = literals();
    assert_eq!(
        escaped,
        "quote \" backslash \\ newline \n tab \t unicode \u{e9} \u{e9}"
    );
    assert_eq!(raw, "raw \"string\" \\n");
    assert_eq!(bytes, &[b'b', b'y', b't', b'e', b's', 0, 0xff]);
    assert_eq!(
        (ch, hex, float, negative, empty),
        ('\'', 31, 1500.0, -1, "")
    );
}
