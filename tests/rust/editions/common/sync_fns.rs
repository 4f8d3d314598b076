//! Synchronous functions, the same source for every edition (2015 included:
//! no `async`, no `dyn`-only syntax, raw identifiers where a name is a
//! keyword in later editions).

use lantern::{event, Level, Span};
use lantern_instrument::instrument;
use std::fmt;

#[derive(Debug)]
pub struct Failure(u8);

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "failure {}", self.0)
    }
}

#[derive(Debug)]
pub struct Account {
    id: u32,
    owner: String,
}

#[instrument]
fn defaults(id: u64, label: &str, data: Vec<u8>) -> usize {
    event!(Level::INFO, "inside");
    id as usize + label.len() + data.len()
}

#[instrument(name = "renamed", target = "editions::custom", level = "debug")]
fn named() {}

#[instrument("bare", level = 4)]
fn bare() {}

#[instrument(level = Level::TRACE)]
fn traced() {}

#[instrument(skip(secret), fields(len = secret.len(), ?account, owner = %account.owner))]
fn fields(secret: &str, account: &Account) -> u32 {
    account.id
}

#[instrument(skip_all)]
fn nothing_recorded(a: u8, b: u8) -> u8 {
    a + b
}

#[instrument(err)]
fn fallible(n: u8) -> Result<u8, Failure> {
    if n == 0 {
        return Err(Failure(n));
    }
    Ok(n)
}

#[instrument(err(Debug, level = "warn"), ret)]
fn both(n: u8) -> Result<u8, Failure> {
    let checked = fallible(n)?;
    Ok(checked * 2)
}

#[instrument(ret(Display))]
fn shown(n: u8) -> String {
    format!("<{}>", n)
}

#[instrument(parent = None)]
fn root() {
    event!(Level::INFO, "in the root");
}

#[instrument(follows_from = causes.iter().map(Span::id), skip(causes))]
fn linked(causes: &[Span]) {}

#[instrument]
fn outer(n: u8) -> u8 {
    inner(n) + 1
}

#[instrument(level = "debug")]
fn inner(n: u8) -> u8 {
    root();
    n
}

#[instrument]
fn r#try(r#type: u8) -> u8 {
    r#type
}

#[instrument(ret)]
fn evens(limit: u32) -> impl Iterator<Item = u32> {
    (0..limit).filter(|n| n % 2 == 0)
}

#[instrument(ret)]
fn largest<T: PartialOrd + Copy + fmt::Debug>(items: &[T]) -> Option<T> {
    let mut best = None;
    for &item in items {
        best = match best {
            Some(b) if b >= item => Some(b),
            _ => Some(item),
        };
    }
    best
}

#[instrument]
fn patterns((a, b): (u8, u8), _: u8, mut n: u32) -> u32 {
    n += u32::from(a) + u32::from(b);
    n
}

pub trait Describe {
    fn id(&self) -> u32;

    #[instrument(skip(self), fields(id = self.id()))]
    fn describe(&self, prefix: &str) -> String {
        format!("{}{}", prefix, self.id())
    }
}

impl Describe for Account {
    #[instrument(ret)]
    fn id(&self) -> u32 {
        self.id
    }
}

impl Account {
    #[instrument(skip(self), err)]
    fn rename(&mut self, owner: &str) -> Result<(), Failure> {
        if owner.is_empty() {
            return Err(Failure(1));
        }
        self.owner = owner.to_string();
        Ok(())
    }
}

#[instrument(err, ret)]
fn never_returns(code: u8) -> ! {
    std::panic::panic_any(code)
}

/// What the body returns may borrow from a `&mut` parameter: the body runs
/// once, so it may hand on what it reborrows, through `?` and early returns.
#[derive(Debug)]
pub struct Slots {
    items: Vec<u32>,
}

impl Slots {
    #[instrument(err)]
    fn first_mut(&mut self) -> Result<&mut u32, String> {
        if self.items.len() > 2 {
            return Err("too many".to_string());
        }
        let first = self.items.first_mut().ok_or_else(|| "empty".to_string())?;
        Ok(first)
    }

    #[instrument(ret)]
    fn view(&mut self) -> &Slots {
        self.items.push(0);
        self
    }
}

#[instrument(ret, err)]
fn last_mut(bytes: &mut Vec<u8>) -> Result<Option<&mut u8>, String> {
    Ok(bytes.last_mut())
}

/// Names the generated code uses for its own values mean nothing to it here:
/// constants of those names, and parameters named like its locals.
#[allow(non_upper_case_globals)]
mod names {
    use lantern_instrument::instrument;

    const x: u8 = 1;
    const e: u8 = 2;
    const cause: u8 = 3;
    const __match_scrutinee: u8 = 4;

    #[instrument(ret, err, follows_from = Vec::<lantern::Id>::new())]
    pub fn both(n: u8) -> Result<u8, u8> {
        if n == x + e + cause + __match_scrutinee {
            Err(n)
        } else {
            Ok(n)
        }
    }

    #[instrument(ret)]
    pub fn shadowing(
        __lantern_attr_span: u8,
        __lantern_attr_guard: u8,
        __lantern_attr_fake_return: u8,
    ) -> u8 {
        __lantern_attr_span + __lantern_attr_guard + __lantern_attr_fake_return
    }
}

/// The crate's own `Ok` and `Err` in scope, as functions some error crates
/// export: the events still see the `Result` the body returns.
mod own_variants {
    #![allow(non_snake_case)]
    use lantern_instrument::instrument;

    fn Ok(n: u8) -> Result<u8, u8> {
        Result::Ok(n)
    }

    fn Err(n: u8) -> Result<u8, u8> {
        Result::Err(n)
    }

    #[instrument(ret, err)]
    pub fn both(n: u8) -> Result<u8, u8> {
        if n == 0 {
            Err(n)
        } else {
            Ok(n)
        }
    }

    #[instrument(err)]
    pub fn err_only(n: u8) -> Result<u8, u8> {
        if n == 0 {
            Err(n)
        } else {
            Ok(n)
        }
    }
}

/// A parameter that configuration may remove is not recorded.
#[instrument]
fn configured(n: u8, #[cfg(test)] gone: u8, #[cfg(not(test))] kept: u8) -> u8 {
    n + kept
}

/// Calls every function above once.
pub fn run() {
    defaults(1, "ab", vec![3]);
    named();
    bare();
    traced();
    let mut account = Account {
        id: 7,
        owner: "ada".to_string(),
    };
    fields("hunter2", &account);
    nothing_recorded(1, 2);
    let _ = fallible(0);
    let _ = both(0);
    let _ = both(3);
    shown(5);
    root();
    let first = lantern::span!(Level::INFO, "first");
    let second = lantern::span!(Level::INFO, "second");
    linked(&[first, second]);
    outer(4);
    r#try(9);
    let _ = evens(5).count();
    largest(&[3, 9, 2]);
    patterns((1, 2), 3, 4);
    account.describe("#");
    let _ = account.rename("");
    let _ = account.rename("grace");
    let mut slots = Slots { items: vec![5] };
    *slots.first_mut().unwrap() += 1;
    slots.view();
    let _ = Slots { items: Vec::new() }.first_mut();
    let mut bytes = vec![1, 2];
    if let Ok(Some(last)) = last_mut(&mut bytes) {
        *last = 9;
    }
    let _ = names::both(10);
    let _ = names::both(1);
    names::shadowing(2, 3, 4);
    configured(1, 2);
    // It unwinds out of its span, quietly.
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let unwound = std::panic::catch_unwind(|| never_returns(3)).is_err();
    std::panic::set_hook(hook);
    assert!(unwound);
    assert_eq!(own_variants::both(0), Err(0));
    assert_eq!(own_variants::both(8), Ok(8));
    assert_eq!(own_variants::err_only(0), Err(0));
}
