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
//!
//! The script is compiled before anything else of the crate, unoptimised, on
//! every clean build: it is written in plain loops over few types (no
//! threads, ordered sets or iterator chains): a sixth less to compile.

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};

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
    let manifest_dir = PathBuf::from(env_or_fail("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env_or_fail("OUT_DIR"));
    let mut directives = vec!["cargo:rerun-if-changed=build.rs".to_string()];
    let tools = Tools::from_env(&mut directives);

    let src_dir = manifest_dir.join("src");
    let mut sources = Vec::new();
    for dir in CORE_DIRS {
        let entries = match fs::read_dir(manifest_dir.join(dir)) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        // Cargo looks at every file under a directory it is given, added and
        // removed ones too.
        directives.push(format!("cargo:rerun-if-changed={dir}"));
        let mut files = Vec::new();
        for entry in entries.flatten() {
            let path = entry.path();
            if path.extension() == Some("cpp".as_ref()) {
                files.push(path);
            }
        }
        files.sort();
        sources.append(&mut files);
    }

    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }
    // Each unit's optimisation level (see `HOT`) comes first: -O1 makes the
    // expansion about a sixth slower than -O2 (-Og 1.8 and -O0 eleven times
    // slower; bench/expand_bench) and compiles in two thirds of the -O2 time.
    // The user's flags may change that, not what the core needs.
    let mut flags: Vec<OsString> = vec!["-DNDEBUG".into()];
    for flag in &tools.cxxflags {
        flags.push(flag.into());
    }
    for flag in REQUIRED_FLAGS {
        flags.push(flag.into());
    }
    flags.push("-I".into());
    flags.push(src_dir.clone().into());

    // Objects built with other flags or another compiler are all stale.
    let stamp = format!("{:?}\n{:?}\n", tools.cxx, flags);
    let stamp_path = obj_dir.join("flags.stamp");
    let flags_unchanged = read_text(&stamp_path).as_deref() == Some(stamp.as_str());

    let count = worker_count(sources.len()).min(MAX_UNITS);
    let units = match previous_units(&obj_dir, &src_dir, &sources, count) {
        Some(units) => units,
        None => unity_units(&src_dir, &sources, count),
    };
    let mut unit_jobs = Vec::new();
    for (index, unit) in units.iter().enumerate() {
        let source = obj_dir.join(format!("unit-{index}.cpp"));
        // The level in the text makes a unit whose level changed out of date.
        let mut text = format!("// {}\n", unit.opt);
        for member in &unit.members {
            // Named from `src` (found through `-I`), not by absolute path: an
            // `#include` name cannot hold every character a path can.
            text.push_str(&format!("#include \"{}\"\n", under(&src_dir, member)));
        }
        // Rewritten only when its member list changes, so it stays up to date.
        if read_text(&source).as_deref() != Some(text.as_str()) {
            if let Err(e) = fs::write(&source, text) {
                fail(&format!("cannot write {}: {e}", source.display()));
            }
        }
        unit_jobs.push(Job::new(
            source,
            &obj_dir,
            &format!("unit-{index}"),
            unit.opt,
        ));
    }

    let unit_failures = compile_all(&tools, &flags, &unit_jobs, flags_unchanged);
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
    let mut jobs = Vec::new();
    for (job, unit) in unit_jobs.iter().zip(&units) {
        if !unit_failures.iter().any(|f| f.source == job.source) {
            objects.push(job.object.clone());
            continue;
        }
        for src in &unit.members {
            let rel = src.strip_prefix(&manifest_dir).unwrap_or(src);
            let name = rel.to_string_lossy().replace(['/', '\\'], "-");
            let name = format!("{}{}", name.trim_end_matches(".cpp"), unit.opt);
            jobs.push(Job::new(src.clone(), &obj_dir, &name, unit.opt));
        }
    }

    let failures = compile_all(&tools, &flags, &jobs, flags_unchanged);
    if !failures.is_empty() {
        for failure in &failures {
            eprintln!(
                "lantern-instrument: compiling {} failed",
                failure.source.display()
            );
            eprintln!("  command: {}", failure.command);
            eprint!("{}", failure.log);
        }
        process::exit(1);
    }
    for job in &jobs {
        objects.push(job.object.clone());
    }
    if let Err(e) = fs::write(&stamp_path, stamp) {
        fail(&format!("cannot write {}: {e}", stamp_path.display()));
    }

    let library = out_dir.join(format!("lib{LIBRARY}.a"));
    // `ar` adds to an existing archive: start afresh so removed sources leave it.
    let _ = fs::remove_file(&library);
    let mut ar = Command::new(&tools.ar[0]);
    ar.args(&tools.ar[1..])
        .arg("crs")
        .arg(&library)
        .args(&objects);
    match ar.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            eprint!(
                "{}{}",
                String::from_utf8_lossy(&output.stdout),
                String::from_utf8_lossy(&output.stderr)
            );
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

fn env_or_fail(name: &str) -> OsString {
    match env::var_os(name) {
        Some(value) => value,
        None => fail(&format!("{name} is not set: run the build through cargo")),
    }
}

fn read_text(path: &Path) -> Option<String> {
    fs::read_to_string(path).ok()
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
    if let Err(e) = fs::write(&source, text) {
        return Err(format!("cannot write {}: {e}\n", source.display()));
    }
    let job = Job::new(source, obj_dir, "probe", HOT_OPT);
    let (mut command, _) = job.command(tools, flags);
    let log = job.object.with_extension("log");
    let status = match run_logged(&mut command, &log) {
        Ok(mut child) => child.wait(),
        Err(e) => Err(e),
    };
    match status {
        Ok(status) if status.success() => Ok(()),
        Ok(_) => Err(format!(
            "  command: {command:?}\n{}",
            read_text(&log).unwrap_or_default()
        )),
        Err(e) => Err(format!("  command: {command:?}\n{}\n", reason(&e))),
    }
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
        let (cxx, mut cxx_origin) = tool("CXX", "c++", directives);
        let (ar, ar_origin) = tool("AR", "ar", directives);
        let mut cxxflags = Vec::new();
        if let Some((name, value)) = tool_var("CXXFLAGS", directives) {
            cxxflags = words(&value);
            if !cxxflags.is_empty() {
                cxx_origin = format!("{cxx_origin} with {name}=`{value}`");
            }
        }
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

/// A program with its own arguments from `var` (see `tool_var`), else
/// `default`; with what was tried, for messages.
fn tool(var: &str, default: &str, directives: &mut Vec<String>) -> (Vec<String>, String) {
    if let Some((name, value)) = tool_var(var, directives) {
        let program = words(&value);
        if !program.is_empty() {
            return (program, format!("{name}=`{value}`"));
        }
    }
    (vec![default.to_string()], format!("`{default}`"))
}

fn words(value: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in value.split_whitespace() {
        words.push(word.to_string());
    }
    words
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
    for name in names {
        directives.push(format!("cargo:rerun-if-env-changed={name}"));
        if found.is_none() {
            if let Ok(value) = env::var(&name) {
                found = Some((name, value));
            }
        }
    }
    found
}

/// One compiler run: a source, what it makes and records, and its level.
struct Job {
    source: PathBuf,
    object: PathBuf,
    depfile: PathBuf,
    opt: &'static str,
}

impl Job {
    fn new(source: PathBuf, obj_dir: &Path, name: &str, opt: &'static str) -> Job {
        Job {
            source,
            object: obj_dir.join(format!("{name}.o")),
            depfile: obj_dir.join(format!("{name}.d")),
            opt,
        }
    }

    /// The command, and its text for reports.
    fn command(&self, tools: &Tools, flags: &[OsString]) -> (Command, String) {
        let mut command = Command::new(&tools.cxx[0]);
        command.args(&tools.cxx[1..]).arg(self.opt).args(flags);
        command.arg("-MMD").arg("-MF").arg(&self.depfile);
        command
            .arg("-c")
            .arg(&self.source)
            .arg("-o")
            .arg(&self.object);
        let text = format!("{command:?}");
        (command, text)
    }
}

/// A source that did not compile; the compiler's own output is the useful
/// part of the report.
struct Failure {
    source: PathBuf,
    command: String,
    log: String,
}

/// Compilers to run at once: the jobs cargo allows (`-j`, passed as
/// `NUM_JOBS`) or else the cores this process may use, at most one per job.
fn worker_count(jobs: usize) -> usize {
    let mut workers = 0;
    if let Ok(n) = env::var("NUM_JOBS") {
        workers = n.parse().unwrap_or(0);
    }
    if workers == 0 {
        workers = match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        };
    }
    workers.min(jobs.max(1))
}

/// The path of `file` under `src`, with `/` between its parts.
fn under(src_dir: &Path, file: &Path) -> String {
    let rel = file.strip_prefix(src_dir).unwrap_or(file);
    let mut name = String::new();
    for part in rel {
        if !name.is_empty() {
            name.push('/');
        }
        name.push_str(&part.to_string_lossy());
    }
    name
}

/// The optimisation level of a source (see `HOT`).
fn opt_of(src_dir: &Path, file: &Path) -> &'static str {
    if HOT.contains(&under(src_dir, file).as_str()) {
        HOT_OPT
    } else {
        COLD_OPT
    }
}

/// A unity translation unit: a level and the files it `#include`s.
struct Unit {
    opt: &'static str,
    members: Vec<PathBuf>,
}

/// The sources split into about `count` unity translation units. Every file
/// of the core parses the same standard headers and instantiates the same
/// templates; a unit does that once for all its files, so the compile's CPU
/// time grows with the units (a sixth more for two than for one, three
/// fifths more for four). One unit per worker keeps every core busy, and
/// each level has at least one. The levels share the workers by source size
/// (-Og compiles about a fifth faster), the units of a level its files,
/// largest first, keeping the sorted order inside; the -O1 units come first,
/// so the linker keeps their copies of inline functions.
fn unity_units(src_dir: &Path, sources: &[PathBuf], count: usize) -> Vec<Unit> {
    let mut sizes = Vec::new();
    let mut hot = Vec::new();
    let (mut total, mut hot_total) = (0, 0);
    for source in sources {
        let size = fs::metadata(source).map_or(0, |m| m.len());
        let is_hot = opt_of(src_dir, source) == HOT_OPT;
        let weight = if is_hot { size * 5 } else { size * 4 };
        total += weight;
        if is_hot {
            hot_total += weight;
        }
        sizes.push(size);
        hot.push(is_hot);
    }
    let hot_units = ((count as u64 * hot_total + total / 2) / total.max(1)) as usize;
    let hot_units = hot_units.clamp(1, count.max(2) - 1);
    let cold_units = count.saturating_sub(hot_units).max(1);

    let mut result = Vec::new();
    for (opt, is_hot, n) in [(HOT_OPT, true, hot_units), (COLD_OPT, false, cold_units)] {
        // Largest file first, each to the unit with the fewest bytes so far.
        let mut loads = vec![0u64; n];
        let mut members: Vec<Vec<usize>> = Vec::new();
        members.resize_with(n, Vec::new);
        let mut placed = vec![false; sources.len()];
        loop {
            let mut largest = None;
            for i in 0..sources.len() {
                if hot[i] == is_hot && !placed[i] && largest.map_or(true, |l| sizes[i] > sizes[l]) {
                    largest = Some(i);
                }
            }
            let i = match largest {
                Some(i) => i,
                None => break,
            };
            placed[i] = true;
            let mut lightest = 0;
            for u in 1..n {
                if loads[u] < loads[lightest] {
                    lightest = u;
                }
            }
            loads[lightest] += sizes[i];
            members[lightest].push(i);
        }
        for mut unit in members {
            if unit.is_empty() {
                continue;
            }
            unit.sort_unstable();
            let mut files = Vec::new();
            for i in unit {
                files.push(sources[i].clone());
            }
            result.push(Unit {
                opt,
                members: files,
            });
        }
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
) -> Option<Vec<Unit>> {
    let mut units = Vec::new();
    let mut seen: Vec<PathBuf> = Vec::new();
    for index in 0..count.max(2) {
        let text = match read_text(&obj_dir.join(format!("unit-{index}.cpp"))) {
            Some(text) => text,
            None => break,
        };
        let mut lines = text.lines();
        let first = lines.next()?.strip_prefix("// ")?;
        let opt = if first == HOT_OPT {
            HOT_OPT
        } else if first == COLD_OPT {
            COLD_OPT
        } else {
            return None;
        };
        let mut members = Vec::new();
        for line in lines {
            let name = line.strip_prefix("#include \"")?.strip_suffix('"')?;
            let path = src_dir.join(name);
            if !sources.contains(&path) || opt_of(src_dir, &path) != opt || seen.contains(&path) {
                return None;
            }
            seen.push(path.clone());
            members.push(path);
        }
        if members.is_empty() {
            return None;
        }
        units.push(Unit { opt, members });
    }
    if seen.len() == sources.len() {
        Some(units)
    } else {
        None
    }
}

/// Runs the jobs that are out of date, at most `worker_count` compilers at
/// once, each writing its output to a log file beside its object (no pipe
/// to drain, so no thread to drain it).
fn compile_all(
    tools: &Tools,
    flags: &[OsString],
    jobs: &[Job],
    flags_unchanged: bool,
) -> Vec<Failure> {
    let workers = worker_count(jobs.len());
    let mut running: Vec<(&Job, String, Child)> = Vec::new();
    let mut failures = Vec::new();
    for job in jobs {
        if flags_unchanged && up_to_date(job) {
            continue;
        }
        if running.len() == workers {
            let (done, command, child) = running.remove(0);
            finish(done, command, child, &mut failures);
        }
        // Whatever becomes of this run, the old record no longer describes the object.
        let _ = fs::remove_file(stamp_of(job));
        let (mut command, text) = job.command(tools, flags);
        match run_logged(&mut command, &log_of(job)) {
            Ok(child) => running.push((job, text, child)),
            Err(e) => {
                for (_, _, mut child) in running {
                    let _ = child.wait();
                }
                fail(&tools.no_compiler(&reason(&e)));
            }
        }
    }
    for (done, command, child) in running {
        finish(done, command, child, &mut failures);
    }
    failures
}

/// Starts `command` with its standard output and error going to `log`.
fn run_logged(command: &mut Command, log: &Path) -> std::io::Result<Child> {
    let out = File::create(log)?;
    let err = out.try_clone()?;
    command
        .stdin(Stdio::null())
        .stdout(Stdio::from(out))
        .stderr(Stdio::from(err))
        .spawn()
}

fn finish(job: &Job, command: String, mut child: Child, failures: &mut Vec<Failure>) {
    let succeeded = match child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if succeeded {
        record_inputs(job);
        return;
    }
    // A half-written object must not pass as up to date next time.
    let _ = fs::remove_file(&job.object);
    failures.push(Failure {
        source: job.source.clone(),
        command,
        log: read_text(&log_of(job)).unwrap_or_default(),
    });
}

fn log_of(job: &Job) -> PathBuf {
    job.object.with_extension("log")
}

fn stamp_of(job: &Job) -> PathBuf {
    job.object.with_extension("inputs")
}

/// True when the object was compiled from exactly the bytes its source and
/// every header that compilation read (as listed in its dependency file) hold
/// now. Contents, not times: files unpacked from a package all carry one old
/// modification time, whatever version they come from.
fn up_to_date(job: &Job) -> bool {
    if !job.object.exists() {
        return false;
    }
    match read_text(&stamp_of(job)) {
        Some(recorded) => inputs_digest(job) == Some(recorded),
        None => false,
    }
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

/// A digest of the paths and contents of the inputs the dependency file
/// lists, the source among them; none when one cannot be read.
fn inputs_digest(job: &Job) -> Option<String> {
    let deps = read_text(&job.depfile)?;
    let mut saw_source = false;
    // 64-bit FNV-1a: a change detector, not a defence against forgery.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    for input in depfile_inputs(&deps) {
        let path = Path::new(&input);
        saw_source |= path == job.source;
        hash = fnv1a(hash, input.as_bytes());
        hash = fnv1a(hash, &fs::read(path).ok()?);
    }
    if saw_source {
        Some(format!("{hash:016x}\n"))
    } else {
        None
    }
}

/// Feeds `bytes` and an end marker into the FNV-1a hash `hash`.
fn fnv1a(mut hash: u64, bytes: &[u8]) -> u64 {
    for &b in bytes {
        hash = (hash ^ u64::from(b)).wrapping_mul(0x0100_0000_01b3);
    }
    (hash ^ 0xff).wrapping_mul(0x0100_0000_01b3)
}

/// The prerequisites of the one rule of a dependency file as the compiler
/// writes it: words split at unescaped blanks and escaped newlines, `\ ` and
/// `\#` for a blank and `#` in a path (2N backslashes before a blank are N
/// and end the word), `$$` for `$`; the words up to the one that ends in the
/// rule's `:` are its targets.
fn depfile_inputs(deps: &str) -> Vec<String> {
    let bytes = deps.as_bytes();
    let mut words = Vec::new();
    let mut word: Vec<u8> = Vec::new();
    let mut in_targets = true;
    let mut i = 0;
    // Past the end of the text, one more round ends the last word.
    while i <= bytes.len() {
        let c = if i < bytes.len() { bytes[i] } else { b'\n' };
        i += 1;
        let mut ends_word = false;
        match c {
            b'\\' => {
                let mut backslashes = 1;
                while i < bytes.len() && bytes[i] == b'\\' {
                    backslashes += 1;
                    i += 1;
                }
                let next = if i < bytes.len() { bytes[i] } else { 0 };
                if next == b' ' || next == b'\t' || next == b'#' {
                    word.resize(word.len() + backslashes / 2, b'\\');
                    if next == b'#' || backslashes % 2 == 1 {
                        word.push(next);
                        i += 1;
                    }
                } else if (next == b'\n' || next == b'\r') && backslashes == 1 {
                    ends_word = true;
                } else {
                    word.resize(word.len() + backslashes, b'\\');
                }
            }
            b'$' if i < bytes.len() && bytes[i] == b'$' => {
                i += 1;
                word.push(b'$');
            }
            b' ' | b'\t' | b'\n' | b'\r' => ends_word = true,
            _ => word.push(c),
        }
        if ends_word && !word.is_empty() {
            if in_targets {
                in_targets = !word.ends_with(b":");
            } else {
                words.push(String::from_utf8_lossy(&word).into_owned());
            }
            word.clear();
        }
    }
    words
}
