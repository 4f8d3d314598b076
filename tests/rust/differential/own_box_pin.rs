// A boxed future made by the crate's own `Box`, whose `pin` has an effect.
use crate::support::*;
use lantern_instrument::instrument;
use std::future::Future;
use std::pin::Pin;

mod own {
    pub struct Box;

    impl Box {
        pub fn pin<F>(future: F) -> std::pin::Pin<std::boxed::Box<F>> {
            println!("own pin");
            std::boxed::Box::pin(future)
        }
    }
}

use own::Box;

#[instrument]
fn boxed(n: u8) -> Pin<std::boxed::Box<dyn Future<Output = Result<u8, String>>>> {
    Box::pin(async move { Ok(n) })
}

pub fn main() {
    println!("{:?}", block_on(boxed(3)));
}
