use lantern_instrument::instrument;
#[instrument(skip(x))]
fn f() {}

mod m {
    #[lantern_instrument::instrument(foo)]
    pub fn g() {}
}
#[instrument]
struct S;
#[instrument]
const fn c() {}
impl S {
    #[instrument(err)]
    fn ok(&self) -> Result<(), String> {
        #[instrument(level = "nope")]
        fn inner() {}
        Ok(())
    }
}
