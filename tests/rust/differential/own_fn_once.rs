// The crate's own trait named like the standard closure trait.
use crate::support::*;
use lantern_instrument::instrument;

pub trait FnOnce {}

#[instrument]
/*async*/ fn f(n: u8) -> Result<u8, String> {
    Ok(n)
}

pub fn main() {
    println!("{:?}", run(f(1)));
}
