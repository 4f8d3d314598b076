//! Running futures inside a span.

use crate::span::Span;
use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};

/// Attaches a span to a future: the span is entered around every poll.
pub trait Instrument: Sized {
    /// Wraps `self` so that each poll runs inside `span`.
    fn instrument(self, span: Span) -> Instrumented<Self> {
        Instrumented {
            inner: Box::pin(self),
            span,
        }
    }
}

impl<F: Future> Instrument for F {}

/// A future that enters its span around every poll of the inner future.
#[must_use = "futures do nothing unless polled"]
pub struct Instrumented<F> {
    // Boxed so that the wrapper needs no pin projection.
    inner: Pin<Box<F>>,
    span: Span,
}

impl<F> Instrumented<F> {
    /// The span entered around each poll.
    pub fn span(&self) -> &Span {
        &self.span
    }
}

impl<F: Future> Future for Instrumented<F> {
    type Output = F::Output;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        let this = self.get_mut();
        let _entered = this.span.enter();
        this.inner.as_mut().poll(cx)
    }
}
