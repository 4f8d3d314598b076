//! Edition 2024: the synchronous and the asynchronous functions.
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

#[macro_use]
#[path = "../../common/drops.rs"]
mod drops;

#[path = "../../common/async_drops.rs"]
mod async_drops;

#[path = "../../common/tail_2024.rs"]
mod tail_2024;

fn main() {
    // Recorded too, so that the span is entered; only the logs are compared.
    let _ = lantern::testing::capture(drops::run);
    let _ = lantern::testing::capture(async_drops::run);
    let _ = lantern::testing::capture(tail_2024::run);
    print!("sync:\n{}", lantern::testing::capture(sync_fns::run));
    print!("gaps:\n{}", lantern::testing::capture(grammar_gaps::run));
    print!("async:\n{}", lantern::testing::capture(async_fns::run));
}
