//! Edition 2021: the synchronous and the asynchronous functions.
#![deny(warnings)]

#[path = "../../common/sync_fns.rs"]
mod sync_fns;

#[macro_use]
#[path = "../../common/twins.rs"]
mod twins;

#[path = "../../common/grammar_gaps.rs"]
mod grammar_gaps;

#[path = "../../common/async_fns.rs"]
mod async_fns;

fn main() {
    print!("sync:\n{}", lantern::testing::capture(sync_fns::run));
    print!("gaps:\n{}", lantern::testing::capture(grammar_gaps::run));
    print!("async:\n{}", lantern::testing::capture(async_fns::run));
}
