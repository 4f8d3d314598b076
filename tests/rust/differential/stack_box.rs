// A future pinned by a type of the crate's whose name ends in `Box`.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;
use std::task::{Context, Poll};

pub struct StackBox<F>(F);

impl<F> StackBox<F> {
    pub fn pin(future: F) -> Self {
        StackBox(future)
    }
}

impl<F: Future> Future for StackBox<F> {
    type Output = F::Output;
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<F::Output> {
        // The inner future is never moved out of the pinned `StackBox`.
        unsafe { self.map_unchecked_mut(|s| &mut s.0) }.poll(cx)
    }
}

#[instrument]
fn stacked(n: u8) -> StackBox<impl Future<Output = Result<u8, String>>> {
    StackBox::pin(async move { Ok(n) })
}

pub fn main() {
    println!("{:?}", block_on(stacked(4)));
}
