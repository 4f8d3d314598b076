//! Edition 2015: synchronous functions only (`async` is not a keyword here),
//! and the words later editions reserved, as the names they are here.
#![deny(warnings)]

extern crate lantern;
extern crate lantern_instrument;

#[path = "../../common/sync_fns.rs"]
mod sync_fns;

#[macro_use]
#[path = "../../common/twins.rs"]
mod twins;

#[path = "../../common/grammar_gaps.rs"]
mod grammar_gaps;

#[path = "../../common/keyword_names.rs"]
mod keyword_names;

#[macro_use]
#[path = "../../common/drops.rs"]
mod drops;

fn main() {
    // Recorded too, so that the span is entered; only the logs are compared.
    let _ = lantern::testing::capture(drops::run);
    print!("sync:\n{}", lantern::testing::capture(sync_fns::run));
    print!("gaps:\n{}", lantern::testing::capture(grammar_gaps::run));
    print!("names:\n{}", lantern::testing::capture(keyword_names::run));
}
