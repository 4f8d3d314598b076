// A `Send` future from a function with a parameter that is not `Send`.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;
use std::rc::Rc;

#[instrument]
fn shared(r: Rc<u8>) -> impl Future<Output = Result<u8, String>> + Send {
    let n = *r;
    async move { Ok(n) }
}

pub fn main() {
    println!("{:?}", block_on(shared(Rc::new(5))));
}
