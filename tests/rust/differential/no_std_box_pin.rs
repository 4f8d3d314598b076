// A crate without `std` that boxes its futures with `alloc`.
#![no_std]
extern crate alloc;

use alloc::boxed::Box;
use core::future::Future;
use core::pin::Pin;
use lantern_instrument::instrument;

#[instrument]
pub fn boxed(n: u8) -> Pin<Box<dyn Future<Output = Result<u8, u8>>>> {
    Box::pin(async move { Ok(n) })
}
