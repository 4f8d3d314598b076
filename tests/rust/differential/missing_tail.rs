// The everyday unfinished body: its last expression is missing.
use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn f(a: u32) -> Result<u32, String> {
    let b = Ok(a + 1);
}

pub fn main() {}
