// A crate without `std` that imports its macros and uses none of them.
#![no_std]
#[macro_use]
extern crate std;

use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn f(n: u8) -> Result<u8, u8> {
    Ok(n)
}
