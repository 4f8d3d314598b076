//! Functions written in the shapes that method-rewriting macros leave behind:
//! a synchronous function returning a pinned, boxed future, built either from
//! an async block or from a call of an async function declared in its body
//! (which takes the receiver as `_self`). The future is what runs inside the
//! span, under the outer function's name; building it records nothing.

use lantern::field::FieldKind::{Debug, Display, Value};
use lantern::testing::{block_on, capture, capture_with, yield_now};
use lantern::{event, Activity, Level, Recording};
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

type BoxFuture<'a, T> = Pin<Box<dyn Future<Output = T> + Send + 'a>>;

#[derive(Debug)]
struct Store {
    id: u32,
}

trait Lookup {
    fn get(&self, key: u32) -> Pin<Box<dyn Future<Output = Result<u32, String>> + Send + '_>>;
    fn scaled(&self, factor: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>>;
    fn owned(&self, key: u32) -> BoxFuture<'_, Result<u32, String>>;
}

impl Lookup for Store {
    // The async-block shape.
    #[instrument(fields(id = self.id), err, ret)]
    fn get(&self, key: u32) -> Pin<Box<dyn Future<Output = Result<u32, String>> + Send + '_>> {
        Box::pin(async move {
            event!(Level::INFO, "looking up");
            yield_now().await;
            if key == 0 {
                Err(format!("no key in store {}", self.id))
            } else {
                Ok(self.id * 10 + key)
            }
        })
    }

    // The inner-function shape: the receiver is passed on as `_self`.
    #[instrument(fields(id = self.id), ret)]
    fn scaled(&self, factor: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> {
        async fn run(_self: &Store, factor: u32) -> u32 {
            event!(Level::INFO, "scaling");
            yield_now().await;
            _self.id * factor
        }
        Box::pin(run(self, factor))
    }

    // The inner-function shape with `err`; `Self` in a field value's type
    // position names the receiver's type, which the inner function (a nested
    // item) could not name as `Self`.
    #[instrument(skip(self), fields(id = self.id, kind = <Self>::KIND), err(Debug))]
    fn owned(&self, key: u32) -> BoxFuture<'_, Result<u32, String>> {
        async fn run(_self: &Store, key: u32) -> Result<u32, String> {
            yield_now().await;
            if key == 0 {
                Err("zero".to_string())
            } else {
                Ok(_self.id + key)
            }
        }
        Box::pin(run(self, key))
    }
}

impl Store {
    const KIND: &'static str = "store";
}

#[derive(Debug)]
struct Failure(u32);

impl std::fmt::Display for Failure {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "failed with {}", self.0)
    }
}

#[instrument(err)]
fn fetch(key: u32) -> Pin<Box<dyn Future<Output = Result<u32, Failure>> + Send>> {
    let offset = key + 1;
    Box::pin(async move {
        event!(Level::INFO, "fetching");
        yield_now().await;
        if key % 2 == 0 {
            Ok(offset)
        } else {
            Err(Failure(key))
        }
    })
}

#[instrument(ret, level = "debug")]
fn doubled(values: Vec<u32>) -> Pin<Box<dyn Future<Output = Vec<u32>> + Send>> {
    async fn run(values: Vec<u32>) -> Vec<u32> {
        yield_now().await;
        event!(Level::INFO, "doubling");
        values.into_iter().map(|v| v * 2).collect()
    }
    Box::pin(run(values))
}

/// Builds the future and drops it unpolled: nothing is recorded.
fn assert_creation_records_nothing<F: Future>(create: impl FnOnce() -> F) {
    let recording = capture(|| drop(create()));
    assert!(recording.is_empty(), "{recording}");
}

/// Builds the future, marks the moment with an event, then runs it.
fn create_then_run<F: Future>(create: impl FnOnce() -> F) -> (F::Output, Recording) {
    capture_with(|| {
        let future = create();
        event!(Level::INFO, "created");
        block_on(future)
    })
}

/// The span named `name` is created at the first poll, after the creation
/// mark, and entered once per poll; every event after the mark is emitted
/// inside it.
fn assert_runs_inside(recording: &Recording, name: &str, polls: usize) {
    let span = recording.span(name);
    assert_eq!(recording.spans.len(), 1, "{recording}");
    assert_eq!(recording.timeline[0], Activity::Event(0), "{recording}");
    assert_eq!(
        recording.timeline[1],
        Activity::NewSpan(span.id),
        "{recording}"
    );
    assert_eq!(recording.enters(span.id), polls, "{recording}");
    assert_eq!(recording.exits(span.id), polls, "{recording}");
    for event in &recording.events[1..] {
        assert_eq!(event.parent, Some(span.id), "{recording}");
    }
}

#[test]
fn boxed_async_block_method_records_receiver_fields_and_output() {
    let store = Store { id: 4 };
    assert_creation_records_nothing(|| store.get(2));

    let (value, recording) = create_then_run(|| store.get(2));
    assert_eq!(value, Ok(42));
    assert_runs_inside(&recording, "get", 2);
    let span = recording.span("get");
    assert_eq!(span.field_names(), ["self", "key", "id"]);
    assert_eq!(span.field("self").unwrap().text, "Store { id: 4 }");
    assert_eq!(span.field("self").unwrap().kind, Debug);
    assert_eq!(span.field("id").unwrap().text, "4");
    assert_eq!(span.field("id").unwrap().kind, Value);
    // "looking up", then the return event.
    assert_eq!(recording.events.len(), 3, "{recording}");
    let returned = &recording.events[2];
    assert_eq!(returned.level, Level::INFO);
    assert_eq!(
        returned.field("return").map(|f| (f.kind, f.text.as_str())),
        Some((Debug, "42"))
    );

    let (value, recording) = create_then_run(|| store.get(0));
    assert_eq!(value, Err("no key in store 4".to_string()));
    assert_runs_inside(&recording, "get", 2);
    let error = &recording.events[2];
    assert_eq!(error.level, Level::ERROR);
    assert_eq!(
        error.field("error").map(|f| (f.kind, f.text.as_str())),
        Some((Display, "no key in store 4"))
    );
    assert!(error.field("return").is_none());
}

#[test]
fn boxed_inner_fn_method_records_underscore_self_as_self() {
    let store = Store { id: 3 };
    assert_creation_records_nothing(|| store.scaled(5));

    let (value, recording) = create_then_run(|| store.scaled(5));
    assert_eq!(value, 15);
    assert_runs_inside(&recording, "scaled", 2);
    let span = recording.span("scaled");
    assert_eq!(span.field_names(), ["self", "factor", "id"]);
    assert_eq!(span.field("self").unwrap().text, "Store { id: 3 }");
    assert_eq!(span.field("factor").unwrap().text, "5");
    assert_eq!(span.field("id").unwrap().text, "3");
    assert_eq!(recording.events.len(), 3, "{recording}");
    assert_eq!(recording.events[2].field("return").unwrap().text, "15");
}

#[test]
fn boxed_inner_fn_method_skips_self_and_resolves_self_type_in_fields() {
    let store = Store { id: 7 };
    let (value, recording) = create_then_run(|| store.owned(1));
    assert_eq!(value, Ok(8));
    assert_runs_inside(&recording, "owned", 2);
    let span = recording.span("owned");
    assert_eq!(span.field_names(), ["key", "id", "kind"]);
    assert_eq!(span.field("kind").unwrap().text, "store");
    assert_eq!(
        recording.events.len(),
        1,
        "no event without an error\n{recording}"
    );

    let (value, recording) = create_then_run(|| store.owned(0));
    assert_eq!(value, Err("zero".to_string()));
    let error = recording.events[1].field("error").unwrap();
    assert_eq!((error.kind, error.text.as_str()), (Debug, "\"zero\""));
}

#[test]
fn boxed_async_block_free_function_reports_errors_of_the_output() {
    assert_creation_records_nothing(|| fetch(2));

    let (value, recording) = create_then_run(|| fetch(2));
    assert_eq!(value.map_err(|e| e.0), Ok(3));
    assert_runs_inside(&recording, "fetch", 2);
    assert_eq!(recording.span("fetch").field_names(), ["key"]);
    assert_eq!(recording.events.len(), 2, "{recording}");

    let (value, recording) = create_then_run(|| fetch(3));
    assert_eq!(value.map_err(|e| e.0), Err(3));
    assert_runs_inside(&recording, "fetch", 2);
    let error = recording.events[2].field("error").unwrap();
    assert_eq!(
        (error.kind, error.text.as_str()),
        (Display, "failed with 3")
    );
}

#[test]
fn boxed_inner_fn_free_function_reports_the_output() {
    assert_creation_records_nothing(|| doubled(vec![1]));

    let (value, recording) = create_then_run(|| doubled(vec![1, 2]));
    assert_eq!(value, [2, 4]);
    assert_runs_inside(&recording, "doubled", 2);
    let span = recording.span("doubled");
    assert_eq!(span.level, Level::DEBUG);
    assert_eq!(span.field("values").unwrap().text, "[1, 2]");
    let returned = &recording.events[2];
    assert_eq!(returned.level, Level::DEBUG);
    assert_eq!(returned.field("return").unwrap().text, "[2, 4]");
}

#[test]
fn a_future_built_twice_gets_one_span_per_run() {
    let store = Store { id: 1 };
    let (values, recording) = capture_with(|| {
        let first = store.scaled(2);
        let second = store.scaled(3);
        (block_on(second), block_on(first))
    });
    assert_eq!(values, (3, 2));
    let spans = recording.spans_named("scaled");
    assert_eq!(spans.len(), 2, "{recording}");
    assert_eq!(spans[0].field("factor").unwrap().text, "3");
    assert_eq!(spans[1].field("factor").unwrap().text, "2");
}
