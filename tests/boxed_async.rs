//! Functions written in the shapes that method-rewriting macros leave behind:
//! a synchronous function returning a pinned, boxed future, built either from
//! an async block or from a call of an async function declared in its body
//! (which takes the receiver as `_self`). The future is what runs inside the
//! span, under the outer function's name; building it enters nothing. An
//! async block's span is made when the function is called, so that the
//! future holds the span and not the parameters it records: the function
//! builds, moves and drops them as it does without the attribute.

use lantern::field::FieldKind::{Debug, Display, Value};
use lantern::testing::{block_on, capture, capture_with, yield_now};
use lantern::{event, Activity, Level, Recording};
use lantern_instrument::instrument;
use std::cell::RefCell;
use std::future::Future;
use std::pin::Pin;
use std::rc::Rc;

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

/// When a future's span is made: at the first poll (an inner async
/// function), or when the function is called (an async block).
#[derive(Clone, Copy)]
enum Made {
    AtFirstPoll,
    AtCall,
}

/// Builds the future and drops it unpolled: nothing is recorded but the
/// span where the call makes it.
fn assert_creation_enters_nothing<F: Future>(create: impl FnOnce() -> F, made: Made) {
    let recording = capture(|| drop(create()));
    match made {
        Made::AtFirstPoll => assert!(recording.is_empty(), "{recording}"),
        Made::AtCall => {
            assert_eq!(recording.spans.len(), 1, "{recording}");
            let made = Activity::NewSpan(recording.spans[0].id);
            assert_eq!(recording.timeline, [made], "{recording}");
        }
    }
}

/// Builds the future, marks the moment with an event, then runs it.
fn create_then_run<F: Future>(create: impl FnOnce() -> F) -> (F::Output, Recording) {
    capture_with(|| {
        let future = create();
        event!(Level::INFO, "created");
        block_on(future)
    })
}

/// The span named `name` is made before or after the creation mark, as
/// `made` says, and entered once per poll; every event after the mark is
/// emitted inside it.
fn assert_runs_inside(recording: &Recording, name: &str, polls: usize, made: Made) {
    let span = recording.span(name);
    assert_eq!(recording.spans.len(), 1, "{recording}");
    let (created, new_span) = (Activity::Event(0), Activity::NewSpan(span.id));
    let until_first_poll = match made {
        Made::AtFirstPoll => [created, new_span],
        Made::AtCall => [new_span, created],
    };
    assert_eq!(recording.timeline[..2], until_first_poll, "{recording}");
    assert_eq!(recording.enters(span.id), polls, "{recording}");
    assert_eq!(recording.exits(span.id), polls, "{recording}");
    for event in &recording.events[1..] {
        assert_eq!(event.parent, Some(span.id), "{recording}");
    }
}

#[test]
fn boxed_async_block_method_records_receiver_fields_and_output() {
    let store = Store { id: 4 };
    assert_creation_enters_nothing(|| store.get(2), Made::AtCall);

    let (value, recording) = create_then_run(|| store.get(2));
    assert_eq!(value, Ok(42));
    assert_runs_inside(&recording, "get", 2, Made::AtCall);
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
    assert_runs_inside(&recording, "get", 2, Made::AtCall);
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
    assert_creation_enters_nothing(|| store.scaled(5), Made::AtFirstPoll);

    let (value, recording) = create_then_run(|| store.scaled(5));
    assert_eq!(value, 15);
    assert_runs_inside(&recording, "scaled", 2, Made::AtFirstPoll);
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
    assert_runs_inside(&recording, "owned", 2, Made::AtFirstPoll);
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
    assert_creation_enters_nothing(|| fetch(2), Made::AtCall);

    let (value, recording) = create_then_run(|| fetch(2));
    assert_eq!(value.map_err(|e| e.0), Ok(3));
    assert_runs_inside(&recording, "fetch", 2, Made::AtCall);
    assert_eq!(recording.span("fetch").field_names(), ["key"]);
    assert_eq!(recording.events.len(), 2, "{recording}");

    let (value, recording) = create_then_run(|| fetch(3));
    assert_eq!(value.map_err(|e| e.0), Err(3));
    assert_runs_inside(&recording, "fetch", 2, Made::AtCall);
    let error = recording.events[2].field("error").unwrap();
    assert_eq!(
        (error.kind, error.text.as_str()),
        (Display, "failed with 3")
    );
}

#[test]
fn boxed_inner_fn_free_function_reports_the_output() {
    assert_creation_enters_nothing(|| doubled(vec![1]), Made::AtFirstPoll);

    let (value, recording) = create_then_run(|| doubled(vec![1, 2]));
    assert_eq!(value, [2, 4]);
    assert_runs_inside(&recording, "doubled", 2, Made::AtFirstPoll);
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

// ---- As without the attribute -----------------------------------------------

thread_local! {
    static NOTES: RefCell<Vec<String>> = const { RefCell::new(Vec::new()) };
}

fn note(text: &str) {
    NOTES.with(|notes| notes.borrow_mut().push(text.to_string()));
}

/// A parameter that notes its drop.
#[derive(Debug)]
struct Noted(&'static str);

impl Drop for Noted {
    fn drop(&mut self) {
        note(&format!("drop {}", self.0));
    }
}

/// A type of the crate's own whose `pin` is not `Box::pin`.
struct StackBox<F>(F);

impl<F> StackBox<F> {
    fn pin(future: F) -> Self {
        StackBox(future)
    }
}

/// The crate's own `Box`, whose `pin` has an effect.
mod own {
    pub struct Box;

    impl Box {
        pub fn pin<F>(future: F) -> std::pin::Pin<std::boxed::Box<F>> {
            super::note("own pin");
            std::boxed::Box::pin(future)
        }
    }
}

/// Defines the item twice from the same tokens, as `NAME::plain::...` and
/// as `NAME::instrumented::...` under `#[instrument]`.
macro_rules! with_and_without {
    ($name:ident; $($item:tt)*) => {
        mod $name {
            pub mod plain {
                #[allow(unused_imports)]
                use super::super::*;
                $($item)*
            }
            pub mod instrumented {
                #[allow(unused_imports)]
                use super::super::*;
                #[instrument]
                $($item)*
            }
        }
    };
}

// The body moves the parameter before the block captures it.
with_and_without! { moved;
    pub fn f(name: String) -> impl Future<Output = String> {
        let owned = name;
        async move { owned }
    }
}

// A `'static` future of a function that borrows its parameter.
with_and_without! { borrowed;
    pub fn f(text: &str) -> impl Future<Output = usize> + 'static {
        let n = text.len();
        async move { n }
    }
}

// A `Send` future of a function whose parameter is not `Send`.
with_and_without! { not_send;
    pub fn f(shared: Rc<u32>) -> impl Future<Output = u32> + Send {
        let n = *shared;
        async move { n }
    }
}

// The parameter the block does not take drops when the function returns.
with_and_without! { dropped;
    pub fn f(_unused: Noted, taken: Noted) -> BoxFuture<'static, ()> {
        Box::pin(async move {
            note("run");
            drop(taken);
        })
    }
}

// The pinning call is the crate's own.
with_and_without! { own_pin;
    pub fn f(n: u8) -> Pin<std::boxed::Box<dyn Future<Output = u8>>> {
        own::Box::pin(async move { n })
    }
}

with_and_without! { stack_box;
    pub fn f(n: u8) -> StackBox<impl Future<Output = u8>> {
        StackBox::pin(async move { n + 1 })
    }
}

/// Runs `create` and then the future it returns, with a mark in between,
/// and returns the output and the notes taken meanwhile.
fn run_noted<F: Future>(create: impl FnOnce() -> F) -> (F::Output, Vec<String>) {
    NOTES.with(|notes| notes.borrow_mut().clear());
    let future = create();
    note("created");
    let output = block_on(future);
    (output, NOTES.with(|notes| notes.take()))
}

/// Runs `NAME::plain::f` and `NAME::instrumented::f` with the same
/// arguments (the latter inside a recording, where it makes its span) and
/// asserts that they return the same and note the same, in the same order.
macro_rules! same_run {
    ($name:ident ( $($arg:expr),* ) $(. $then:tt)?) => {{
        let plain = run_noted(|| $name::plain::f($($arg),*) $(.$then)?);
        let (instrumented, recording) =
            capture_with(|| run_noted(|| $name::instrumented::f($($arg),*) $(.$then)?));
        assert_eq!(plain, instrumented, "{}", stringify!($name));
        assert_eq!(recording.spans_named("f").len(), 1, "{recording}");
        plain
    }};
}

#[test]
fn returned_async_blocks_build_move_and_drop_as_without_the_attribute() {
    assert_eq!(same_run!(moved("ada".to_string())).0, "ada");
    assert_eq!(same_run!(borrowed("four")).0, 4);
    assert_eq!(same_run!(not_send(Rc::new(3))).0, 3);
    // `unused` drops at the return, before the mark; `taken` in the future.
    assert_eq!(
        same_run!(dropped(Noted("unused"), Noted("taken"))).1,
        ["drop unused", "created", "run", "drop taken"]
    );
}

#[test]
fn the_call_that_pins_the_block_is_the_one_written() {
    assert_eq!(
        same_run!(own_pin(1)),
        (1, vec!["own pin".to_string(), "created".to_string()])
    );
    assert_eq!(same_run!(stack_box(1).0).0, 2);
}
