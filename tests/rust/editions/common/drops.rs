//! When parameters, locals and temporaries drop: each function is defined
//! with and without the attribute (`with_and_without!`), values that log
//! their drops go in, and the two logs must be the same, also when the body
//! unwinds.
//! The edition of the crate decides some of the order (the tail's
//! temporaries drop before the block's locals from 2024 on); the attribute
//! must decide none of it.

use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::Mutex;

static LOG: Mutex<Vec<String>> = Mutex::new(Vec::new());

/// Logs "use NAME" when used and "drop NAME" when dropped.
#[derive(Debug)]
pub struct D(pub &'static str);

impl D {
    pub fn val(&self) -> u8 {
        log(format!("use {}", self.0));
        1
    }
}

impl Drop for D {
    fn drop(&mut self) {
        log(format!("drop {}", self.0));
    }
}

fn log(entry: String) {
    LOG.lock().unwrap_or_else(|e| e.into_inner()).push(entry);
}

/// What ran since the last call, as a list.
pub fn take_log() -> Vec<String> {
    std::mem::take(&mut *LOG.lock().unwrap_or_else(|e| e.into_inner()))
}

/// Runs `$call` on `plain` and `instrumented` (made with the same arguments)
/// and asserts the same value and the same log.
macro_rules! same_drops {
    ($name:ident, |$f:ident| $call:expr) => {{
        let ran = |run: &dyn Fn() -> String| {
            let value = run();
            (value, take_log())
        };
        let plain = ran(&|| {
            use self::$name::plain::f as $f;
            format!("{:?}", $call)
        });
        let instrumented = ran(&|| {
            use self::$name::instrumented::f as $f;
            format!("{:?}", $call)
        });
        assert!(!plain.1.is_empty(), "{}: nothing logged", stringify!($name));
        assert_eq!(plain, instrumented, "{}", stringify!($name));
    }};
}

with_and_without! { tail (ret); pub fn f(n: u8) -> u8 { let _l = D("local"); D("temp").val() + n } }
with_and_without! { tail_plain; pub fn f(n: u8) -> u8 { let _l = D("local"); D("temp").val() + n } }
with_and_without! { tail_err (err); pub fn f(n: u8) -> Result<u8, String> { let _l = D("local"); Ok(D("temp").val() + n) } }
with_and_without! { err_params (err); pub fn f(a: D, b: D) -> Result<u8, String> { a.val(); b.val(); Ok(1) } }
with_and_without! { ret_one_used (ret); pub fn f(_a: D, b: D, _c: D) -> u8 { b.val(); 2 } }
with_and_without! { ret_field (ret); pub fn f(p: (D, D)) -> u8 { p.1.val() } }
with_and_without! { ret_locals (ret, err); pub fn f(a: D, b: D) -> Result<u8, u8> {
    let _l = D("local");
    Ok(a.val() + D("temp").val() + b.val())
} }
with_and_without! { ret_patterns (ret);
    #[allow(clippy::toplevel_ref_arg)]
    pub fn f((x, _): (D, D), _: D, ref y: D) -> u8 { x.val() + y.val() }
}
with_and_without! { ret_moved (ret); pub fn f(a: D, b: D) -> u8 { let moved = a; moved.val() + b.val() } }
with_and_without! { err_unwinds (err); pub fn f(a: D, b: D) -> Result<u8, String> {
    let _l = D("local");
    if a.val() + b.val() == 2 {
        panic!("unwinding");
    }
    Ok(0)
} }

pub fn run() {
    same_drops!(tail, |f| f(1));
    same_drops!(tail_plain, |f| f(1));
    same_drops!(tail_err, |f| f(1));
    same_drops!(err_params, |f| f(D("a"), D("b")));
    same_drops!(ret_one_used, |f| f(D("a"), D("b"), D("c")));
    same_drops!(ret_field, |f| f((D("p.0"), D("p.1"))));
    same_drops!(ret_locals, |f| f(D("a"), D("b")));
    same_drops!(ret_patterns, |f| f((D("x"), D("x_"), ), D("_"), D("y")));
    same_drops!(ret_moved, |f| f(D("a"), D("b")));
    let quiet = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    same_drops!(err_unwinds, |f| catch_unwind(AssertUnwindSafe(|| f(D("a"), D("b")))).is_err());
    std::panic::set_hook(quiet);
}
