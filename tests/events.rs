//! `err` and `ret`: the events for a returned error and for the return value,
//! their levels and formats, and what the function returns meanwhile.

use lantern::field::FieldKind::{self, Debug, Display};
use lantern::testing::capture_with;
use lantern::{EventRecord, Level, Recording};
use lantern_instrument::instrument;
use std::fmt;
use std::num::ParseIntError;

#[derive(Debug, PartialEq)]
struct Failure(&'static str);

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "failure: {}", self.0)
    }
}

fn check(ok: bool) -> Result<u8, Failure> {
    if ok {
        Ok(7)
    } else {
        Err(Failure("boom"))
    }
}

#[instrument(err)]
fn err_default(ok: bool) -> Result<u8, Failure> {
    check(ok)
}

#[instrument(err(Debug))]
fn err_debug(ok: bool) -> Result<u8, Failure> {
    check(ok)
}

#[instrument(err(level = "warn", Display))]
fn err_warn(ok: bool) -> Result<u8, Failure> {
    check(ok)
}

#[instrument(level = "debug", ret)]
fn ret_default(ok: bool) -> Result<u8, Failure> {
    check(ok)
}

#[instrument(ret(Display, level = "error"))]
fn ret_display(n: u8) -> u8 {
    n * 2
}

#[instrument(err, ret)]
fn both(ok: bool) -> Result<u8, Failure> {
    check(ok)
}

#[instrument(err, target = "app::parse")]
fn parse_twice(s: &str) -> Result<u32, ParseIntError> {
    let n: u32 = s.parse()?;
    Ok(n * 2)
}

/// The one event of the recording: (level, target, field name, kind, text),
/// checking that it was emitted inside the function's span.
fn only_event<'a>(
    recording: &'a Recording,
    span: &str,
) -> (Level, &'a str, &'a str, FieldKind, &'a str) {
    assert_eq!(recording.events.len(), 1, "{recording}");
    let EventRecord {
        level,
        target,
        parent,
        fields,
    } = &recording.events[0];
    assert_eq!(
        *parent,
        Some(recording.span(span).id),
        "the event belongs to the span"
    );
    assert_eq!(fields.len(), 1);
    (
        *level,
        target,
        &fields[0].name,
        fields[0].kind,
        &fields[0].text,
    )
}

#[test]
fn error_events_by_format_and_level() {
    type Case = (
        &'static str,
        fn(bool) -> Result<u8, Failure>,
        Level,
        FieldKind,
        &'static str,
    );
    let cases: [Case; 3] = [
        (
            "err_default",
            err_default,
            Level::ERROR,
            Display,
            "failure: boom",
        ),
        (
            "err_debug",
            err_debug,
            Level::ERROR,
            Debug,
            "Failure(\"boom\")",
        ),
        ("err_warn", err_warn, Level::WARN, Display, "failure: boom"),
    ];
    for (name, function, level, kind, text) in cases {
        let (result, recording) = capture_with(|| function(false));
        assert_eq!(result, Err(Failure("boom")), "{name}");
        assert_eq!(
            only_event(&recording, name),
            (level, "events", "error", kind, text),
            "{name}"
        );

        let (result, recording) = capture_with(|| function(true));
        assert_eq!(result, Ok(7), "{name}");
        assert!(
            recording.events.is_empty(),
            "{name}: an Ok value emits nothing\n{recording}"
        );
    }
}

#[test]
fn return_events_record_the_whole_value_at_the_span_level_by_default() {
    let (result, recording) = capture_with(|| ret_default(false));
    assert_eq!(result, Err(Failure("boom")));
    assert_eq!(
        only_event(&recording, "ret_default"),
        (
            Level::DEBUG,
            "events",
            "return",
            Debug,
            "Err(Failure(\"boom\"))"
        )
    );

    let (result, recording) = capture_with(|| ret_display(4));
    assert_eq!(result, 8);
    assert_eq!(
        only_event(&recording, "ret_display"),
        (Level::ERROR, "events", "return", Display, "8")
    );
}

#[test]
fn err_and_ret_together_split_ok_and_err() {
    let (result, recording) = capture_with(|| both(true));
    assert_eq!(result, Ok(7));
    assert_eq!(
        only_event(&recording, "both"),
        (Level::INFO, "events", "return", Debug, "7")
    );

    let (result, recording) = capture_with(|| both(false));
    assert_eq!(result, Err(Failure("boom")));
    assert_eq!(
        only_event(&recording, "both"),
        (Level::ERROR, "events", "error", Display, "failure: boom")
    );
}

#[test]
fn question_mark_inside_an_err_function_reports_the_converted_error() {
    let (result, recording) = capture_with(|| parse_twice("21"));
    assert_eq!(result, Ok(42));
    assert!(recording.events.is_empty());

    let (result, recording) = capture_with(|| parse_twice("x"));
    let message = result.unwrap_err().to_string();
    assert_eq!(
        only_event(&recording, "parse_twice"),
        (Level::ERROR, "app::parse", "error", Display, &*message)
    );
}

#[test]
fn events_follow_the_level_filter_independently_of_the_span() {
    // The span (INFO) is filtered out, the error event (ERROR) is not; it then
    // has no span to belong to.
    let (result, recording) =
        capture_with(|| lantern::with_max_level(lantern::LevelFilter::WARN, || err_default(false)));
    assert_eq!(result, Err(Failure("boom")));
    assert!(recording.spans.is_empty());
    assert_eq!(recording.events.len(), 1);
    assert_eq!(
        (recording.events[0].level, recording.events[0].parent),
        (Level::ERROR, None)
    );
}
