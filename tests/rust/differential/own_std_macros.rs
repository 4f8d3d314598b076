// The crate's own macros named like standard ones, in scope at the function.
use crate::support::*;
use lantern_instrument::instrument;

macro_rules! module_path {
    () => {{
        println!("own module_path");
        "own"
    }};
}

#[instrument]
/*async*/ fn f(n: u8) -> Result<u8, String> {
    Ok(n)
}

pub fn main() {
    println!("{:?}", run(f(1)));
}
