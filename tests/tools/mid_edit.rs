use lantern_instrument::instrument;

// Being typed: neither this struct nor the body below parses yet.
struct Half { a: u8, b: }

#[instrument]
fn typing(a: u8) -> u8 {
    let x = a.;
    x
}

macro_rules! make {
    ($name:ident) => {
        #[instrument]
        fn $name() {}
    };
}
