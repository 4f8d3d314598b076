// A `break` outside of a loop, and the type errors after it.
use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn f(a: u32) -> Result<u32, String> {
    if a > 1 {
        break;
    }
}

#[instrument]
pub /*async*/ fn g(a: u32) -> Result<u32, String> {
    let b = a;
    break;
}

pub fn main() {}
