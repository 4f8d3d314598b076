//! The same for `async fn`: the function's future owns every parameter and
//! drops them when the body is done, the last first, whatever the body uses.

use crate::drops::{take_log, D};
use lantern::testing::block_on;
use std::future::Future;
use std::pin::Pin;

with_and_without! { used_one; pub async fn f(a: D, _b: D) -> u8 { a.val() } }
with_and_without! { used_none; pub async fn f(_a: D, _b: D) -> u8 { 1 } }
with_and_without! { tail (ret); pub async fn f(_a: D, b: D) -> u8 { let _l = D("local"); D("temp").val() + b.val() } }
with_and_without! { both (err, ret); pub async fn f(_a: D, b: D, _c: D) -> Result<u8, u8> {
    let _l = D("local");
    Ok(D("temp").val() + b.val())
} }

// A future that yields a future, as declared: no lint of the attribute's.
#[lantern_instrument::instrument]
pub async fn boxed_inner() -> Pin<Box<dyn Future<Output = u8>>> {
    Box::pin(async { 1 })
}

pub fn run() {
    same_drops!(used_one, |f| block_on(f(D("a"), D("b"))));
    same_drops!(used_none, |f| block_on(f(D("a"), D("b"))));
    same_drops!(tail, |f| block_on(f(D("a"), D("b"))));
    same_drops!(both, |f| block_on(f(D("a"), D("b"), D("c"))));
    assert_eq!(block_on(block_on(boxed_inner())), 1);
}
