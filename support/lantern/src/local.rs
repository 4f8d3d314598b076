//! The per-thread recorder state and the guard that keeps the recorder from
//! running inside itself.
//!
//! Instrumented code may run where the recorder cannot: from a thread-local's
//! destructor (the state is gone), or from inside the recorder's own work (an
//! instrumented global allocator, called for every allocation the recorder
//! makes). There nothing is recorded and the code just runs; nothing here
//! panics. Outside every capture, whether to record is one atomic load.

use crate::record::Sink;
use crate::span::Span;
use std::cell::{Cell, RefCell};
use std::sync::atomic::{AtomicUsize, Ordering};

// Captures in progress on all threads; while none is, nothing touches the
// thread-locals.
static CAPTURES: AtomicUsize = AtomicUsize::new(0);

pub(crate) struct State {
    // The recording in progress on this thread (see `testing::capture`).
    pub(crate) sink: RefCell<Option<Sink>>,
    // Spans entered on this thread, innermost last.
    pub(crate) entered: RefCell<Vec<Span>>,
    // Set while the recorder works on this thread.
    busy: Cell<bool>,
}

thread_local! {
    static STATE: State = const {
        State {
            sink: RefCell::new(None),
            entered: RefCell::new(Vec::new()),
            busy: Cell::new(false),
        }
    };
}

/// True when a capture is in progress on this thread and the recorder may
/// run here now.
// Inlined even unoptimised, so that outside every capture an instrumented
// call pays for the load alone.
#[inline(always)]
pub(crate) fn recording() -> bool {
    CAPTURES.load(Ordering::Relaxed) > 0 && recording_here()
}

fn recording_here() -> bool {
    STATE
        .try_with(|s| !s.busy.get() && s.sink.try_borrow().map_or(false, |sink| sink.is_some()))
        .unwrap_or(false)
}

/// Runs `work` as the recorder, with this thread's state; `None`, without
/// running it, where the recorder cannot run (state destroyed, or already
/// inside the recorder). Whatever `work` calls that is instrumented records
/// nothing.
pub(crate) fn as_recorder<R>(work: impl FnOnce(&State) -> R) -> Option<R> {
    struct Done<'a>(&'a Cell<bool>);
    impl Drop for Done<'_> {
        fn drop(&mut self) {
            self.0.set(false);
        }
    }
    STATE
        .try_with(|state| {
            if state.busy.replace(true) {
                return None;
            }
            let _done = Done(&state.busy);
            Some(work(state))
        })
        .ok()
        .flatten()
}

/// A capture in progress, counted from `new` until dropped.
pub(crate) struct CaptureCount(());

impl CaptureCount {
    pub(crate) fn new() -> CaptureCount {
        CAPTURES.fetch_add(1, Ordering::Relaxed);
        CaptureCount(())
    }
}

impl Drop for CaptureCount {
    fn drop(&mut self) {
        CAPTURES.fetch_sub(1, Ordering::Relaxed);
    }
}

/// Makes `sink` this thread's recording and returns the one it replaces, or
/// `None` where the recorder cannot run (nothing is replaced then).
pub(crate) fn replace_sink(sink: Option<Sink>) -> Option<Option<Sink>> {
    as_recorder(|state| {
        state
            .sink
            .try_borrow_mut()
            .ok()
            .map(|mut current| std::mem::replace(&mut *current, sink))
    })
    .flatten()
}
