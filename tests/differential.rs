//! Differential builds: each case of `tests/rust/differential` is compiled
//! without the attribute and with it in each variant (none, `skip_all`,
//! `ret`, `err`, `err, ret`, and the function made an `async fn`), in
//! editions 2018, 2021 and 2024, and the two builds are compared by what the
//! compiler reports (level, code, message, primary line and column), what
//! the program prints (drops included, through `support.rs`'s `D`) and what
//! clippy adds.
//!
//! A case file marks the attribute's place with a line `#[instrument]` (the
//! variant's arguments are put in; the build without it gets a comment line
//! there and an empty one for the attribute's import, so every other token
//! keeps its line and column) and the functions that the asynchronous
//! variant declares `async` with `/*async*/`; its `main` calls them through
//! `support::run`, which polls the future in that variant.
//!
//! Where the builds differ, `known-differences.txt` must say so, with why;
//! the test fails on a difference it does not list and on a listed one that
//! is gone, so the list stays the exact state of things. Every difference,
//! listed or not, is printed (`cargo test --test differential --
//! --nocapture`).
//!
//! Cases that compile on both sides share one binary per edition, variant
//! and side; cases that fail to compile on a side get a crate of their own
//! (one error must not hide the others' output), and cases that need crate
//! attributes are the crate root themselves. Everything is built by calling
//! the compiler directly against the framework and the macro that cargo
//! built once, a few builds at a time.

#[path = "rust/json.rs"]
mod json;

use json::Json;
use std::collections::{BTreeMap, BTreeSet};
use std::fmt;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::Mutex;

#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Debug)]
enum Variant {
    Bare,
    SkipAll,
    Ret,
    Err,
    ErrRet,
    Async,
}

const VARIANTS: [Variant; 6] = [
    Variant::Bare,
    Variant::SkipAll,
    Variant::Ret,
    Variant::Err,
    Variant::ErrRet,
    Variant::Async,
];

impl Variant {
    fn name(self) -> &'static str {
        match self {
            Variant::Bare => "none",
            Variant::SkipAll => "skip_all",
            Variant::Ret => "ret",
            Variant::Err => "err",
            Variant::ErrRet => "err_ret",
            Variant::Async => "async",
        }
    }

    /// What follows `instrument` in the attribute.
    fn arguments(self) -> &'static str {
        match self {
            Variant::Bare | Variant::Async => "",
            Variant::SkipAll => "(skip_all)",
            Variant::Ret => "(ret)",
            Variant::Err => "(err)",
            Variant::ErrRet => "(err, ret)",
        }
    }
}

#[derive(Clone, Copy, PartialEq, Debug)]
enum Build {
    /// A module of the binary shared by the cases of the same edition,
    /// variant and side.
    Batch,
    /// A module of a binary of its own, for a case that fails to compile on
    /// a side.
    Alone,
    /// The crate root itself (crate attributes); a library when it has no
    /// `main`.
    Crate,
}

struct Case {
    name: &'static str,
    build: Build,
    variants: &'static [Variant],
}

const ALL: &[Variant] = &VARIANTS;
/// The function is not asynchronous, or is so as written.
const SYNC: &[Variant] = &[
    Variant::Bare,
    Variant::SkipAll,
    Variant::Ret,
    Variant::Err,
    Variant::ErrRet,
];
/// The function does not return a `Result`.
const NO_ERR: &[Variant] = &[
    Variant::Bare,
    Variant::SkipAll,
    Variant::Ret,
    Variant::Async,
];
const NO_ERR_SYNC: &[Variant] = &[Variant::Bare, Variant::SkipAll, Variant::Ret];

const fn case(name: &'static str, build: Build, variants: &'static [Variant]) -> Case {
    Case {
        name,
        build,
        variants,
    }
}

const CASES: &[Case] = &[
    // The body as such: values, warnings.
    case("plain_values", Build::Batch, ALL),
    case("body_warnings", Build::Batch, ALL),
    case("unused_param", Build::Batch, ALL),
    case("body_items", Build::Batch, ALL),
    // Edition rules in the body.
    case("tail_temporaries", Build::Batch, ALL),
    case("if_let_scope", Build::Batch, ALL),
    case("tail_borrow", Build::Alone, ALL),
    // Drop order of parameters.
    case("param_drops", Build::Batch, ALL),
    case("unwind_drops", Build::Batch, ALL),
    case("param_patterns", Build::Batch, ALL),
    case("macro_params", Build::Batch, ALL),
    // Errors in the body.
    case("missing_tail", Build::Alone, ALL),
    case("stray_break", Build::Alone, ALL),
    case("moved_value", Build::Alone, ALL),
    case("question_mark", Build::Alone, ALL),
    // Functions returning futures they build.
    case("own_box_pin", Build::Batch, SYNC),
    case("stack_box", Build::Alone, SYNC),
    case("no_std_box_pin", Build::Crate, SYNC),
    case("future_param_drop", Build::Batch, SYNC),
    case("future_moved_param", Build::Alone, SYNC),
    case("future_borrowed_param", Build::Alone, SYNC),
    case("future_send_param", Build::Alone, SYNC),
    case("future_type_mismatch", Build::Alone, SYNC),
    case("future_unused", Build::Batch, NO_ERR_SYNC),
    // Names of the user's scope.
    case("own_fn_once", Build::Alone, ALL),
    case("bare_prelude", Build::Alone, ALL),
    case("own_std_macros", Build::Batch, ALL),
    case("own_stringify", Build::Batch, ALL),
    case("macro_use_std", Build::Crate, ALL),
    // Lints.
    case(
        "async_boxed_output",
        Build::Batch,
        &[Variant::Bare, Variant::SkipAll],
    ),
    case("diverging", Build::Batch, NO_ERR),
    case("clippy_std_macros", Build::Batch, ALL),
    case("clippy_nested_lints", Build::Batch, ALL),
    case("one_line_bodies", Build::Batch, ALL),
    case("clippy_item_lints", Build::Batch, NO_ERR_SYNC),
    case("clippy_new_lints", Build::Batch, NO_ERR_SYNC),
    case("forbidden_lints", Build::Crate, ALL),
    // Where the framework cannot record.
    case("unrecordable_calls", Build::Crate, NO_ERR_SYNC),
];

const EDITIONS: [u32; 3] = [2018, 2021, 2024];

#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Debug)]
enum Aspect {
    /// The compiler's errors and warnings.
    Rustc,
    /// What the program printed (compared when both sides built).
    Output,
    /// Clippy's own lints (compared when both sides built).
    Clippy,
}

impl Aspect {
    fn name(self) -> &'static str {
        match self {
            Aspect::Rustc => "rustc",
            Aspect::Output => "output",
            Aspect::Clippy => "clippy",
        }
    }
}

/// One build compared with another: case, variant, edition, aspect.
type Cell = (&'static str, Variant, u32, Aspect);

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

fn fixtures() -> PathBuf {
    root().join("tests/rust/differential")
}

/// A tool of the toolchain whose cargo runs the tests, which built the
/// framework and the macro (`RUSTC` overrides the compiler, as for cargo).
fn toolchain_tool(name: &str) -> PathBuf {
    if name == "rustc" {
        if let Ok(rustc) = std::env::var("RUSTC") {
            return PathBuf::from(rustc);
        }
    }
    let cargo = PathBuf::from(std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string()));
    let beside = cargo.with_file_name(name);
    if beside.is_file() {
        beside
    } else {
        PathBuf::from(name)
    }
}

/// The minor version of the compiler (`rustc 1.95.0 (...)`).
fn rustc_minor_version() -> u32 {
    let output = Command::new(toolchain_tool("rustc"))
        .arg("--version")
        .output()
        .expect("rustc runs");
    let text = String::from_utf8_lossy(&output.stdout);
    text.split([' ', '.'])
        .nth(2)
        .and_then(|minor| minor.parse().ok())
        .unwrap_or_else(|| panic!("unexpected rustc version {text:?}"))
}

/// The `--extern` and `-L` arguments naming the framework and the macro,
/// built by cargo into the target directory the other fixture tests share.
fn dependency_arguments(scratch: &Path) -> Vec<String> {
    let dir = scratch.join("deps");
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"differential-deps\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\
         publish = false\n\n[dependencies]\nlantern-instrument = {{ path = {:?} }}\n\
         lantern = {{ path = {:?} }}\n\n[workspace]\n",
        root(),
        root().join("support/lantern"),
    );
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src/lib.rs"), "").unwrap();
    let output = Command::new(std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string()))
        .args([
            "build",
            "--offline",
            "--message-format=json",
            "--manifest-path",
        ])
        .arg(dir.join("Cargo.toml"))
        .env(
            "CARGO_TARGET_DIR",
            Path::new(env!("CARGO_TARGET_TMPDIR")).join("fixtures"),
        )
        .output()
        .expect("cargo runs");
    assert!(
        output.status.success(),
        "building the framework and the macro failed:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    let mut lantern = None;
    let mut instrument = None;
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        let record = Json::parse(line).unwrap_or(Json::Null);
        if record.get("reason").as_str() != Some("compiler-artifact") {
            continue;
        }
        let name = record.get("target").get("name").as_str().unwrap_or("");
        for file in record.get("filenames").as_array() {
            let file = file.as_str().unwrap_or("");
            if name == "lantern" && file.ends_with(".rlib") {
                lantern = Some(file.to_string());
            } else if name == "lantern_instrument" && !file.ends_with(".rmeta") {
                instrument = Some(file.to_string());
            }
        }
    }
    let lantern = lantern.expect("cargo names the framework's library");
    let instrument = instrument.expect("cargo names the macro's library");
    let deps = Path::new(&lantern).parent().unwrap().display().to_string();
    vec![
        "-L".to_string(),
        format!("dependency={deps}"),
        "--extern".to_string(),
        format!("lantern={lantern}"),
        "--extern".to_string(),
        format!("lantern_instrument={instrument}"),
    ]
}

/// A diagnostic as compared: where its primary span is, in the case's file
/// (or, for one inside a macro of another crate, the file of that crate).
#[derive(Clone, PartialEq, Eq, PartialOrd, Ord)]
struct Diagnostic {
    file: String,
    line: u64,
    column: u64,
    level: String,
    code: String,
    message: String,
}

impl fmt::Display for Diagnostic {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let code = if self.code.is_empty() {
            String::new()
        } else {
            format!("[{}]", self.code)
        };
        write!(
            f,
            "{}:{}:{}: {}{}: {}",
            self.file, self.line, self.column, self.level, code, self.message
        )
    }
}

/// What one crate gave, by case.
#[derive(Default)]
struct Outcome {
    built: bool,
    rustc: BTreeMap<String, Vec<Diagnostic>>,
    clippy: BTreeMap<String, Vec<Diagnostic>>,
    output: BTreeMap<String, String>,
}

/// One crate to build: the cases in it, with the attribute of `variant`
/// (none: without the attribute), in `edition`.
struct Job {
    dir: PathBuf,
    edition: u32,
    variant: Option<Variant>,
    asynchronous: bool,
    build: Build,
    cases: Vec<&'static str>,
}

/// The case's source for one side: the attribute line given the variant's
/// arguments or made a comment (and the attribute's import emptied), the
/// marked functions made `async` or not.
fn prepare(source: &str, variant: Option<Variant>, asynchronous: bool) -> String {
    let mut out = String::with_capacity(source.len());
    for line in source.split_inclusive('\n') {
        let trimmed = line.trim();
        if variant.is_none() && trimmed == "use lantern_instrument::instrument;" {
            // Unused without the attribute.
            out.push('\n');
        } else if trimmed.starts_with("#[") && trimmed.ends_with("instrument]") {
            if let Some(variant) = variant {
                let indent = &line[..line.len() - line.trim_start().len()];
                let path = &trimmed[..trimmed.len() - 1];
                out.push_str(&format!("{indent}{path}{}]\n", variant.arguments()));
            } else {
                // Not an empty line: that would read as one after a doc comment.
                out.push_str("//\n");
            }
        } else if asynchronous {
            // The same width, so the line's columns stay.
            out.push_str(&line.replace("/*async*/", "async    "));
        } else {
            out.push_str(line);
        }
    }
    out
}

fn write_sources(job: &Job) -> (&'static str, bool) {
    fs::create_dir_all(&job.dir).unwrap();
    let read = |name: &str| {
        fs::read_to_string(fixtures().join(format!("{name}.rs")))
            .unwrap_or_else(|e| panic!("case {name}: {e}"))
    };
    if job.build == Build::Crate {
        let name = job.cases[0];
        let source = prepare(&read(name), job.variant, job.asynchronous);
        let has_main = source.contains("fn main()");
        fs::write(job.dir.join(format!("{name}.rs")), source).unwrap();
        return (name, has_main);
    }
    fs::copy(fixtures().join("support.rs"), job.dir.join("support.rs")).unwrap();
    let mut main = String::from("mod support;\n");
    for name in &job.cases {
        main.push_str(&format!("mod {name};\n"));
        fs::write(
            job.dir.join(format!("{name}.rs")),
            prepare(&read(name), job.variant, job.asynchronous),
        )
        .unwrap();
    }
    // Panics are the cases' business: their messages would only clutter.
    main.push_str("\nfn main() {\n    std::panic::set_hook(Box::new(|_| {}));\n");
    for name in &job.cases {
        main.push_str(&format!("    support::case({name:?}, {name}::main);\n"));
    }
    main.push_str("}\n");
    fs::write(job.dir.join("main.rs"), main).unwrap();
    ("main", true)
}

/// The case a diagnostic belongs to: the first case file on the way from
/// its primary span out through the macro expansions; `(crate)` for the
/// crate's own files.
fn diagnostics(stderr: &str, job: &Job, only_clippy: bool) -> BTreeMap<String, Vec<Diagnostic>> {
    let mut by_case: BTreeMap<String, Vec<Diagnostic>> = BTreeMap::new();
    let repo = format!("{}/", root().display());
    for line in stderr.lines().filter(|l| l.starts_with('{')) {
        let message = Json::parse(line).unwrap_or_else(|e| panic!("bad JSON ({e}): {line}"));
        if message.get("$message_type").as_str() != Some("diagnostic") {
            continue;
        }
        let code = message.get("code").get("code").as_str().unwrap_or("");
        if only_clippy && !code.starts_with("clippy::") {
            continue;
        }
        let primary = match message
            .get("spans")
            .as_array()
            .iter()
            .find(|s| s.get("is_primary").as_bool() == Some(true))
        {
            Some(span) => span,
            // Summaries ("aborting due to ...") repeat what was reported.
            None => continue,
        };
        let file = primary.get("file_name").as_str().unwrap_or("");
        let mut case = "(crate)".to_string();
        let mut span = primary;
        while let Some(name) = span.get("file_name").as_str() {
            let stem = name.strip_suffix(".rs").unwrap_or(name);
            if let Some(found) = job.cases.iter().find(|c| **c == stem) {
                case = found.to_string();
                break;
            }
            span = span.get("expansion").get("span");
        }
        by_case.entry(case).or_default().push(Diagnostic {
            file: file.strip_prefix(&repo).unwrap_or(file).to_string(),
            line: primary.get("line_start").as_u64().unwrap_or(0),
            column: primary.get("column_start").as_u64().unwrap_or(0),
            level: message.get("level").as_str().unwrap_or("").to_string(),
            code: code.to_string(),
            message: message.get("message").as_str().unwrap_or("").to_string(),
        });
    }
    for list in by_case.values_mut() {
        list.sort();
    }
    by_case
}

/// Builds the job's crate, runs it when it built and has a `main`, and has
/// clippy check it when it built.
fn run_job(job: &Job, dependencies: &[String]) -> Outcome {
    let (root_name, is_bin) = write_sources(job);
    let mut common: Vec<String> = vec![
        format!("{root_name}.rs"),
        "--edition".to_string(),
        job.edition.to_string(),
        "--crate-name".to_string(),
        "case".to_string(),
        "--crate-type".to_string(),
        if is_bin { "bin" } else { "lib" }.to_string(),
        "--error-format=json".to_string(),
        "-Cdebuginfo=0".to_string(),
    ];
    if job.asynchronous {
        common.extend(["--cfg".to_string(), "asynchronous".to_string()]);
    }
    common.extend(dependencies.iter().cloned());
    let compile = |tool: &str, extra: &[&str]| {
        Command::new(toolchain_tool(tool))
            .current_dir(&job.dir)
            .args(&common)
            .args(extra)
            .output()
            .unwrap_or_else(|e| panic!("{tool} runs: {e}"))
    };
    let rustc = if is_bin {
        compile("rustc", &["-o", "program"])
    } else {
        compile("rustc", &["--emit=metadata", "-o", "libcase.rmeta"])
    };
    let mut outcome = Outcome {
        built: rustc.status.success(),
        rustc: diagnostics(&String::from_utf8_lossy(&rustc.stderr), job, false),
        ..Outcome::default()
    };
    if !outcome.built {
        return outcome;
    }
    let clippy = compile("clippy-driver", &["--emit=metadata", "-o", "clippy.rmeta"]);
    let clippy_stderr = String::from_utf8_lossy(&clippy.stderr);
    assert!(
        clippy_stderr.contains("$message_type") || clippy.status.success(),
        "clippy-driver did not run (rustup component add clippy):\n{clippy_stderr}"
    );
    outcome.clippy = diagnostics(&clippy_stderr, job, true);
    if is_bin {
        let run = Command::new(job.dir.join("program"))
            .output()
            .expect("the program runs");
        let stdout = String::from_utf8_lossy(&run.stdout).into_owned();
        let mut current = job.cases[0].to_string();
        for line in stdout.split_inclusive('\n') {
            if job.build != Build::Crate {
                if let Some(name) = line.trim_end().strip_prefix("== ") {
                    current = name.to_string();
                    continue;
                }
            }
            outcome
                .output
                .entry(current.clone())
                .or_default()
                .push_str(line);
        }
        if !run.status.success() {
            let text = outcome.output.entry(current).or_default();
            text.push_str(&format!("[{}]\n", run.status));
        }
    }
    outcome
}

/// The rows of `known-differences.txt`, as the cells they cover, with
/// complaints about rows that name nothing.
fn known_differences(editions: &[u32]) -> (BTreeMap<Cell, String>, Vec<String>) {
    let text = fs::read_to_string(fixtures().join("known-differences.txt")).unwrap();
    let mut cells = BTreeMap::new();
    let mut problems = Vec::new();
    for (number, line) in text.lines().enumerate() {
        let row = line.trim();
        if row.is_empty() || row.starts_with('#') {
            continue;
        }
        // Four words, then the reason (columns are aligned with spaces).
        let mut words: Vec<&str> = Vec::new();
        let mut rest = row;
        while words.len() < 4 && !rest.is_empty() {
            let end = rest.find(char::is_whitespace).unwrap_or(rest.len());
            words.push(&rest[..end]);
            rest = rest[end..].trim_start();
        }
        words.push(rest);
        let complain = |problems: &mut Vec<String>, what: &str| {
            problems.push(format!(
                "known-differences.txt:{}: {what}: {row}",
                number + 1
            ));
        };
        if words.len() < 5 || words[4].trim().is_empty() {
            complain(&mut problems, "expected: case variants editions aspect why");
            continue;
        }
        let case = match CASES.iter().find(|c| c.name == words[0]) {
            Some(case) => case,
            None => {
                complain(&mut problems, "no such case");
                continue;
            }
        };
        let variants: Vec<Variant> = if words[1] == "*" {
            case.variants.to_vec()
        } else {
            words[1]
                .split(',')
                .filter_map(|name| {
                    let found = case.variants.iter().find(|v| v.name() == name).copied();
                    if found.is_none() {
                        complain(&mut problems, &format!("the case has no variant {name}"));
                    }
                    found
                })
                .collect()
        };
        let row_editions: Vec<u32> = if words[2] == "*" {
            EDITIONS.to_vec()
        } else {
            words[2]
                .split(',')
                .filter_map(|name| {
                    let found = EDITIONS.iter().find(|e| e.to_string() == name).copied();
                    if found.is_none() {
                        complain(&mut problems, &format!("no edition {name} here"));
                    }
                    found
                })
                .collect()
        };
        let aspect = match [Aspect::Rustc, Aspect::Output, Aspect::Clippy]
            .into_iter()
            .find(|a| a.name() == words[3])
        {
            Some(aspect) => aspect,
            None => {
                complain(&mut problems, "aspect is rustc, output or clippy");
                continue;
            }
        };
        for &variant in &variants {
            for &edition in row_editions.iter().filter(|e| editions.contains(e)) {
                let cell = (case.name, variant, edition, aspect);
                if cells.insert(cell, words[4].trim().to_string()).is_some() {
                    complain(&mut problems, "a cell listed twice");
                }
            }
        }
    }
    (cells, problems)
}

/// A case's diagnostics in one build, none when it has none.
fn of<'a>(by_case: &'a BTreeMap<String, Vec<Diagnostic>>, case: &str) -> &'a [Diagnostic] {
    by_case.get(case).map_or(&[], Vec::as_slice)
}

fn describe_diagnostics(list: &[Diagnostic]) -> String {
    if list.is_empty() {
        return "    (nothing)\n".to_string();
    }
    list.iter().map(|d| format!("    {d}\n")).collect()
}

fn describe_output(text: Option<&String>) -> String {
    match text {
        Some(text) => text.lines().map(|l| format!("    {l}\n")).collect(),
        None => "    (nothing)\n".to_string(),
    }
}

#[test]
fn instrumented_functions_build_and_behave_as_written() {
    let editions: Vec<u32> = if rustc_minor_version() >= 85 {
        EDITIONS.to_vec()
    } else {
        eprintln!("edition 2024 not checked: this compiler predates it");
        vec![2018, 2021]
    };
    let scratch = Path::new(env!("CARGO_TARGET_TMPDIR")).join("differential");
    let dependencies = dependency_arguments(&scratch);

    // The crates: without the attribute (synchronous and asynchronous
    // functions) and with each variant, the batch of each and the others.
    let mut jobs: Vec<Job> = Vec::new();
    let mut sides: Vec<Option<Variant>> = vec![None];
    sides.extend(VARIANTS.iter().map(|&v| Some(v)));
    for &edition in &editions {
        for &side in &sides {
            let asynchronous_sides: &[bool] = match side {
                None => &[false, true],
                Some(Variant::Async) => &[true],
                Some(_) => &[false],
            };
            for &asynchronous in asynchronous_sides {
                // A case is built without the attribute on the side of its
                // variants' kind.
                let applies = |case: &Case| match side {
                    Some(variant) => case.variants.contains(&variant),
                    None => case
                        .variants
                        .iter()
                        .any(|&v| (v == Variant::Async) == asynchronous),
                };
                let label = match side {
                    Some(variant) => variant.name(),
                    None if asynchronous => "without_async",
                    None => "without",
                };
                let job = |build: Build, name: &str, cases: Vec<&'static str>| Job {
                    dir: scratch.join(format!("{edition}-{label}-{name}")),
                    edition,
                    variant: side,
                    asynchronous,
                    build,
                    cases,
                };
                let batch: Vec<&'static str> = CASES
                    .iter()
                    .filter(|c| c.build == Build::Batch && applies(c))
                    .map(|c| c.name)
                    .collect();
                if !batch.is_empty() {
                    jobs.push(job(Build::Batch, "batch", batch));
                }
                for case in CASES
                    .iter()
                    .filter(|c| c.build != Build::Batch && applies(c))
                {
                    jobs.push(job(case.build, case.name, vec![case.name]));
                }
            }
        }
    }

    let queue = Mutex::new(jobs.iter().enumerate().collect::<Vec<_>>());
    let outcomes: Mutex<BTreeMap<usize, Outcome>> = Mutex::new(BTreeMap::new());
    let workers = std::thread::available_parallelism().map_or(1, |n| n.get().min(4));
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let next = queue.lock().unwrap().pop();
                let (index, job) = match next {
                    Some(next) => next,
                    None => break,
                };
                let outcome = run_job(job, &dependencies);
                outcomes.lock().unwrap().insert(index, outcome);
            });
        }
    });
    let outcomes = outcomes.into_inner().unwrap();
    let find = |case: &str, edition: u32, side: Option<Variant>, asynchronous: bool| {
        let index = jobs
            .iter()
            .position(|j| {
                j.edition == edition
                    && j.variant == side
                    && j.asynchronous == asynchronous
                    && j.cases.contains(&case)
            })
            .expect("every case is built on both sides");
        &outcomes[&index]
    };

    let mut differences: BTreeMap<Cell, String> = BTreeMap::new();
    let mut problems = Vec::new();
    for (index, job) in jobs.iter().enumerate() {
        // A case that fails to compile on a side needs a crate of its own.
        if job.build == Build::Batch && !outcomes[&index].built {
            let errors: Vec<&Diagnostic> = outcomes[&index]
                .rustc
                .values()
                .flatten()
                .filter(|d| d.level == "error")
                .collect();
            problems.push(format!(
                "{}: the batch did not build: {}",
                job.dir.display(),
                errors
                    .iter()
                    .map(|d| format!("\n    {d}"))
                    .collect::<String>()
            ));
        }
        // The batches' own files show the same on both sides.
        if let (Build::Batch, Some(variant)) = (job.build, job.variant) {
            let without = find(job.cases[0], job.edition, None, job.asynchronous);
            let own = of(&outcomes[&index].rustc, "(crate)");
            if own != of(&without.rustc, "(crate)") {
                problems.push(format!(
                    "{} {}: the batch's own files:\n{}",
                    job.edition,
                    variant.name(),
                    describe_diagnostics(own)
                ));
            }
        }
    }
    let mut compared = 0;
    for &edition in &editions {
        for case in CASES {
            for &variant in case.variants {
                let asynchronous = variant == Variant::Async;
                let with = find(case.name, edition, Some(variant), asynchronous);
                let without = find(case.name, edition, None, asynchronous);
                // The descriptions show every field compared.
                let mut compare = |aspect: Aspect, before: String, after: String| {
                    compared += 1;
                    if before != after {
                        let detail = format!("  without:\n{before}  with:\n{after}");
                        differences.insert((case.name, variant, edition, aspect), detail);
                    }
                };
                compare(
                    Aspect::Rustc,
                    describe_diagnostics(of(&without.rustc, case.name)),
                    describe_diagnostics(of(&with.rustc, case.name)),
                );
                if !(with.built && without.built) {
                    continue;
                }
                compare(
                    Aspect::Output,
                    describe_output(without.output.get(case.name)),
                    describe_output(with.output.get(case.name)),
                );
                compare(
                    Aspect::Clippy,
                    describe_diagnostics(of(&without.clippy, case.name)),
                    describe_diagnostics(of(&with.clippy, case.name)),
                );
            }
        }
    }

    let (known, row_problems) = known_differences(&editions);
    problems.extend(row_problems);
    let label = |(case, variant, edition, aspect): &Cell| {
        format!("{case} {} {edition} {}", variant.name(), aspect.name())
    };
    for (cell, detail) in &differences {
        let status = match known.get(cell) {
            Some(why) => format!("known: {why}"),
            None => "NOT LISTED".to_string(),
        };
        eprintln!("{} ({status})\n{detail}", label(cell));
        if !known.contains_key(cell) {
            problems.push(format!("{} differs:\n{detail}", label(cell)));
        }
    }
    let inherent = differences
        .keys()
        .filter(|cell| matches!(known.get(cell), Some(why) if why.starts_with("inherent:")))
        .count();
    eprintln!(
        "{compared} comparisons, {} differ ({inherent} of them inherent to the wrapping)",
        differences.len()
    );
    // Cells of a batch that did not build say nothing about the rows.
    let batches_built = jobs
        .iter()
        .enumerate()
        .all(|(index, job)| job.build != Build::Batch || outcomes[&index].built);
    let gone: BTreeSet<String> = known
        .keys()
        .filter(|cell| batches_built && !differences.contains_key(cell))
        .map(label)
        .collect();
    for cell in gone {
        problems.push(format!(
            "{cell}: listed in known-differences.txt, but the builds agree now"
        ));
    }
    assert!(problems.is_empty(), "{}", problems.join("\n"));
}
