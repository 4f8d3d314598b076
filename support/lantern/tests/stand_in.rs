//! The stand-in accepts every form generated code emits and records it
//! faithfully.

use lantern::field::{self, FieldKind};
use lantern::testing::{block_on, capture, capture_with, yield_now};
use lantern::{event, span, Activity, Instrument, Level, LevelFilter, Span};
use std::num::{NonZeroI128, NonZeroU8, NonZeroUsize, Wrapping};

const KEY: &str = "computed.key";
const NAME: &str = "from_const";

#[derive(Debug)]
struct Opaque {
    id: u32,
}

#[test]
fn every_field_form_records_its_name_kind_and_text() {
    let a = 5u8;
    let s = String::from("text");
    let user = Opaque { id: 9 };
    let recording = capture(|| {
        let _span = span!(
            target: "t", Level::INFO, "fields",
            plain = a, by_ref = &a, debug = ?a, display = %s,
            dotted.name.here = 1, { KEY } = 2, { String::from("owned") } = ?3,
            r#type = true, self = "kw", return = ?"ret", r#match = 1.5f64,
            ?user, %s, ?user.id,
            empty = field::Empty, wrapped = field::debug(&user), shown = field::display(&s),
            string = s.as_str(), owned = &s,
        );
    });
    let span = recording.span("fields");
    let got: Vec<(&str, FieldKind, &str)> = span
        .fields
        .iter()
        .map(|f| (f.name.as_str(), f.kind, f.text.as_str()))
        .collect();
    use FieldKind::*;
    assert_eq!(
        got,
        vec![
            ("plain", Value, "5"),
            ("by_ref", Value, "5"),
            ("debug", Debug, "5"),
            ("display", Display, "text"),
            ("dotted.name.here", Value, "1"),
            ("computed.key", Value, "2"),
            ("owned", Debug, "3"),
            ("type", Value, "true"),
            ("self", Value, "kw"),
            ("return", Debug, "\"ret\""),
            ("match", Value, "1.5"),
            ("user", Debug, "Opaque { id: 9 }"),
            ("s", Display, "text"),
            ("user.id", Debug, "9"),
            ("empty", Empty, ""),
            ("wrapped", Debug, "Opaque { id: 9 }"),
            ("shown", Display, "text"),
            ("string", Value, "text"),
            ("owned", Value, "text"),
        ]
    );
}

#[test]
fn every_value_type_is_accepted_directly_and_by_reference() {
    let recording = capture(|| {
        let nz = NonZeroU8::new(3).unwrap();
        let _span = span!(
            target: "t", Level::INFO, NAME,
            a = true, b = "s", c = 1u8, d = -1i8, e = 1u16, f = 1i16, g = 1u32, h = 1i32, i = 1u64,
            j = 1i64, k = u128::MAX, l = i128::MIN, m = 0.5f32, n = 2.0f64, o = 1usize, p = -1isize,
            q = String::from("q"), r = nz, s = &nz, t = NonZeroUsize::new(1).unwrap(),
            u = NonZeroI128::new(-2).unwrap(), v = Wrapping(7u8), w = &&"deep",
        );
    });
    let span = recording.span("from_const");
    assert_eq!(span.fields.len(), 23);
    assert!(
        span.fields.iter().all(|f| f.kind == FieldKind::Value),
        "{span:?}"
    );
    assert_eq!(span.field("n").unwrap().text, "2.0");
    assert_eq!(span.field("k").unwrap().text, u128::MAX.to_string());
    assert_eq!(span.field("v").unwrap().text, "7");
    assert_eq!(span.field("w").unwrap().text, "deep");
}

#[test]
fn parents_come_from_every_accepted_form_or_the_entered_span() {
    let recording = capture(|| {
        let root = span!(target: "t", Level::INFO, "root",);
        let id = root.id().unwrap();
        let _ = span!(target: "t", parent: None, Level::INFO, "none",);
        let _ = span!(target: "t", parent: &root, Level::INFO, "ref_span",);
        let _ = span!(target: "t", parent: root.clone(), Level::INFO, "span",);
        let _ = span!(target: "t", parent: root.id(), Level::INFO, "option_id",);
        let _ = span!(target: "t", parent: id, Level::INFO, "id",);
        let _ = span!(target: "t", parent: &id, Level::INFO, "ref_id",);
        let _entered = root.enter();
        let _ = span!(target: "t", Level::INFO, "contextual",);
        let _ = span!(target: "t", parent: None, Level::INFO, "explicit_root",);
        event!(target: "t", Level::INFO, inside = 1);
    });
    let root = recording.span("root").id;
    for name in [
        "ref_span",
        "span",
        "option_id",
        "id",
        "ref_id",
        "contextual",
    ] {
        assert_eq!(recording.span(name).parent, Some(root), "{name}");
    }
    for name in ["root", "none", "explicit_root"] {
        assert_eq!(recording.span(name).parent, None, "{name}");
    }
    assert_eq!(recording.events[0].parent, Some(root));
}

#[test]
#[allow(clippy::needless_borrows_for_generic_args)] // `&Id` is one of the accepted forms
fn follows_from_accepts_spans_and_ids_and_ignores_disabled_causes() {
    let recording = capture(|| {
        let a = span!(target: "t", Level::INFO, "a",);
        let b = span!(target: "t", Level::INFO, "b",);
        let span = span!(target: "t", Level::INFO, "effect",);
        span.follows_from(&a)
            .follows_from(b.clone())
            .follows_from(a.id().unwrap());
        span.follows_from(&b.id().unwrap())
            .follows_from(b.id())
            .follows_from(Span::none());
        for cause in [&a, &b] {
            span.follows_from(cause);
        }
    });
    let (a, b) = (recording.span("a").id, recording.span("b").id);
    assert_eq!(
        recording.span("effect").follows_from,
        vec![a, b, a, b, b, a, b]
    );
}

#[test]
fn a_disabled_level_gives_a_disabled_span_and_skips_field_evaluation() {
    let mut evaluated = false;
    let recording = capture(|| {
        lantern::with_max_level(LevelFilter::WARN, || {
            assert!(!lantern::level_enabled!(Level::INFO));
            assert!(lantern::level_enabled!(Level::ERROR));
            let span = span!(target: "t", Level::INFO, "quiet", x = { evaluated = true; 1 });
            assert!(span.is_disabled());
            assert_eq!(span.id(), None);
            let _entered = span.enter();
            event!(target: "t", Level::DEBUG, dropped = 1);
        });
    });
    assert!(!evaluated);
    assert!(recording.is_empty(), "{recording}");
    assert_eq!(lantern::max_level(), LevelFilter::TRACE);
    let log_bridge = lantern::if_log_enabled!(Level::ERROR, { true } else { false });
    assert!(!log_bridge);
}

#[test]
fn outside_a_capture_every_level_is_disabled_and_no_field_is_evaluated() {
    let mut evaluated = 0;
    assert!(!lantern::level_enabled!(Level::ERROR));
    let span = span!(target: "t", Level::ERROR, "outside", x = { evaluated += 1; 1 });
    assert!(span.is_disabled());
    let _entered = span.enter();
    event!(target: "t", Level::ERROR, x = { evaluated += 1; 1 });
    assert_eq!(evaluated, 0);
    assert_eq!(Span::current().id(), None);
    // A span made in a capture that has ended records into nothing.
    let mut kept = None;
    let recording = capture(|| kept = Some(span!(target: "t", Level::INFO, "kept",)));
    let kept = kept.unwrap();
    assert!(!kept.is_disabled());
    drop(kept.enter());
    assert_eq!(recording.timeline.len(), 1, "{recording}");
}

#[test]
fn levels_are_ordered_by_severity_and_print_their_names() {
    assert!(Level::TRACE < Level::DEBUG && Level::DEBUG < Level::INFO);
    assert!(Level::INFO < Level::WARN && Level::WARN < Level::ERROR);
    assert_eq!(format!("{} {:?}", Level::WARN, Level::ERROR), "WARN ERROR");
    assert!(!LevelFilter::OFF.allows(Level::ERROR));
    assert!(LevelFilter::INFO.allows(Level::WARN) && !LevelFilter::INFO.allows(Level::DEBUG));
}

#[test]
fn instrumented_futures_enter_the_span_around_every_poll_only() {
    let (value, recording) = capture_with(|| {
        let span = span!(target: "t", Level::INFO, "task",);
        let future = async {
            event!(target: "t", Level::INFO, "first poll");
            yield_now().await;
            event!(target: "t", Level::INFO, "second poll");
            7
        }
        .instrument(span.clone());
        event!(target: "t", Level::INFO, "created");
        block_on(future)
    });
    assert_eq!(value, 7);
    let task = recording.span("task").id;
    assert_eq!(recording.enters(task), 2);
    assert_eq!(recording.exits(task), 2);
    // Creating the future entered nothing; each poll ran inside the span.
    assert_eq!(recording.events[0].parent, None);
    assert_eq!(recording.timeline[1], Activity::Event(0));
    assert_eq!(recording.events_in(task).len(), 2);
    assert_eq!(
        recording.events[2].field("message").unwrap().text,
        "second poll"
    );
    assert_eq!(Span::current().id(), None);
}

#[test]
fn the_printer_shows_spans_nesting_and_events() {
    let recording = capture(|| {
        let owned = String::from("x, y");
        let span = span!(
            target: "app", Level::DEBUG, "outer",
            n = 1, s = "say \"hi\"", o = &owned, r = &&"deep", t = true,
            d = ?"x", e = field::Empty,
        );
        let _entered = span.enter();
        event!(target: "app", Level::ERROR, error = %"boom");
    });
    // Strings in quotes, escaped as in Rust; `?` and `%` texts as their
    // formats wrote them.
    assert_eq!(
        recording.to_string(),
        "new span #1 outer DEBUG app {n = 1, s = \"say \\\"hi\\\"\", o = \"x, y\", r = \"deep\", \
         t = true, d = ?\"x\", e = <empty>} parent: none\n\
         -> enter #1 outer\n\
         \x20 event ERROR app {error = %boom}\n\
         <- exit #1 outer\n"
    );
}
