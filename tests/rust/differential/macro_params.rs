// A function a declarative macro writes, its parameter's pattern and type
// substituted.
use crate::support::*;
use lantern_instrument::instrument;

macro_rules! define {
    ($name:ident, $p:pat, $t:ty, $body:expr) => {
        #[instrument]
        /*async*/ fn $name($p: $t) -> Result<u8, String> {
            $body
        }
    };
}

define!(first, (a, _), (u8, D), Ok(a + 1));
define!(boxed, b, Box<D>, Ok(b.val() * 2));
define!(array, [x, _], [D; 2], Ok(x.val() + 3));

pub fn main() {
    println!("{:?}", run(first((1, D("tuple")))));
    println!("{:?}", run(boxed(Box::new(D("boxed")))));
    println!("{:?}", run(array([D("x"), D("y")])));
}
