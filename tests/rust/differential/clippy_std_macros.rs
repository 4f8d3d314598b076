// Clippy's lints on the standard macros in a body.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn t(x: bool) -> Result<String, String> {
    assert_eq!(x, true);
    Ok(format!("{}", "a".to_string()))
}

pub fn main() {
    println!("{:?}", run(t(true)));
}
