// The crate's own `stringify!`, in scope at the function.
use crate::support::*;
use lantern_instrument::instrument;

macro_rules! stringify {
    ($($t:tt)*) => {
        "own"
    };
}

#[instrument]
/*async*/ fn f(n: u8) -> Result<u8, String> {
    Ok(n)
}

pub fn main() {
    println!("{:?}", run(f(1)));
}
