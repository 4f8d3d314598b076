// fn in a comment() {}
/* fn in a block comment /* nested */ fn x() {} */
fn plain() {}
#[inline]
pub fn after_attribute() -> [u8; 4] { [0; 4] }
pub(crate) fn crate_visible<'a>(s: &'a str) -> &'a str { s }
pub(in crate::m) async unsafe fn qualified() {}
pub extern "C" fn with_abi(f: fn(u8) -> u8) -> u8 { f(b'{') }
const fn constant() -> u8 { 1 }
pub const unsafe fn constant_unsafe() -> u8 { 1 }
fn bounded<T>(t: T) -> T where T: Clone, { let _ = "fn not_here() {}"; let _ = r#"fn nor_here() {}"#; let _ = '}'; t }
fn outer() -> u8 { fn nested() -> u8 { 2 } nested() }
trait Tr { fn required(&self); fn provided(&self) -> u8 { 0 } }
extern "C" { fn foreign(x: u8) -> u8; }
macro_rules! generate { ($n:ident) => { fn $n() {} }; }
generate!(generated);
quote! { fn quoted() {} }
#[doc = "fn in_attribute() {}"]
fn documented(callback: &dyn Fn(u8) -> u8) -> u8 { callback(0) }
