// A function returning an async block drops what its body does not move
// into the future when it returns, before the future runs.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;

#[instrument]
fn make(a: D, b: D) -> impl Future<Output = Result<u8, String>> {
    let n = a.val() + b.val();
    async move { Ok(n) }
}

pub fn main() {
    let future = make(D("a"), D("b"));
    println!("made");
    println!("{:?}", block_on(future));
}
