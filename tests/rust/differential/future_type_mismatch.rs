// A returned async block whose output is not the one declared: the
// compiler names the block in its message.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

#[instrument]
fn make(n: u8) -> Pin<Box<dyn Future<Output = Result<u8, String>>>> {
    Box::pin(async move { Ok::<u16, String>(u16::from(n)) })
}

pub fn main() {
    println!("{:?}", block_on(make(1)));
}
