//! What the span of an instrumented function records: name, target, level,
//! parent, follows-from links, and a field per parameter (or custom field).

use lantern::field::FieldKind::{self, Debug, Display, Empty, Value};
use lantern::testing::capture;
use lantern::{Level, Span, SpanRecord};
use lantern_instrument::instrument;
use std::num::{
    NonZeroI128, NonZeroI16, NonZeroI32, NonZeroI64, NonZeroI8, NonZeroIsize, NonZeroU128,
    NonZeroU16, NonZeroU32, NonZeroU64, NonZeroU8, NonZeroUsize, Wrapping,
};

const CUSTOM_TARGET: &str = "app::from_const";
const SPAN_NAME: &str = "name from const";
const KEY: &str = "computed.key";

fn fields(span: &SpanRecord) -> Vec<(&str, FieldKind, &str)> {
    span.fields
        .iter()
        .map(|f| (f.name.as_str(), f.kind, f.text.as_str()))
        .collect()
}

#[instrument]
fn plain(a: u64, b: &str, c: Vec<u8>) -> u64 {
    a + b.len() as u64 + c.len() as u64
}

#[test]
fn defaults_name_the_span_after_the_function_at_info_in_the_module() {
    let recording = capture(|| assert_eq!(plain(1, "ab", vec![7]), 4));
    let span = recording.span("plain");
    assert_eq!(
        (span.target.as_str(), span.level, span.parent),
        ("spans", Level::INFO, None)
    );
    assert_eq!(
        fields(span),
        [("a", Value, "1"), ("b", Value, "ab"), ("c", Debug, "[7]")]
    );
    assert_eq!(
        (recording.enters(span.id), recording.exits(span.id)),
        (1, 1)
    );
}

#[instrument(name = "custom", target = "app::db", level = "debug")]
fn named() {}

#[instrument("bare name", level = 5)]
fn bare() {}

#[instrument(name = SPAN_NAME, target = CUSTOM_TARGET, level = Level::WARN)]
fn from_consts() {}

#[instrument(level = "Trace")]
fn trace_level() {}

#[instrument(level = 2)]
fn numeric_debug() {}

#[test]
fn name_target_and_level_arguments_in_every_spelling() {
    let recording = capture(|| {
        named();
        bare();
        from_consts();
        trace_level();
        numeric_debug();
    });
    let cases = [
        ("custom", "app::db", Level::DEBUG),
        ("bare name", "spans", Level::ERROR),
        (SPAN_NAME, CUSTOM_TARGET, Level::WARN),
        ("trace_level", "spans", Level::TRACE),
        ("numeric_debug", "spans", Level::DEBUG),
    ];
    for (name, target, level) in cases {
        let span = recording.span(name);
        assert_eq!(
            (span.target.as_str(), span.level),
            (target, level),
            "{name}"
        );
    }
}

#[instrument]
fn child() {}

#[instrument(parent = None)]
fn detached() {}

#[instrument(parent = parent, skip(parent))]
fn adopted(parent: &Span) {}

#[instrument(parent = parent.id(), skip_all)]
fn adopted_by_id(parent: Span) {}

#[test]
fn parents_are_contextual_unless_given() {
    let recording = capture(|| {
        let outer = lantern::span!(target: "t", Level::INFO, "outer",);
        let elsewhere = lantern::span!(target: "t", Level::INFO, "elsewhere",);
        let _entered = outer.enter();
        child();
        detached();
        adopted(&elsewhere);
        adopted_by_id(elsewhere.clone());
    });
    let outer = recording.span("outer").id;
    let elsewhere = recording.span("elsewhere").id;
    assert_eq!(recording.span("child").parent, Some(outer));
    assert_eq!(recording.span("detached").parent, None);
    assert_eq!(recording.span("adopted").parent, Some(elsewhere));
    assert_eq!(recording.span("adopted_by_id").parent, Some(elsewhere));
}

#[instrument(follows_from = causes.iter(), skip(causes))]
fn caused(causes: &[lantern::Id]) {}

#[instrument(follows_from = [first, second], skip_all)]
fn caused_by_spans(first: &Span, second: &Span) {}

#[test]
fn follows_from_links_every_cause() {
    let recording = capture(|| {
        let a = lantern::span!(target: "t", Level::INFO, "a",);
        let b = lantern::span!(target: "t", Level::INFO, "b",);
        caused(&[a.id().unwrap(), b.id().unwrap()]);
        caused_by_spans(&b, &a);
    });
    let (a, b) = (recording.span("a").id, recording.span("b").id);
    assert_eq!(recording.span("caused").follows_from, [a, b]);
    assert_eq!(recording.span("caused_by_spans").follows_from, [b, a]);
}

#[allow(clippy::too_many_arguments)]
#[instrument]
fn value_types(
    a: bool,
    b: &str,
    c: u8,
    d: i8,
    e: u16,
    f: i16,
    g: u32,
    h: i32,
    i: u64,
    j: i64,
    k: u128,
    l: i128,
    m: f32,
    n: f64,
    o: usize,
    p: isize,
    q: String,
    r: &String,
    s: std::string::String,
    t: &&mut bool,
    u: Wrapping<u32>,
) {
}

#[allow(clippy::too_many_arguments)]
#[instrument]
fn non_zero_types(
    a: NonZeroU8,
    b: NonZeroI8,
    c: NonZeroU16,
    d: NonZeroI16,
    e: NonZeroU32,
    f: NonZeroI32,
    g: NonZeroU64,
    h: NonZeroI64,
    i: NonZeroU128,
    j: NonZeroI128,
    k: NonZeroUsize,
    l: NonZeroIsize,
    m: std::num::NonZeroU8,
) {
}

#[derive(Debug, Clone, Copy)]
struct Point {
    x: i32,
    y: i32,
}

#[derive(Debug)]
struct Wrapper(u8);

#[allow(clippy::too_many_arguments)]
#[instrument]
fn debug_types(
    a: Option<u8>,
    b: Vec<u8>,
    c: [u8; 2],
    d: &[u8],
    e: Box<str>,
    f: *const u8,
    g: Point,
    h: (u8, u8),
) {
}

#[test]
fn value_types_record_as_values_everything_else_through_debug() {
    let recording = capture(|| {
        let s = String::from("r");
        value_types(
            true,
            "b",
            1,
            -1,
            2,
            -2,
            3,
            -3,
            4,
            -4,
            5,
            -5,
            0.5,
            1.0,
            6,
            -6,
            "q".into(),
            &s,
            "s".into(),
            &&mut false,
            Wrapping(9),
        );
        let nz = |n: u8| NonZeroU8::new(n).unwrap();
        non_zero_types(
            nz(1),
            NonZeroI8::new(-1).unwrap(),
            NonZeroU16::new(2).unwrap(),
            NonZeroI16::new(-2).unwrap(),
            NonZeroU32::new(3).unwrap(),
            NonZeroI32::new(-3).unwrap(),
            NonZeroU64::new(4).unwrap(),
            NonZeroI64::new(-4).unwrap(),
            NonZeroU128::new(5).unwrap(),
            NonZeroI128::new(-5).unwrap(),
            NonZeroUsize::new(6).unwrap(),
            NonZeroIsize::new(-6).unwrap(),
            nz(7),
        );
        debug_types(
            Some(1),
            vec![2],
            [3, 4],
            &[5],
            "e".into(),
            std::ptr::null(),
            Point { x: 1, y: 2 },
            (6, 7),
        );
    });
    let values = recording.span("value_types");
    assert_eq!(values.fields.len(), 21);
    assert!(values.fields.iter().all(|f| f.kind == Value), "{values:?}");
    let texts: Vec<&str> = values.fields.iter().map(|f| f.text.as_str()).collect();
    assert_eq!(
        texts,
        [
            "true", "b", "1", "-1", "2", "-2", "3", "-3", "4", "-4", "5", "-5", "0.5", "1.0", "6",
            "-6", "q", "r", "s", "false", "9"
        ]
    );

    let non_zero = recording.span("non_zero_types");
    assert_eq!(non_zero.fields.len(), 13);
    assert!(
        non_zero.fields.iter().all(|f| f.kind == Value),
        "{non_zero:?}"
    );

    let debug = recording.span("debug_types");
    assert_eq!(
        fields(debug)[..5],
        [
            ("a", Debug, "Some(1)"),
            ("b", Debug, "[2]"),
            ("c", Debug, "[3, 4]"),
            ("d", Debug, "[5]"),
            ("e", Debug, "\"e\"")
        ]
    );
    assert!(debug.fields.iter().all(|f| f.kind == Debug), "{debug:?}");
    assert_eq!(
        debug.field_names(),
        ["a", "b", "c", "d", "e", "f", "g", "h"]
    );
}

#[instrument]
fn patterns(
    (a, b): (u8, u8),
    Point { x, y: py }: Point,
    Wrapper(inner): Wrapper,
    &r: &u8,
    mut m: i32,
    _: u8,
    [_p, _q]: [u8; 2],
) -> i32 {
    m += 1;
    i32::from(a) + i32::from(b) + x + py + i32::from(inner) + i32::from(r) + m
}

#[test]
fn patterns_record_their_bindings() {
    let recording = capture(|| {
        assert_eq!(
            patterns((1, 2), Point { x: 3, y: 4 }, Wrapper(5), &6, 7, 0, [0, 0]),
            29
        );
    });
    assert_eq!(
        fields(recording.span("patterns")),
        [
            ("a", Debug, "1"),
            ("b", Debug, "2"),
            ("x", Debug, "3"),
            ("py", Debug, "4"),
            ("inner", Debug, "5"),
            ("r", Value, "6"),
            ("m", Value, "7"),
        ]
    );
}

#[instrument(skip(b, c))]
fn skips(a: u8, b: Vec<u8>, c: String) -> usize {
    usize::from(a) + b.len() + c.len()
}

#[instrument(skip_all)]
fn skips_all(a: u8, b: Vec<u8>) -> usize {
    usize::from(a) + b.len()
}

#[instrument(skip(), skip(a))]
fn empty_skip_then_skip(a: u8, b: u8) -> u8 {
    a + b
}

#[test]
fn skipped_parameters_are_not_recorded() {
    let recording = capture(|| {
        assert_eq!(skips(1, vec![2], "c".into()), 3);
        assert_eq!(skips_all(1, vec![2]), 2);
        assert_eq!(empty_skip_then_skip(1, 2), 3);
    });
    assert_eq!(recording.span("skips").field_names(), ["a"]);
    assert!(recording.span("skips_all").fields.is_empty());
    assert_eq!(recording.span("empty_skip_then_skip").field_names(), ["b"]);
}

#[instrument(fields(
    a = 99,
    extra = "x",
    ?dbg = b,
    %disp = c,
    len = b.len(),
    shown = %c.to_uppercase(),
    empty,
    ?b,
    user.id = 7,
    type = true,
    { KEY } = 2,
    c.c = "replaces c",
    a.b = "keeps a",
))]
fn custom_fields(a: u8, b: Vec<u8>, c: String) {
    let _ = a;
}

#[test]
fn custom_fields_add_to_and_override_parameter_fields() {
    let recording = capture(|| custom_fields(1, vec![1, 2], "text".into()));
    assert_eq!(
        fields(recording.span("custom_fields")),
        [
            ("a", Value, "99"),
            ("extra", Value, "x"),
            ("dbg", Debug, "[1, 2]"),
            ("disp", Display, "text"),
            ("len", Value, "2"),
            ("shown", Display, "TEXT"),
            ("empty", Empty, ""),
            ("b", Debug, "[1, 2]"),
            ("user.id", Value, "7"),
            ("type", Value, "true"),
            ("computed.key", Value, "2"),
            ("c.c", Value, "replaces c"),
            ("a.b", Value, "keeps a"),
        ]
    );
}

#[instrument(fields(a.a = 0, a.b = 1))]
fn dotted_shadowing(a: u8, b: u8) {
    let _ = (a, b);
}

#[test]
fn only_names_that_start_and_end_with_the_parameter_shadow_it() {
    let recording = capture(|| dotted_shadowing(5, 6));
    assert_eq!(
        recording.span("dotted_shadowing").field_names(),
        ["b", "a.a", "a.b"]
    );
}
