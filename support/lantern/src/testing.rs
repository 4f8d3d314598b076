//! Helpers for tests: recording what instrumented code does, and running
//! futures without a runtime.

use crate::local::{as_recorder, replace_sink, CaptureCount};
use crate::record::{Recording, Sink};
use crate::span::lock;
use std::future::Future;
use std::pin::Pin;
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll, Wake, Waker};
use std::thread::{self, Thread};

/// Runs `body` and returns everything it recorded on this thread.
pub fn capture(body: impl FnOnce()) -> Recording {
    capture_with(body).1
}

/// Runs `body` and returns its result with everything it recorded on this
/// thread. Spans created inside keep recording their enters and exits into
/// this recording only while it is in progress.
///
/// Where the recorder cannot run (in a thread-local's destructor, or inside
/// the recorder itself) `body` just runs and the recording is empty.
pub fn capture_with<R>(body: impl FnOnce() -> R) -> (R, Recording) {
    struct Restore {
        // What the capture replaced; `None` when it could not start.
        previous: Option<Option<Sink>>,
        // Dropped after the recording is taken off this thread.
        _counted: CaptureCount,
    }
    impl Drop for Restore {
        fn drop(&mut self) {
            if let Some(previous) = self.previous.take() {
                replace_sink(previous);
            }
        }
    }
    let sink = Arc::new(Mutex::new(Recording::default()));
    // Counted first: a recording installed uncounted would record nothing.
    let counted = CaptureCount::new();
    let restore = Restore {
        previous: replace_sink(Some(sink.clone())),
        _counted: counted,
    };
    let result = body();
    drop(restore);
    // Copied as the recorder, so that an instrumented allocator records
    // nothing of the copy.
    let recording = as_recorder(|_| lock(&sink).clone()).unwrap_or_else(|| lock(&sink).clone());
    (result, recording)
}

struct ThreadWaker(Thread);

impl Wake for ThreadWaker {
    fn wake(self: Arc<Self>) {
        self.0.unpark();
    }
}

/// Polls `future` on this thread until it completes.
pub fn block_on<F: Future>(future: F) -> F::Output {
    let waker = Waker::from(Arc::new(ThreadWaker(thread::current())));
    let mut cx = Context::from_waker(&waker);
    let mut future = Box::pin(future);
    loop {
        match future.as_mut().poll(&mut cx) {
            Poll::Ready(output) => return output,
            Poll::Pending => thread::park(),
        }
    }
}

/// A future that is pending once (waking itself) and then ready, so that the
/// future awaiting it is polled twice.
pub fn yield_now() -> YieldNow {
    YieldNow { yielded: false }
}

/// See [`yield_now`].
#[must_use = "futures do nothing unless polled"]
pub struct YieldNow {
    yielded: bool,
}

impl Future for YieldNow {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        if self.yielded {
            return Poll::Ready(());
        }
        self.yielded = true;
        cx.waker().wake_by_ref();
        Poll::Pending
    }
}
