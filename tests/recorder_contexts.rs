//! Instrumented functions run where the recorder cannot record: inside the
//! recorder's own work (this binary's global allocator is instrumented, so
//! every allocation the recorder makes calls it again), from a thread-local's
//! destructor, and while unwinding. The body runs there and nothing panics;
//! around it, recording goes on.

use lantern::testing::{capture, capture_with};
use lantern_instrument::instrument;
use std::alloc::{GlobalAlloc, Layout, System};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::atomic::{AtomicU32, Ordering};

struct Traced;

// `layout` is recorded through `Debug`, whose text is allocated: the
// allocator is entered again while its own span is being recorded.
unsafe impl GlobalAlloc for Traced {
    #[instrument(skip(self), fields(size = layout.size()))]
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        System.alloc(layout)
    }

    #[instrument(skip(self, ptr))]
    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        System.dealloc(ptr, layout)
    }
}

#[global_allocator]
static ALLOCATOR: Traced = Traced;

#[test]
fn an_instrumented_allocator_records_the_callers_allocations_only() {
    let (sum, recording) = capture_with(|| {
        let numbers = vec![3u64; 1000];
        numbers.iter().sum::<u64>()
    });
    assert_eq!(sum, 3000);
    // The vector's allocation and its release; what the recorder allocated
    // for them is in no span.
    let sizes: Vec<&str> = recording
        .spans_named("alloc")
        .iter()
        .map(|s| s.field("size").unwrap().text.as_str())
        .collect();
    assert_eq!(sizes, ["8000"], "{recording}");
    let dealloc = recording.span("dealloc");
    assert!(
        dealloc.field("layout").unwrap().text.contains("8000"),
        "{recording}"
    );
    assert_eq!(recording.spans.len(), 2, "{recording}");
}

#[instrument(ret)]
fn add_one(x: u32) -> u32 {
    x + 1
}

static FROM_DESTRUCTOR: AtomicU32 = AtomicU32::new(0);

struct CallsOnDrop;

impl Drop for CallsOnDrop {
    fn drop(&mut self) {
        FROM_DESTRUCTOR.store(add_one(41), Ordering::SeqCst);
    }
}

thread_local! {
    static LATE: CallsOnDrop = const { CallsOnDrop };
}

#[test]
fn a_call_from_a_thread_locals_destructor_runs_unrecorded() {
    // The destructor runs after the recorder's own thread-locals are gone
    // (destructors run in reverse order of first use), while a capture is
    // in progress on this thread, so the recorder is asked and must decline.
    let recording = capture(|| {
        std::thread::spawn(|| {
            LATE.with(|_| ());
            let inner = capture(|| assert_eq!(add_one(1), 2));
            assert_eq!(inner.span("add_one").field("x").unwrap().text, "1");
        })
        .join()
        .expect("the thread ends normally");
        add_one(7);
    });
    assert_eq!(FROM_DESTRUCTOR.load(Ordering::SeqCst), 42);
    assert_eq!(recording.spans_named("add_one").len(), 1, "{recording}");
}

#[instrument]
fn panics(code: u8) {
    std::panic::panic_any(code)
}

struct TracesOnUnwind;

impl Drop for TracesOnUnwind {
    fn drop(&mut self) {
        add_one(9);
    }
}

#[test]
fn calls_while_unwinding_are_recorded_and_the_span_is_exited() {
    let recording = capture(|| {
        let unwound = catch_unwind(AssertUnwindSafe(|| {
            let _on_unwind = TracesOnUnwind;
            panics(3);
        }));
        assert!(unwound.is_err());
    });
    let panicked = recording.span("panics").id;
    assert_eq!(
        (recording.enters(panicked), recording.exits(panicked)),
        (1, 1)
    );
    // Called after the panicking span was left: a root of its own.
    assert_eq!(recording.span("add_one").parent, None, "{recording}");
    assert_eq!(recording.events.len(), 1, "{recording}");
}
