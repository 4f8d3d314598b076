// A panic in the body drops the parameters in the same order as a return.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn fails(_a: D, b: D, _c: D) -> Result<u8, String> {
    b.val();
    panic!("boom")
}

pub fn main() {
    let caught = std::panic::catch_unwind(|| run(fails(D("a"), D("b"), D("c"))));
    println!("caught: {}", caught.is_err());
}
