//! Edition 2024 only: a tail whose temporary borrows a local, which only
//! the 2024 drop order accepts; and a `ret` function that never returns,
//! whose value has the type `!` there.

use std::cell::RefCell;
use std::fmt::Debug;

#[lantern_instrument::instrument(ret)]
pub fn borrowed_tail() -> usize {
    let cell = RefCell::new(vec![1, 2]);
    cell.borrow().len()
}

#[lantern_instrument::instrument]
pub async fn borrowed_tail_async() -> usize {
    let cell = RefCell::new(vec![1, 2, 3]);
    cell.borrow().len()
}

#[lantern_instrument::instrument(ret)]
pub fn unfinished() -> impl Debug {
    todo!()
}

pub fn run() {
    assert_eq!(borrowed_tail(), 2);
    assert_eq!(lantern::testing::block_on(borrowed_tail_async()), 3);
    let _ = unfinished;
}
