//! `#[instrument]`: runs every call of the annotated function inside a span of
//! the `lantern` instrumentation framework.
//!
//! ```
//! use lantern_instrument::instrument;
//!
//! #[derive(Debug)]
//! struct Database;
//!
//! #[instrument(level = "debug", skip(db), err)]
//! fn lookup(id: u64, db: &Database) -> Result<String, String> {
//!     if id == 0 { Err("no account 0".to_string()) } else { Ok(format!("account {id}")) }
//! }
//!
//! let recording = lantern::testing::capture(|| {
//!     lookup(7, &Database).unwrap();
//!     lookup(0, &Database).unwrap_err();
//! });
//! let first = &recording.spans[0];
//! assert_eq!((first.name.as_str(), first.level), ("lookup", lantern::Level::DEBUG));
//! assert_eq!(first.field_names(), ["id"]);
//! // The failed call emitted an ERROR event with the error's Display form,
//! // inside its own span.
//! let event = &recording.events[0];
//! assert_eq!(event.level, lantern::Level::ERROR);
//! assert_eq!(event.field("error").unwrap().text, "no account 0");
//! assert_eq!(event.parent, Some(recording.spans[1].id));
//! ```
//!
//! Every call of `lookup` creates a span named `lookup` at level DEBUG, with the
//! module path as its target and the parameter `id` as a field (`db` is
//! skipped), enters it for the duration of the call, and emits an ERROR event
//! when the call returns `Err`.
//!
//! The generated code names the framework by absolute paths (`::lantern::span!`,
//! `::lantern::Level::INFO`, ...), so the crate that uses the attribute must
//! depend on `lantern` itself.
//!
//! # The span
//!
//! Without arguments the span is named after the function, has level INFO and
//! the enclosing module's path (`module_path!()`) as target, and its parent is
//! the span entered when the function is called (for an `async fn`, when its
//! future is first polled). Every parameter is recorded as a field of the same
//! name:
//!
//! - parameters of these types are recorded as values, directly or behind any
//!   number of references: `bool`, `str`, `String`, `u8` to `u128`, `i8` to
//!   `i128`, `usize`, `isize`, `f32`, `f64`, the `NonZero*` integers and
//!   `Wrapping<_>` (the type is recognised by the last segment of its path);
//! - every other parameter is recorded through its `Debug` form
//!   (`::lantern::field::debug`), so its type must implement `Debug` unless it is
//!   skipped;
//! - a receiver (`self`, `&self`, `&mut self`, `self: Box<Self>`, ...) is recorded
//!   as `self`, through `Debug`;
//! - a pattern records the variables it binds: `(a, b): (u8, u8)` records `a`
//!   and `b`, `Point { x, y: down }: Point` records `x` and `down`, both through
//!   `Debug`; `_`, slice and literal patterns record nothing;
//! - a parameter under `#[cfg(...)]` or `#[cfg_attr(...)]` is not recorded,
//!   whatever the condition, since configuration may remove it (`skip` may
//!   still name it; `fields(...)` can record it where it exists).
//!
//! A parameter whose type implements no `Debug` is an error at that
//! parameter, in the compiler's words; skip it, or record what is known
//! about it with `fields(...)`:
//!
//! ```text
//! error[E0277]: `Conn` doesn't implement `std::fmt::Debug`
//!  --> src/lib.rs:4:19
//!   |
//! 3 | #[instrument]
//!   | ------------- in this attribute macro expansion
//! 4 | fn query(id: u64, conn: &Conn) -> u64 {
//!   |                   ^^^^ the trait `std::fmt::Debug` is not implemented for `Conn`
//! ```
//!
//! `#[instrument(skip(conn))]` leaves it out. The same goes for `ret` and
//! `err`: a returned value they cannot show is reported at the declared
//! return type.
//!
//! ```
//! use lantern::field::FieldKind::{Debug, Value};
//! use lantern_instrument::instrument;
//!
//! #[derive(Debug)]
//! struct Config {
//!     retries: u8,
//! }
//!
//! #[instrument]
//! fn connect(host: &str, port: u16, config: &Config, (lo, hi): (u8, u8), _: bool) {}
//!
//! let recording = lantern::testing::capture(|| connect("db", 5432, &Config { retries: 3 }, (1, 9), true));
//! let span = recording.span("connect");
//! let fields: Vec<_> = span.fields.iter().map(|f| (f.name.as_str(), f.kind, f.text.as_str())).collect();
//! assert_eq!(
//!     fields,
//!     [
//!         ("host", Value, "db"),
//!         ("port", Value, "5432"),
//!         ("config", Debug, "Config { retries: 3 }"),
//!         ("lo", Debug, "1"),
//!         ("hi", Debug, "9"),
//!     ]
//! );
//! assert_eq!(span.target, module_path!());
//! ```
//!
//! When the span's level is disabled, no span is created and no field is
//! evaluated; the body runs as it would without the attribute.
//!
//! # Arguments
//!
//! The arguments go between the attribute's parentheses in any order; commas
//! between them are optional (`#[instrument(ret err)]` works), and each may be
//! given once, except `err` and `ret`, where the last one counts.
//!
//! | Argument | Effect | Default |
//! |---|---|---|
//! | [`name = "..."`](#name), or a bare `"..."` | the span's name (a string literal or a constant) | the function's name |
//! | [`target = "..."`](#target) | the span's target | `module_path!()` |
//! | [`level = ...`](#level) | the span's level | INFO |
//! | [`parent = expr`](#parent) | an explicit parent; `None` makes a root span | the entered span |
//! | [`follows_from = expr`](#follows_from) | causes the span follows from | none |
//! | [`skip(a, b)`](#skip-and-skip_all), [`skip_all`](#skip-and-skip_all) | parameters that are not recorded | all are recorded |
//! | [`fields(...)`](#extra-fields-fields) | extra fields | none |
//! | [`err`, `err(...)`](#err) | an event when the function returns `Err` | no event |
//! | [`ret`, `ret(...)`](#ret) | an event with the return value | no event |
//!
//! ## `name`
//!
//! A string literal, or the name of a string constant (an identifier, used as
//! written). A string literal alone in the list is the name too.
//!
//! ```
//! use lantern_instrument::instrument;
//!
//! const STEP: &str = "load step";
//!
//! #[instrument(name = "parse input")]
//! fn parse() {}
//!
//! #[instrument("bare name")]
//! fn bare() {}
//!
//! #[instrument(name = STEP)]
//! fn load() {}
//!
//! let recording = lantern::testing::capture(|| {
//!     parse();
//!     bare();
//!     load();
//! });
//! let names: Vec<_> = recording.spans.iter().map(|s| s.name.as_str()).collect();
//! assert_eq!(names, ["parse input", "bare name", "load step"]);
//! ```
//!
//! A function with a raw identifier as its name, `fn r#match()`, gets the span
//! name `"r#match"`.
//!
//! ## `target`
//!
//! A string literal, or the name of a string constant.
//!
//! ```
//! use lantern_instrument::instrument;
//!
//! #[instrument(target = "app::storage")]
//! fn store() {}
//!
//! let recording = lantern::testing::capture(store);
//! assert_eq!(recording.span("store").target, "app::storage");
//! ```
//!
//! The `err` and `ret` events use the span's target as well.
//!
//! ## `level`
//!
//! A level name in any letter case (`"trace"`, `"debug"`, `"info"`, `"warn"`,
//! `"error"`), a number from `1` (TRACE) to `5` (ERROR), or a path to a
//! `lantern::Level` value, such as `Level::WARN` or a constant of your own (a
//! path that starts with an identifier; it is used as written).
//!
//! ```
//! use lantern::Level;
//! use lantern_instrument::instrument;
//!
//! const NOISY: Level = Level::TRACE;
//!
//! #[instrument(level = "debug")]
//! fn by_name() {}
//!
//! #[instrument(level = "WARN")]
//! fn by_upper_case_name() {}
//!
//! #[instrument(level = 5)]
//! fn by_number() {}
//!
//! #[instrument(level = NOISY)]
//! fn by_path() {}
//!
//! let recording = lantern::testing::capture(|| {
//!     by_name();
//!     by_upper_case_name();
//!     by_number();
//!     by_path();
//! });
//! let levels: Vec<_> = recording.spans.iter().map(|s| s.level).collect();
//! assert_eq!(levels, [Level::DEBUG, Level::WARN, Level::ERROR, Level::TRACE]);
//! ```
//!
//! ## `parent`
//!
//! Any expression that the framework takes as a parent: a span, a reference to
//! one, an `Option` of a span id, or `None` for a span without a parent.
//!
//! ```
//! use lantern::{Level, Span};
//! use lantern_instrument::instrument;
//!
//! #[instrument(parent = None)]
//! fn detached() {}
//!
//! #[instrument(parent = job, skip(job))]
//! fn step(job: &Span) {}
//!
//! let recording = lantern::testing::capture(|| {
//!     let job = lantern::span!(Level::INFO, "job");
//!     let outer = lantern::span!(Level::INFO, "outer");
//!     let _entered = outer.enter();
//!     detached();
//!     step(&job);
//! });
//! assert_eq!(recording.span("detached").parent, None);
//! assert_eq!(recording.span("step").parent, Some(recording.span("job").id));
//! ```
//!
//! ## `follows_from`
//!
//! An expression that can be iterated over; every item is passed to the span's
//! `follows_from` (a span, a reference to one, or an `Option` of a span id).
//! The links are made when the span is created.
//!
//! ```
//! use lantern::{Level, Span};
//! use lantern_instrument::instrument;
//!
//! #[instrument(follows_from = causes, skip(causes))]
//! fn merge(causes: &[Span]) {}
//!
//! let recording = lantern::testing::capture(|| {
//!     let causes = [lantern::span!(Level::INFO, "a"), lantern::span!(Level::INFO, "b")];
//!     merge(&causes);
//! });
//! let (a, b) = (recording.span("a").id, recording.span("b").id);
//! assert_eq!(recording.span("merge").follows_from, [a, b]);
//! ```
//!
//! ## `skip` and `skip_all`
//!
//! `skip(a, b)` leaves the named parameters out of the span (`self` names the
//! receiver); a parameter that is skipped needs no `Debug` implementation.
//! `skip_all` leaves out every parameter. The two exclude each other, a name may
//! appear only once, and every name must be a parameter that would otherwise be
//! recorded.
//!
//! ```
//! use lantern_instrument::instrument;
//!
//! struct Connection; // no Debug
//!
//! #[instrument(skip(password, connection))]
//! fn login(user: &str, password: &str, connection: &Connection) {}
//!
//! #[instrument(skip_all)]
//! fn quiet(user: &str, count: u32) {}
//!
//! let recording = lantern::testing::capture(|| {
//!     login("ada", "secret", &Connection);
//!     quiet("ada", 3);
//! });
//! assert_eq!(recording.span("login").field_names(), ["user"]);
//! assert!(recording.span("quiet").fields.is_empty());
//! ```
//!
//! ## Extra fields: `fields`
//!
//! Extra fields, separated by commas, after the parameters. Each is a name, a
//! dotted name (`user.id`) or an expression in braces (`{ KEY }`, a string
//! naming the field), optionally followed by `= value`. A `%` records the value
//! through its `Display` form and a `?` through its `Debug` form, written before
//! the name or the value; without either the value must be one the framework
//! records directly. A field without a value is declared empty (`name`) or,
//! with a sigil, records the variable of the same name (`%name`, `?name`). The
//! values may use the parameters (and `self`); a field named like a parameter
//! replaces that parameter's own field.
//!
//! ```
//! use lantern::field::FieldKind::{Debug, Display, Empty, Value};
//! use lantern_instrument::instrument;
//!
//! const KEY: &str = "request.key";
//!
//! #[instrument(fields(
//!     count = items.len(),
//!     first = ?items.first(),
//!     user.name = %user,
//!     { KEY } = 42,
//!     %user,
//!     items = items.len(),
//!     pending,
//! ))]
//! fn handle(user: &str, items: &[u8]) {}
//!
//! let recording = lantern::testing::capture(|| handle("ada", &[7, 8]));
//! let span = recording.span("handle");
//! let fields: Vec<_> = span.fields.iter().map(|f| (f.name.as_str(), f.kind, f.text.as_str())).collect();
//! assert_eq!(
//!     fields,
//!     [
//!         // The parameters `user` and `items` are replaced by the custom
//!         // fields of the same names.
//!         ("count", Value, "2"),
//!         ("first", Debug, "Some(7)"),
//!         ("user.name", Display, "ada"),
//!         ("request.key", Value, "42"),
//!         ("user", Display, "ada"),
//!         ("items", Value, "2"),
//!         ("pending", Empty, ""),
//!     ]
//! );
//! ```
//!
//! Only a custom field whose name is the parameter's name (or starts and ends
//! with it, such as `user.user`) replaces the parameter's field; `user.name`
//! above does not.
//!
//! ## `err`
//!
//! For a function that returns a `Result`: when the call returns `Err(e)`, an
//! event with the field `error` is emitted inside the span, at level ERROR,
//! with `e`'s `Display` form; `Ok` values pass through without an event. In the
//! parentheses, `Debug` or `Display` chooses the form and `level = ...` the
//! event's own level (any spelling that `level` takes), in either order:
//! `err(Debug)`, `err(level = "warn")`, `err(Debug, level = 4)`.
//!
//! ```
//! use lantern::Level;
//! use lantern_instrument::instrument;
//!
//! #[instrument(err)]
//! fn parse(text: &str) -> Result<u32, std::num::ParseIntError> {
//!     text.parse()
//! }
//!
//! #[instrument(err(Debug, level = "warn"))]
//! fn check(n: u32) -> Result<u32, String> {
//!     if n > 9 { Err(format!("{n} is too big")) } else { Ok(n) }
//! }
//!
//! let recording = lantern::testing::capture(|| {
//!     assert!(parse("x").is_err());
//!     assert_eq!(parse("7"), Ok(7));
//!     assert!(check(10).is_err());
//! });
//! let events: Vec<_> = recording
//!     .events
//!     .iter()
//!     .map(|e| (e.level, e.field("error").unwrap().text.as_str()))
//!     .collect();
//! assert_eq!(
//!     events,
//!     [
//!         (Level::ERROR, "invalid digit found in string"),
//!         (Level::WARN, "\"10 is too big\""),
//!     ]
//! );
//! ```
//!
//! An early `return Err(..)` and the `?` operator inside the body are covered:
//! the body runs in a closure called once (an async block for `async fn`), and
//! its result is what the event looks at. Since it runs once, the body may
//! return what it borrows from a `&mut` parameter, such as
//! `Result<&mut T, E>` from `&mut self`. The return type is not examined; `err` on a
//! function that does not return a `Result` fails to compile.
//!
//! ## `ret`
//!
//! An event with the field `return` for the value the call returns, through its
//! `Debug` form, at the span's level. `ret(Display)` chooses the `Display` form
//! and `ret(level = ...)` the event's own level. Together with `err`, the
//! `return` event is emitted for the `Ok` value only.
//!
//! ```
//! use lantern::Level;
//! use lantern_instrument::instrument;
//!
//! #[instrument(level = "debug", ret)]
//! fn area(w: u32, h: u32) -> u32 {
//!     w * h
//! }
//!
//! #[instrument(ret(Display, level = "info"), err)]
//! fn greet(name: &str) -> Result<String, String> {
//!     if name.is_empty() { Err("no name".to_string()) } else { Ok(format!("hello {name}")) }
//! }
//!
//! let recording = lantern::testing::capture(|| {
//!     area(3, 4);
//!     greet("ada").unwrap();
//!     greet("").unwrap_err();
//! });
//! let events: Vec<_> = recording
//!     .events
//!     .iter()
//!     .map(|e| (e.level, e.fields[0].name.as_str(), e.fields[0].text.as_str()))
//!     .collect();
//! assert_eq!(
//!     events,
//!     [
//!         (Level::DEBUG, "return", "12"),
//!         (Level::INFO, "return", "hello ada"),
//!         (Level::ERROR, "error", "no name"),
//!     ]
//! );
//! ```
//!
//! # Functions it applies to
//!
//! Free functions, methods (any receiver), trait methods with a body, and
//! functions with generics, lifetimes, where clauses, `impl Trait` in argument
//! or return position, `unsafe` and `extern "ABI"` qualifiers, and functions
//! that never return (`-> !`) keep their signature exactly; attributes and doc
//! comments stay on the function. A `const fn` is rejected.
//!
//! ## `#[track_caller]`
//!
//! Without `err` and `ret`, a `#[track_caller]` function keeps reporting its
//! caller's location (`Location::caller()`, the location of a panic). With
//! `err` or `ret` its body runs in a closure, and stable Rust has no way to
//! pass the caller's location through one: `Location::caller()` and panics
//! inside the body then report the body's own location.
//!
//! ## `async fn`
//!
//! The body becomes a future that enters the span every time it is polled and
//! leaves it in between, so the span covers the work and not the waiting. Like
//! everything in an `async fn` body, the span is created when the future is
//! first polled.
//!
//! ```
//! use lantern::testing::{block_on, yield_now};
//! use lantern_instrument::instrument;
//!
//! #[instrument(ret)]
//! async fn fetch(id: u32) -> u32 {
//!     yield_now().await;
//!     id * 2
//! }
//!
//! let recording = lantern::testing::capture(|| assert_eq!(block_on(fetch(21)), 42));
//! let span = recording.span("fetch");
//! assert_eq!(recording.enters(span.id), 2); // polled twice
//! assert_eq!(recording.events[0].field("return").unwrap().text, "42");
//! ```
//!
//! ## Functions that return a future
//!
//! A function that is not `async` but whose body ends in an async block, or in
//! `Box::pin(async move { ... })`, or in `Box::pin(inner(...))` for an `async fn
//! inner` it declares, has the future itself instrumented: the span is entered
//! while the future runs, not while it is created. This is the shape that
//! macros turning async trait methods into methods returning
//! `Pin<Box<dyn Future>>` leave behind. For the declared inner function, a
//! parameter called `_self` is recorded as `self`, and `self` and `Self` in
//! `fields` values refer to it.
//!
//! ```
//! use lantern::testing::{block_on, yield_now};
//! use lantern_instrument::instrument;
//! use std::future::Future;
//! use std::pin::Pin;
//!
//! struct Service {
//!     id: u32,
//! }
//!
//! impl Service {
//!     #[instrument(skip(self), fields(id = self.id), err)]
//!     fn call(&self, n: u32) -> Pin<Box<dyn Future<Output = Result<u32, String>> + '_>> {
//!         Box::pin(async move {
//!             yield_now().await;
//!             if n == 0 { Err("zero".to_string()) } else { Ok(self.id + n) }
//!         })
//!     }
//! }
//!
//! let service = Service { id: 7 };
//! let recording = lantern::testing::capture(|| {
//!     let future = service.call(0);
//!     lantern::event!(lantern::Level::INFO, "created");
//!     assert!(block_on(future).is_err());
//! });
//! let span = recording.span("call");
//! assert_eq!(recording.enters(span.id), 2);
//! // The `created` event came before the span was ever entered; the error
//! // event was emitted inside it.
//! assert_eq!(recording.events[0].parent, None);
//! assert_eq!(recording.events[1].parent, Some(span.id));
//! ```
//!
//! ## Functions written by declarative macros
//!
//! A `macro_rules!` macro may write the function, its body and the
//! attribute's arguments: what it substitutes (`$e:expr`, `$t:ty`, `$p:pat`,
//! `$b:block`, `$l:literal`, `$m:meta`, ...) means what it means without the
//! attribute. A substituted expression keeps its grouping, and the arguments
//! are read through the substitution:
//!
//! ```
//! use lantern_instrument::instrument;
//!
//! macro_rules! doubler {
//!     ($name:ident, $label:literal, $e:expr) => {
//!         #[instrument(name = $label, ret)]
//!         fn $name() -> i32 {
//!             $e * 2
//!         }
//!     };
//! }
//! doubler!(four, "doubled", 1 + 1);
//!
//! let recording = lantern::testing::capture(|| assert_eq!(four(), 4));
//! assert_eq!(recording.span("doubled").level, lantern::Level::INFO);
//! assert_eq!(recording.events[0].field("return").unwrap().text, "4");
//! ```
//!
//! # Errors and warnings
//!
//! Misuse is reported by the compiler as an ordinary error at the offending
//! tokens, through `compile_error!`; the function is then left out, so no
//! follow-up errors about it appear:
//!
//! ```text
//! error: expected only a single `level` argument
//!  --> src/lib.rs:3:31
//!   |
//! 3 | #[instrument(level = "debug", level = "info")]
//!   |                               ^^^^^
//! ```
//!
//! The messages:
//!
//! | Input | Message |
//! |---|---|
//! | an argument given twice | "expected only a single `level` argument" (likewise for the others) |
//! | `skip` together with `skip_all` | "expected either `skip` or `skip_all` argument" |
//! | `skip(a, a)` | "tried to skip the same field twice" |
//! | `skip(b)` where `b` is no recorded parameter | "attempting to skip non-existent parameter", at `b` |
//! | `level = "verbose"`, `level = 0` | "unknown verbosity level, expected one of "trace", "debug", "info", "warn", or "error", or a number 1-5" |
//! | `err(debug)` | "unknown event formatting mode, expected either `Debug` or `Display`" |
//! | `name = 5` | "expected identifier" |
//! | `name`, `level`, ... without `= value` | "expected `=`" |
//! | `skip` or `fields` without a list | "expected parentheses" |
//! | an argument list that ends too early | what was expected, prefixed with "unexpected end of input, ", at the attribute (inside `err(...)` and the other lists: at their closing parenthesis) |
//! | `const fn` | "the `#[instrument]` attribute may not be used with `const fn`s" |
//! | anything but a function | "expected `fn`" at the first token that cannot start a function |
//!
//! ```compile_fail
//! use lantern_instrument::instrument;
//!
//! #[instrument(skip(missing))]
//! fn f(present: u8) {}
//! ```
//!
//! ```compile_fail
//! use lantern_instrument::instrument;
//!
//! #[instrument]
//! const fn f() -> u8 { 1 }
//! ```
//!
//! Input in the list that matches no argument does not stop the build: each
//! unrecognised token (or group) becomes a warning at that token, issued through
//! the `deprecated` lint (so `-D warnings` turns it into an error), and the rest
//! of the list still applies:
//!
//! ```text
//! warning: use of deprecated constant `f::LANTERN_INSTRUMENT_WARNING`: found unrecognized input, expected one of: `name`, string literal, `target`, `parent`, `follows_from`, `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`
//!  --> src/lib.rs:3:14
//!   |
//! 3 | #[instrument(foo, level = "debug")]
//!   |              ^^^
//! ```
//!
//! A misspelt key with its value, such as `levle = "debug"`, is unrecognised as
//! a whole: the key, the `=` and each token of the value are warned about, and
//! the value is never read as an argument of its own (this string literal
//! does not name the span).
//!
//! While a function is being edited, its body may not parse. The attribute then
//! passes the body through unchanged, still instrumented, and the compiler's
//! own syntax error at the user's token is the only one reported; code that
//! calls the function keeps type-checking. (When the unfinished expression is
//! the last thing in the body, as in `{ x. }`, the compiler reports its error a
//! second time, at the attribute: it parses the body once before the attribute
//! runs and once after, and the closing brace it meets the second time is the
//! attribute's.)
//!
//! # Lint levels
//!
//! The generated code sets off no lint of rustc or clippy at their default
//! levels, so it needs almost no lint attribute, and a crate may `forbid` any
//! lint it likes (an `allow` or `warn` of a forbidden lint would be an error
//! of its own, E0453). One remains: `#[warn(deprecated)]` on each warning
//! for unrecognised input, so that the warning shows even where the crate
//! allows deprecation. Under `#![forbid(deprecated)]` the unrecognised input
//! is therefore an error; there is none once the arguments are fixed.
//!
//! # What the expansion looks like
//!
//! The function keeps its signature and gets a new body. For a synchronous
//! function the span is created, when its level is enabled, and entered for the
//! rest of the call; the user's body follows, behind a never-run `return` that
//! shows type inference the declared return type. The function
//!
//! ```
//! # use lantern_instrument::instrument;
//! #[instrument]
//! fn add(a: u32, b: Vec<u8>) -> u32 {
//!     a + b.len() as u32
//! }
//! ```
//!
//! becomes
//!
//! ```
//! # use lantern_instrument::instrument;
//! fn add(a: u32, b: Vec<u8>) -> u32 {
//!     {}
//!     {
//!         let __lantern_attr_span;
//!         let __lantern_attr_guard;
//!         if ::lantern::level_enabled!(::lantern::Level::INFO)
//!             || ::lantern::if_log_enabled!(::lantern::Level::INFO, { true } else { false })
//!         {
//!             __lantern_attr_span = ::lantern::span!(target: module_path!(), ::lantern::Level::INFO,
//!                 "add", a = a,
//!                 b = ::lantern::field::debug(
//!                     ::core::convert::identity::<&dyn ::core::fmt::Debug>(&b)),);
//!             __lantern_attr_guard = __lantern_attr_span.enter();
//!         }
//!         {
//!             if let ::core::option::Option::Some(__lantern_attr_fake_return) =
//!                 ::core::option::Option::<u32>::None
//!             {
//!                 return __lantern_attr_fake_return;
//!             }
//!             {
//!                 a + b.len() as u32
//!             }
//!         }
//!     }
//! }
//! # // The expansion written out records exactly what the attribute's does.
//! # #[instrument(name = "add")]
//! # fn instrumented(a: u32, b: Vec<u8>) -> u32 {
//! #     a + b.len() as u32
//! # }
//! # let by_hand = lantern::testing::capture(|| assert_eq!(add(1, vec![2]), 2));
//! # let by_macro = lantern::testing::capture(|| assert_eq!(instrumented(1, vec![2]), 2));
//! # assert!(!by_hand.is_empty());
//! # assert_eq!(by_hand.to_string(), by_macro.to_string());
//! ```
//!
//! The empty block `{}` at the top is where the warnings for unrecognised input
//! go. A value recorded through `Debug` is made a `&dyn Debug` first, at the
//! parameter, so that a type without `Debug` is one error, there. With `err`
//! or `ret` the body runs in a closure that is called once, so that `return`
//! and `?` inside it produce the value the events look at; handed to a local
//! function that takes an `FnOnce`, it may return what it borrows from the
//! variables it took over:
//!
//! ```ignore
//!     match {
//!         fn __lantern_attr_call_once<R, F: FnOnce() -> R>(__lantern_attr_body: F) -> R {
//!             __lantern_attr_body()
//!         }
//!         __lantern_attr_call_once(move || { /* the prelude and the body, as above */ })
//!     } {
//!         ::core::result::Result::Ok(__lantern_attr_value) => {
//!             ::core::result::Result::Ok(__lantern_attr_value)
//!         }
//!         ::core::result::Result::Err(__lantern_attr_error) => {
//!             ::lantern::event!(target: module_path!(), ::lantern::Level::ERROR,
//!                 error = %::core::convert::identity::<&dyn ::core::fmt::Display>(
//!                     &__lantern_attr_error));
//!             ::core::result::Result::Err(__lantern_attr_error)
//!         }
//!     }
//! ```
//!
//! The arms name `Result`'s variants by their full paths, so an `Ok` or `Err`
//! of the crate's own in scope (a function of that name, say) changes nothing.
//!
//! An `async fn` creates the span in its body, which runs when the future is
//! first polled (not at the call), and instruments the rest of the body's
//! future with it:
//!
//! ```ignore
//! async fn fetch(id: u64) -> String {
//!     {}
//!     let __lantern_attr_span = ::lantern::span!(target: module_path!(),
//!         ::lantern::Level::INFO, "fetch", id = id,);
//!     let __lantern_instrument_future = async move { /* the prelude and the body */ };
//!     if !__lantern_attr_span.is_disabled() {
//!         ::lantern::Instrument::instrument(__lantern_instrument_future, __lantern_attr_span).await
//!     } else {
//!         __lantern_instrument_future.await
//!     }
//! }
//! ```
//!
//! A function declared `-> !` gets no prelude (there is no value to return,
//! and `!` can be written nowhere else on stable Rust), and `err` and `ret`
//! have no effect on it: it never returns, so there is nothing to record. An
//! `async fn` declared `-> !` whose body can finish is reported at the
//! attribute ("expected `!`"), since its body runs as a future inside the
//! function.
//!
//! The names the generated code declares for itself start with `__lantern_`,
//! and its variables resolve where no parameter or local of the user's reaches
//! them (`Span::mixed_site()`): one of the same name neither shadows them nor
//! is shadowed by them. Items resolve as at the call site even there, so a
//! constant, static or unit struct named like one of them would be what its
//! binding names. The `instrument-expand` tool in the repository prints a file with every instrumented function expanded
//! (`instrument-expand --fmt src/lib.rs`).
//!
//! # How it is built
//!
//! The expansion is done by a C++17 core (standard library only) that `build.rs`
//! compiles with the system's C++ compiler (`CXX`, default `c++`; `CXXFLAGS` and
//! `AR` are honoured), so building this crate needs g++ or clang besides Rust
//! 1.63 or newer. This crate is only the bridge to it: both token streams are
//! flattened into one entry list and one text blob, spans as indices into a
//! table kept here, handed to the core once, and the returned entries are
//! rebuilt into compiler tokens. Flattening and rebuilding loop with explicit
//! stacks, so nesting depth cannot overflow the stack, and every entry the core
//! returns is checked before a constructor that could panic sees it; a fault
//! inside the core becomes one `compile_error!` "internal error in
//! #[instrument]: ..." instead of a crash of the compiler.
#![forbid(unsafe_op_in_unsafe_fn)]
#![deny(missing_docs)]

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::fmt::{Display, Write};
use std::os::raw::c_void;
use std::panic::{catch_unwind, AssertUnwindSafe};

/// Runs every call of the function inside a `lantern` span.
///
/// ```
/// use lantern_instrument::instrument;
///
/// #[instrument(level = "debug", fields(items = order.len()), err)]
/// fn checkout(user: &str, order: Vec<u32>) -> Result<u32, String> {
///     order.iter().sum::<u32>().checked_sub(1).ok_or_else(|| "empty order".to_string())
/// }
///
/// let recording = lantern::testing::capture(|| {
///     assert_eq!(checkout("ada", vec![2, 3]), Ok(4));
/// });
/// let span = recording.span("checkout");
/// assert_eq!(span.field_names(), ["user", "order", "items"]);
/// ```
///
/// Arguments, all optional, in any order, commas between them optional (see
/// the [crate documentation](crate#arguments) for each one with an example):
///
/// - `name = "..."`, `name = CONST` or a bare `"..."`: the span's name (default:
///   the function's name);
/// - `target = "..."` or `target = CONST`: the span's target (default:
///   `module_path!()`);
/// - `level = "info"`: `"trace"` to `"error"` in any case, `1` to `5`, or a path
///   such as `Level::WARN` (default: INFO);
/// - `parent = expr`: the span's parent; `None` makes it a root;
/// - `follows_from = expr`: an iterable of causes, each linked with
///   `follows_from`;
/// - `skip(a, b)`, `skip_all`: parameters not to record;
/// - `fields(a = expr, b.c = %expr, ?d, { KEY } = expr, e)`: extra fields; one
///   named like a parameter replaces it;
/// - `err`, `err(Debug)`, `err(level = "warn")`: an event for a returned `Err`
///   (default: ERROR, `Display` form);
/// - `ret`, `ret(Display)`, `ret(level = "debug")`: an event for the return
///   value (default: the span's level, `Debug` form).
///
/// Parameters of primitive types (integers, floats, `bool`, `str`, `String`,
/// `NonZero*`, `Wrapping`) are recorded as values, every other parameter and the
/// receiver through `Debug`. An `async fn`, and a function that returns an async
/// block (possibly `Box::pin`ned), gets its future instrumented: the span is
/// entered on every poll.
///
/// Errors in the arguments are compile errors at the offending tokens, and the
/// function is left out; a `const fn` is rejected; input that matches no
/// argument is a warning (through the `deprecated` lint) at that input. A body
/// that does not parse is passed through unchanged, so the compiler's own
/// syntax error is what is reported. See [the crate
/// documentation](crate#errors-and-warnings) for the messages and [what the
/// expansion looks like](crate#what-the-expansion-looks-like).
#[proc_macro_attribute]
pub fn instrument(args: TokenStream, item: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| expand(args, item))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(what)) => internal_error(what),
        Err(_) => internal_error("the bridge panicked"),
    }
}

fn expand(args: TokenStream, item: TokenStream) -> Result<TokenStream, &'static str> {
    let mut table = SpanTable {
        entries: vec![(Span::call_site(), None)],
    };
    let args = Flat::from_stream(args, &mut table)?;
    let item = Flat::from_stream(item, &mut table)?;
    // Larger handles would carry the resolution bits of the output.
    let span_count = match u32::try_from(table.entries.len()) {
        Ok(count) if count <= MIXED_SITE_RESOLUTION => count,
        _ => return Err("input too large"),
    };
    let output = CoreOutput::run(&args, &item, span_count)?;
    let (tokens, text) = output.contents()?;
    check_output(tokens, table.entries.len())?;
    rebuild(tokens, text, &table)
}

/// `::core::compile_error! { "internal error in #[instrument]: <what>" }` at
/// the call site.
fn internal_error(what: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |ch, spacing| {
        let mut p = Punct::new(ch, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let mut message = Literal::string(&format!("internal error in #[instrument]: {what}"));
    message.set_span(span);
    let mut body = Group::new(Delimiter::Brace, TokenTree::Literal(message).into());
    body.set_span(span);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", span)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", span)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ]
    .into_iter()
    .collect()
}

// ---------------------------------------------------------------------------
// The flat form shared with the core (src/lib/ffi.h).

const KIND_IDENT: u8 = 0;
const KIND_PUNCT: u8 = 1;
const KIND_LITERAL: u8 = 2;
const KIND_GROUP: u8 = 3;
/// Output only: the input tree whose span handle is `span`, unchanged.
const KIND_INPUT: u8 = 4;
/// Output only: a group (delimiter `detail`, span `span`) whose contents are
/// the stream of the input group whose handle is `open`.
const KIND_GROUP_OF_INPUT: u8 = 5;

const DELIM_PARENTHESIS: u8 = 0;
const DELIM_BRACE: u8 = 1;
const DELIM_BRACKET: u8 = 2;
const DELIM_NONE: u8 = 3;

/// `lantern_token`.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default)]
struct RawToken {
    kind: u8,
    /// GROUP: delimiter; PUNCT: 1 when joint; IDENT: 1 when raw (text without
    /// `r#`); LITERAL: 1 when the text is the value of a string literal.
    detail: u8,
    ch: u8,
    reserved: u8,
    text_offset: u32,
    text_size: u32,
    span: u32,
    open: u32,
    close: u32,
    /// GROUP: number of entries inside, at any depth.
    len: u32,
}

/// `lantern_stream`.
#[repr(C)]
struct RawStream {
    tokens: *const RawToken,
    count: usize,
    text: *const u8,
    text_size: usize,
}

extern "C" {
    fn lantern_instrument(
        args: RawStream,
        item: RawStream,
        span_count: u32,
        out: *mut RawStream,
        out_handle: *mut *mut c_void,
    ) -> i32;
    fn lantern_output_free(out_handle: *mut c_void);
}

/// The compiler's spans by handle (0 is the call site), and for the handle of
/// an input token tree (a group's whole span) that tree itself. The core hands
/// unchanged input trees back by handle: they are returned as the compiler's
/// own, without rebuilding their contents (and some, `$crate` on older
/// compilers, could not be rebuilt from their text).
struct SpanTable {
    /// One entry a handle, so that a handle costs one push.
    entries: Vec<(Span, Option<TokenTree>)>,
}

/// Set on an output span handle: the token resolves names as at the call
/// site and is reported at the span of the handle without this bit.
const CALL_SITE_RESOLUTION: u32 = 0x8000_0000;
/// Set on an output span handle: the token resolves local variables and
/// labels as at the mixed site, where only the generated code sees them, and
/// is reported at the span of the handle without this bit.
const MIXED_SITE_RESOLUTION: u32 = 0x4000_0000;
const RESOLUTION_BITS: u32 = CALL_SITE_RESOLUTION | MIXED_SITE_RESOLUTION;

impl SpanTable {
    /// The new span's handle. Handles are counted once all input is in
    /// (`expand` refuses more than fit in a `u32`), so no handle the core
    /// sees is ever cut short.
    fn push(&mut self, span: Span, original: Option<TokenTree>) -> u32 {
        let handle = self.entries.len() as u32;
        self.entries.push((span, original));
        handle
    }

    /// The input tree behind an output handle of a `KIND_INPUT` entry.
    fn original(&self, handle: u32) -> Option<TokenTree> {
        match self.entries.get(handle as usize) {
            Some((_, Some(tree))) => Some(tree.clone()),
            _ => None,
        }
    }
}

/// Spans that resolve as at the call site or the mixed site, each asked of
/// the compiler once: every one is a request to it, and an expansion asks
/// for the same few many times.
struct Resolved {
    /// `slots[2 * handle]` (call site) and `[2 * handle + 1]` (mixed site):
    /// 1 + the span's index in `spans`, or 0. Zeros, so that the table is one
    /// zeroed allocation however many handles there are.
    slots: Vec<u32>,
    spans: Vec<Span>,
}

impl Resolved {
    /// The span of an output handle with a resolution bit that passed
    /// `check_output`; `located` holds the spans by handle.
    fn span(&mut self, handle: u32, located: &[(Span, Option<TokenTree>)]) -> Span {
        let index = (handle & !RESOLUTION_BITS) as usize;
        if self.slots.is_empty() {
            self.slots = vec![0; 2 * located.len()];
        }
        let mixed = handle & MIXED_SITE_RESOLUTION != 0;
        let slot = 2 * index + usize::from(mixed);
        let known = self.slots[slot];
        if known != 0 {
            return self.spans[known as usize - 1];
        }
        let resolution = if mixed {
            Span::mixed_site()
        } else {
            Span::call_site()
        };
        let span = resolution.located_at(located[index].0);
        self.spans.push(span);
        self.slots[slot] = self.spans.len() as u32;
        span
    }
}

/// One flattened input stream.
struct Flat {
    tokens: Vec<RawToken>,
    text: String,
}

impl Flat {
    fn from_stream(stream: TokenStream, table: &mut SpanTable) -> Result<Flat, &'static str> {
        let mut flat = Flat {
            tokens: Vec::with_capacity(256),
            text: String::with_capacity(1024),
        };
        // The trees being read and the entry of their group (none: the
        // stream's own); those of the groups around it, innermost last.
        let mut contents = stream.into_iter();
        let mut entry: Option<usize> = None;
        let mut enclosing: Vec<(token_stream::IntoIter, Option<usize>)> = Vec::with_capacity(16);
        loop {
            let tree = match contents.next() {
                Some(tree) => tree,
                None => {
                    if let Some(index) = entry {
                        // Counts past u32 make the core refuse the input whole.
                        flat.tokens[index].len = (flat.tokens.len() - index - 1) as u32;
                    }
                    match enclosing.pop() {
                        Some((outer, outer_entry)) => {
                            contents = outer;
                            entry = outer_entry;
                            continue;
                        }
                        None => break,
                    }
                }
            };
            let token = match tree {
                TokenTree::Group(group) => {
                    let detail = match group.delimiter() {
                        Delimiter::Parenthesis => DELIM_PARENTHESIS,
                        Delimiter::Brace => DELIM_BRACE,
                        Delimiter::Bracket => DELIM_BRACKET,
                        Delimiter::None => DELIM_NONE,
                    };
                    let (open, close) = (group.span_open(), group.span_close());
                    let inner = group.stream().into_iter();
                    enclosing.push((std::mem::replace(&mut contents, inner), entry));
                    entry = Some(flat.tokens.len());
                    RawToken {
                        kind: KIND_GROUP,
                        detail,
                        ch: 0,
                        reserved: 0,
                        text_offset: 0,
                        text_size: 0,
                        span: table.push(group.span(), Some(TokenTree::Group(group))),
                        open: table.push(open, None),
                        close: table.push(close, None),
                        len: 0,
                    }
                }
                TokenTree::Ident(ident) => {
                    let (text_offset, text_size) = flat.push_text(&ident);
                    // A raw identifier is flattened without its `r#`.
                    let text = flat.text.as_bytes();
                    let raw = text_size >= 2
                        && text[text_offset as usize] == b'r'
                        && text[text_offset as usize + 1] == b'#';
                    let skip = if raw { 2 } else { 0 };
                    RawToken {
                        kind: KIND_IDENT,
                        detail: u8::from(raw),
                        ch: 0,
                        reserved: 0,
                        text_offset: text_offset + skip,
                        text_size: text_size - skip,
                        span: table.push(ident.span(), Some(TokenTree::Ident(ident))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
                TokenTree::Punct(punct) => {
                    // The compiler only makes ASCII punctuation.
                    let ch = punct.as_char();
                    if !ch.is_ascii() {
                        return Err("non-ASCII punctuation");
                    }
                    RawToken {
                        kind: KIND_PUNCT,
                        detail: u8::from(punct.spacing() == Spacing::Joint),
                        ch: ch as u8,
                        reserved: 0,
                        text_offset: 0,
                        text_size: 0,
                        span: table.push(punct.span(), Some(TokenTree::Punct(punct))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
                TokenTree::Literal(literal) => {
                    let (text_offset, text_size) = flat.push_text(&literal);
                    RawToken {
                        kind: KIND_LITERAL,
                        detail: 0,
                        ch: 0,
                        reserved: 0,
                        text_offset,
                        text_size,
                        span: table.push(literal.span(), Some(TokenTree::Literal(literal))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
            };
            flat.tokens.push(token);
        }
        Ok(flat)
    }

    /// Appends a token's text as the compiler prints it, written straight
    /// into the blob. The core refuses a blob of 2 GiB or more whole, so
    /// offsets are never cut short where they are used. Returns the text's
    /// offset and size.
    fn push_text(&mut self, text: &dyn Display) -> (u32, u32) {
        let start = self.text.len();
        // Writing to a `String` cannot fail.
        let _ = write!(self.text, "{text}");
        (start as u32, (self.text.len() - start) as u32)
    }

    fn raw(&self) -> RawStream {
        RawStream {
            tokens: self.tokens.as_ptr(),
            count: self.tokens.len(),
            text: self.text.as_ptr(),
            text_size: self.text.len(),
        }
    }
}

/// The core's output, released on drop.
struct CoreOutput {
    stream: RawStream,
    handle: *mut c_void,
}

impl CoreOutput {
    fn run(args: &Flat, item: &Flat, span_count: u32) -> Result<CoreOutput, &'static str> {
        let mut output = CoreOutput {
            stream: RawStream {
                tokens: std::ptr::null(),
                count: 0,
                text: std::ptr::null(),
                text_size: 0,
            },
            handle: std::ptr::null_mut(),
        };
        // SAFETY: both inputs point into vectors that outlive the call, with
        // their true lengths; the core writes only the two out-parameters,
        // which are valid for writes, and catches every exception itself.
        let status = unsafe {
            lantern_instrument(
                args.raw(),
                item.raw(),
                span_count,
                &mut output.stream,
                &mut output.handle,
            )
        };
        if status != 0 {
            return Err("the expansion failed without producing tokens");
        }
        Ok(output)
    }

    fn contents(&self) -> Result<(&[RawToken], &[u8]), &'static str> {
        let s = &self.stream;
        if (s.count > 0 && s.tokens.is_null()) || (s.text_size > 0 && s.text.is_null()) {
            return Err("output pointers missing");
        }
        if s.count == 0 {
            return Ok((&[], &[]));
        }
        // SAFETY: the core guarantees that a successful call leaves `count`
        // tokens and `text_size` bytes behind these pointers, valid until
        // `lantern_output_free`, which only `drop` calls, after every borrow
        // of `self` has ended.
        let tokens = unsafe { std::slice::from_raw_parts(s.tokens, s.count) };
        let text = if s.text_size == 0 {
            &[][..]
        } else {
            unsafe { std::slice::from_raw_parts(s.text, s.text_size) }
        };
        Ok((tokens, text))
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: the handle came from `lantern_instrument` (or is null, which
        // the core ignores) and is released exactly once.
        unsafe { lantern_output_free(self.handle) }
    }
}

// ---------------------------------------------------------------------------
// Checking and rebuilding the core's output.

/// Words that `Ident::new_raw` refuses.
const NOT_RAW: [&str; 5] = ["_", "self", "super", "crate", "Self"];

/// Characters `Punct::new` accepts.
const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

/// Byte classes for the checks that run on every output token, as tables:
/// cargo builds proc-macros unoptimised, where a lookup is far cheaper than
/// a search or a chain of comparisons.
const BYTE_PUNCT: u8 = 1;
const BYTE_IDENT_START: u8 = 2;
const BYTE_IDENT_CONTINUE: u8 = 4;
const BYTE_CLASSES: [u8; 256] = byte_classes();

const fn byte_classes() -> [u8; 256] {
    let mut classes = [0u8; 256];
    let punct = PUNCT_CHARS.as_bytes();
    let mut i = 0;
    while i < punct.len() {
        classes[punct[i] as usize] |= BYTE_PUNCT;
        i += 1;
    }
    let mut c = 0;
    while c < 128 {
        let b = c as u8;
        if b == b'_' || b.is_ascii_alphabetic() {
            classes[c] |= BYTE_IDENT_START | BYTE_IDENT_CONTINUE;
        } else if b.is_ascii_digit() {
            classes[c] |= BYTE_IDENT_CONTINUE;
        }
        c += 1;
    }
    classes
}

/// Identifier text that `Ident::new` / `Ident::new_raw` take without
/// panicking. Non-ASCII characters are let through: they only reach the output
/// from the user's own identifiers, which the compiler has already accepted.
/// Bytes by table, not chars: this runs for every identifier.
fn valid_ident(text: &str, raw: bool) -> bool {
    // Declarative macros hand over `$crate` as an identifier of its own.
    if text == "$crate" {
        return !raw;
    }
    let bytes = text.as_bytes();
    if bytes.is_empty()
        || BYTE_CLASSES[bytes[0] as usize] & BYTE_IDENT_START == 0 && bytes[0] < 0x80
    {
        return false;
    }
    let mut ascii = bytes[0] < 0x80;
    let mut i = 1;
    while i < bytes.len() {
        let b = bytes[i];
        if b >= 0x80 {
            ascii = false;
        } else if BYTE_CLASSES[b as usize] & BYTE_IDENT_CONTINUE == 0 {
            return false;
        }
        i += 1;
    }
    if !ascii && text.chars().any(|c| c.is_whitespace() || c.is_control()) {
        return false;
    }
    !(raw && NOT_RAW.contains(&text))
}

/// The text of an identifier or literal entry: within the blob and UTF-8, and
/// for an identifier one the identifier constructors take.
/// Written with plain `if`s and `match`es: in an unoptimised build every `?`
/// and combinator is a call, and this runs for every token.
fn leaf_text<'a>(token: &RawToken, text: &'a [u8]) -> Result<&'a str, &'static str> {
    let start = token.text_offset as usize;
    let end = match start.checked_add(token.text_size as usize) {
        Some(end) if end <= text.len() => end,
        _ => return Err("output text range out of bounds"),
    };
    let text = match std::str::from_utf8(&text[start..end]) {
        Ok(text) => text,
        Err(_) => return Err("output text not UTF-8"),
    };
    if token.kind == KIND_IDENT && !valid_ident(text, token.detail == 1) {
        return Err("output identifier invalid");
    }
    if token.kind == KIND_LITERAL && token.detail == 0 && text.is_empty() {
        return Err("output literal invalid");
    }
    Ok(text)
}

/// Checks the structure of the output before anything is built from it:
/// entry kinds and details, group extents, span handles, punctuation, input
/// trees. Texts are checked by `leaf_text` as each token is built.
fn check_output(tokens: &[RawToken], span_count: usize) -> Result<(), &'static str> {
    let count = tokens.len();
    // Where the innermost open group ends (the stream's end outside them
    // all), and the ends of the groups around it, innermost last.
    let mut limit = count;
    let mut enclosing: Vec<usize> = Vec::with_capacity(16);
    let mut i = 0;
    while i < count {
        let token = &tokens[i];
        while i == limit {
            limit = match enclosing.pop() {
                Some(end) => end,
                None => count,
            };
        }
        if token.span & RESOLUTION_BITS == RESOLUTION_BITS
            || (token.span & !RESOLUTION_BITS) as usize >= span_count
        {
            return Err("output span handle out of range");
        }
        match token.kind {
            KIND_IDENT | KIND_LITERAL => {
                if token.detail > 1 {
                    return Err("output token detail invalid");
                }
            }
            KIND_PUNCT => {
                if token.detail > 1 || BYTE_CLASSES[token.ch as usize] & BYTE_PUNCT == 0 {
                    return Err("output punctuation invalid");
                }
            }
            KIND_INPUT => {
                if token.detail != 0 || token.len != 0 || token.span & RESOLUTION_BITS != 0 {
                    return Err("output input tree malformed");
                }
            }
            KIND_GROUP_OF_INPUT => {
                if token.detail > DELIM_NONE || token.len != 0 || token.open as usize >= span_count
                {
                    return Err("output group of input malformed");
                }
            }
            KIND_GROUP => {
                if token.detail > DELIM_NONE {
                    return Err("output delimiter invalid");
                }
                let end = i + 1 + token.len as usize;
                if end > limit {
                    return Err("output group length inconsistent");
                }
                if token.len > 0 {
                    enclosing.push(limit);
                    limit = end;
                }
            }
            _ => return Err("output token kind invalid"),
        }
        i += 1;
    }
    Ok(())
}

/// A group being rebuilt: where its finished trees start in the shared list,
/// and the index of the entry after its last.
struct OpenGroup {
    first: usize,
    end: usize,
    delimiter: Delimiter,
    span: Span,
}

/// Builds compiler tokens from output that passed `check_output`. One list
/// holds the finished trees of every open group, innermost last, so a group
/// costs no list of its own. Plain loops and `match`es instead of `?`: cargo
/// builds proc-macros unoptimised, where each `?` is two calls per token.
#[allow(clippy::question_mark)]
fn rebuild(
    tokens: &[RawToken],
    text: &[u8],
    table: &SpanTable,
) -> Result<TokenStream, &'static str> {
    let located: &[(Span, Option<TokenTree>)] = &table.entries;
    let mut resolved = Resolved {
        slots: Vec::new(),
        spans: Vec::with_capacity(16),
    };
    let mut trees: Vec<TokenTree> = Vec::with_capacity(tokens.len());
    // Each distinct identifier by its number, built once; `leaf_text` checks
    // its text then, and the entries that share it must share its text range.
    let mut idents: Vec<KnownIdent> = Vec::with_capacity(64);
    let mut open: Vec<OpenGroup> = Vec::with_capacity(16);
    // Where the innermost open group ends (none: past the last entry).
    let mut close_at = usize::MAX;
    let count = tokens.len();
    let mut last_handle = 0;
    let mut last_span = located[0].0;
    let mut i = 0;
    while i < count {
        while close_at == i {
            close_at = close_group(&mut open, &mut trees);
        }
        let token = &tokens[i];
        i += 1;
        // Runs of entries share a handle: the last one's span is at hand.
        let span = if token.span == last_handle {
            last_span
        } else if token.span & RESOLUTION_BITS == 0 {
            located[token.span as usize].0
        } else {
            resolved.span(token.span, located)
        };
        last_handle = token.span;
        last_span = span;
        let tree = match token.kind {
            KIND_PUNCT => {
                let spacing = if token.detail == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(char::from(token.ch), spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            KIND_IDENT => {
                let number = token.open as usize;
                if number < idents.len() {
                    let known = &idents[number];
                    if known.text_offset != token.text_offset
                        || known.text_size != token.text_size
                        || known.raw != token.detail
                    {
                        return Err("output identifier number inconsistent");
                    }
                    let mut ident = known.ident.clone();
                    ident.set_span(span);
                    TokenTree::Ident(ident)
                } else if number == idents.len() {
                    let text = match leaf_text(token, text) {
                        Ok(text) => text,
                        Err(what) => return Err(what),
                    };
                    let ident = if token.detail == 1 {
                        Ident::new_raw(text, span)
                    } else {
                        Ident::new(text, span)
                    };
                    idents.push(KnownIdent {
                        ident: ident.clone(),
                        text_offset: token.text_offset,
                        text_size: token.text_size,
                        raw: token.detail,
                    });
                    TokenTree::Ident(ident)
                } else {
                    return Err("output identifier number out of order");
                }
            }
            KIND_GROUP => {
                close_at = i + token.len as usize;
                open.push(OpenGroup {
                    first: trees.len(),
                    end: close_at,
                    delimiter: delimiter(token.detail),
                    span,
                });
                continue;
            }
            KIND_INPUT => match table.original(token.span) {
                Some(tree) => tree,
                None => return Err("output names an input tree that does not exist"),
            },
            KIND_GROUP_OF_INPUT => match table.original(token.open) {
                // The compiler's own stream: what it substituted stays grouped.
                Some(TokenTree::Group(source)) => {
                    let mut built = Group::new(delimiter(token.detail), source.stream());
                    built.set_span(span);
                    TokenTree::Group(built)
                }
                _ => return Err("output names an input group that does not exist"),
            },
            _ => {
                let text = match leaf_text(token, text) {
                    Ok(text) => text,
                    Err(what) => return Err(what),
                };
                let mut literal = if token.detail == 0 {
                    match text.parse::<Literal>() {
                        Ok(literal) => literal,
                        Err(_) => return Err("output literal does not parse"),
                    }
                } else {
                    Literal::string(text)
                };
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
        };
        trees.push(tree);
    }
    while !open.is_empty() {
        close_group(&mut open, &mut trees);
    }
    Ok(trees.into_iter().collect())
}

/// An identifier of the output as first built, and the text range and
/// rawness of the entry it was built from.
struct KnownIdent {
    ident: Ident,
    text_offset: u32,
    text_size: u32,
    raw: u8,
}

/// The delimiter of a group entry that passed `check_output`.
fn delimiter(detail: u8) -> Delimiter {
    match detail {
        DELIM_PARENTHESIS => Delimiter::Parenthesis,
        DELIM_BRACE => Delimiter::Brace,
        DELIM_BRACKET => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

/// Closes the innermost open group: its trees become its stream. Returns
/// where the group now innermost ends.
fn close_group(open: &mut Vec<OpenGroup>, trees: &mut Vec<TokenTree>) -> usize {
    if let Some(group) = open.pop() {
        let stream: TokenStream = trees.drain(group.first..).collect();
        let mut built = Group::new(group.delimiter, stream);
        built.set_span(group.span);
        trees.push(TokenTree::Group(built));
    }
    match open.last() {
        Some(group) => group.end,
        None => usize::MAX,
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn ident(offset: u32, size: u32, raw: bool) -> RawToken {
        RawToken {
            kind: KIND_IDENT,
            detail: u8::from(raw),
            text_offset: offset,
            text_size: size,
            ..Default::default()
        }
    }

    fn group(len: u32) -> RawToken {
        RawToken {
            kind: KIND_GROUP,
            detail: DELIM_BRACE,
            len,
            ..Default::default()
        }
    }

    fn punct(ch: u8) -> RawToken {
        RawToken {
            kind: KIND_PUNCT,
            ch,
            ..Default::default()
        }
    }

    #[test]
    fn identifier_texts_the_constructors_accept() {
        let cases: [(&str, bool, bool); 17] = [
            ("foo", false, true),
            ("_", false, true),
            ("_x1", false, true),
            ("match", true, true),
            ("fn", false, true),
            ("r#x", false, false),
            ("1x", false, false),
            ("", false, false),
            ("a b", false, false),
            ("self", true, false),
            ("Self", true, false),
            ("crate", true, false),
            ("_", true, false),
            ("größe", false, true),
            ("$crate", false, true),
            ("$crate", true, false),
            ("$x", false, false),
        ];
        for (text, raw, expected) in cases {
            assert_eq!(valid_ident(text, raw), expected, "{text:?} raw={raw}");
        }
    }

    #[test]
    fn output_check_rejects_what_would_panic_or_misnest() {
        let ok = [group(2), ident(0, 3, false), punct(b';')];
        assert_eq!(check_output(&ok, 1), Ok(()));
        let cases: Vec<(&str, Vec<RawToken>, usize)> = vec![
            (
                "group longer than the stream",
                vec![group(2), ident(0, 3, false)],
                1,
            ),
            (
                "inner group longer than its parent",
                vec![group(1), group(1), punct(b';')],
                1,
            ),
            (
                "span handle out of range",
                vec![RawToken {
                    span: 1,
                    ..punct(b';')
                }],
                1,
            ),
            ("punctuation not in the language", vec![punct(b'a')], 1),
            (
                "unknown kind",
                vec![RawToken {
                    kind: 9,
                    ..Default::default()
                }],
                1,
            ),
            (
                "unknown delimiter",
                vec![RawToken {
                    detail: 7,
                    ..group(0)
                }],
                1,
            ),
            (
                "input tree at a call-site-resolution handle",
                vec![RawToken {
                    kind: KIND_INPUT,
                    span: CALL_SITE_RESOLUTION,
                    ..Default::default()
                }],
                1,
            ),
            (
                "input tree at a mixed-site-resolution handle",
                vec![RawToken {
                    kind: KIND_INPUT,
                    span: MIXED_SITE_RESOLUTION,
                    ..Default::default()
                }],
                1,
            ),
            (
                "both resolution bits",
                vec![RawToken {
                    span: RESOLUTION_BITS,
                    ..punct(b';')
                }],
                1,
            ),
            (
                "input tree with contents",
                vec![
                    RawToken {
                        kind: KIND_INPUT,
                        len: 1,
                        ..Default::default()
                    },
                    punct(b';'),
                ],
                1,
            ),
            (
                "group of input with contents",
                vec![
                    RawToken {
                        kind: KIND_GROUP_OF_INPUT,
                        len: 1,
                        ..Default::default()
                    },
                    punct(b';'),
                ],
                1,
            ),
            (
                "group of input naming a handle out of range",
                vec![RawToken {
                    kind: KIND_GROUP_OF_INPUT,
                    open: 1,
                    ..Default::default()
                }],
                1,
            ),
            (
                "group of input with an unknown delimiter",
                vec![RawToken {
                    kind: KIND_GROUP_OF_INPUT,
                    detail: 7,
                    ..Default::default()
                }],
                1,
            ),
        ];
        for (what, tokens, spans) in cases {
            assert!(check_output(&tokens, spans).is_err(), "{what}");
        }
    }

    #[test]
    fn leaf_texts_are_checked_before_a_constructor_sees_them() {
        let text = b"fooself\xff";
        assert_eq!(leaf_text(&ident(0, 3, false), text), Ok("foo"));
        assert_eq!(leaf_text(&ident(0, 3, true), text), Ok("foo"));
        let literal = RawToken {
            kind: KIND_LITERAL,
            ..ident(0, 0, false)
        };
        let cases = [
            ("text beyond the blob", ident(9, 3, false)),
            ("text not UTF-8", ident(3, 5, false)),
            // The core never hands back the raw-forbidden words as raw.
            ("raw self", ident(3, 4, true)),
            ("empty literal text", literal),
        ];
        for (what, token) in cases {
            assert!(leaf_text(&token, text).is_err(), "{what}");
        }
    }

    /// Runs the core on hand-made flat input and returns the message of the
    /// internal error it reports, if any.
    fn core_internal_error(args: &Flat, span_count: u32) -> Option<String> {
        let empty = Flat {
            tokens: Vec::new(),
            text: String::new(),
        };
        let output = CoreOutput::run(args, &empty, span_count).expect("core returned tokens");
        let (tokens, text) = output.contents().unwrap();
        check_output(tokens, span_count as usize).expect("core output is well formed");
        let last = tokens.last()?;
        let message = leaf_text(last, text).ok()?;
        if last.kind == KIND_LITERAL && message.starts_with("internal error in #[instrument]: ") {
            Some(message.to_string())
        } else {
            None
        }
    }

    #[test]
    fn core_reports_malformed_input_as_internal_error() {
        let flat = |tokens: Vec<RawToken>, text: &str| Flat {
            tokens,
            text: text.to_string(),
        };
        let cases = [
            (
                "span handle",
                flat(
                    vec![RawToken {
                        span: 5,
                        ..punct(b';')
                    }],
                    "",
                ),
                "input span handle out of range",
            ),
            (
                "group length",
                flat(vec![group(3), punct(b';')], ""),
                "input group length inconsistent",
            ),
            (
                "text range",
                flat(vec![ident(0, 9, false)], "foo"),
                "input text range out of bounds",
            ),
            (
                "punctuation",
                flat(vec![punct(b'a')], ""),
                "input punctuation invalid",
            ),
            (
                "kind",
                flat(
                    vec![RawToken {
                        kind: 7,
                        ..Default::default()
                    }],
                    "",
                ),
                "input token kind invalid",
            ),
        ];
        for (what, input, message) in cases {
            let reported = core_internal_error(&input, 1);
            assert_eq!(
                reported.as_deref(),
                Some(&*format!("internal error in #[instrument]: {message}")),
                "{what}"
            );
        }
        assert_eq!(
            core_internal_error(&flat(vec![group(1), punct(b';')], ""), 1),
            None
        );
    }
}
