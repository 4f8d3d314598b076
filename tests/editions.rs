//! User crates of every edition get the same instrumentation: the crates in
//! `tests/rust/editions` (2015 with the synchronous functions only, 2018, 2021
//! and 2024 with the asynchronous ones too) share their source, build with
//! warnings denied, and record exactly the same spans and events. The 2015
//! crate also instruments what only it can write (later keywords as names,
//! unnamed trait method parameters, `...` ranges); there, and for the grammar
//! gaps every crate has, each function is built with and without the
//! attribute and the crate asserts that both return the same.

use std::path::Path;
use std::process::Command;

/// The minor version of the cargo running the tests (`cargo 1.95.0 (...)`).
fn cargo_minor_version() -> u32 {
    let output = Command::new(cargo())
        .arg("--version")
        .output()
        .expect("cargo runs");
    let text = String::from_utf8_lossy(&output.stdout);
    text.split([' ', '.'])
        .nth(2)
        .and_then(|minor| minor.parse().ok())
        .unwrap_or_else(|| panic!("unexpected cargo version {text:?}"))
}

fn cargo() -> String {
    std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string())
}

/// Builds and runs the fixture crate of `edition` and returns what it
/// printed, its crate name replaced by `CRATE` (it shows in the targets).
fn run_fixture(edition: u32) -> String {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let manifest = root.join(format!("tests/rust/editions/e{edition}/Cargo.toml"));
    run_crate(&manifest, &format!("the edition {edition} crate"))
        .replace(&format!("edition_{edition}"), "CRATE")
}

/// Builds and runs the binary crate of `manifest` and returns what it
/// printed.
fn run_crate(manifest: &Path, what: &str) -> String {
    let output = Command::new(cargo())
        .args(["run", "--offline", "--quiet", "--manifest-path"])
        .arg(manifest)
        .env(
            "CARGO_TARGET_DIR",
            Path::new(env!("CARGO_TARGET_TMPDIR")).join("fixtures"),
        )
        .output()
        .expect("cargo runs");
    assert!(
        output.status.success(),
        "{what} failed:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8(output.stdout).expect("UTF-8 output")
}

/// The part of the output after `header` up to the next section header (a
/// line of one lower-case word and a colon, as `async:`).
fn section<'a>(output: &'a str, header: &str) -> &'a str {
    let start = output
        .find(header)
        .unwrap_or_else(|| panic!("no {header:?} in:\n{output}"))
        + header.len();
    let rest = &output[start..];
    let mut offset = 0;
    for line in rest.split_inclusive('\n') {
        let word = line.trim_end_matches('\n');
        if let Some(name) = word.strip_suffix(':') {
            if !name.is_empty() && name.bytes().all(|b| b.is_ascii_lowercase()) {
                return &rest[..offset];
            }
        }
        offset += line.len();
    }
    rest
}

#[test]
fn every_edition_records_the_same() {
    // Edition 2024 needs cargo 1.85; an older toolchain checks the others.
    let editions: &[u32] = if cargo_minor_version() >= 85 {
        &[2015, 2018, 2021, 2024]
    } else {
        eprintln!("edition 2024 not checked: this cargo predates it");
        &[2015, 2018, 2021]
    };
    let outputs: Vec<(u32, String)> = editions
        .iter()
        .map(|&edition| (edition, run_fixture(edition)))
        .collect();
    let (_, reference) = &outputs[2];
    let sync = section(reference, "sync:\n");
    let asynchronous = section(reference, "async:\n");

    // The recordings are not empty or trivial: spot checks of what they hold.
    for expected in [
        "new span #1 defaults INFO CRATE::sync_fns {id = 1, label = \"ab\", data = ?[3]} parent: none",
        "new span #2 renamed DEBUG editions::custom {} parent: none",
        "event WARN CRATE::sync_fns {error = ?Failure(0)}",
        "#16 linked follows from #14 first",
        "new span #20 r#try INFO CRATE::sync_fns {type = 9} parent: none",
        // Declared `-> !`: left by unwinding, with no event.
        "new span #37 never_returns INFO CRATE::sync_fns {code = 3} parent: none\n\
         -> enter #37 never_returns\n<- exit #37 never_returns\n",
        // Reborrows of `&mut` parameters handed back, through `err` and `ret`.
        "first_mut INFO CRATE::sync_fns {self = ?Slots { items: [5] }} parent: none",
        "view INFO CRATE::sync_fns {self = ?Slots { items: [6] }} parent: none",
        "{return = ?Slots { items: [6, 0] }}",
        "  event ERROR CRATE::sync_fns {error = %empty}",
        // The user's constants and parameters named like generated locals.
        "  event ERROR CRATE::sync_fns::names {error = %10}",
        "  event INFO CRATE::sync_fns::names {return = ?1}",
        "shadowing INFO CRATE::sync_fns::names \
         {__lantern_attr_span = 2, __lantern_attr_guard = 3, __lantern_attr_fake_return = 4}",
        "  event INFO CRATE::sync_fns::names {return = ?9}",
        // The crate's own `Ok` and `Err` in scope.
        "  event ERROR CRATE::sync_fns::own_variants {error = %0}",
        "  event INFO CRATE::sync_fns::own_variants {return = ?8}",
        // A parameter configuration may remove is not recorded.
        "configured INFO CRATE::sync_fns {n = 1} parent: none",
    ] {
        assert!(sync.contains(expected), "no {expected:?} in:\n{sync}");
    }
    for expected in [
        "  event INFO CRATE::async_fns {message = %second poll}",
        "  event DEBUG CRATE::async_fns {return = ?4}",
        "event INFO CRATE::async_fns {message = %created, not polled}\n\
         new span #6 load INFO CRATE::async_fns {id = 1, base = 10} parent: none",
        "-> enter #7 boxed\n  event INFO CRATE::async_fns {message = %boxed body}",
        "-> enter #11 boxed_beside_bodyless\n  \
         event INFO CRATE::async_fns {message = %beside a bodyless function}",
        "-> enter #12 never_resolves\n<- exit #12 never_resolves\n\
         -> enter #12 never_resolves\n<- exit #12 never_resolves\n",
        // A boxed block that a declarative macro put around the user's.
        "by_macro INFO CRATE::async_fns {self = ?Store { base: 10 }, n = 0} parent: none\n\
         -> enter #13 by_macro\n  event ERROR CRATE::async_fns {error = %zero}",
        "-> enter #14 by_macro\n  event INFO CRATE::async_fns {return = ?15}",
        "named_like_locals INFO CRATE::async_fns \
         {__lantern_attr_span = 6, __lantern_instrument_future = 7} parent: none",
        "  event INFO CRATE::async_fns {return = ?42}",
        "  event ERROR CRATE::async_fns::own_variants {error = %0}",
        "  event INFO CRATE::async_fns::own_variants {return = ?8}",
    ] {
        assert!(
            asynchronous.contains(expected),
            "no {expected:?} in:\n{asynchronous}"
        );
    }

    // Functions the grammar once refused, each also compiled without the
    // attribute; the crates assert that both return the same.
    let gaps = section(reference, "gaps:\n");
    for expected in [
        "new span #1 f INFO CRATE::grammar_gaps::maybe_sized::instrumented {s = ?\"abc\"}",
        "new span #2 f INFO CRATE::grammar_gaps::without_body::instrumented {a = ?[0, 0]}",
        "new span #3 f INFO CRATE::grammar_gaps::extern_body::instrumented {a = ?[0]}",
    ] {
        assert!(gaps.contains(expected), "no {expected:?} in:\n{gaps}");
    }

    for (edition, output) in &outputs {
        assert_eq!(
            section(output, "sync:\n"),
            sync,
            "edition {edition}: synchronous functions"
        );
        assert_eq!(
            section(output, "gaps:\n"),
            gaps,
            "edition {edition}: grammar gaps"
        );
        if *edition >= 2018 {
            assert_eq!(
                section(output, "async:\n"),
                asynchronous,
                "edition {edition}: asynchronous functions"
            );
        }
    }

    // Edition 2015 alone: words later editions reserved, as names, and the
    // other forms only it has; the crate asserts the values, here every
    // instrumented function is seen to record its span.
    let (_, first) = &outputs[0];
    let names: Vec<&str> = section(first, "names:\n")
        .lines()
        .filter(|line| line.starts_with("new span"))
        .collect();
    let module = "CRATE::keyword_names";
    assert_eq!(
        names,
        [
            format!("new span #1 f INFO {module}::params::instrumented {{async = 1, await = 2, dyn = 3, try = 4}} parent: none"),
            format!("new span #2 f INFO {module}::types::instrumented {{x = ?async {{ n: 3 }}}} parent: none"),
            format!("new span #3 f INFO {module}::paths::instrumented {{a = ?[0, 0]}} parent: none"),
            format!("new span #4 f INFO {module}::calls::instrumented {{a = ?[0, 0, 0]}} parent: none"),
            format!("new span #5 f INFO {module}::fields::instrumented {{a = ?[0, 0, 0, 0]}} parent: none"),
            format!("new span #6 instrumented INFO {module} {{}} parent: none"),
            format!("new span #7 async INFO {module}::named_async::instrumented {{n = 2}} parent: none"),
            format!("new span #8 f INFO {module}::gen_shorthand::instrumented {{a = ?[0, 0]}} parent: none"),
            format!("new span #9 f INFO {module}::gen_macro_item::instrumented {{a = ?[0, 0, 0]}} parent: none"),
            format!("new span #10 f INFO {module}::legacy_range::instrumented {{a = ?[0, 0, 0]}} parent: none"),
        ],
        "edition 2015: keyword names"
    );
}

/// A 2015 crate with no `extern crate` at all: the generated `::lantern` and
/// `::core` paths resolve as in the macro's edition, at the crate root and
/// in a module alike.
#[test]
fn edition_2015_needs_no_extern_crate_for_the_framework() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("no_extern_2015");
    std::fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"no_extern\"\nversion = \"0.0.0\"\nedition = \"2015\"\npublish = false\n\n\
         [workspace]\n\n[dependencies]\nlantern-instrument = {{ path = {:?} }}\n\
         lantern = {{ path = {:?} }}\n",
        root,
        root.join("support/lantern"),
    );
    std::fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    std::fs::write(
        dir.join("src/main.rs"),
        "#![deny(warnings)]\n\
         #[lantern_instrument::instrument(err, ret, fields(n = 1))]\n\
         fn top(a: u8) -> Result<u8, String> { if a == 0 { Err(\"zero\".to_string()) } else { Ok(a) } }\n\
         mod inner {\n    \
             #[lantern_instrument::instrument(level = \"debug\")]\n    \
             pub fn nested(x: u8) -> u8 { x }\n\
         }\n\
         fn main() {\n    \
             print!(\"{}\", lantern::testing::capture(|| { let _ = top(0); inner::nested(2); }));\n\
         }\n",
    )
    .unwrap();
    let printed = run_crate(
        &dir.join("Cargo.toml"),
        "the 2015 crate without `extern crate`",
    );
    for expected in [
        "new span #1 top INFO no_extern {a = 0, n = 1} parent: none",
        "  event ERROR no_extern {error = %zero}",
        "new span #2 nested DEBUG no_extern::inner {x = 2} parent: none",
    ] {
        assert!(printed.contains(expected), "no {expected:?} in:\n{printed}");
    }
}
