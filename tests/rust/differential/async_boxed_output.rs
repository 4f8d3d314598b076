// An `async fn` whose output is itself a future.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

#[instrument]
async fn boxed() -> Pin<Box<dyn Future<Output = u8>>> {
    Box::pin(async { 1 })
}

pub fn main() {
    println!("{}", block_on(block_on(boxed())));
}
