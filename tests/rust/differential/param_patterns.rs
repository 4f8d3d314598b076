// Parameters bound by patterns: what they bind, and when the values they
// do not bind are dropped.
use crate::support::*;
use lantern_instrument::instrument;

#[derive(Debug)]
pub struct Pair {
    pub left: D,
    pub right: D,
}

#[instrument]
/*async*/ fn patterns(
    (n, _): (u8, D),
    Pair { left, .. }: Pair,
    _: D,
    _ignored: D,
    mut m: u8,
) -> Result<u8, String> {
    m += n + left.val();
    println!("body");
    Ok(m)
}

pub fn main() {
    let pair = Pair {
        left: D("left"),
        right: D("right"),
    };
    println!("{:?}", run(patterns((1, D("tuple")), pair, D("wild"), D("ignored"), 2)));
}
