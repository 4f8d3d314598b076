// fn in a comment() {}
/* fn in a block comment /* nested */ fn x() {} */
#[::lantern_instrument::instrument(skip_all)] fn plain() {}
#[inline]
#[::lantern_instrument::instrument(skip_all)] pub fn after_attribute() -> [u8; 4] { [0; 4] }
#[::lantern_instrument::instrument(skip_all)] pub(crate) fn crate_visible<'a>(s: &'a str) -> &'a str { s }
#[::lantern_instrument::instrument(skip_all)] pub(in crate::m) async unsafe fn qualified() {}
#[::lantern_instrument::instrument(skip_all)] pub extern "C" fn with_abi(f: fn(u8) -> u8) -> u8 { f(b'{') }
const fn constant() -> u8 { 1 }
pub const unsafe fn constant_unsafe() -> u8 { 1 }
#[::lantern_instrument::instrument(skip_all)] fn bounded<T>(t: T) -> T where T: Clone, { let _ = "fn not_here() {}"; let _ = r#"fn nor_here() {}"#; let _ = '}'; t }
#[::lantern_instrument::instrument(skip_all)] fn outer() -> u8 { #[::lantern_instrument::instrument(skip_all)] fn nested() -> u8 { 2 } nested() }
trait Tr { fn required(&self); #[::lantern_instrument::instrument(skip_all)] fn provided(&self) -> u8 { 0 } }
extern "C" { fn foreign(x: u8) -> u8; }
macro_rules! generate { ($n:ident) => { fn $n() {} }; }
generate!(generated);
quote! { fn quoted() {} }
#[doc = "fn in_attribute() {}"]
#[::lantern_instrument::instrument(skip_all)] fn documented(callback: &dyn Fn(u8) -> u8) -> u8 { callback(0) }
