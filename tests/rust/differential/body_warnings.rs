// Warnings about the body are the body's: at the same tokens, as many.
use crate::support::*;
use lantern_instrument::instrument;

#[instrument]
/*async*/ fn noisy(n: u8) -> Result<u8, String> {
    let unused = n;
    let mut never_changed = n;
    if n > 10 {
        return Err("large".to_string());
        #[allow(unreachable_code)]
        let _ = 1;
    }
    Ok(never_changed)
}

pub fn main() {
    println!("{:?}", run(noisy(3)));
}
