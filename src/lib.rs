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
//!   `Debug`; `_`, slice and literal patterns record nothing; a pattern or type
//!   a declarative macro substituted (`$p: $t`) counts as what it holds;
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
//!  --> src/lib.rs:6:23
//!   |
//! 6 | pub fn query(id: u64, conn: &Conn) -> u64 {
//!   |                       ^^^^ the trait `std::fmt::Debug` is not implemented for `Conn`
//!   |
//!   = note: add `#[derive(Debug)]` to `Conn` or manually `impl std::fmt::Debug for Conn`
//!   = note: required for `&Conn` to implement `std::fmt::Debug`
//!   = note: required for the cast from `&&Conn` to `&dyn std::fmt::Debug`
//! help: consider annotating `Conn` with `#[derive(Debug)]`
//!   |
//! 3 + #[derive(Debug)]
//! 4 | pub struct Conn;
//!   |
//! ```
//!
//! `#[instrument(skip(conn))]` leaves it out. The same goes for `ret` and
//! `err`: a returned value they cannot show is reported at the declared
//! return type; and for `fields(...)`: a value that is no value the framework
//! records (`user = user`), has no `Display` for `%` or no `Debug` for `?`, or
//! a computed name that is no string, is reported at that value. A parameter
//! whose type is only named like a value type (`name: &fixed::String<16>`) is
//! reported at the parameter.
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
//! The span of a returned async block is made when the function is called,
//! before its first statement, and the future takes it over: so the future
//! holds the span and none of the parameters it records, and the function
//! moves, borrows and drops its parameters as it does without the attribute
//! (a `'static` or `Send` future stays one whatever the parameters it
//! records). Its parent is the span entered at the call. The call that pins
//! the block is kept as written, whatever `Box` it names. The future of a
//! declared inner `async fn` makes its span at the first poll, as every
//! `async fn` does.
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
//! // The span was made by the call, the `created` event came before it was
//! // ever entered, and the error event was emitted inside it.
//! assert_eq!(recording.timeline[0], lantern::Activity::NewSpan(span.id));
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
//!   |
//!   = note: this error originates in the attribute macro `instrument` (in Nightly builds, run with -Z macro-backtrace for more info)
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
//! | a trait method without a body, `fn f(&self);` | "expected curly braces" |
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
//!   |
//! note: the lint level is defined here
//!  --> src/lib.rs:3:14
//!   |
//! 3 | #[instrument(foo, level = "debug")]
//!   |              ^^^
//! ```
//!
//! (The note names the same token: each such warning carries its own
//! `#[warn(deprecated)]`, see [Lint levels](#lint-levels).)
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
//! of its own, E0453). Two remain: `#[warn(deprecated)]` on each warning
//! for unrecognised input, so that the warning shows even where the crate
//! allows deprecation (under `#![forbid(deprecated)]` the unrecognised input
//! is therefore an error; there is none once the arguments are fixed), and
//! `#[allow(clippy::async_yields_async)]` on the future of an `async fn`
//! whose declared return type names a future, which yields a future because
//! the function says so (the `allow` covers the body as well, and clippy
//! calls it E0453 under `#![forbid(clippy::async_yields_async)]`).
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
//!         if if ::lantern::level_enabled!(::lantern::Level::INFO) {
//!             true
//!         } else {
//!             ::lantern::if_log_enabled!(::lantern::Level::INFO, { true } else { false })
//!         } {
//!             __lantern_attr_span = ::lantern::span!(target: ::core::module_path!(),
//!                 ::lantern::Level::INFO, "add", a = a,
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
//!             ({
//!                 a + b.len() as u32
//!             })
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
//! go. The blocks around the body take the span of the function's braces, so
//! that the crate's edition rules them (which temporaries of the tail drop
//! before the block's locals) and a body without its value is reported at the
//! return type; the parentheses keep a body of one expression from being
//! braces the compiler would call unnecessary. A value recorded through
//! `Debug` is made a `&dyn Debug` first, at the parameter, so that a type
//! without `Debug` is one error, there; so is a custom field's value (or
//! computed name) the `&dyn` of what the framework asks of it, at the field,
//! and a parameter of `String`, `Wrapping` or a `NonZero` type a
//! `&dyn ::lantern::field::Value`, since a crate may have types of its own by
//! those names. With `err` or `ret` the body runs in a closure that is called
//! once, so that `return` and `?` inside it produce the value the events look
//! at; handed to a local function that takes an `FnOnce`, it may return what
//! it borrows from the variables it uses. It borrows what the body does not
//! move, so the parameters drop when they would without the attribute:
//!
//! ```ignore
//!     match {
//!         fn __lantern_attr_call_once<R, F: ::core::ops::FnOnce() -> R>(__lantern_attr_body: F)
//!             -> R {
//!             __lantern_attr_body()
//!         }
//!         __lantern_attr_call_once(|| { /* the prelude and the body, as above */ })
//!     } {
//!         ::core::result::Result::Ok(__lantern_attr_value) =>
//!             ::core::result::Result::Ok(__lantern_attr_value),
//!         ::core::result::Result::Err(__lantern_attr_error) => {
//!             ::lantern::event!(target: ::core::module_path!(), ::lantern::Level::ERROR,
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
//! future with it. That future takes over the parameters from the first one
//! the body names to the last, the last first, and so drops them when the
//! body is done, the last first, as the function's own future would:
//!
//! ```ignore
//! async fn fetch(id: u64) -> String {
//!     {}
//!     let __lantern_attr_span = ::lantern::span!(target: ::core::module_path!(),
//!         ::lantern::Level::INFO, "fetch", id = id,);
//!     let __lantern_instrument_future = async move {
//!         let _ = &id;
//!         /* the prelude and the body */
//!     };
//!     if !__lantern_attr_span.is_disabled() {
//!         ::lantern::Instrument::instrument(__lantern_instrument_future, __lantern_attr_span).await
//!     } else {
//!         __lantern_instrument_future.await
//!     }
//! }
//! ```
//!
//! A function that returns an async block makes the span before its first
//! statement, and the block that replaces the user's takes it over; the rest
//! of the function, the call that pins the block included, is as written:
//!
//! ```ignore
//! fn fetch(id: u64) -> Pin<Box<dyn Future<Output = String>>> {
//!     let __lantern_attr_span = ::lantern::span!(target: ::core::module_path!(),
//!         ::lantern::Level::INFO, "fetch", id = id,);
//!     /* the statements before the block */
//!     Box::pin(async move {
//!         let __lantern_instrument_future = async move { /* the user's block */ };
//!         if !__lantern_attr_span.is_disabled() {
//!             ::lantern::Instrument::instrument(__lantern_instrument_future, __lantern_attr_span)
//!                 .await
//!         } else {
//!             __lantern_instrument_future.await
//!         }
//!     })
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
//! 1.63 or newer. This crate is the bridge to it, and checks everything the
//! core returns before it builds compiler tokens from it: a fault inside the
//! core becomes one `compile_error!` "internal error in #[instrument]: ..."
//! instead of a crash of the compiler.
#![forbid(unsafe_op_in_unsafe_fn)]
#![deny(missing_docs)]

mod bridge;

use bridge::{expand, internal_error};
use proc_macro::TokenStream;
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
/// entered on every poll (for the async block it is made when the function is
/// called).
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
