// A parameter the body never reads: the span reads it, unless skipped.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn spare(n: u8, unread: u8) -> Result<u8, String> {
    Ok(n)
}

pub fn main() {
    println!("{:?}", run(spare(1, 2)));
}
