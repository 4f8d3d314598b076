//! The samples of what a user sees, as the README and the crate documentation
//! show them, against what the compiler and the stand-in print today.
//!
//! Every fenced `text` block of those documents that starts with `error` or
//! `warning` is a diagnostic: it is compared line by line with what the
//! compiler renders for the source of that headline in `DIAGNOSTICS`, compiled
//! as the `src/lib.rs` of a crate of its own. A block that starts with
//! `new span` is a recording: the nearest `rust` block before it with a
//! `fn main` runs as the binary crate `app`, and its output must be the block.
//! In either, a line `...` stands for any number of lines the sample leaves
//! out. The rows of the crate documentation's table of messages are checked
//! too, each against a small source in `MESSAGES`.

#[path = "rust/json.rs"]
#[allow(dead_code)]
mod json;

use json::Json;
use std::collections::BTreeMap;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The documents whose samples are checked, from the repository root.
const DOCUMENTS: &[&str] = &[
    "README.md",
    "CONTRIBUTING.md",
    "src/lib.rs",
    "support/lantern/README.md",
];

/// The source behind each diagnostic sample, by the sample's first line. A
/// sample's line numbers are those of its source.
const DIAGNOSTICS: &[(&str, &str)] = &[
    (
        "error: tried to skip the same field twice",
        "use lantern_instrument::instrument;\n\n\
         #[instrument(skip(a, a))]\npub fn f(a: u8) {}\n",
    ),
    (
        "error: expected only a single `level` argument",
        "use lantern_instrument::instrument;\n\n\
         #[instrument(level = \"debug\", level = \"info\")]\npub fn f() {}\n",
    ),
    (
        "error[E0277]: `Conn` doesn't implement `std::fmt::Debug`",
        "use lantern_instrument::instrument;\n\npub struct Conn;\n\n\
         #[instrument]\npub fn query(id: u64, conn: &Conn) -> u64 {\n    id\n}\n",
    ),
    (
        "warning: use of deprecated constant `f::LANTERN_INSTRUMENT_WARNING`: found unrecognized \
         input, expected one of: `name`, string literal, `target`, `parent`, `follows_from`, \
         `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`",
        "use lantern_instrument::instrument;\n\n\
         #[instrument(foo, level = \"debug\")]\npub fn f() {}\n",
    ),
];

/// One source for each row of the table of messages in the crate
/// documentation, in the table's order: the message the compiler reports
/// for it must start with the text the row quotes. Where the list ends
/// right after the faulty argument the message gets the end-of-input
/// prefix, so the faulty argument is followed by another.
const MESSAGES: &[&str] = &[
    "#[instrument(level = \"debug\", level = \"info\")]\npub fn f() {}\n",
    "#[instrument(skip(a), skip_all)]\npub fn f(a: u8) {}\n",
    "#[instrument(skip(a, a))]\npub fn f(a: u8) {}\n",
    "#[instrument(skip(b))]\npub fn f(a: u8) {}\n",
    "#[instrument(level = \"verbose\", ret)]\npub fn f() {}\n",
    "#[instrument(err(debug))]\npub fn f() -> Result<(), String> { Ok(()) }\n",
    "#[instrument(name = 5)]\npub fn f() {}\n",
    "#[instrument(name, ret)]\npub fn f() {}\n",
    "#[instrument(skip, ret)]\npub fn f() {}\n",
    "#[instrument(level = )]\npub fn f() {}\n",
    "#[instrument]\npub const fn f() -> u8 { 1 }\n",
    "pub trait T {\n    #[instrument]\n    fn f(&self);\n}\n",
    "#[instrument]\npub struct S;\n",
];

/// A fenced block of a document.
struct Block {
    document: &'static str,
    /// The info string after the opening fence (`text`, `rust`, ...).
    info: String,
    lines: Vec<String>,
}

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// The document's Markdown: the file itself, or a Rust file's `//!` lines.
fn markdown(document: &str) -> String {
    let text =
        fs::read_to_string(root().join(document)).unwrap_or_else(|e| panic!("{document}: {e}"));
    if !document.ends_with(".rs") {
        return text;
    }
    text.lines()
        .filter_map(|l| l.strip_prefix("//!"))
        .map(|l| l.strip_prefix(' ').unwrap_or(l))
        .collect::<Vec<_>>()
        .join("\n")
}

fn blocks() -> Vec<Block> {
    let mut blocks = Vec::new();
    for &document in DOCUMENTS {
        let mut open: Option<Block> = None;
        for line in markdown(document).lines() {
            match (line.trim_start().strip_prefix("```"), open.take()) {
                (Some(_), Some(block)) => blocks.push(block),
                (Some(info), None) => {
                    open = Some(Block {
                        document,
                        info: info.trim().to_string(),
                        lines: Vec::new(),
                    })
                }
                (None, Some(mut block)) => {
                    block.lines.push(line.to_string());
                    open = Some(block);
                }
                (None, None) => {}
            }
        }
        assert!(open.is_none(), "{document}: a code block is not closed");
    }
    blocks
}

/// Whether `actual` is `sample`, where a sample line `...` stands for any
/// run of lines. Trailing spaces and blank lines at the end do not count.
fn matches(sample: &[String], actual: &[String]) -> bool {
    match sample.split_first() {
        None => actual.is_empty(),
        Some((first, rest)) if first.trim() == "..." => {
            (0..=actual.len()).any(|skip| matches(rest, &actual[skip..]))
        }
        Some((first, rest)) => actual
            .split_first()
            .map_or(false, |(line, more)| line == first && matches(rest, more)),
    }
}

fn normalised(text: &str) -> Vec<String> {
    let mut lines: Vec<String> = text.lines().map(|l| l.trim_end().to_string()).collect();
    while lines.last().map_or(false, |l| l.is_empty()) {
        lines.pop();
    }
    lines
}

fn workspace() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("doc_samples")
}

/// Writes the crate `name` into `dir` with `file` (`lib.rs` or `main.rs`)
/// holding `source`.
fn write_crate(dir: &Path, name: &str, file: &str, source: &str) {
    let _ = fs::remove_dir_all(dir);
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"{name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nlantern-instrument = {{ path = {:?} }}\nlantern = {{ path = {:?} }}\n",
        root(),
        root().join("support/lantern"),
    );
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src").join(file), source).unwrap();
}

fn write_workspace(members: &[String]) {
    let quoted: Vec<String> = members.iter().map(|m| format!("{m:?}")).collect();
    fs::write(
        workspace().join("Cargo.toml"),
        format!(
            "[workspace]\nmembers = [{}]\nresolver = \"2\"\n",
            quoted.join(", ")
        ),
    )
    .unwrap();
}

/// `cargo ARGS` in `dir`, offline, into the shared target directory.
fn cargo(dir: &Path, args: &[&str]) -> std::process::Output {
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    Command::new(cargo)
        .current_dir(dir)
        .args(args)
        .arg("--offline")
        .env("CARGO_TARGET_DIR", workspace().join("target"))
        .output()
        .expect("cargo runs")
}

/// Checks every crate of the workspace and returns the diagnostics each got,
/// rendered as the compiler prints them, with the crate's directory taken
/// out of the paths (as if it were compiled on its own).
fn check_all() -> BTreeMap<String, Vec<Vec<String>>> {
    let output = cargo(
        &workspace(),
        &[
            "check",
            "--workspace",
            "--keep-going",
            "--message-format=json",
        ],
    );
    let mut found: BTreeMap<String, Vec<Vec<String>>> = BTreeMap::new();
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        let record = match Json::parse(line) {
            Ok(record) => record,
            Err(_) => continue,
        };
        let message = record.get("message");
        if record.get("reason").as_str() != Some("compiler-message")
            || message.get("spans").as_array().is_empty()
        {
            continue;
        }
        let name = record.get("target").get("name").as_str().unwrap_or("");
        let rendered = message.get("rendered").as_str().unwrap_or("");
        let rendered = rendered.replace(&format!("{name}/src/"), "src/");
        found
            .entry(name.to_string())
            .or_default()
            .push(normalised(&rendered));
    }
    found
}

/// Every diagnostic sample, and every message the table names, is what the
/// compiler prints for its source.
#[test]
fn error_and_warning_samples_are_what_the_compiler_prints() {
    fs::create_dir_all(workspace()).unwrap();
    let samples: Vec<Block> = blocks()
        .into_iter()
        .filter(|b| b.info == "text")
        .filter(|b| {
            b.lines.first().map_or(false, |l| {
                l.starts_with("error") || l.starts_with("warning")
            })
        })
        .collect();
    assert!(!samples.is_empty(), "no diagnostic samples found");

    let mut members = Vec::new();
    for (i, (_, source)) in DIAGNOSTICS.iter().enumerate() {
        let name = format!("sample_{i}");
        write_crate(&workspace().join(&name), &name, "lib.rs", source);
        members.push(name);
    }
    for (i, source) in MESSAGES.iter().enumerate() {
        let name = format!("message_{i}");
        let source = format!("use lantern_instrument::instrument;\n{source}");
        write_crate(&workspace().join(&name), &name, "lib.rs", &source);
        members.push(name);
    }
    write_workspace(&members);
    let found = check_all();

    let mut problems = Vec::new();
    let mut used = vec![false; DIAGNOSTICS.len()];
    for sample in &samples {
        let headline = &sample.lines[0];
        let row = DIAGNOSTICS.iter().position(|(h, _)| h == headline);
        let row = match row {
            Some(row) => row,
            None => {
                problems.push(format!(
                    "{}: no source for the sample {headline:?}",
                    sample.document
                ));
                continue;
            }
        };
        used[row] = true;
        let actual = found
            .get(&format!("sample_{row}"))
            .cloned()
            .unwrap_or_default();
        let lines = normalised(&sample.lines.join("\n"));
        if actual.len() != 1 || !matches(&lines, &actual[0]) {
            problems.push(format!(
                "{}: the sample\n{}\nis not what the compiler prints:\n{}",
                sample.document,
                lines.join("\n"),
                actual
                    .iter()
                    .map(|d| d.join("\n"))
                    .collect::<Vec<_>>()
                    .join("\n\n")
            ));
        }
    }
    for (row, (headline, _)) in DIAGNOSTICS.iter().enumerate() {
        if !used[row] {
            problems.push(format!("no document shows the sample {headline:?}"));
        }
    }

    let crate_docs = markdown("src/lib.rs");
    let table: Vec<&str> = crate_docs
        .lines()
        .skip_while(|l| !l.starts_with("| Input | Message |"))
        .skip(2)
        .take_while(|l| l.starts_with('|'))
        .collect();
    if table.len() != MESSAGES.len() {
        problems.push(format!(
            "the table of messages has {} rows, MESSAGES {}",
            table.len(),
            MESSAGES.len()
        ));
    }
    for (i, row) in table.iter().enumerate() {
        let column = row.rsplit('|').nth(1).unwrap_or("");
        let quoted = match (column.find('"'), column.rfind('"')) {
            (Some(start), Some(end)) if start < end => &column[start + 1..end],
            _ => {
                problems.push(format!("table row {row:?} quotes no message"));
                continue;
            }
        };
        let headline = found
            .get(&format!("message_{i}"))
            .and_then(|d| d.first())
            .and_then(|d| d.first())
            .cloned()
            .unwrap_or_default();
        let message = headline.split_once(": ").map_or("", |(_, m)| m);
        if !message.starts_with(quoted) {
            problems.push(format!("table row {row:?}: the compiler says {headline:?}"));
        }
    }
    assert!(problems.is_empty(), "{}", problems.join("\n\n"));
}

/// Every recording sample is what its program prints.
#[test]
fn recording_samples_are_what_the_examples_record() {
    let blocks = blocks();
    let mut checked = 0;
    for (i, block) in blocks.iter().enumerate() {
        let is_recording = block.info == "text"
            && block
                .lines
                .first()
                .map_or(false, |l| l.starts_with("new span"));
        if !is_recording {
            continue;
        }
        let program = blocks[..i]
            .iter()
            .rev()
            .take_while(|b| b.document == block.document)
            .find(|b| b.info == "rust" && b.lines.iter().any(|l| l.starts_with("fn main")))
            .unwrap_or_else(|| {
                panic!(
                    "{}: no program before the recording {:?}",
                    block.document, block.lines[0]
                )
            });
        // A workspace of its own, beside the diagnostics' one.
        let dir = workspace().join("recordings");
        let name = "app";
        write_crate(&dir.join(name), name, "main.rs", &program.lines.join("\n"));
        fs::write(
            dir.join("Cargo.toml"),
            format!("[workspace]\nmembers = [{name:?}]\nresolver = \"2\"\n"),
        )
        .unwrap();
        let output = cargo(&dir, &["run", "-q"]);
        assert!(
            output.status.success(),
            "{}: the program failed:\n{}",
            block.document,
            String::from_utf8_lossy(&output.stderr)
        );
        let printed = normalised(&String::from_utf8_lossy(&output.stdout));
        let sample = normalised(&block.lines.join("\n"));
        assert!(
            matches(&sample, &printed),
            "{}: the recording\n{}\nis not what the program prints:\n{}",
            block.document,
            sample.join("\n"),
            printed.join("\n")
        );
        checked += 1;
    }
    assert!(checked > 0, "no recording samples found");
}

#[test]
fn elisions_in_samples() {
    let lines = |s: &str| -> Vec<String> { s.lines().map(String::from).collect() };
    let cases = [
        ("a\nb", "a\nb", true),
        ("a\nb", "a\nc", false),
        ("a\n...\nd", "a\nb\nc\nd", true),
        ("a\n...\nd", "a\nd", true),
        ("a\n...", "a\nb", true),
        ("a", "a\nb", false),
        ("a\n...\nd", "a\nb\nc", false),
    ];
    for (sample, actual, expected) in cases {
        assert_eq!(
            matches(&lines(sample), &lines(actual)),
            expected,
            "{sample:?} against {actual:?}"
        );
    }
}
