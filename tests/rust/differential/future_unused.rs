// An async block that the function builds and drops unpolled: the compiler
// says so at the block.
use lantern_instrument::instrument;

#[instrument]
fn make(n: u8) {
    async move { n };
}

pub fn main() {
    make(1);
    println!("made");
}
