// Clippy's lints on code nested in the body's expressions.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn extend(to: Vec<u8>, from: Vec<u8>) -> Result<Vec<u8>, String> {
    let mut to = to;
    to.extend(from.into_iter());
    Ok(to)
}

pub fn main() {
    println!("{:?}", run(extend(vec![1], vec![2])));
}
