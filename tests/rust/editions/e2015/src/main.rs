//! Edition 2015: synchronous functions only (`async` is not a keyword here).
#![deny(warnings)]

extern crate lantern;
extern crate lantern_instrument;

#[path = "../../common/sync_fns.rs"]
mod sync_fns;

fn main() {
    print!("sync:\n{}", lantern::testing::capture(sync_fns::run));
}
