//! Spans, the per-thread stack of entered spans, and where their activity is
//! recorded.

use crate::field::Field;
use crate::level::Level;
use crate::local::{as_recorder, State};
use crate::record::{Activity, EventRecord, Recording, Sink, SpanRecord};
use std::fmt;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::MutexGuard;

/// Identifies one span.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash, Debug)]
pub struct Id(u64);

impl Id {
    /// The number behind the id.
    pub fn into_u64(self) -> u64 {
        self.0
    }
}

static NEXT_ID: AtomicU64 = AtomicU64::new(1);

// A recording stays usable after a panic elsewhere poisoned it.
pub(crate) fn lock(sink: &Sink) -> MutexGuard<'_, Recording> {
    sink.lock().unwrap_or_else(|e| e.into_inner())
}

/// A period of time in which work happens, with fields describing it.
///
/// A disabled span (level filtered out, created outside a capture, or
/// [`Span::none`]) records nothing; entering it does nothing.
#[derive(Clone)]
pub struct Span {
    inner: Option<Inner>,
}

#[derive(Clone)]
struct Inner {
    id: Id,
    name: &'static str,
    // Where the span's enters, exits and links go: the recording that was in
    // progress when it was created.
    sink: Sink,
}

impl Span {
    /// A disabled span.
    pub fn none() -> Span {
        Span { inner: None }
    }

    /// The innermost span entered on this thread, or a disabled span.
    pub fn current() -> Span {
        as_recorder(current_in).unwrap_or_else(Span::none)
    }

    /// True for a span that records nothing.
    pub fn is_disabled(&self) -> bool {
        self.inner.is_none()
    }

    /// The span's id; `None` when disabled.
    pub fn id(&self) -> Option<Id> {
        self.inner.as_ref().map(|i| i.id)
    }

    /// Enters the span until the returned guard is dropped.
    pub fn enter(&self) -> Entered<'_> {
        let entered = self.inner.as_ref().map_or(false, |inner| {
            as_recorder(|state| match state.entered.try_borrow_mut() {
                Ok(mut entered) => {
                    entered.push(self.clone());
                    lock(&inner.sink).timeline.push(Activity::Enter(inner.id));
                    true
                }
                Err(_) => false,
            })
            .unwrap_or(false)
        });
        Entered {
            span: self,
            entered,
        }
    }

    /// Runs `body` inside the span.
    pub fn in_scope<R>(&self, body: impl FnOnce() -> R) -> R {
        let _entered = self.enter();
        body()
    }

    /// Records that this span is caused by `cause` (a span, an id, or an
    /// optional id); a disabled or missing cause is ignored.
    pub fn follows_from(&self, cause: impl Into<Option<Id>>) -> &Self {
        if let (Some(inner), Some(cause)) = (&self.inner, cause.into()) {
            as_recorder(|_| lock(&inner.sink).follows_from(inner.id, cause));
        }
        self
    }
}

impl fmt::Debug for Span {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match &self.inner {
            Some(inner) => write!(f, "Span({} {:?})", inner.name, inner.id),
            None => f.write_str("Span(disabled)"),
        }
    }
}

impl From<&Span> for Option<Id> {
    fn from(span: &Span) -> Option<Id> {
        span.id()
    }
}

impl From<Span> for Option<Id> {
    fn from(span: Span) -> Option<Id> {
        span.id()
    }
}

impl From<&Id> for Option<Id> {
    fn from(id: &Id) -> Option<Id> {
        Some(*id)
    }
}

/// Guard of an entered span; exits it when dropped.
#[must_use = "the span is exited when the guard is dropped"]
pub struct Entered<'a> {
    span: &'a Span,
    // Whether the enter was recorded, and so is the exit.
    entered: bool,
}

impl Drop for Entered<'_> {
    fn drop(&mut self) {
        let inner = match &self.span.inner {
            Some(inner) if self.entered => inner,
            _ => return,
        };
        as_recorder(|state| {
            if let Ok(mut entered) = state.entered.try_borrow_mut() {
                if let Some(at) = entered.iter().rposition(|s| s.id() == Some(inner.id)) {
                    entered.remove(at);
                }
            }
            lock(&inner.sink).timeline.push(Activity::Exit(inner.id));
        });
    }
}

fn current_in(state: &State) -> Span {
    state
        .entered
        .try_borrow()
        .ok()
        .and_then(|entered| entered.last().cloned())
        .unwrap_or_else(Span::none)
}

/// The recording in progress on this thread, while the recorder runs.
fn sink_in(state: &State) -> Option<Sink> {
    state.sink.try_borrow().ok()?.clone()
}

pub(crate) fn new_span(
    target: &str,
    parent: Option<Option<Id>>,
    level: Level,
    name: &'static str,
    fields: &mut Vec<Field>,
) -> Span {
    as_recorder(|state| {
        let sink = sink_in(state)?;
        let id = Id(NEXT_ID.fetch_add(1, Ordering::Relaxed));
        // No explicit parent: the span nests in whatever is entered.
        let parent = parent.unwrap_or_else(|| current_in(state).id());
        let record = SpanRecord {
            id,
            name: name.to_string(),
            target: target.to_string(),
            level,
            parent,
            fields: std::mem::take(fields),
            follows_from: Vec::new(),
        };
        lock(&sink).new_span(record);
        Some(Span {
            inner: Some(Inner { id, name, sink }),
        })
    })
    .flatten()
    .unwrap_or_else(Span::none)
}

pub(crate) fn new_event(
    target: &str,
    parent: Option<Option<Id>>,
    level: Level,
    fields: &mut Vec<Field>,
) {
    as_recorder(|state| {
        if let Some(sink) = sink_in(state) {
            let parent = parent.unwrap_or_else(|| current_in(state).id());
            let record = EventRecord {
                target: target.to_string(),
                level,
                parent,
                fields: std::mem::take(fields),
            };
            lock(&sink).new_event(record);
        }
    });
}
