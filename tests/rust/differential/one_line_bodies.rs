// Bodies of one line: no block of one expression stands where none did.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn five() -> Result<u8, String> { Ok(5) }

#[instrument]
/*async*/ fn braced(x: u8) -> Result<u8, String> { { Ok(x) } }

pub fn main() {
    println!("{:?} {:?}", run(five()), run(braced(6)));
}
