// Borrow errors name the parameter.
use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn moved(v: Vec<u8>) -> Result<usize, String> {
    let w = v;
    drop(w);
    Ok(v.len())
}

#[instrument]
pub /*async*/ fn twice(mut v: Vec<u8>) -> Result<usize, String> {
    let a = &mut v;
    let b = &mut v;
    a.push(1);
    b.push(2);
    Ok(v.len())
}

pub fn main() {}
