//! A tour of `#[instrument]`: a small shop whose functions are instrumented,
//! run once, with every span and event they produced printed afterwards.
//!
//! Run with `cargo run --example demo`.

use lantern::testing::{block_on, capture, yield_now};
use lantern::{event, Level};
use lantern_instrument::instrument;
use std::collections::HashMap;
use std::fmt;

#[derive(Debug)]
struct Order {
    id: u64,
    items: Vec<&'static str>,
}

#[derive(Debug)]
enum ShopError {
    OutOfStock(&'static str),
    UnknownItem(&'static str),
}

impl fmt::Display for ShopError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            ShopError::OutOfStock(item) => write!(f, "{item} is out of stock"),
            ShopError::UnknownItem(item) => write!(f, "no such item: {item}"),
        }
    }
}

struct Inventory {
    stock: HashMap<&'static str, u32>,
}

impl Inventory {
    // A method: the receiver is skipped, a returned error becomes an event.
    #[instrument(skip(self), err)]
    fn reserve(&mut self, item: &'static str) -> Result<u32, ShopError> {
        let left = self
            .stock
            .get_mut(item)
            .ok_or(ShopError::UnknownItem(item))?;
        if *left == 0 {
            return Err(ShopError::OutOfStock(item));
        }
        *left -= 1;
        Ok(*left)
    }
}

// The return value becomes an event, at the span's own level.
#[instrument(level = "debug", ret)]
fn price(item: &str) -> u64 {
    match item {
        "lamp" => 40,
        "wick" => 2,
        _ => 10,
    }
}

// Skipped parameters are not recorded, custom fields (a dotted name and a
// computed value) are; the error is recorded through its Debug form.
#[instrument(skip(order, inventory), fields(order.id = order.id, items = order.items.len()), err(Debug))]
fn checkout(order: &Order, inventory: &mut Inventory) -> Result<u64, ShopError> {
    let mut total = 0;
    for &item in &order.items {
        inventory.reserve(item)?;
        total += price(item);
    }
    event!(Level::INFO, total = total, "order complete");
    Ok(total)
}

// An async function: the span is entered each time the future is polled. A
// field declared without a value (`courier`) is recorded as empty.
#[instrument(
    name = "ship",
    target = "demo::shipping",
    fields(courier),
    ret(Display)
)]
async fn ship_order(order_id: u64) -> String {
    event!(Level::INFO, "packing");
    yield_now().await;
    event!(Level::INFO, "handed to the courier");
    format!("parcel-{order_id}")
}

fn main() {
    let recording = capture(|| {
        let mut inventory = Inventory {
            stock: HashMap::from([("lamp", 1), ("wick", 5)]),
        };
        let first = Order {
            id: 1,
            items: vec!["lamp", "wick"],
        };
        let second = Order {
            id: 2,
            items: vec!["lamp"],
        };
        println!("first checkout: {:?}", checkout(&first, &mut inventory));
        println!("second checkout: {:?}", checkout(&second, &mut inventory));
        println!("shipped: {}", block_on(ship_order(first.id)));
    });
    println!();
    println!("recorded: spans (`new span #N NAME LEVEL TARGET {{fields}} parent: ...`), when");
    println!("they are entered (->) and left (<-), and events (`event LEVEL TARGET {{fields}}`).");
    println!("A field `name = value` is a value recorded as it is, strings in quotes;");
    println!("`name = ?text` was recorded through Debug, `name = %text` through Display,");
    println!("and `name = <empty>` was declared without a value.");
    println!();
    lantern::print_recording(&recording);
}
