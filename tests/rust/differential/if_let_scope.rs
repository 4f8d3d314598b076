// Edition 2024 drops an `if let` scrutinee's temporaries before `else`.
use crate::support::*;
use lantern_instrument::instrument;

impl D {
    fn get(&self) -> Option<u8> {
        None
    }
}

#[instrument]
/*async*/ fn branch(n: u8) -> Result<u8, String> {
    let r = if let Some(v) = D("scrutinee").get() {
        v
    } else {
        println!("else");
        n
    };
    Ok(r)
}

pub fn main() {
    println!("{:?}", run(branch(2)));
}
