//! Edition 2021: the synchronous and the asynchronous functions.
#![deny(warnings)]

#[path = "../../common/sync_fns.rs"]
mod sync_fns;

#[path = "../../common/async_fns.rs"]
mod async_fns;

fn main() {
    print!("sync:\n{}", lantern::testing::capture(sync_fns::run));
    print!("async:\n{}", lantern::testing::capture(async_fns::run));
}
