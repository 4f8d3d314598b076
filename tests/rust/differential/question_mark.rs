// `?` on a type the function's return type cannot take.
use lantern_instrument::instrument;

#[instrument]
pub /*async*/ fn f(x: Option<u8>) -> Result<u8, String> {
    let v = x?;
    Ok(v)
}

pub fn main() {}
