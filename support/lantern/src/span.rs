//! Spans, the per-thread stack of entered spans, and where their activity is
//! recorded.

use crate::field::Field;
use crate::level::Level;
use crate::record::{Activity, EventRecord, Sink, SpanRecord};
use std::cell::RefCell;
use std::fmt;
use std::sync::atomic::{AtomicU64, Ordering};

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

thread_local! {
    // The recording in progress on this thread (see `testing::capture`).
    static SINK: RefCell<Option<Sink>> = const { RefCell::new(None) };
    // Spans entered on this thread, innermost last.
    static ENTERED: RefCell<Vec<Span>> = const { RefCell::new(Vec::new()) };
}

pub(crate) fn current_sink() -> Option<Sink> {
    SINK.with(|s| s.borrow().clone())
}

pub(crate) fn replace_sink(sink: Option<Sink>) -> Option<Sink> {
    SINK.with(|s| s.replace(sink))
}

/// A period of time in which work happens, with fields describing it.
///
/// A disabled span (level filtered out, or [`Span::none`]) records nothing;
/// entering it does nothing.
#[derive(Clone)]
pub struct Span {
    inner: Option<Inner>,
}

#[derive(Clone)]
struct Inner {
    id: Id,
    name: &'static str,
    // Where the span's enters, exits and links go: the recording that was in
    // progress when it was created, if any.
    sink: Option<Sink>,
}

impl Span {
    /// A disabled span.
    pub fn none() -> Span {
        Span { inner: None }
    }

    /// The innermost span entered on this thread, or a disabled span.
    pub fn current() -> Span {
        ENTERED
            .with(|e| e.borrow().last().cloned())
            .unwrap_or_else(Span::none)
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
        if let Some(inner) = &self.inner {
            ENTERED.with(|e| e.borrow_mut().push(self.clone()));
            record_to(&inner.sink, Activity::Enter(inner.id));
        }
        Entered { span: self }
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
            if let Some(sink) = &inner.sink {
                sink.lock()
                    .unwrap_or_else(|e| e.into_inner())
                    .follows_from(inner.id, cause);
            }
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
}

impl Drop for Entered<'_> {
    fn drop(&mut self) {
        if let Some(inner) = &self.span.inner {
            ENTERED.with(|e| {
                let mut entered = e.borrow_mut();
                if let Some(at) = entered.iter().rposition(|s| s.id() == Some(inner.id)) {
                    entered.remove(at);
                }
            });
            record_to(&inner.sink, Activity::Exit(inner.id));
        }
    }
}

fn record_to(sink: &Option<Sink>, activity: Activity) {
    if let Some(sink) = sink {
        sink.lock()
            .unwrap_or_else(|e| e.into_inner())
            .timeline
            .push(activity);
    }
}

pub(crate) fn new_span(
    target: &str,
    parent: Option<Option<Id>>,
    level: Level,
    name: &'static str,
    fields: Vec<Field>,
) -> Span {
    let id = Id(NEXT_ID.fetch_add(1, Ordering::Relaxed));
    let sink = current_sink();
    if let Some(sink) = &sink {
        // No explicit parent: the span nests in whatever is entered.
        let parent = parent.unwrap_or_else(|| Span::current().id());
        let record = SpanRecord {
            id,
            name: name.to_string(),
            target: target.to_string(),
            level,
            parent,
            fields,
            follows_from: Vec::new(),
        };
        sink.lock()
            .unwrap_or_else(|e| e.into_inner())
            .new_span(record);
    }
    Span {
        inner: Some(Inner { id, name, sink }),
    }
}

pub(crate) fn new_event(
    target: &str,
    parent: Option<Option<Id>>,
    level: Level,
    fields: Vec<Field>,
) {
    if let Some(sink) = current_sink() {
        let parent = parent.unwrap_or_else(|| Span::current().id());
        let record = EventRecord {
            target: target.to_string(),
            level,
            parent,
            fields,
        };
        sink.lock()
            .unwrap_or_else(|e| e.into_inner())
            .new_event(record);
    }
}
