//! What the compiler reports for misuse of the macro: each case is a small
//! source file compiled against the macro, checked for the message, its level
//! and the line:column of its primary span in the compiler's JSON output.
//!
//! The cases live in generated crates of one scratch workspace (errors stop
//! the compiler before lints run, so the warning case gets its own crate, and
//! a lexer error stops everything, so the unbalanced argument list too),
//! built with the cargo that runs this test into one shared target directory.
//! The warning cases are checked under clippy too: the warnings must stay the
//! only diagnostics there as well.
//!
//! Besides misuse, the cases cover what an editor hands the macro while the
//! user is typing: argument lists cut short, and bodies that do not parse.
//! The former get one error from the macro; the latter go through the loose
//! path and leave the compiler's own syntax error as the only diagnostic.

#[path = "rust/json.rs"]
mod json;

use json::Json;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::Once;

struct Case {
    /// Module and file name inside the generated crate.
    name: &'static str,
    source: &'static str,
    level: &'static str,
    message: &'static str,
    /// Line and column (1-based) of the primary span in `source`; nothing
    /// else may be reported for the case.
    at: (u64, u64),
    /// Further errors the compiler reports at the same place.
    also: &'static [&'static str],
}

const VERBOSITY_AT_END: &str =
    "unexpected end of input, unknown verbosity level, expected one of \"trace\", \
                                \"debug\", \"info\", \"warn\", or \"error\", or a number 1-5";

const ERRORS: &[Case] = &[
    // Arguments a declarative macro substituted are reported at the
    // substituted tokens, as the ones written in place are.
    Case {
        name: "fragment_name_number",
        source: "macro_rules! named { ($e:expr) => { #[instrument(name = $e)] fn f() {} }; }\n\
                 named!(5);\n",
        level: "error",
        message: "expected identifier",
        at: (2, 8),
        also: &[],
    },
    Case {
        name: "fragment_skip_missing",
        source:
            "macro_rules! skipping { ($e:expr) => { #[instrument(skip($e))] fn f(a: u8) {} }; }\n\
                 skipping!(nope);\n",
        level: "error",
        message: "attempting to skip non-existent parameter",
        at: (2, 11),
        also: &[],
    },
    Case {
        name: "level_number",
        source: "#[instrument(level = 7)]\nfn f() {}\n",
        level: "error",
        message: VERBOSITY_AT_END,
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "skip_twice",
        source: "#[instrument(skip(a, a))]\nfn f(a: u8) {}\n",
        level: "error",
        message: "tried to skip the same field twice",
        at: (1, 22),
        also: &[],
    },
    Case {
        name: "name_number",
        source: "#[instrument(name = 5)]\nfn f() {}\n",
        level: "error",
        message: "expected identifier",
        at: (1, 21),
        also: &[],
    },
    Case {
        name: "not_a_function",
        source: "#[instrument]\npub struct S;\n",
        level: "error",
        message: "expected `fn`",
        at: (2, 5),
        also: &[],
    },
    Case {
        name: "const_fn",
        source: "#[instrument]\nconst fn f() -> u8 { 1 }\n",
        level: "error",
        message: "the `#[instrument]` attribute may not be used with `const fn`s",
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "skip_missing",
        source: "#[instrument(skip(a, b))]\nfn f(a: u8) {}\n",
        level: "error",
        message: "attempting to skip non-existent parameter",
        at: (1, 22),
        also: &[],
    },
];

const NO_LEVEL_AT_END: &str =
    "unexpected end of input, expected one of: string literal, integer literal, identifier";

/// Argument lists as they stand while being typed: one error each, at the
/// token where the list stops making sense (the attribute itself when the
/// list just ends), and no panic.
const EDITING: &[Case] = &[
    Case {
        name: "level_value_missing",
        source: "#[instrument(level = )]\nfn f() {}\n",
        level: "error",
        message: NO_LEVEL_AT_END,
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "name_value_missing",
        source: "#[instrument(name = )]\nfn f() {}\n",
        level: "error",
        message: "unexpected end of input, expected identifier",
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "parent_value_missing",
        source: "#[instrument(parent = )]\nfn f() {}\n",
        level: "error",
        message: "unexpected end of input, expected expression",
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "skip_list_missing",
        source: "#[instrument(skip)]\nfn f(a: u8) {}\n",
        level: "error",
        message: "unexpected end of input, expected parentheses",
        at: (1, 1),
        also: &[],
    },
    Case {
        name: "skip_comma_missing",
        source: "#[instrument(skip(a b))]\nfn f(a: u8, b: u8) {}\n",
        level: "error",
        message: "expected `,`",
        at: (1, 21),
        also: &[],
    },
    Case {
        name: "field_value_missing",
        source: "#[instrument(fields(a = ))]\nfn f() {}\n",
        level: "error",
        message: "unexpected end of input, expected expression",
        at: (1, 25),
        also: &[],
    },
    Case {
        name: "field_name_cut",
        source: "#[instrument(fields(a.))]\nfn f() {}\n",
        level: "error",
        message: "unexpected end of input, expected ident",
        at: (1, 23),
        also: &[],
    },
    Case {
        name: "field_value_cut",
        source: "#[instrument(fields(a = x.))]\nfn f(x: u8) {}\n",
        level: "error",
        message: "unexpected end of input, expected identifier or integer literal",
        at: (1, 27),
        also: &[],
    },
    Case {
        name: "err_level_missing",
        source: "#[instrument(err(level = ))]\nfn f() -> Result<(), String> { Ok(()) }\n",
        level: "error",
        message: NO_LEVEL_AT_END,
        at: (1, 26),
        also: &[],
    },
    Case {
        name: "err_mode_cut",
        source: "#[instrument(err(Dis))]\nfn f() -> Result<(), String> { Ok(()) }\n",
        level: "error",
        message: "unknown event formatting mode, expected either `Debug` or `Display`",
        at: (1, 18),
        also: &[],
    },
    Case {
        name: "level_path_cut",
        source: "#[instrument(level = Level::)]\nfn f() {}\n",
        level: "error",
        message: "unexpected end of input, expected identifier",
        at: (1, 1),
        also: &[],
    },
];

/// An argument list whose parenthesis is not closed yet: the compiler's lexer
/// rejects the file before any macro runs, so its complaint is all there is.
const UNBALANCED: &[Case] = &[Case {
    name: "skip_unclosed",
    source: "#[instrument(skip(\nfn f(a: u8) -> u8 { a }\n",
    level: "error",
    message: "this file contains an unclosed delimiter",
    at: (2, 25),
    also: &[],
}];

/// Bodies that do not parse go through the loose path: the compiler reports
/// its own syntax error at the user's token, and the macro adds nothing (no
/// error at the attribute, no follow-up error from the generated code).
const LOOSE: &[Case] = &[
    Case {
        name: "let_without_value",
        source: "#[instrument]\nfn f(x: u8) -> u8 { let y = ; x }\n",
        level: "error",
        message: "expected expression, found `;`",
        at: (2, 29),
        also: &[],
    },
    Case {
        name: "match_arm_without_value",
        source:
            "#[instrument(err)]\nfn f(a: u8) -> Result<u8, u8> { match a { 0 => , _ => Ok(a) } }\n",
        level: "error",
        message: "expected expression, found `,`",
        at: (2, 48),
        also: &[],
    },
    Case {
        name: "async_operand_missing",
        source: "#[instrument(ret)]\nasync fn f(a: u8) -> u8 { let b = a + ; b }\n",
        level: "error",
        message: "expected expression, found `;`",
        at: (2, 39),
        also: &[],
    },
    Case {
        name: "method_pattern_missing",
        source: "pub struct S;\nimpl S {\n    #[instrument(skip(self), err, ret)]\n    \
                 fn m(&self, a: u8) -> Result<u8, String> { let = a; Ok(a) }\n}\n",
        level: "error",
        message: "expected pattern, found `=`",
        at: (4, 52),
        also: &[],
    },
];

const UNRECOGNIZED_NOTE: &str = "found unrecognized input, expected one of: `name`, string literal, `target`, \
                                 `parent`, `follows_from`, `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`";

const WARNINGS: &[Case] = &[
    Case {
        name: "unrecognized",
        source: "#[instrument(foo, level = \"debug\")]\npub fn f() {}\n",
        level: "warning",
        message: UNRECOGNIZED_NOTE,
        at: (1, 14),
        also: &[],
    },
    // Whole arguments substituted as `$m:meta`: the one that is none is
    // reported at its token, the others apply.
    Case {
        name: "fragment_unrecognized",
        source:
            "macro_rules! metas { ($($m:meta),*) => { #[instrument($($m),*)] pub fn f() {} }; }\n\
                 metas!(level = \"debug\", foo);\n",
        level: "warning",
        message: UNRECOGNIZED_NOTE,
        at: (2, 25),
        also: &[],
    },
];

/// Unrecognized input of several token trees, with one warning at each: a
/// misspelt key with its `=` and its value, which names nothing (so after a
/// name it is no second one). `at` is the first of the places in
/// `SPREAD_AT`.
const SPREAD: &[Case] = &[
    Case {
        name: "misspelt_key",
        source: "#[instrument(lvl = \"debug\")]\npub fn f() {}\n",
        level: "warning",
        message: UNRECOGNIZED_NOTE,
        at: (1, 14),
        also: &[],
    },
    Case {
        name: "misspelt_key_after_name",
        source: "#[instrument(\"a\", levle = \"b\")]\npub fn f() {}\n",
        level: "warning",
        message: UNRECOGNIZED_NOTE,
        at: (1, 19),
        also: &[],
    },
];
const SPREAD_AT: &[&[(u64, u64)]] = &[&[(1, 14), (1, 18), (1, 20)], &[(1, 19), (1, 25), (1, 27)]];

/// Values a field cannot record: one error for each, in the compiler's own
/// words, at the user's token that holds the value (the parameter, the
/// receiver's `self`, the declared return type, the custom field's value),
/// not at the attribute (the compiler names some types with the case's
/// module).
const UNRECORDABLE: &[Case] = &[
    Case {
        name: "param_without_debug",
        source: "pub struct Conn;\n#[instrument]\npub fn f(id: u64, conn: &Conn) -> u64 { id }\n",
        level: "error",
        message: "`param_without_debug::Conn` doesn't implement `std::fmt::Debug`",
        at: (3, 19),
        also: &[],
    },
    Case {
        name: "receiver_without_debug",
        source: "pub struct Conn;\nimpl Conn {\n    #[instrument(err)]\n    \
                 pub fn f(&mut self) -> Result<&mut Self, String> { Ok(self) }\n}\n",
        level: "error",
        message: "`receiver_without_debug::Conn` doesn't implement `std::fmt::Debug`",
        at: (4, 19),
        also: &[],
    },
    Case {
        name: "ret_without_debug",
        source: "pub struct Out;\n#[instrument(ret)]\npub fn f() -> Out { Out }\n",
        level: "error",
        message: "`ret_without_debug::Out` doesn't implement `std::fmt::Debug`",
        at: (3, 15),
        also: &[],
    },
    Case {
        name: "ret_without_display",
        source: "#[derive(Debug)]\npub struct Out;\n#[instrument(ret(Display))]\n\
                 pub fn f() -> Option<Out> { None }\n",
        level: "error",
        message: "`Option<ret_without_display::Out>` doesn't implement `std::fmt::Display`",
        at: (4, 15),
        also: &[],
    },
    Case {
        name: "err_without_display",
        source: "#[derive(Debug)]\npub struct Oops;\n#[instrument(err)]\n\
                 pub fn f() -> Result<u8, Oops> { Ok(1) }\n",
        level: "error",
        message: "`err_without_display::Oops` doesn't implement `std::fmt::Display`",
        at: (4, 15),
        also: &[],
    },
    Case {
        name: "err_without_debug",
        source: "pub struct Oops;\n#[instrument(err(Debug), ret)]\n\
                 pub fn f(n: u8) -> Result<u8, Oops> { Ok(n) }\n",
        level: "error",
        message: "`err_without_debug::Oops` doesn't implement `std::fmt::Debug`",
        at: (3, 20),
        also: &[],
    },
    // Custom fields: at the value or the braced name, whatever its form.
    Case {
        name: "field_not_a_value",
        source: "pub struct User;\n#[instrument(fields(user = user))]\npub fn f(user: &User) {}\n",
        level: "error",
        message: "the trait bound `User: lantern::field::Value` is not satisfied",
        at: (2, 28),
        also: &[],
    },
    Case {
        name: "field_without_display",
        source: "pub struct U;\n#[instrument(skip(u), fields(u = %u.0, v = 1))]\n\
                 pub fn f(u: (U, u8)) {}\n",
        level: "error",
        message: "`field_without_display::U` doesn't implement `std::fmt::Display`",
        at: (2, 35),
        also: &[],
    },
    Case {
        name: "shorthand_without_display",
        source: "pub struct U;\n#[instrument(skip(u), fields(%u))]\npub fn f(u: &U) {}\n",
        level: "error",
        message: "`shorthand_without_display::U` doesn't implement `std::fmt::Display`",
        at: (2, 31),
        also: &[],
    },
    Case {
        name: "field_without_debug",
        source: "pub struct U;\n#[instrument(skip_all, fields(n = 1, u = ?*u))]\n\
                 pub fn f(u: &U) {}\n",
        level: "error",
        message: "`field_without_debug::U` doesn't implement `std::fmt::Debug`",
        at: (2, 43),
        also: &[],
    },
    Case {
        name: "braced_name_not_a_string",
        source: "#[instrument(fields({ 1 + 1 } = 3))]\npub fn f() {}\n",
        level: "error",
        message: "the trait bound `{integer}: AsRef<str>` is not satisfied",
        at: (1, 23),
        also: &[],
    },
    // A parameter whose type is named like a value type but is another.
    Case {
        name: "param_not_the_standard_string",
        source:
            "pub mod fixed {\n    #[derive(Debug)]\n    pub struct String<const N: usize>;\n}\n\
                 #[instrument]\npub fn f(id: u8, name: &fixed::String<16>) {}\n",
        level: "error",
        message: "the trait bound `fixed::String<16>: lantern::field::Value` is not satisfied",
        at: (6, 18),
        also: &[],
    },
    Case {
        name: "param_not_the_standard_nonzero",
        source: "#[derive(Debug)]\npub struct NonZeroU32(u32);\n\
                 #[instrument]\npub fn f(n: NonZeroU32) {}\n",
        level: "error",
        message: "the trait bound `NonZeroU32: lantern::field::Value` is not satisfied",
        at: (4, 10),
        also: &[],
    },
    // The field expression's tokens keep their spans: the compiler's help
    // (see `HELPS`) edits the field, not the signature.
    Case {
        name: "field_method_without_call",
        source: "#[instrument(fields(count = items.len))]\npub fn f(items: Vec<u32>) {}\n",
        level: "error",
        message: "field `len` of struct `Vec` is private",
        at: (1, 35),
        also: &[],
    },
];

/// Help the compiler gives for a case of `UNRECORDABLE`, and the line:column
/// (1-based, in the case's source) of the edit it suggests.
const HELPS: &[(&str, &str, (u64, u64))] = &[(
    "field_method_without_call",
    "a method `len` also exists, call it with parentheses",
    (1, 38),
)];

/// The same for futures, which edition 2015 cannot write: at the declared
/// return type, the future's, once.
const UNRECORDABLE_ASYNC: &[Case] = &[
    Case {
        name: "boxed_ret_without_debug",
        source: "pub struct Out;\n#[instrument(ret)]\n\
                 pub fn f() -> std::pin::Pin<Box<dyn std::future::Future<Output = Out>>> {\n    \
                 Box::pin(async move { Out })\n}\n",
        level: "error",
        message: "`boxed_ret_without_debug::Out` doesn't implement `std::fmt::Debug`",
        at: (3, 15),
        also: &[],
    },
    Case {
        name: "async_block_err_without_display",
        source: "#[derive(Debug)]\npub struct Oops;\n#[instrument(err)]\n\
                 pub fn f() -> impl std::future::Future<Output = Result<u8, Oops>> {\n    \
                 async move { Ok(1) }\n}\n",
        level: "error",
        message: "`Oops` doesn't implement `std::fmt::Display`",
        at: (4, 15),
        also: &[],
    },
    Case {
        name: "async_fn_ret_without_debug",
        source: "pub struct Out;\n#[instrument(ret)]\npub async fn f() -> Out { Out }\n",
        level: "error",
        message: "`async_fn_ret_without_debug::Out` doesn't implement `std::fmt::Debug`",
        at: (3, 21),
        also: &[],
    },
];

/// Errors in the body are the compiler's own, where it reports them
/// without the attribute: a body that ends without its value at the return
/// type (at the braces for an `async fn`, as there without the attribute).
const BODY_TYPE_ERRORS: &[Case] = &[
    Case {
        name: "missing_tail",
        source: "#[instrument]\npub fn f(a: u32) -> u32 { let _b = a + 1; }\n",
        level: "error",
        message: "mismatched types",
        at: (2, 21),
        also: &[],
    },
    Case {
        name: "missing_tail_ret",
        source: "#[instrument(ret)]\npub fn f(a: u32) -> u32 { let _b = a + 1; }\n",
        level: "error",
        message: "mismatched types",
        at: (2, 21),
        also: &[],
    },
    Case {
        name: "missing_tail_skip_all",
        source: "#[instrument(skip_all)]\npub fn f(a: u32) -> u32 { let _b = a + 1; }\n",
        level: "error",
        message: "mismatched types",
        at: (2, 21),
        also: &[],
    },
    Case {
        name: "missing_tail_err",
        source: "#[instrument(err)]\npub fn f(a: u32) -> Result<u32, String> { let _b = a + 1; }\n",
        level: "error",
        message: "mismatched types",
        at: (2, 21),
        also: &[],
    },
    Case {
        name: "empty_body_ret",
        source: "#[instrument(ret)]\npub fn f() -> u32 {}\n",
        level: "error",
        message: "mismatched types",
        at: (2, 15),
        also: &[],
    },
    Case {
        name: "missing_tail_async",
        source: "#[instrument(ret)]\npub async fn f(a: u32) -> u32 { let _b = a + 1; }\n",
        level: "error",
        message: "mismatched types",
        at: (2, 31),
        also: &[],
    },
];

/// Borrow errors in an `async fn` body name the variable, as without the
/// attribute.
const BORROW_ERRORS: &[Case] = &[Case {
    name: "moved_param_async",
    source: "#[instrument]\npub async fn f(v: Vec<u8>) -> usize { drop(v); v.len() }\n",
    level: "error",
    message: "borrow of moved value: `v`",
    at: (2, 48),
    also: &[],
}];

/// A parameter the body never uses and the span does not record is
/// reported unused, as without the attribute.
const UNUSED_PARAMS: &[Case] = &[
    Case {
        name: "unused_ret",
        source: "#[instrument(skip(b), ret)]\npub fn f(b: u8, a: u8) -> u8 { a }\n",
        level: "warning",
        message: "unused variable: `b`",
        at: (2, 10),
        also: &[],
    },
    Case {
        name: "unused_async",
        source: "#[instrument(skip(b))]\npub async fn f(b: u8, a: u8) -> u8 { a }\n",
        level: "warning",
        message: "unused variable: `b`",
        at: (2, 16),
        also: &[],
    },
];

/// One diagnostic as the compiler reported it.
#[derive(Debug)]
struct Diagnostic {
    level: String,
    message: String,
    notes: Vec<String>,
    /// Line and column of each child's first span, by the child's message.
    notes_at: Vec<(String, u64, u64)>,
    file: String,
    line: u64,
    column: u64,
}

fn scratch_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("diagnostics")
}

fn write_crate(workspace: &Path, crate_name: &str, edition: &str, cases: &[Case]) {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = workspace.join(crate_name);
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"{crate_name}\"\nversion = \"0.0.0\"\nedition = \"{edition}\"\npublish = false\n\n\
         [dependencies]\nlantern-instrument = {{ path = {:?} }}\nlantern = {{ path = {:?} }}\n",
        root,
        root.join("support/lantern"),
    );
    write_if_changed(&dir.join("Cargo.toml"), &manifest);
    // `extern crate` keeps the crates in scope in edition 2015 too.
    let mut lib = String::from(
        "#![allow(dead_code, unused_imports)]\nextern crate lantern;\nextern crate lantern_instrument;\n",
    );
    for case in cases {
        lib.push_str(&format!("mod {};\n", case.name));
        // The `use` goes first in the case file, so case lines start at 2.
        write_if_changed(
            &dir.join("src").join(format!("{}.rs", case.name)),
            &format!("use lantern_instrument::instrument;\n{}", case.source),
        );
    }
    write_if_changed(&dir.join("src/lib.rs"), &lib);
}

// Unchanged files keep their timestamps, so reruns rebuild nothing needlessly.
fn write_if_changed(path: &Path, contents: &str) {
    if fs::read_to_string(path).ok().as_deref() != Some(contents) {
        fs::write(path, contents).unwrap();
    }
}

/// Checks `crate_name` and returns its diagnostics (the macro crate's own
/// build must succeed).
fn check_crate(workspace: &Path, crate_name: &str) -> Vec<Diagnostic> {
    run_cargo(workspace, crate_name, "check")
}

/// `cargo <subcommand>` (`check` or `clippy`) on `crate_name`, returning its
/// diagnostics.
fn run_cargo(workspace: &Path, crate_name: &str, subcommand: &str) -> Vec<Diagnostic> {
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let output = Command::new(cargo)
        .current_dir(workspace)
        .args([
            subcommand,
            "--offline",
            "--message-format=json",
            "-p",
            crate_name,
        ])
        .env("CARGO_TARGET_DIR", workspace.join("target"))
        .output()
        .expect("cargo runs");
    let stdout = String::from_utf8_lossy(&output.stdout);
    let mut diagnostics = Vec::new();
    let mut build_failures = Vec::new();
    for line in stdout.lines().filter(|l| l.starts_with('{')) {
        let record =
            Json::parse(line).unwrap_or_else(|e| panic!("bad JSON from cargo ({e}): {line}"));
        if record.get("reason").as_str() != Some("compiler-message") {
            continue;
        }
        let message = record.get("message");
        let target = record.get("target").get("name").as_str().unwrap_or("");
        if target != crate_name {
            if message.get("level").as_str() == Some("error") {
                build_failures.push(message.get("rendered").as_str().unwrap_or("").to_string());
            }
            continue;
        }
        let primary = message
            .get("spans")
            .as_array()
            .iter()
            .find(|s| s.get("is_primary").as_bool() == Some(true));
        let (file, line, column) = match primary {
            Some(span) => (
                span.get("file_name").as_str().unwrap_or("").to_string(),
                span.get("line_start").as_u64().unwrap_or(0),
                span.get("column_start").as_u64().unwrap_or(0),
            ),
            None => (String::new(), 0, 0),
        };
        diagnostics.push(Diagnostic {
            level: message.get("level").as_str().unwrap_or("").to_string(),
            message: message.get("message").as_str().unwrap_or("").to_string(),
            notes: message
                .get("children")
                .as_array()
                .iter()
                .filter_map(|c| c.get("message").as_str())
                .map(String::from)
                .collect(),
            notes_at: message
                .get("children")
                .as_array()
                .iter()
                .filter_map(|c| {
                    let span = c.get("spans").as_array().first()?;
                    Some((
                        c.get("message").as_str()?.to_string(),
                        span.get("line_start").as_u64()?,
                        span.get("column_start").as_u64()?,
                    ))
                })
                .collect(),
            file,
            line,
            column,
        });
    }
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        build_failures.is_empty(),
        "a dependency failed to build:\n{}\n{stderr}",
        build_failures.join("\n")
    );
    assert!(
        output.status.success() || !diagnostics.is_empty(),
        "cargo failed before checking {crate_name}:\n{stderr}"
    );
    diagnostics
}

/// Asserts that each case produced exactly its expected diagnostic, in its
/// own file, at its position.
fn assert_cases(
    cases: &[Case],
    diagnostics: &[Diagnostic],
    matches: fn(&Diagnostic, &str) -> bool,
) {
    let mut problems = Vec::new();
    for case in cases {
        let file = format!("src/{}.rs", case.name);
        let in_file: Vec<&Diagnostic> = diagnostics
            .iter()
            .filter(|d| d.file.ends_with(&file))
            .collect();
        let expected_at = (case.at.0 + 1, case.at.1);
        for message in std::iter::once(&case.message).chain(case.also) {
            let found = in_file.iter().any(|d| {
                d.level == case.level && matches(d, message) && (d.line, d.column) == expected_at
            });
            if !found {
                problems.push(format!(
                    "{}: expected {} {:?} at {}:{}, got {:#?}",
                    case.name, case.level, message, case.at.0, case.at.1, in_file
                ));
            }
        }
        if in_file.len() != 1 + case.also.len() {
            problems.push(format!(
                "{}: unexpected further diagnostics: {:#?}",
                case.name, in_file
            ));
        }
    }
    // Nothing else anywhere: in particular no function that should have
    // disappeared causes follow-up errors.
    let in_cases = |d: &&Diagnostic| {
        cases
            .iter()
            .any(|c| d.file.ends_with(&format!("src/{}.rs", c.name)))
    };
    let elsewhere: Vec<&Diagnostic> = diagnostics
        .iter()
        .filter(|d| !d.file.is_empty() && !in_cases(d))
        .collect();
    if !elsewhere.is_empty() {
        problems.push(format!("diagnostics outside the cases: {elsewhere:#?}"));
    }
    assert!(problems.is_empty(), "{}", problems.join("\n\n"));
}

/// The scratch workspace with every case crate, written once per test run
/// (the tests run in parallel and share it).
fn workspace() -> PathBuf {
    // `Once` rather than a lazily initialised static keeps the tests building
    // with the crate's oldest supported compiler.
    static WRITTEN: Once = Once::new();
    let workspace = scratch_dir();
    WRITTEN.call_once(|| {
        fs::create_dir_all(&workspace).unwrap();
        let crates: [(&str, &str, &[Case]); 15] = [
            ("errors", "2021", ERRORS),
            // Errors at the user's tokens read the same in the oldest edition.
            ("errors_2015", "2015", ERRORS),
            ("unrecordable", "2021", UNRECORDABLE),
            ("unrecordable_2015", "2015", UNRECORDABLE),
            ("unrecordable_async", "2021", UNRECORDABLE_ASYNC),
            ("warnings", "2021", WARNINGS),
            ("spread", "2021", SPREAD),
            ("editing", "2021", EDITING),
            ("unbalanced", "2021", UNBALANCED),
            ("loose", "2021", LOOSE),
            ("body_type_errors", "2021", BODY_TYPE_ERRORS),
            ("body_type_errors_2024", "2024", BODY_TYPE_ERRORS),
            ("borrow_errors", "2021", BORROW_ERRORS),
            ("borrow_errors_2024", "2024", BORROW_ERRORS),
            ("unused_params", "2021", UNUSED_PARAMS),
        ];
        let members: Vec<String> = crates
            .iter()
            .map(|(name, _, _)| format!("{name:?}"))
            .collect();
        write_if_changed(
            &workspace.join("Cargo.toml"),
            &format!(
                "[workspace]\nmembers = [{}]\nresolver = \"2\"\n",
                members.join(", ")
            ),
        );
        for (name, edition, cases) in crates {
            write_crate(&workspace, name, edition, cases);
        }
    });
    workspace
}

#[test]
fn misuse_is_reported_at_the_offending_tokens() {
    let workspace = workspace();
    for name in ["errors", "errors_2015"] {
        let errors = check_crate(&workspace, name);
        assert_cases(ERRORS, &errors, |d, message| d.message == message);
    }
}

/// The deprecation note may stand in the message itself or in a child note.
fn is_deprecation_warning(d: &Diagnostic, note: &str) -> bool {
    let noted = d.message.contains(note) || d.notes.iter().any(|n| n.contains(note));
    d.level == "warning" && noted && d.message.contains("deprecated")
}

#[test]
fn unrecognized_input_is_warned_about_and_nothing_else_also_under_clippy() {
    let workspace = workspace();
    for subcommand in ["check", "clippy"] {
        let warnings = run_cargo(&workspace, "warnings", subcommand);
        assert_cases(WARNINGS, &warnings, is_deprecation_warning);

        let spread = run_cargo(&workspace, "spread", subcommand);
        for (case, places) in SPREAD.iter().zip(SPREAD_AT) {
            let file = format!("src/{}.rs", case.name);
            let in_file: Vec<&Diagnostic> =
                spread.iter().filter(|d| d.file.ends_with(&file)).collect();
            let mut found: Vec<(u64, u64)> = in_file
                .iter()
                .filter(|d| is_deprecation_warning(d, case.message))
                .map(|d| (d.line - 1, d.column))
                .collect();
            found.sort_unstable();
            assert!(
                found == *places && in_file.len() == places.len(),
                "{subcommand} {}: expected the warning at {places:?}, got {in_file:#?}",
                case.name
            );
        }
        assert_eq!(
            spread.iter().filter(|d| !d.file.is_empty()).count(),
            SPREAD_AT.iter().map(|p| p.len()).sum::<usize>(),
            "{subcommand}: diagnostics outside the cases: {spread:#?}"
        );
    }
}

#[test]
fn unrecordable_values_are_reported_once_at_the_users_token() {
    let workspace = workspace();
    for (name, cases) in [
        ("unrecordable", UNRECORDABLE),
        ("unrecordable_2015", UNRECORDABLE),
        ("unrecordable_async", UNRECORDABLE_ASYNC),
    ] {
        let errors = check_crate(&workspace, name);
        assert_cases(cases, &errors, |d, message| d.message == message);
        for &(case, help, (line, column)) in HELPS {
            if !cases.iter().any(|c| c.name == case) {
                continue;
            }
            let file = format!("src/{case}.rs");
            let found = errors.iter().filter(|d| d.file.ends_with(&file)).any(|d| {
                d.notes_at
                    .iter()
                    .any(|(m, l, c)| m == help && (*l, *c) == (line + 1, column))
            });
            assert!(
                found,
                "{name} {case}: expected the help {help:?} at {line}:{column}, got {errors:#?}"
            );
        }
    }
}

#[test]
fn half_typed_input_gets_one_clear_error() {
    let workspace = workspace();
    for (name, cases) in [("editing", EDITING), ("loose", LOOSE)] {
        let diagnostics = check_crate(&workspace, name);
        assert_cases(cases, &diagnostics, |d, message| d.message == message);
    }
    // No macro runs on an unlexable file, and how the compiler recovers after
    // its complaint differs between versions (older ones add "expected item
    // after attributes"), so only the complaint itself is checked.
    let diagnostics = check_crate(&workspace, "unbalanced");
    for case in UNBALANCED {
        let at = (case.at.0 + 1, case.at.1);
        let found = diagnostics.iter().any(|d| {
            d.level == case.level && d.message == case.message && (d.line, d.column) == at
        });
        assert!(
            found,
            "{}: expected {:?} at {:?}, got {diagnostics:#?}",
            case.name, case.message, case.at
        );
    }
}

#[test]
fn errors_in_the_body_read_as_without_the_attribute() {
    let workspace = workspace();
    for (name, cases) in [
        ("body_type_errors", BODY_TYPE_ERRORS),
        ("body_type_errors_2024", BODY_TYPE_ERRORS),
        ("borrow_errors", BORROW_ERRORS),
        ("borrow_errors_2024", BORROW_ERRORS),
        ("unused_params", UNUSED_PARAMS),
    ] {
        let diagnostics = check_crate(&workspace, name);
        assert_cases(cases, &diagnostics, |d, message| d.message == message);
    }
}
