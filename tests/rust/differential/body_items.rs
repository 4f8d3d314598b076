// An item of the body, in scope in its whole block, renames a type of the
// signature there.
use crate::support::*;
use lantern_instrument::instrument;

pub type Kind = Result<u8, String>;

mod inner {
    pub struct Kind;
}

#[instrument]
/*async*/ fn kind() -> Kind {
    use self::inner::Kind;
    let _ = Kind;
    Ok(7)
}

pub fn main() {
    println!("{:?}", run(kind()));
}
