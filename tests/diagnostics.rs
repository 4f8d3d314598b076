//! What the compiler reports for misuse of the macro: each case is a small
//! source file compiled against the macro, checked for the message, its level
//! and the line:column of its primary span in the compiler's JSON output.
//!
//! The cases live in two generated crates of one scratch workspace (errors
//! stop the compiler before lints run, so the warning case gets its own
//! crate), built with the cargo that runs this test into one shared target
//! directory.

#[path = "rust/json.rs"]
mod json;

use json::Json;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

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
        // The rejection is a bare `compile_error!(...)` in item position.
        also: &[
            "macros that expand to items must be delimited with braces or followed by a semicolon",
        ],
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

const UNRECOGNIZED_NOTE: &str = "found unrecognized input, expected one of: `name`, string literal, `target`, \
                                 `parent`, `follows_from`, `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`";

const WARNINGS: &[Case] = &[Case {
    name: "unrecognized",
    source: "#[instrument(foo, level = \"debug\")]\npub fn f() {}\n",
    level: "warning",
    message: UNRECOGNIZED_NOTE,
    at: (1, 14),
    also: &[],
}];

/// One diagnostic as the compiler reported it.
#[derive(Debug)]
struct Diagnostic {
    level: String,
    message: String,
    notes: Vec<String>,
    file: String,
    line: u64,
    column: u64,
}

fn scratch_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("diagnostics")
}

fn write_crate(workspace: &Path, crate_name: &str, cases: &[Case]) {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = workspace.join(crate_name);
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"{crate_name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nlantern-instrument = {{ path = {:?} }}\nlantern = {{ path = {:?} }}\n",
        root,
        root.join("support/lantern"),
    );
    write_if_changed(&dir.join("Cargo.toml"), &manifest);
    let mut lib = String::from("#![allow(dead_code, unused_imports)]\n");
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
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let output = Command::new(cargo)
        .current_dir(workspace)
        .args([
            "check",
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

#[test]
fn misuse_is_reported_at_the_offending_tokens() {
    let workspace = scratch_dir();
    fs::create_dir_all(&workspace).unwrap();
    write_if_changed(
        &workspace.join("Cargo.toml"),
        "[workspace]\nmembers = [\"errors\", \"warnings\"]\nresolver = \"2\"\n",
    );
    write_crate(&workspace, "errors", ERRORS);
    write_crate(&workspace, "warnings", WARNINGS);

    let errors = check_crate(&workspace, "errors");
    assert_cases(ERRORS, &errors, |d, message| d.message == message);

    let warnings = check_crate(&workspace, "warnings");
    // The deprecation note may stand in the message itself or in a child note.
    assert_cases(WARNINGS, &warnings, |d, message| {
        let noted = d.message.contains(message) || d.notes.iter().any(|n| n.contains(message));
        noted && d.message.contains("deprecated")
    });
}
