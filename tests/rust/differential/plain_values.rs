// Values, early returns, `?` on the right type, loops and a method handing
// back a reborrow: the same results everywhere.
use crate::support::*;
use lantern_instrument::instrument;

#[derive(Debug)]
pub struct Slots(Vec<u8>);

impl Slots {
    #[instrument]
    /*async*/ fn first_mut(&mut self, at: usize) -> Result<u8, String> {
        let slot = self.0.get_mut(at).ok_or_else(|| format!("no slot {at}"))?;
        *slot += 1;
        Ok(*slot)
    }
}

#[instrument]
/*async*/ fn sum(items: &[u8], limit: u8) -> Result<u8, String> {
    let mut total = 0u8;
    for item in items {
        if *item > limit {
            return Err(format!("{item} over {limit}"));
        }
        total = total.checked_add(*item).ok_or("overflow")?;
    }
    Ok(total)
}

pub fn main() {
    println!("{:?}", run(sum(&[1, 2, 3], 5)));
    println!("{:?}", run(sum(&[1, 9], 5)));
    println!("{:?}", run(sum(&[200, 100], 250)));
    let mut slots = Slots(vec![4]);
    println!("{:?}", run(slots.first_mut(0)));
    println!("{:?}", run(slots.first_mut(3)));
}
