// A parameter moved into a local that the async block takes.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;

#[instrument]
fn greet(name: String) -> impl Future<Output = Result<usize, String>> {
    let owned = name;
    async move { Ok(owned.len()) }
}

pub fn main() {
    println!("{:?}", block_on(greet("ann".to_string())));
}
