// Valid in edition 2024 only: the tail's temporary borrow of a local.
use crate::support::*;
use lantern_instrument::instrument;
use std::cell::RefCell;

#[instrument]
/*async*/ fn length(n: usize) -> Result<usize, String> {
    let c = RefCell::new(vec![n]);
    Ok(c.borrow().len())
}

pub fn main() {
    println!("{:?}", run(length(1)));
}
