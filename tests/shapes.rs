//! Function shapes: methods and receivers, generics, `impl Trait` returns,
//! qualifiers, and disabled levels, each run for real.

use lantern::field::FieldKind::{Debug, Value};
use lantern::testing::{block_on, capture, capture_with, yield_now};
use lantern::{Level, LevelFilter};
use lantern_instrument::instrument;
use std::fmt;

#[derive(Debug, Clone, Default)]
struct Counter {
    count: u32,
}

impl Counter {
    #[instrument]
    fn bump(&mut self, by: u32) -> u32 {
        self.count += by;
        self.count
    }

    #[instrument(skip(self))]
    fn get(&self) -> u32 {
        self.count
    }

    #[instrument(level = "debug")]
    fn into_count(self) -> u32 {
        self.count
    }

    #[instrument(skip(self), fields(count = self.count))]
    fn with_field(mut self: Box<Self>) -> Box<Self> {
        self.count += 1;
        self
    }

    #[instrument]
    fn make() -> Self {
        Self::default()
    }
}

#[test]
fn receivers_record_as_self_through_debug_unless_skipped() {
    let (_, recording) = capture_with(|| {
        let mut counter = Counter::make();
        assert_eq!(counter.bump(2), 2);
        assert_eq!(counter.get(), 2);
        let boxed = Box::new(counter.clone()).with_field();
        assert_eq!(boxed.count, 3);
        assert_eq!(counter.into_count(), 2);
    });
    let bump = recording.span("bump");
    assert_eq!(bump.field_names(), ["self", "by"]);
    assert_eq!(
        (bump.fields[0].kind, bump.fields[0].text.as_str()),
        (Debug, "Counter { count: 0 }")
    );
    assert!(recording.span("get").fields.is_empty());
    assert_eq!(recording.span("into_count").level, Level::DEBUG);
    assert_eq!(
        recording.span("with_field").field("count").unwrap().text,
        "2"
    );
    assert!(recording.span("make").fields.is_empty());
}

trait Shape {
    fn area(&self) -> f64;
}

struct Square(f64);

impl Shape for Square {
    #[instrument(skip(self))]
    fn area(&self) -> f64 {
        self.0 * self.0
    }
}

#[instrument]
fn generic<T: fmt::Debug + Clone>(value: T) -> (T, T) {
    (value.clone(), value)
}

#[instrument(skip(shape))]
fn dynamic(shape: &dyn Shape, scale: f64) -> f64 {
    shape.area() * scale
}

#[instrument]
fn with_where<K, V>(key: K, value: V) -> String
where
    K: fmt::Display + fmt::Debug,
    V: fmt::Debug,
{
    format!("{key}={value:?}")
}

#[instrument]
fn lifetimes<'a>(text: &'a str, _marker: std::marker::PhantomData<&'a ()>) -> &'a str {
    &text[1..]
}

#[test]
fn generic_and_trait_functions_keep_their_types() {
    let recording = capture(|| {
        assert_eq!(generic(vec![1u8]), (vec![1], vec![1]));
        assert_eq!(generic("s"), ("s", "s"));
        assert_eq!(dynamic(&Square(2.0), 0.5), 2.0);
        assert_eq!(with_where("k", Some(1)), "k=Some(1)");
        assert_eq!(lifetimes("abc", std::marker::PhantomData), "bc");
    });
    let generics = recording.spans_named("generic");
    assert_eq!(generics.len(), 2);
    assert_eq!(
        (
            generics[0].fields[0].kind,
            generics[0].fields[0].text.as_str()
        ),
        (Debug, "[1]")
    );
    assert_eq!(generics[1].fields[0].text, "\"s\"");
    let dynamic = recording.span("dynamic");
    assert_eq!(dynamic.field_names(), ["scale"]);
    assert_eq!(recording.span("area").parent, Some(dynamic.id));
    assert_eq!(recording.span("with_where").field_names(), ["key", "value"]);
    assert_eq!(
        recording.span("lifetimes").field("text").unwrap().kind,
        Value
    );
}

#[instrument]
fn evens(limit: u32) -> impl Iterator<Item = u32> {
    (0..limit).filter(|n| n % 2 == 0)
}

#[instrument]
fn boxed_display(n: u8) -> Result<Box<dyn fmt::Display>, impl fmt::Debug> {
    if n > 0 {
        Ok(Box::new(n))
    } else {
        Err(())
    }
}

#[test]
fn impl_trait_returns_compile_and_return_the_same_values() {
    let recording = capture(|| {
        assert_eq!(evens(7).collect::<Vec<_>>(), [0, 2, 4, 6]);
        assert_eq!(
            boxed_display(4).ok().map(|d| d.to_string()).as_deref(),
            Some("4")
        );
        assert!(boxed_display(0).is_err());
    });
    assert_eq!(recording.span("evens").field("limit").unwrap().text, "7");
    assert_eq!(recording.spans_named("boxed_display").len(), 2);
}

#[instrument]
fn r#match(r#type: u8) -> u8 {
    r#type
}

#[instrument]
pub(crate) unsafe fn read(pointer: *const u8) -> u8 {
    *pointer
}

#[instrument]
extern "C" fn callback(code: i32) -> i32 {
    code + 1
}

#[instrument]
fn inner_attributes(n: u8) -> u8 {
    #![allow(clippy::identity_op)]
    n + 0
}

/// Documented, with its doc comment and other attributes kept.
#[instrument]
#[must_use]
#[inline]
fn documented() -> u8 {
    1
}

#[test]
fn qualifiers_raw_names_and_attributes_are_kept() {
    let byte = 9u8;
    let recording = capture(|| {
        assert_eq!(r#match(4), 4);
        // SAFETY: `byte` is a live local.
        assert_eq!(unsafe { read(&byte) }, 9);
        assert_eq!(callback(1), 2);
        assert_eq!(inner_attributes(5), 5);
        assert_eq!(documented(), 1);
    });
    assert_eq!(recording.span("r#match").field_names(), ["type"]);
    for name in ["read", "callback", "inner_attributes", "documented"] {
        assert_eq!(recording.spans_named(name).len(), 1, "{name}");
    }
}

#[instrument(level = "trace", err, ret)]
fn quiet(x: u32) -> Result<u32, String> {
    Ok(x + 1)
}

#[instrument]
fn nested_outer(n: u32) -> u32 {
    nested_inner(n) + 1
}

#[instrument(level = "debug")]
fn nested_inner(n: u32) -> u32 {
    n * 10
}

#[test]
fn disabled_levels_run_the_body_and_record_nothing() {
    let (value, recording) =
        capture_with(|| lantern::with_max_level(LevelFilter::INFO, || quiet(1)));
    assert_eq!(value, Ok(2));
    assert!(recording.is_empty(), "{recording}");

    let (value, recording) =
        capture_with(|| lantern::with_max_level(LevelFilter::INFO, || nested_outer(2)));
    assert_eq!(value, 21);
    assert_eq!(recording.spans.len(), 1);
    assert_eq!(recording.spans[0].name, "nested_outer");

    let (value, recording) =
        capture_with(|| lantern::with_max_level(LevelFilter::OFF, || nested_outer(2)));
    assert_eq!(value, 21);
    assert!(recording.is_empty());
}

#[test]
fn nested_calls_nest_their_spans() {
    let recording = capture(|| assert_eq!(nested_outer(1), 11));
    let outer = recording.span("nested_outer");
    let inner = recording.span("nested_inner");
    assert_eq!(inner.parent, Some(outer.id));
    let enter_exit: Vec<_> = recording
        .timeline
        .iter()
        .filter(|a| matches!(a, lantern::Activity::Enter(_) | lantern::Activity::Exit(_)))
        .copied()
        .collect();
    use lantern::Activity::{Enter, Exit};
    assert_eq!(
        enter_exit,
        [
            Enter(outer.id),
            Enter(inner.id),
            Exit(inner.id),
            Exit(outer.id)
        ]
    );
}

#[instrument]
fn never_returns(reason: &str) -> ! {
    panic!("{reason}")
}

#[instrument(err, ret, level = "debug")]
fn never_returns_with_events(code: u8) -> ! {
    std::panic::panic_any(code)
}

#[instrument(ret(Display))]
async fn never_resolves(code: u8) -> ! {
    yield_now().await;
    std::panic::panic_any(code)
}

#[test]
fn functions_declared_never_to_return_run_inside_their_span() {
    let recording = capture(|| {
        let panicked = |f: &mut dyn FnMut()| {
            std::panic::catch_unwind(std::panic::AssertUnwindSafe(f)).is_err()
        };
        assert!(panicked(&mut || never_returns("stop")));
        assert!(panicked(&mut || never_returns_with_events(3)));
        assert!(panicked(&mut || block_on(never_resolves(4))));
    });
    for (name, level, field, value) in [
        ("never_returns", Level::INFO, "reason", "stop"),
        ("never_returns_with_events", Level::DEBUG, "code", "3"),
        ("never_resolves", Level::INFO, "code", "4"),
    ] {
        let span = recording.span(name);
        assert_eq!(span.level, level, "{name}");
        assert_eq!(span.field(field).unwrap().text, value, "{name}");
        // Entered while the body ran (the async one on each of its two
        // polls); no event, as nothing is ever returned.
        let polls = if name == "never_resolves" { 2 } else { 1 };
        assert_eq!(recording.enters(span.id), polls, "{name}");
        assert!(recording.events_in(span.id).is_empty(), "{name}");
    }
    assert!(recording.events.is_empty());
}

// `#[track_caller]` survives the plain shape, where the body runs in the
// function itself. With `err` or `ret` the body runs in a closure, which
// stable Rust cannot mark `#[track_caller]`: the body then sees its own
// location, as the documentation says.
#[track_caller]
#[instrument]
fn caller_line() -> u32 {
    std::panic::Location::caller().line()
}

#[track_caller]
#[instrument(ret)]
fn body_line() -> u32 {
    std::panic::Location::caller().line()
}

#[test]
fn track_caller_keeps_the_callers_location_without_err_and_ret() {
    let (lines, _) = capture_with(|| (caller_line(), line!(), body_line()));
    assert_eq!(lines.0, lines.1);
    assert_ne!(lines.2, lines.1);
    assert!(lines.2 < lines.1, "the body's own line, above the test");
}
