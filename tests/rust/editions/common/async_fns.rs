//! Asynchronous functions, the same source for the editions that have
//! `async` (2018 on).

use lantern::testing::{block_on, yield_now};
use lantern::{event, Level};
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

#[derive(Debug)]
pub struct Store {
    base: u32,
}

#[instrument]
async fn twice(n: u32) -> u32 {
    event!(Level::INFO, "first poll");
    yield_now().await;
    event!(Level::INFO, "second poll");
    n * 2
}

#[instrument(err, ret(level = "debug"))]
async fn checked(n: u32) -> Result<u32, String> {
    if n == 0 {
        return Err("zero".to_string());
    }
    Ok(twice(n).await)
}

#[instrument(err(Debug))]
async fn unit_result(fail: bool) -> Result<(), String> {
    yield_now().await;
    if fail {
        Err("failed".to_string())
    } else {
        Ok(())
    }
}

impl Store {
    #[instrument(skip(self), fields(base = self.base), ret)]
    async fn load(&self, id: u32) -> u32 {
        yield_now().await;
        self.base + id
    }

    #[instrument(err)]
    fn boxed(&self, n: u32) -> Pin<Box<dyn Future<Output = Result<u32, String>> + '_>> {
        Box::pin(async move {
            event!(Level::INFO, "boxed body");
            if n == 0 {
                return Err("zero".to_string());
            }
            Ok(self.base + n)
        })
    }

    #[instrument(ret)]
    fn boxed_inner(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + '_>> {
        async fn run(_self: &Store, n: u32) -> u32 {
            yield_now().await;
            _self.base * n
        }
        Box::pin(run(self, n))
    }

    #[instrument]
    fn unboxed(&self, n: u32) -> impl Future<Output = u32> + '_ {
        async move { self.base - n }
    }

    // A bodyless function in the body (one that configuration removes, or
    // another attribute macro completes) leaves the boxed shape recognised.
    #[instrument]
    fn boxed_beside_bodyless(&self) -> Pin<Box<dyn Future<Output = u32> + '_>> {
        #[cfg(any())]
        impl Store {
            fn completed_elsewhere();
        }
        Box::pin(async move {
            event!(Level::INFO, "beside a bodyless function");
            self.base
        })
    }
}

#[instrument(ret)]
async fn never_resolves(code: u8) -> ! {
    yield_now().await;
    std::panic::panic_any(code)
}

/// What a declarative macro turning async methods into methods returning a
/// pinned, boxed future writes: the block is the user's, the rest the macro's.
macro_rules! boxed_method {
    ($(#[$m:meta])* fn $name:ident(&$s:ident, $a:ident: $t:ty) -> $r:ty => $body:tt) => {
        impl Store {
            $(#[$m])*
            fn $name(&$s, $a: $t) -> Pin<Box<dyn Future<Output = $r> + '_>> {
                Box::pin(async move $body)
            }
        }
    };
}

boxed_method! {
    #[instrument(err, ret)]
    fn by_macro(&self, n: u32) -> Result<u32, String> => {
        if n == 0 {
            return Err("zero".to_string());
        }
        Ok(self.base + n)
    }
}

/// Parameters named like the generated code's locals are the body's own.
#[instrument(ret)]
async fn named_like_locals(__lantern_attr_span: u32, __lantern_instrument_future: u32) -> u32 {
    yield_now().await;
    __lantern_attr_span * __lantern_instrument_future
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
    pub async fn both(n: u8) -> Result<u8, u8> {
        if n == 0 {
            Err(n)
        } else {
            Ok(n)
        }
    }
}

/// Runs every function above once.
pub fn run() {
    block_on(twice(1));
    let _ = block_on(checked(0));
    let _ = block_on(checked(2));
    let _ = block_on(unit_result(true));
    let store = Store { base: 10 };
    let future = store.load(1);
    event!(Level::INFO, "created, not polled");
    block_on(future);
    let _ = block_on(store.boxed(0));
    let _ = block_on(store.boxed(4));
    block_on(store.boxed_inner(3));
    block_on(store.unboxed(2));
    block_on(store.boxed_beside_bodyless());
    // It unwinds out of its span on its second poll, quietly.
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let unwound = std::panic::catch_unwind(|| block_on(never_resolves(4))).is_err();
    std::panic::set_hook(hook);
    assert!(unwound);
    let _ = block_on(store.by_macro(0));
    let _ = block_on(store.by_macro(5));
    block_on(named_like_locals(6, 7));
    assert_eq!(block_on(own_variants::both(0)), Err(0));
    assert_eq!(block_on(own_variants::both(8)), Ok(8));
}
