// A crate that forbids every lint: the expansion may set no lint level, not
// even one that allows.
#![forbid(warnings, unused_mut)]

use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn f(n: u8) -> Result<u8, String> {
    Ok(n)
}
