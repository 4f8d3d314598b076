//! Compiles the C++ core (every `.cpp` of the core directories) into a static
//! library that the macro links.
//!
//! The compiler and archiver are found the way Rust build tooling usually finds
//! them: `CXX_<target>`, `TARGET_CXX`/`HOST_CXX`, then `CXX` (default `c++`),
//! likewise `CXXFLAGS` and `AR` (default `ar`). The sources compile as a few
//! unity translation units in parallel (see `unity_units`), the code every
//! expansion runs through optimised more than the rest (see `HOT`), and an
//! object is
//! rebuilt only when the contents of its sources or of a header they include,
//! or the flags, changed.
//!
//! Nothing goes to standard output until the library is built: when the build
//! fails, cargo shows the script's standard output first, so the reason is
//! then the first thing the user reads. A failed script runs again next time
//! whatever it printed.

use std::collections::BTreeSet;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

/// The directories of the core; tests, tools, benchmarks and fuzzers live elsewhere.
const CORE_DIRS: [&str; 4] = ["src/syntax", "src/attr", "src/expand", "src/lib"];
const LIBRARY: &str = "lantern_instrument_core";
/// The files, by path under `src`, each of which holds 2 % or more of the
/// expansion's instructions (callgrind over `bench/expand_bench`): the C
/// boundary with its output check, the builder, the parser, the lexer, the
/// tree, the tokens and the largest parts of the grammar; together nine
/// tenths. They compile at -O1. The rest (the other grammar files, arguments,
/// code generation, walks, printing) compiles at -Og, which costs the
/// expansion about 1 % and that code a fifth of its compile time, and makes
/// two units, one of each level, take about as long: on two cores the clean
/// build took a quarter less time than with two -O1 units of equal size
/// (`bench/build-bench --clean-build --cores 0,1`). At -O0 the calls of that
/// code to small inline functions would stay calls and cost the expansion
/// a third.
const HOT: [&str; 9] = [
    "lib/ffi.cpp",
    "lib/output_check.cpp",
    "syntax/builder.cpp",
    "syntax/parser.cpp",
    "syntax/lexer.cpp",
    "syntax/grammar_exprs.cpp",
    "syntax/tree.cpp",
    "syntax/grammar_types.cpp",
    "syntax/token.cpp",
];
const HOT_OPT: &str = "-O1";
/// Units at most, whatever the jobs: on eight cores the clean build with
/// eight units took over a quarter more CPU time than with four, for the
/// same wall time within the noise (`bench/build-bench --clean-build
/// --cores 0-7`).
const MAX_UNITS: usize = 4;
const COLD_OPT: &str = "-Og";
/// Flags after the user's, which the core cannot do without. The library is
/// linked into the macro, which runs inside the compiler: LTO bytecode and
/// sanitizer calls have nothing there to resolve them, and warnings about the
/// core are not the user's to act on (nor errors made of them).
const REQUIRED_FLAGS: [&str; 6] = [
    "-std=c++17",
    "-fPIC",
    "-fexceptions",
    "-fno-lto",
    "-fno-sanitize=all",
    "-w",
];

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let mut directives = vec!["cargo:rerun-if-changed=build.rs".to_string()];
    let tools = Tools::from_env(&mut directives);

    let mut sources = Vec::new();
    for dir in CORE_DIRS {
        let dir_path = manifest_dir.join(dir);
        let entries = match fs::read_dir(&dir_path) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        // Cargo looks at every file under a directory it is given, added and
        // removed ones too.
        directives.push(format!("cargo:rerun-if-changed={dir}"));
        let mut files: Vec<PathBuf> = entries.filter_map(|e| e.ok().map(|e| e.path())).collect();
        files.sort();
        sources.extend(
            files
                .into_iter()
                .filter(|f| f.extension() == Some("cpp".as_ref())),
        );
    }

    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", obj_dir.display())));
    // Each unit's optimisation level (see `HOT`) comes first: -O1 makes the
    // expansion about a sixth slower than -O2 (-Og 1.8 and -O0 eleven times
    // slower; bench/expand_bench) and compiles in two thirds of the -O2 time.
    // The user's flags may change that, not what the core needs.
    let src_dir = manifest_dir.join("src");
    let mut flags: Vec<OsString> = vec!["-DNDEBUG".into()];
    flags.extend(tools.cxxflags.iter().map(OsString::from));
    flags.extend(REQUIRED_FLAGS.iter().map(OsString::from));
    flags.push("-I".into());
    flags.push(src_dir.clone().into());

    // Objects built with other flags or another compiler are all stale.
    let stamp = format!("{:?}\n{:?}\n", tools.cxx, flags);
    let stamp_path = obj_dir.join("flags.stamp");
    let flags_unchanged = fs::read_to_string(&stamp_path)
        .map(|s| s == stamp)
        .unwrap_or(false);

    let count = worker_count(sources.len()).min(MAX_UNITS);
    let units = previous_units(&obj_dir, &src_dir, &sources, count)
        .unwrap_or_else(|| unity_units(&src_dir, &sources, count));
    let mut unit_jobs = Vec::new();
    for (index, (opt, members)) in units.iter().enumerate() {
        let source = obj_dir.join(format!("unit-{index}.cpp"));
        // The level in the text makes a unit whose level changed out of date.
        let mut text = format!("// {opt}\n");
        for member in members {
            // Named from `src` (found through `-I`), not by absolute path: an
            // `#include` name cannot hold every character a path can.
            text.push_str(&format!("#include \"{}\"\n", under(&src_dir, member)));
        }
        // Rewritten only when its member list changes, so it stays up to date.
        if fs::read_to_string(&source).map_or(true, |old| old != text) {
            fs::write(&source, text)
                .unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", source.display())));
        }
        unit_jobs.push(Job {
            object: obj_dir.join(format!("unit-{index}.o")),
            depfile: obj_dir.join(format!("unit-{index}.d")),
            source,
            opt,
        });
    }

    let unit_failures = compile_all(&tools, &flags, &unit_jobs, flags_unchanged);
    if let Some(Failure::Unrunnable(why)) = unit_failures
        .iter()
        .find(|f| matches!(f, Failure::Unrunnable(_)))
    {
        fail(&tools.no_compiler(why));
    }
    if !unit_failures.is_empty() {
        // Before compiling every file again to find the error: a compiler that
        // cannot build a few lines of C++17 with these flags is the error.
        if let Err(log) = probe(&tools, &flags, &obj_dir) {
            eprintln!(
                "{}",
                tools.no_compiler("it fails on a C++17 test file, as shown below")
            );
            eprint!("{log}");
            process::exit(1);
        }
    }
    // A unit that does not compile (two files clashing on a file-local name,
    // or a real error) is compiled file by file: that either works or reports
    // the error against the file it is in.
    let mut objects = Vec::new();
    let mut jobs: Vec<Job> = Vec::new();
    for (job, (opt, members)) in unit_jobs.iter().zip(&units) {
        let failed = unit_failures
            .iter()
            .any(|f| matches!(f, Failure::Compile { source, .. } if *source == job.source));
        if !failed {
            objects.push(job.object.clone());
            continue;
        }
        for src in members {
            let rel = src.strip_prefix(&manifest_dir).unwrap_or(src);
            let name = rel.to_string_lossy().replace(['/', '\\'], "-");
            let name = format!("{}{opt}", name.trim_end_matches(".cpp"));
            jobs.push(Job {
                source: src.clone(),
                object: obj_dir.join(format!("{name}.o")),
                depfile: obj_dir.join(format!("{name}.d")),
                opt,
            });
        }
    }

    let failures = compile_all(&tools, &flags, &jobs, flags_unchanged);
    if let Some(Failure::Unrunnable(why)) = failures
        .iter()
        .find(|f| matches!(f, Failure::Unrunnable(_)))
    {
        fail(&tools.no_compiler(why));
    }
    if !failures.is_empty() {
        for failure in &failures {
            if let Failure::Compile {
                source,
                command,
                log,
            } = failure
            {
                eprintln!("lantern-instrument: compiling {} failed", source.display());
                eprintln!("  command: {command}");
                eprint!("{log}");
            }
        }
        process::exit(1);
    }
    objects.extend(jobs.iter().map(|job| job.object.clone()));
    fs::write(&stamp_path, stamp)
        .unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", stamp_path.display())));

    let library = out_dir.join(format!("lib{LIBRARY}.a"));
    // `ar` adds to an existing archive: start afresh so removed sources leave it.
    let _ = fs::remove_file(&library);
    let mut ar = Command::new(&tools.ar[0]);
    ar.args(&tools.ar[1..]).arg("crs").arg(&library);
    for object in &objects {
        ar.arg(object);
    }
    match ar.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            eprint!("{}", log_of(&output));
            fail(&format!(
                "lantern-instrument: creating {} failed",
                library.display()
            ));
        }
        Err(e) => fail(&format!(
            "lantern-instrument needs an archiver: install binutils, or set AR (tried {}: {})",
            tools.ar_origin,
            reason(&e)
        )),
    }

    directives.push(format!(
        "cargo:rustc-link-search=native={}",
        out_dir.display()
    ));
    directives.push(format!("cargo:rustc-link-lib=static={LIBRARY}"));
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let cxx_runtime = match target_os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    };
    directives.push(format!("cargo:rustc-link-lib=dylib={cxx_runtime}"));
    for directive in &directives {
        println!("{directive}");
    }
}

/// Why a program could not be started, in a few words.
fn reason(e: &std::io::Error) -> String {
    match e.kind() {
        ErrorKind::NotFound => "not found".to_string(),
        _ => e.to_string(),
    }
}

/// Compiles a few lines of C++17 that include standard headers, with the
/// flags of the core; the command and the compiler's output when that fails.
fn probe(tools: &Tools, flags: &[OsString], obj_dir: &Path) -> Result<(), String> {
    let source = obj_dir.join("probe.cpp");
    let text = "#include <optional>\n#include <string_view>\n\
                #if __cplusplus < 201703L\n#error \"the compiler is not in C++17 mode\"\n#endif\n\
                int probe(std::optional<std::string_view> s) { return s ? 1 : 0; }\n";
    fs::write(&source, text).map_err(|e| format!("cannot write {}: {e}\n", source.display()))?;
    let mut command = Command::new(&tools.cxx[0]);
    command.args(&tools.cxx[1..]).arg(HOT_OPT).args(flags);
    command
        .arg("-c")
        .arg(&source)
        .arg("-o")
        .arg(obj_dir.join("probe.o"));
    match command.output() {
        Ok(output) if output.status.success() => Ok(()),
        Ok(output) => Err(format!("  command: {command:?}\n{}", log_of(&output))),
        Err(e) => Err(format!("  command: {command:?}\n{}\n", reason(&e))),
    }
}

fn log_of(output: &Output) -> String {
    format!(
        "{}{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    )
}

fn fail(message: &str) -> ! {
    eprintln!("{message}");
    process::exit(1);
}

struct Tools {
    /// Program followed by its own arguments (`CXX="ccache g++"` works).
    cxx: Vec<String>,
    cxxflags: Vec<String>,
    ar: Vec<String>,
    /// What was tried, for messages: "`c++`", "CXX=`clang++-14`", with the
    /// flags when they are set.
    cxx_origin: String,
    ar_origin: String,
}

impl Tools {
    fn from_env(directives: &mut Vec<String>) -> Tools {
        let mut tool = |var: &str, default: &str| {
            let found = tool_var(var, directives);
            let words: Vec<String> = found
                .as_ref()
                .map(|(_, value)| value.split_whitespace().map(str::to_string).collect())
                .unwrap_or_default();
            match found {
                Some((name, value)) if !words.is_empty() => (words, format!("{name}=`{value}`")),
                _ => (vec![default.to_string()], format!("`{default}`")),
            }
        };
        let (cxx, cxx_origin) = tool("CXX", "c++");
        let (ar, ar_origin) = tool("AR", "ar");
        let (cxxflags, cxx_origin) = match tool_var("CXXFLAGS", directives) {
            Some((name, value)) if !value.trim().is_empty() => (
                value.split_whitespace().map(str::to_string).collect(),
                format!("{cxx_origin} with {name}=`{value}`"),
            ),
            _ => (Vec::new(), cxx_origin),
        };
        Tools {
            cxx,
            cxxflags,
            ar,
            cxx_origin,
            ar_origin,
        }
    }

    /// The one line that says what to do when the compiler does not work.
    fn no_compiler(&self, why: &str) -> String {
        format!(
            "lantern-instrument needs a C++17 compiler: install g++ or clang, or set CXX (tried {}: {why})",
            self.cxx_origin
        )
    }
}

/// The first of `VAR_<target>`, `VAR_<target_with_underscores>`,
/// `TARGET_VAR` (or `HOST_VAR` when building for the host), `VAR` that is set,
/// with its name.
fn tool_var(var: &str, directives: &mut Vec<String>) -> Option<(String, String)> {
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_default();
    let kind = if target == host { "HOST" } else { "TARGET" };
    let names = [
        format!("{var}_{target}"),
        format!("{var}_{}", target.replace('-', "_")),
        format!("{kind}_{var}"),
        var.to_string(),
    ];
    let mut found = None;
    for name in &names {
        directives.push(format!("cargo:rerun-if-env-changed={name}"));
        if found.is_none() {
            found = env::var(name).ok().map(|value| (name.clone(), value));
        }
    }
    found
}

struct Job {
    source: PathBuf,
    object: PathBuf,
    depfile: PathBuf,
    opt: &'static str,
}

enum Failure {
    /// The compiler could not be started, and why.
    Unrunnable(String),
    /// The compiler's own output is the useful part of the report.
    Compile {
        source: PathBuf,
        command: String,
        log: String,
    },
}

/// Compilers to run at once: the jobs cargo allows (`-j`, passed as
/// `NUM_JOBS`) or else the cores this process may use, at most one per job.
fn worker_count(jobs: usize) -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .unwrap_or_else(|| {
            std::thread::available_parallelism()
                .map(|n| n.get())
                .unwrap_or(1)
        })
        .min(jobs.max(1))
}

/// The path of `file` under `src`, with `/` between its parts.
fn under(src_dir: &Path, file: &Path) -> String {
    let rel = file.strip_prefix(src_dir).unwrap_or(file);
    let parts: Vec<_> = rel.iter().map(|c| c.to_string_lossy()).collect();
    parts.join("/")
}

/// The optimisation level of a source (see `HOT`).
fn opt_of(src_dir: &Path, file: &Path) -> &'static str {
    let name = under(src_dir, file);
    if HOT.contains(&name.as_str()) {
        HOT_OPT
    } else {
        COLD_OPT
    }
}

/// The sources split into about `count` unity translation units, each an
/// optimisation level and a list of files to `#include`. Every file of the
/// core parses the same standard headers and instantiates the same
/// templates; a unit does that once for all its files, so the compile's CPU
/// time grows with the units (a sixth more for two than for one, three
/// fifths more for four). One unit per worker keeps every core busy, and
/// each level has at least one. The levels share the workers by source size
/// (-Og compiles about a fifth faster), the units of a level its files,
/// largest first, keeping the sorted order inside; the -O1 units come first,
/// so the linker keeps their copies of inline functions.
fn unity_units(
    src_dir: &Path,
    sources: &[PathBuf],
    count: usize,
) -> Vec<(&'static str, Vec<PathBuf>)> {
    let size = |p: &PathBuf| fs::metadata(p).map(|m| m.len()).unwrap_or(0);
    let mut result = Vec::new();
    let weight = |opt: &str, bytes: u64| if opt == HOT_OPT { bytes * 5 } else { bytes * 4 };
    let total: u64 = sources
        .iter()
        .map(|s| weight(opt_of(src_dir, s), size(s)))
        .sum();
    let hot: u64 = sources
        .iter()
        .filter(|s| opt_of(src_dir, s) == HOT_OPT)
        .map(|s| weight(HOT_OPT, size(s)))
        .sum();
    let hot_units = ((count as u64 * hot + total / 2) / total.max(1)) as usize;
    let hot_units = hot_units.clamp(1, count.max(2) - 1);
    for (opt, n) in [
        (HOT_OPT, hot_units),
        (COLD_OPT, count.saturating_sub(hot_units).max(1)),
    ] {
        let mut order: Vec<usize> = (0..sources.len())
            .filter(|&i| opt_of(src_dir, &sources[i]) == opt)
            .collect();
        order.sort_by_key(|&i| std::cmp::Reverse(size(&sources[i])));
        let mut units: Vec<(u64, Vec<usize>)> = vec![(0, Vec::new()); n];
        for i in order {
            let lightest = units
                .iter_mut()
                .min_by_key(|(total, _)| *total)
                .expect("at least one unit");
            lightest.0 += size(&sources[i]);
            lightest.1.push(i);
        }
        result.extend(
            units
                .into_iter()
                .filter(|(_, members)| !members.is_empty())
                .map(|(_, mut members)| {
                    members.sort_unstable();
                    (
                        opt,
                        members.into_iter().map(|i| sources[i].clone()).collect(),
                    )
                }),
        );
    }
    result
}

/// The split of the last build, read back from its unit files, when it
/// still holds exactly these sources, each at its level, in at most
/// `count` units (or two, one a level). Kept as long as it fits: balancing
/// anew after an edit changed a file's size could move files between units
/// and so recompile every unit for a change to one file.
fn previous_units(
    obj_dir: &Path,
    src_dir: &Path,
    sources: &[PathBuf],
    count: usize,
) -> Option<Vec<(&'static str, Vec<PathBuf>)>> {
    let mut units = Vec::new();
    let mut seen = BTreeSet::new();
    for index in 0..count.max(2) {
        let text = match fs::read_to_string(obj_dir.join(format!("unit-{index}.cpp"))) {
            Ok(text) => text,
            Err(_) => break,
        };
        let mut lines = text.lines();
        let first = lines.next()?.strip_prefix("// ");
        let opt = [HOT_OPT, COLD_OPT]
            .into_iter()
            .find(|&o| first == Some(o))?;
        let mut members = Vec::new();
        for line in lines {
            let name = line.strip_prefix("#include \"")?.strip_suffix('"')?;
            let path = src_dir.join(name);
            if !sources.contains(&path)
                || opt_of(src_dir, &path) != opt
                || !seen.insert(path.clone())
            {
                return None;
            }
            members.push(path);
        }
        units.push((opt, members));
    }
    (seen.len() == sources.len() && units.iter().all(|(_, u)| !u.is_empty())).then_some(units)
}

fn compile_all(
    tools: &Tools,
    flags: &[OsString],
    jobs: &[Job],
    flags_unchanged: bool,
) -> Vec<Failure> {
    let workers = worker_count(jobs.len());
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::Relaxed);
                let job = match jobs.get(index) {
                    Some(job) => job,
                    None => break,
                };
                if flags_unchanged && up_to_date(job) {
                    continue;
                }
                if let Err(failure) = compile(tools, flags, job) {
                    failures
                        .lock()
                        .unwrap_or_else(|e| e.into_inner())
                        .push(failure);
                }
            });
        }
    });
    failures.into_inner().unwrap_or_else(|e| e.into_inner())
}

fn compile(tools: &Tools, flags: &[OsString], job: &Job) -> Result<(), Failure> {
    // Whatever becomes of this run, the old record no longer describes the object.
    let _ = fs::remove_file(stamp_of(job));
    let mut command = Command::new(&tools.cxx[0]);
    command.args(&tools.cxx[1..]).arg(job.opt).args(flags);
    command.arg("-MMD").arg("-MF").arg(&job.depfile);
    command
        .arg("-c")
        .arg(&job.source)
        .arg("-o")
        .arg(&job.object);
    match command.output() {
        Ok(output) if output.status.success() => {
            record_inputs(job);
            Ok(())
        }
        Ok(output) => {
            // A half-written object must not pass as up to date next time.
            let _ = fs::remove_file(&job.object);
            Err(Failure::Compile {
                source: job.source.clone(),
                command: format!("{command:?}"),
                log: log_of(&output),
            })
        }
        Err(e) => Err(Failure::Unrunnable(reason(&e))),
    }
}

/// True when the object was compiled from exactly the bytes its source and
/// every header that compilation read (as listed in its dependency file) hold
/// now. Contents, not times: files unpacked from a package all carry one old
/// modification time, whatever version they come from.
fn up_to_date(job: &Job) -> bool {
    if !job.object.exists() {
        return false;
    }
    let recorded = fs::read_to_string(stamp_of(job)).ok();
    recorded.is_some() && recorded == inputs_digest(job)
}

/// Records what the object was just compiled from (see `up_to_date`).
fn record_inputs(job: &Job) {
    match inputs_digest(job) {
        Some(digest) => {
            let _ = fs::write(stamp_of(job), digest);
        }
        None => {
            let _ = fs::remove_file(stamp_of(job));
        }
    }
}

fn stamp_of(job: &Job) -> PathBuf {
    job.object.with_extension("inputs")
}

/// A digest of the paths and contents of the inputs the dependency file
/// lists, the source among them; none when one cannot be read.
fn inputs_digest(job: &Job) -> Option<String> {
    let deps = fs::read_to_string(&job.depfile).ok()?;
    let inputs = depfile_inputs(&deps);
    let mut saw_source = false;
    // 64-bit FNV-1a: a change detector, not a defence against forgery.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    let mut feed = |bytes: &[u8]| {
        for &b in bytes {
            hash = (hash ^ u64::from(b)).wrapping_mul(0x0100_0000_01b3);
        }
        hash = (hash ^ 0xff).wrapping_mul(0x0100_0000_01b3);
    };
    for input in &inputs {
        let path = Path::new(input);
        saw_source |= path == job.source;
        feed(input.as_bytes());
        feed(&fs::read(path).ok()?);
    }
    saw_source.then(|| format!("{hash:016x}\n"))
}

/// The prerequisites of the one rule of a dependency file as the compiler
/// writes it: words split at unescaped blanks and escaped newlines, `\ ` and
/// `\#` for a blank and `#` in a path (2N backslashes before a blank are N
/// and end the word), `$$` for `$`; the words up to the one that ends in the
/// rule's `:` are its targets.
fn depfile_inputs(deps: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut word = String::new();
    let mut in_targets = true;
    let mut chars = deps.chars().peekable();
    let mut end_word = |word: &mut String, words: &mut Vec<String>| {
        if word.is_empty() {
            return;
        }
        if in_targets {
            if word.ends_with(':') {
                in_targets = false;
            }
        } else {
            words.push(word.clone());
        }
        word.clear();
    };
    while let Some(c) = chars.next() {
        match c {
            '\\' => {
                let mut backslashes = 1;
                while chars.peek() == Some(&'\\') {
                    chars.next();
                    backslashes += 1;
                }
                match chars.peek() {
                    Some(' ') | Some('\t') | Some('#') => {
                        let escaped = *chars.peek().expect("peeked") == '#' || backslashes % 2 == 1;
                        word.extend(std::iter::repeat('\\').take(backslashes / 2));
                        if escaped {
                            word.push(chars.next().expect("peeked"));
                        }
                    }
                    Some('\n') | Some('\r') if backslashes == 1 => end_word(&mut word, &mut words),
                    _ => word.extend(std::iter::repeat('\\').take(backslashes)),
                }
            }
            '$' if chars.peek() == Some(&'$') => {
                chars.next();
                word.push('$');
            }
            ' ' | '\t' | '\n' | '\r' => end_word(&mut word, &mut words),
            _ => word.push(c),
        }
    }
    end_word(&mut word, &mut words);
    words
}
