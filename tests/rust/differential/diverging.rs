// A body still to be written.
use crate::support::*;
use lantern_instrument::instrument;
use std::fmt::Debug;

#[instrument]
/*async*/ fn unfinished() -> impl Debug {
    todo!()
}

pub fn main() {
    println!("{:?}", run(unfinished()));
}
