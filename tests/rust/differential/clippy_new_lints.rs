// Functions clippy finds nothing in as written.
use lantern_instrument::instrument;
use std::cmp::Ordering;

#[instrument]
pub fn assert_is_send<T: Send>() {}

#[derive(Debug, Copy, PartialEq, Eq)]
pub struct K(u8);

impl Ord for K {
    fn cmp(&self, o: &Self) -> Ordering {
        self.0.cmp(&o.0)
    }
}

impl PartialOrd for K {
    #[instrument]
    fn partial_cmp(&self, o: &Self) -> Option<Ordering> {
        Some(self.cmp(o))
    }
}

impl Clone for K {
    #[instrument]
    fn clone(&self) -> Self {
        *self
    }
}

pub fn main() {
    assert_is_send::<u8>();
    let k = K(1);
    println!("{:?} {:?}", k.partial_cmp(&K(2)), k.clone());
}
