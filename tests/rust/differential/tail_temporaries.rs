// Temporaries of the body's tail expression drop before its locals in
// edition 2024, after them in 2021.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn plain(n: u8) -> Result<u8, String> {
    let _l = D("local");
    Ok(D("temp").val() + n)
}

pub fn main() {
    println!("{:?}", run(plain(1)));
}
