//! Instrumented functions of every shape, with every argument form. Nothing
//! here runs; it only has to compile without a single warning, under the
//! lint settings a careful library uses.
#![forbid(unsafe_op_in_unsafe_fn)]
#![deny(missing_docs, rust_2018_idioms, unused_qualifications)]
// A crate may forbid any lint: the output sets off none of these and sets no
// level for them (a level under `forbid` is an error of its own).
#![forbid(
    deprecated,
    unknown_lints,
    unreachable_code,
    unused_must_use,
    unused_mut,
    clippy::deprecated_semver,
    clippy::diverging_sub_expression,
    clippy::empty_loop,
    clippy::let_unit_value,
    clippy::let_with_type_underscore,
    clippy::needless_return,
    clippy::redundant_closure_call,
    clippy::suspicious_else_formatting,
    clippy::unit_arg,
    clippy::unreachable
)]

use lantern::{Level, Span};
use lantern_instrument::instrument;
use std::fmt;
use std::future::Future;
use std::num::NonZeroU32;
use std::pin::Pin;

/// A span target kept in a constant.
pub const TARGET: &str = "lints::from_const";
/// A span name kept in a constant.
pub const NAME: &str = "name_from_const";
/// A computed field name.
pub const KEY: &str = "computed.key";

/// An error with both formatting forms.
#[derive(Debug)]
pub struct Failure(pub u8);

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "failure {}", self.0)
    }
}

/// A point, for patterns in parameters.
#[derive(Debug, Clone, Copy)]
pub struct Point {
    /// Across.
    pub x: i32,
    /// Down.
    pub y: i32,
}

/// Plain, without arguments.
#[instrument]
pub fn plain() {}

/// Empty parentheses.
#[instrument()]
pub fn empty_parens(a: u8) -> u8 {
    a
}

/// Name, target and level in their spellings.
#[instrument(name = "named", target = "lints::custom", level = "debug")]
pub fn named(a: u64, b: &str) -> usize {
    b.len() + a as usize
}

/// A bare name, a numeric level, no commas.
#[instrument("bare" level = 4)]
pub fn bare_name() {}

/// Constants for name and target, a path as level.
#[instrument(name = NAME, target = TARGET, level = Level::WARN)]
pub fn from_consts(n: NonZeroU32) -> u32 {
    n.get()
}

/// Upper-case level, leading, doubled and trailing commas.
#[instrument(, level = "TRACE",, name = "commas",)]
pub fn commas() {}

/// An explicit root span.
#[instrument(parent = None)]
pub fn root() {}

/// A parent given by reference, and causes to follow from.
#[instrument(parent = &outer, follows_from = [outer.id(), cause.id()], skip(outer, cause))]
pub fn with_parent(outer: Span, cause: &Span, n: u8) -> u8 {
    n
}

/// Skips and skip_all.
#[instrument(skip(secret, _unused))]
pub fn skipping(id: u32, secret: String, _unused: Vec<u8>) -> u32 {
    id + secret.len() as u32
}

/// Nothing recorded.
#[instrument(skip_all)]
pub fn skip_all(a: u8, b: String) -> usize {
    a as usize + b.len()
}

/// Custom fields in every form: value, Display, Debug, dotted, braced,
/// empty, shadowing a parameter.
#[instrument(fields(
    count = items.len(),
    %label,
    ?items,
    user.id = id,
    { KEY } = 7,
    later,
    id = %id,
    debugged = ?items.first(),
    shown = %label,
))]
pub fn fields(id: u32, label: &str, items: &[u8]) -> usize {
    items.len() + label.len() + id as usize
}

/// An empty field list.
#[instrument(fields())]
pub fn no_fields(a: u8) -> u8 {
    a
}

/// Errors as events, by Display.
#[instrument(err)]
pub fn fallible(n: u8) -> Result<u8, Failure> {
    if n > 3 {
        return Err(Failure(n));
    }
    Ok(n)
}

/// Errors by Debug, at their own level, with `?` inside.
#[instrument(err(Debug, level = "warn"))]
pub fn question_mark(text: &str) -> Result<u8, std::num::ParseIntError> {
    let n: u8 = text.parse()?;
    Ok(n + 1)
}

/// A unit result with err.
#[instrument(err(level = 4, Display))]
pub fn unit_result(fail: bool) -> Result<(), Failure> {
    if fail {
        Err(Failure(0))
    } else {
        Ok(())
    }
}

/// The return value as an event.
#[instrument(ret)]
pub fn returning(a: u8, b: u8) -> u16 {
    u16::from(a) * u16::from(b)
}

/// A unit return value as an event.
#[instrument(ret(level = "debug"))]
pub fn returning_unit(a: u8) {
    let _ = a;
}

/// Return by Display, with an early return.
#[instrument(ret(Display))]
pub fn early(flag: bool) -> String {
    if flag {
        return "early".to_string();
    }
    "late".to_string()
}

/// Both events.
#[instrument(err, ret, level = "info")]
pub fn both(n: u8) -> Result<u8, Failure> {
    if n == 0 {
        Err(Failure(n))
    } else {
        Ok(n)
    }
}

/// A body that never returns.
#[instrument(ret)]
pub fn diverging(reason: &str) -> u8 {
    panic!("{reason}")
}

/// Declared never to return.
#[instrument]
pub fn never(reason: &str) -> ! {
    panic!("{reason}")
}

/// Declared never to return, with both events asked for.
#[instrument(err, ret(Display), level = "debug")]
pub fn never_with_events(code: i32) -> ! {
    std::process::exit(code)
}

/// An async function declared never to return.
#[instrument(ret)]
pub async fn never_async(reason: String) -> ! {
    panic!("{reason}")
}

/// `impl Trait` in the return type.
#[instrument(ret)]
pub fn evens(limit: u32) -> impl Iterator<Item = u32> + Clone {
    (0..limit).filter(|n| n % 2 == 0)
}

/// Generics, lifetimes (one that cannot be elided: two references come in)
/// and a where clause.
#[instrument(skip(items), ret)]
pub fn longest<'a, T>(items: &'a [T], min: &usize) -> Option<&'a T>
where
    T: AsRef<str> + fmt::Debug,
{
    items
        .iter()
        .filter(|s| s.as_ref().len() >= *min)
        .max_by_key(|s| s.as_ref().len())
}

/// Patterns as parameters.
#[instrument]
pub fn patterns((a, b): (u8, u8), Point { x, y: down }: Point, _: u8, mut n: u32) -> i64 {
    n += 1;
    i64::from(a) + i64::from(b) + i64::from(x) + i64::from(down) + i64::from(n)
}

/// Qualifiers.
///
/// # Safety
///
/// `p` must be valid for reads.
#[instrument(skip(p))]
pub unsafe fn read(p: *const u8) -> u8 {
    // SAFETY: the caller guarantees `p` is valid for reads.
    unsafe { *p }
}

/// A foreign ABI and attributes that must be kept.
#[must_use]
#[inline]
#[instrument(level = "trace")]
pub extern "C" fn callback(code: i32) -> i32 {
    code + 1
}

/// Inner attributes in the body.
#[instrument]
pub fn inner_attribute(v: Vec<u8>) -> usize {
    #![allow(clippy::len_zero)]
    if v.len() == 0 {
        0
    } else {
        v.len()
    }
}

/// An async function.
#[instrument]
pub async fn fetch(id: u32) -> u32 {
    id + 1
}

/// An async function with both events.
#[instrument(err, ret(level = "debug"), fields(doubled = id * 2))]
pub async fn fetch_checked(id: u32) -> Result<u32, Failure> {
    if id == 0 {
        return Err(Failure(0));
    }
    Ok(fetch(id).await)
}

/// An async function with err only, returning a unit result.
#[instrument(err(Debug))]
pub async fn store(value: String) -> Result<(), Failure> {
    if value.is_empty() {
        Err(Failure(1))
    } else {
        Ok(())
    }
}

/// An async function with ret only and follows_from.
#[instrument(ret, follows_from = causes.iter(), skip(causes))]
pub async fn linked(causes: &[Span], n: u8) -> u8 {
    causes.len() as u8 + n
}

/// A service with methods.
#[derive(Debug, Default)]
pub struct Service {
    /// Calls so far.
    pub calls: u32,
}

impl Service {
    /// A `&self` method.
    #[instrument]
    pub fn get(&self, key: &str) -> Option<u32> {
        key.parse().ok()
    }

    /// A `&mut self` method without its receiver, with a custom field
    /// reading it.
    #[instrument(skip(self), fields(calls = self.calls), err)]
    pub fn bump(&mut self, by: u32) -> Result<u32, Failure> {
        self.calls += by;
        Ok(self.calls)
    }

    /// A method taking `self` by value.
    #[instrument(ret)]
    pub fn into_calls(self) -> u32 {
        self.calls
    }

    /// A `Self` return and a constructor.
    #[instrument(level = "debug")]
    pub fn new(calls: u32) -> Self {
        Self { calls }
    }

    /// An async method.
    #[instrument(skip(self), ret)]
    pub async fn load(&self, id: u32) -> u32 {
        self.calls + id
    }

    /// A boxed async block, the shape macros for async trait methods leave.
    #[instrument(err)]
    pub fn boxed(&self, n: u32) -> Pin<Box<dyn Future<Output = Result<u32, Failure>> + Send + '_>> {
        Box::pin(async move {
            if n == 0 {
                return Err(Failure(0));
            }
            Ok(self.calls + n)
        })
    }

    /// A boxed call of an async function declared in the body, with the
    /// receiver passed as `_self`.
    #[instrument(ret, fields(calls = self.calls))]
    pub fn boxed_inner(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> {
        async fn run(_self: &Service, n: u32) -> u32 {
            _self.calls * n
        }
        Box::pin(run(self, n))
    }

    /// A bare async block returned through `impl Future`.
    #[instrument(ret)]
    pub fn unboxed(&self, n: u32) -> impl Future<Output = u32> + '_ {
        async move { self.calls + n }
    }
}

/// A trait with instrumented default and implemented methods.
pub trait Store {
    /// The key.
    fn key(&self) -> u32;

    /// A default method.
    #[instrument(skip(self), fields(key = self.key()))]
    fn describe(&self, prefix: &str) -> String {
        format!("{prefix}{}", self.key())
    }
}

impl Store for Service {
    #[instrument(ret)]
    fn key(&self) -> u32 {
        self.calls
    }
}
