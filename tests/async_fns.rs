//! Async functions and functions returning boxed futures: the span is entered
//! around every poll of the body, never around the creation of the future.

use lantern::field::FieldKind::{Debug, Display, Value};
use lantern::testing::{block_on, capture_with, yield_now};
use lantern::{event, Activity, Level, LevelFilter, Recording};
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

#[instrument]
async fn work(n: u32) -> u32 {
    event!(Level::INFO, "first poll");
    yield_now().await;
    event!(Level::INFO, "second poll");
    n * 2
}

/// Creates the future, marks the moment with an event, then runs it.
fn create_then_run<F: Future>(create: impl FnOnce() -> F) -> (F::Output, Recording) {
    capture_with(|| {
        let future = create();
        event!(Level::INFO, "created");
        block_on(future)
    })
}

/// When a future's span is made: at the first poll, or, for a returned async
/// block, when the function is called (so that the future holds the span
/// rather than the parameters it records).
#[derive(Clone, Copy)]
enum Made {
    AtFirstPoll,
    AtCall,
}

/// Checks the shape every instrumented future shares: nothing happens
/// before the first poll but the span's making where it is `Made::AtCall`,
/// the span is entered once per poll, and the body's events belong to it.
fn assert_entered_per_poll(recording: &Recording, name: &str, polls: usize, made: Made) {
    let span = recording.span(name);
    assert_eq!(
        recording.events[0].field("message").unwrap().text,
        "created"
    );
    let before_poll = match made {
        Made::AtFirstPoll => vec![Activity::Event(0)],
        Made::AtCall => vec![Activity::NewSpan(span.id), Activity::Event(0)],
    };
    assert_eq!(
        recording.timeline[..before_poll.len()],
        before_poll,
        "before the first poll\n{recording}"
    );
    assert_eq!(recording.enters(span.id), polls, "{recording}");
    assert_eq!(recording.exits(span.id), polls, "{recording}");
    for event in &recording.events[1..] {
        assert_eq!(event.parent, Some(span.id), "{recording}");
    }
}

#[test]
fn async_fn_bodies_run_inside_the_span_on_every_poll() {
    let (value, recording) = create_then_run(|| work(21));
    assert_eq!(value, 42);
    assert_entered_per_poll(&recording, "work", 2, Made::AtFirstPoll);
    assert_eq!(recording.events.len(), 3);
    let span = recording.span("work");
    assert_eq!(
        (span.level, span.field("n").unwrap().text.as_str()),
        (Level::INFO, "21")
    );
}

#[instrument(err, ret(level = "debug"))]
async fn fallible(ok: bool) -> Result<u8, String> {
    yield_now().await;
    if ok {
        Ok(1)
    } else {
        Err("bad".to_string())
    }
}

#[instrument(ret)]
async fn returns(v: Vec<u8>) -> usize {
    v.len()
}

#[test]
fn async_err_and_ret_events_are_emitted_inside_the_span() {
    let (value, recording) = create_then_run(|| fallible(true));
    assert_eq!(value, Ok(1));
    assert_entered_per_poll(&recording, "fallible", 2, Made::AtFirstPoll);
    let returned = &recording.events[1];
    assert_eq!(
        (
            returned.level,
            returned.fields[0].name.as_str(),
            returned.fields[0].kind
        ),
        (Level::DEBUG, "return", Debug)
    );
    assert_eq!(returned.fields[0].text, "1");

    let (value, recording) = create_then_run(|| fallible(false));
    assert_eq!(value, Err("bad".to_string()));
    let error = &recording.events[1];
    assert_eq!(
        (
            error.level,
            error.fields[0].name.as_str(),
            error.fields[0].kind
        ),
        (Level::ERROR, "error", Display)
    );
    assert_eq!(error.fields[0].text, "bad");

    let (value, recording) = create_then_run(|| returns(vec![1, 2, 3]));
    assert_eq!(value, 3);
    assert_eq!(recording.events[1].fields[0].text, "3");
    assert_eq!(recording.events[1].level, Level::INFO);
}

#[test]
fn a_disabled_async_span_still_runs_the_body() {
    let (value, recording) =
        capture_with(|| lantern::with_max_level(LevelFilter::WARN, || block_on(work(5))));
    assert_eq!(value, 10);
    assert!(recording.spans.is_empty(), "{recording}");
    assert!(recording.events.is_empty(), "{recording}");
}

#[derive(Debug)]
struct Service {
    id: u32,
}

impl Service {
    #[instrument(skip(self), fields(service = self.id))]
    async fn call(&self, request: &str) -> usize {
        yield_now().await;
        request.len() + self.id as usize
    }

    // The shape left behind by macros that turn async trait methods into
    // methods returning a pinned, boxed future.
    #[instrument]
    fn boxed(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> {
        Box::pin(async move {
            event!(Level::INFO, "in boxed");
            yield_now().await;
            self.id + n
        })
    }

    #[instrument(fields(id = self.id))]
    fn boxed_inner_fn(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> {
        async fn run(_self: &Service, n: u32) -> u32 {
            yield_now().await;
            _self.id * n
        }
        Box::pin(run(self, n))
    }

    #[instrument(level = "warn")]
    #[allow(clippy::manual_async_fn)]
    fn plain_async_block(&self) -> impl Future<Output = u32> + '_ {
        async { self.id }
    }
}

#[test]
fn async_methods_record_their_receiver_unless_skipped() {
    let service = Service { id: 3 };
    let (value, recording) = create_then_run(|| service.call("abcd"));
    assert_eq!(value, 7);
    assert_entered_per_poll(&recording, "call", 2, Made::AtFirstPoll);
    assert_eq!(recording.span("call").field_names(), ["request", "service"]);
    assert_eq!(recording.span("call").field("service").unwrap().kind, Value);
}

#[test]
fn boxed_async_blocks_are_instrumented_inside_their_span_made_at_the_call() {
    let service = Service { id: 3 };
    let (value, recording) = create_then_run(|| service.boxed(4));
    assert_eq!(value, 7);
    assert_entered_per_poll(&recording, "boxed", 2, Made::AtCall);
    let span = recording.span("boxed");
    assert_eq!(span.field_names(), ["self", "n"]);
    assert_eq!(span.field("self").unwrap().text, "Service { id: 3 }");

    let (value, recording) = create_then_run(|| service.plain_async_block());
    assert_eq!(value, 3);
    assert_entered_per_poll(&recording, "plain_async_block", 1, Made::AtCall);
    assert_eq!(recording.span("plain_async_block").level, Level::WARN);
}

#[test]
fn boxed_inner_async_fns_record_their_self_parameter_as_self() {
    let service = Service { id: 3 };
    let (value, recording) = create_then_run(|| service.boxed_inner_fn(5));
    assert_eq!(value, 15);
    assert_entered_per_poll(&recording, "boxed_inner_fn", 2, Made::AtFirstPoll);
    let span = recording.span("boxed_inner_fn");
    assert_eq!(span.field_names(), ["self", "n", "id"]);
    assert_eq!(span.field("id").unwrap().text, "3");
}
