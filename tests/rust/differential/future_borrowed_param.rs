// A `'static` future made from a borrowed parameter's value.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;

#[instrument]
fn measure(s: &str) -> impl Future<Output = Result<usize, String>> + 'static {
    let n = s.len();
    async move { Ok(n) }
}

pub fn main() {
    let text = String::from("four");
    let future = measure(&text);
    drop(text);
    println!("{:?}", block_on(future));
}
