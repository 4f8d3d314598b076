// Clippy's lints on the items themselves.
use lantern_instrument::instrument;
use std::ops::Add;

#[derive(Debug, Clone, Copy)]
pub struct N(u8);

impl Default for N {
    #[instrument]
    fn default() -> Self {
        N(0)
    }
}

impl Add for N {
    type Output = N;
    #[instrument]
    fn add(self, o: N) -> N {
        N(self.0 - o.0)
    }
}

#[instrument]
pub fn pick<'a>(x: &'a u8) -> &'a u8 {
    x
}

/// Returns its input:
/// - unchanged
/// as given.
#[instrument]
pub fn same(x: u8) -> u8 {
    x
}

pub fn main() {
    println!("{:?} {:?} {} {}", N::default(), N(3) + N(1), pick(&4), same(5));
}
