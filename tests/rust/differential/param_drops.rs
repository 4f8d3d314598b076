// Parameters drop in reverse order of declaration when the call ends,
// whichever of them or their fields the body uses.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn both(a: D, b: D) -> Result<u8, String> {
    a.val();
    b.val();
    Ok(1)
}

#[instrument]
/*async*/ fn middle(_a: D, b: D, _c: D) -> Result<u8, String> {
    b.val();
    Ok(2)
}

#[instrument]
/*async*/ fn second(p: (D, D)) -> Result<u8, String> {
    Ok(p.1.val())
}

#[instrument]
/*async*/ fn first_only(a: D, _b: D) -> Result<u8, String> {
    Ok(a.val())
}

pub fn main() {
    println!("{:?}", run(both(D("a"), D("b"))));
    println!("{:?}", run(middle(D("a"), D("b"), D("c"))));
    println!("{:?}", run(second((D("p.0"), D("p.1")))));
    println!("{:?}", run(first_only(D("a"), D("b"))));
}
