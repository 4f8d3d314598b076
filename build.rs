//! Compiles the C++ core (every `.cpp` of the core directories) into a static
//! library that the macro links.
//!
//! The compiler, its flags for its family (GCC, Clang, MSVC, clang-cl), the
//! archiver and the C++ standard library come from the `cc` crate and the
//! variables it reads (`CXX`, `CXXFLAGS`, `CXX_<target>`, `HOST_CXX`, `AR`,
//! `CXXSTDLIB`, `CRATE_CC_NO_DEFAULTS`; a compiler cache given as
//! `RUSTC_WRAPPER` wraps the C++ compiler too). What is the core's own stays
//! here: the sources compile as a few unity translation units in parallel
//! (see `unity_units`), each compiler holding a token of cargo's jobserver,
//! the code every expansion runs through optimised more than the rest (see
//! `HOT`), and an object is rebuilt only when the contents of its sources or
//! of a header of the core, or its command, changed.
//!
//! A unit compiles as its last file with the others included before it on the
//! command line, every path relative to the package (the script's working
//! directory): a compiler cache then sees the same command and the same
//! preprocessed text whatever the paths of the package and the target
//! directory, so a second checkout or target directory hits.
//!
//! Nothing goes to standard output until the objects are built: when the build
//! fails, cargo shows the script's standard output first, so the reason is
//! then the first thing the user reads. A failed script runs again next time
//! whatever it printed.
//!
//! The script is compiled before anything else of the crate, unoptimised, on
//! every clean build: it is written in plain loops over few types (no
//! threads, ordered sets or iterator chains).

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
/// The levels' names, in the unit records and object names.
const HOT_OPT: &str = "-O1";
const COLD_OPT: &str = "-Og";
/// Units at most, whatever the jobs: on eight cores the clean build with
/// eight units took over a quarter more CPU time than with four, for the
/// same wall time within the noise (`bench/build-bench --clean-build
/// --cores 0-7`).
const MAX_UNITS: usize = 4;
/// Flags after the user's, which the core cannot do without. The library is
/// linked into the macro, which runs inside the compiler: LTO bytecode and
/// sanitizer calls have nothing there to resolve them, and warnings about the
/// core are not the user's to act on (nor errors made of them). Position
/// independence too, which `CRATE_CC_NO_DEFAULTS` would drop; Windows code is
/// position independent anyway.
const GNU_FLAGS: [&str; 5] = [
    "-std=c++17",
    "-fexceptions",
    "-fno-lto",
    "-fno-sanitize=all",
    "-w",
];
/// The same for MSVC's driver: `/GL-` undoes `/GL`, its LTO. clang-cl honours
/// `-std:` only for MSVC targets, hence its own spelling as well, and it can
/// build for other targets, where the code must be position independent.
const MSVC_FLAGS: [&str; 4] = ["-std:c++17", "-EHsc", "-GL-", "-w"];
const CLANG_CL_STD: &str = "/clang:-std=c++17";
const CLANG_CL_PIC: &str = "/clang:-fPIC";

fn main() {
    let manifest_dir = PathBuf::from(env_or_fail("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env_or_fail("OUT_DIR"));
    let mut directives = vec!["cargo:rerun-if-changed=build.rs".to_string()];

    let src_dir = manifest_dir.join("src");
    let mut sources = Vec::new();
    let mut headers = Vec::new();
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
            } else if path.extension() == Some("h".as_ref()) {
                headers.push(path);
            }
        }
        files.sort();
        sources.append(&mut files);
    }
    headers.sort();
    let tools = Tools::from_env(&mut directives);

    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }
    let count = worker_count(sources.len()).min(MAX_UNITS);
    let units = match previous_units(&obj_dir, &src_dir, &sources, count) {
        Some(units) => units,
        None => unity_units(&src_dir, &sources, count),
    };
    let mut unit_jobs = Vec::new();
    for (index, unit) in units.iter().enumerate() {
        let record = obj_dir.join(format!("unit-{index}.txt"));
        let mut text = format!("{}\n", unit.opt);
        for member in &unit.members {
            text.push_str(&under(&src_dir, member));
            text.push('\n');
        }
        if read_text(&record).as_deref() != Some(text.as_str()) {
            if let Err(e) = fs::write(&record, text) {
                fail(&format!("cannot write {}: {e}", record.display()));
            }
        }
        let name = format!("unit-{index}");
        let mut members = Vec::new();
        for member in &unit.members {
            members.push(in_package(&src_dir, member));
        }
        unit_jobs.push(Job::new(members, &obj_dir, &name, unit.opt));
    }

    let context = Context {
        tools: &tools,
        manifest_dir: &manifest_dir,
        headers: &headers,
    };
    let unit_failures = compile_all(&context, &unit_jobs);
    if !unit_failures.is_empty() {
        // Before compiling every file again to find the error: a compiler that
        // cannot build a few lines of C++17 with these flags is the error.
        if let Err(log) = probe(&context, &obj_dir) {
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
        if !unit_failures.iter().any(|f| f.object == job.object) {
            objects.push(job.object.clone());
            continue;
        }
        for src in &unit.members {
            let name = under(&src_dir, src).replace('/', "-");
            let name = format!("{}{}", name.trim_end_matches(".cpp"), unit.opt);
            let member = vec![in_package(&src_dir, src)];
            jobs.push(Job::new(member, &obj_dir, &name, unit.opt));
        }
    }

    let failures = compile_all(&context, &jobs);
    if !failures.is_empty() {
        for failure in &failures {
            eprintln!("lantern-instrument: compiling {} failed", failure.what);
            eprintln!("  command: {}", failure.command);
            eprint!("{}", failure.log);
        }
        process::exit(1);
    }
    for job in &jobs {
        objects.push(job.object.clone());
    }

    // `cc` archives the objects and prints the directives that link the
    // library and the C++ standard library.
    let mut archive = cc::Build::new();
    archive.cpp(true).out_dir(&out_dir);
    for object in &objects {
        archive.object(object);
    }
    if let Err(e) = archive.try_compile(LIBRARY) {
        fail(&format!(
            "lantern-instrument: archiving the core failed (tried {}): {e}",
            tools.ar_origin
        ));
    }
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
fn probe(context: &Context, obj_dir: &Path) -> Result<(), String> {
    let source = obj_dir.join("probe.cpp");
    let text = "#include <optional>\n#include <string_view>\n\
                #if __cplusplus < 201703L && _MSVC_LANG < 201703L\n\
                #error \"the compiler is not in C++17 mode\"\n#endif\n\
                int probe(std::optional<std::string_view> s) { return s ? 1 : 0; }\n";
    if let Err(e) = fs::write(&source, text) {
        return Err(format!("cannot write {}: {e}\n", source.display()));
    }
    let job = Job::new(vec![source], obj_dir, "probe", HOT_OPT);
    let mut command = job.command(context);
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

/// The compiler at each level, as `cc` makes it up for the target.
struct Tools {
    hot: cc::Tool,
    cold: cc::Tool,
    msvc: bool,
    /// What was tried, for messages: "`c++`", "CXX=`clang++-14`", with the
    /// flags when they are set.
    cxx_origin: String,
    ar_origin: String,
}

impl Tools {
    fn from_env(directives: &mut Vec<String>) -> Tools {
        // `cc` reads these but does not tell cargo to run the script again
        // when one changes; the messages say which one was tried.
        let cxx = tool_var("CXX", directives);
        let cxxflags = tool_var("CXXFLAGS", directives);
        let ar = tool_var("AR", directives);
        tool_var("CXXSTDLIB", directives);
        directives.push("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS".to_string());

        let mut base = cc::Build::new();
        base.cpp(true)
            .cargo_metadata(false)
            .debug(false)
            .warnings(false)
            .extra_warnings(false)
            .include("src")
            .define("NDEBUG", None);
        let family = match base.try_get_compiler() {
            Ok(tool) => tool,
            Err(e) => fail(&format!("lantern-instrument: {e}")),
        };
        let msvc = family.is_like_msvc();
        let mut cxx_origin = match cxx {
            Some((name, value)) => format!("{name}=`{value}`"),
            None => format!("`{}`", family.path().display()),
        };
        if let Some((name, value)) = cxxflags {
            if !value.trim().is_empty() {
                cxx_origin = format!("{cxx_origin} with {name}=`{value}`");
            }
        }
        let ar_origin = match ar {
            Some((name, value)) => format!("{name}=`{value}`"),
            None => "the default archiver".to_string(),
        };
        let flags: &[&str] = if msvc { &MSVC_FLAGS } else { &GNU_FLAGS };
        for flag in flags {
            base.flag(flag);
        }
        let name = family.path().file_name().unwrap_or_default();
        if msvc && name.to_string_lossy().contains("clang-cl") {
            base.flag(CLANG_CL_STD);
        }
        if !env::var("TARGET").unwrap_or_default().contains("windows") {
            base.flag(if msvc { CLANG_CL_PIC } else { "-fPIC" });
        }
        // MSVC has no -Og: the cold code is optimised for size there, the hot
        // code for speed.
        let (hot, cold) = if msvc { ("2", "1") } else { ("1", "g") };
        let tool_at = |level: &str| match base.clone().opt_level_str(level).try_get_compiler() {
            Ok(tool) => tool,
            Err(e) => fail(&format!("lantern-instrument: {e}")),
        };
        Tools {
            hot: tool_at(hot),
            cold: tool_at(cold),
            msvc,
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
/// with its name: the order in which `cc` looks.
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

/// What every compiler run needs.
struct Context<'a> {
    tools: &'a Tools,
    manifest_dir: &'a Path,
    /// Every header of the core: one changed makes every object out of date.
    headers: &'a [PathBuf],
}

/// One compiler run: its files (the last compiled, the others included
/// before it), what it makes and records, and its level.
struct Job {
    members: Vec<PathBuf>,
    object: PathBuf,
    opt: &'static str,
}

impl Job {
    /// A job over `members`, as named on the command line (see `in_package`).
    fn new(members: Vec<PathBuf>, obj_dir: &Path, name: &str, opt: &'static str) -> Job {
        Job {
            members,
            object: obj_dir.join(format!("{name}.o")),
            opt,
        }
    }

    fn command(&self, context: &Context) -> Command {
        let tools = context.tools;
        let tool = if self.opt == HOT_OPT {
            &tools.hot
        } else {
            &tools.cold
        };
        let mut command = tool.to_command();
        command.current_dir(context.manifest_dir);
        let (last, first) = match self.members.split_last() {
            Some(split) => split,
            None => fail("lantern-instrument: a unit without files"),
        };
        for member in first {
            if tools.msvc {
                let mut flag = OsString::from("-FI");
                flag.push(member);
                command.arg(flag);
            } else {
                command.arg("-include").arg(member);
            }
        }
        command.arg("-c");
        if tools.msvc {
            // Attached to its option: clang-cl takes a word that starts with
            // `/` for an option, an absolute path on Unix too.
            let mut source = OsString::from("-Tp");
            source.push(last);
            let mut object = OsString::from("-Fo");
            object.push(&self.object);
            command.arg(source).arg(object);
        } else {
            command.arg(last).arg("-o").arg(&self.object);
        }
        command
    }

    fn what(&self) -> String {
        match self.members.split_last() {
            Some((last, [])) => last.display().to_string(),
            _ => format!("the unit {}", self.object.display()),
        }
    }
}

/// A job that did not compile; the compiler's own output is the useful
/// part of the report.
struct Failure {
    object: PathBuf,
    what: String,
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

/// A source as the compiler is given it: relative to the package, the
/// compiler's working directory (see the top of this file).
fn in_package(src_dir: &Path, file: &Path) -> PathBuf {
    Path::new("src").join(under(src_dir, file))
}

/// The optimisation level of a source (see `HOT`).
fn opt_of(src_dir: &Path, file: &Path) -> &'static str {
    if HOT.contains(&under(src_dir, file).as_str()) {
        HOT_OPT
    } else {
        COLD_OPT
    }
}

/// A unity translation unit: a level and its files.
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

/// The split of the last build, read back from its unit records, when it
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
        let text = match read_text(&obj_dir.join(format!("unit-{index}.txt"))) {
            Some(text) => text,
            None => break,
        };
        let mut lines = text.lines();
        let first = lines.next()?;
        let opt = if first == HOT_OPT {
            HOT_OPT
        } else if first == COLD_OPT {
            COLD_OPT
        } else {
            return None;
        };
        let mut members = Vec::new();
        for name in lines {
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

/// A compiler running: its job, its command for reports, and the jobserver
/// token it holds (none for the one the script was started with).
struct Running<'a> {
    job: &'a Job,
    command: String,
    child: Child,
    token: Option<tokens::Token>,
}

/// Runs the jobs that are out of date, at most `worker_count` compilers at
/// once and, beyond the first, each only with a token of cargo's jobserver,
/// so that they share the machine with cargo's other jobs; each writes its
/// output to a log file beside its object (no pipe to drain, so no thread to
/// drain it).
fn compile_all(context: &Context, jobs: &[Job]) -> Vec<Failure> {
    let jobserver = tokens::Client::from_env();
    let workers = worker_count(jobs.len());
    let mut running: Vec<Running> = Vec::new();
    let mut failures = Vec::new();
    for job in jobs {
        let digest = inputs_digest(context, job);
        if job.object.exists() && read_text(&stamp_of(job)) == digest {
            continue;
        }
        // Compilers done free their tokens before another is taken.
        let mut index = 0;
        while index < running.len() {
            if matches!(running[index].child.try_wait(), Ok(Some(_))) {
                finish(
                    context,
                    jobserver.as_ref(),
                    running.remove(index),
                    &mut failures,
                );
            } else {
                index += 1;
            }
        }
        if running.len() == workers {
            finish(
                context,
                jobserver.as_ref(),
                running.remove(0),
                &mut failures,
            );
        }
        let mut token = None;
        if running.iter().any(|r| r.token.is_none()) {
            if let Some(client) = &jobserver {
                token = client.acquire();
            }
        }
        // Whatever becomes of this run, the old record no longer describes the object.
        let _ = fs::remove_file(stamp_of(job));
        let mut command = job.command(context);
        let text = format!("{command:?}");
        match run_logged(&mut command, &log_of(job)) {
            Ok(child) => running.push(Running {
                job,
                command: text,
                child,
                token,
            }),
            Err(e) => {
                for mut r in running {
                    let _ = r.child.wait();
                }
                fail(&context.tools.no_compiler(&reason(&e)));
            }
        }
    }
    for r in running {
        finish(context, jobserver.as_ref(), r, &mut failures);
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

fn finish(
    context: &Context,
    jobserver: Option<&tokens::Client>,
    mut r: Running,
    failures: &mut Vec<Failure>,
) {
    let succeeded = match r.child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if let (Some(client), Some(token)) = (jobserver, r.token.take()) {
        client.release(token);
    }
    let job = r.job;
    if succeeded {
        if let Some(digest) = inputs_digest(context, job) {
            let _ = fs::write(stamp_of(job), digest);
        }
        return;
    }
    // A half-written object must not pass as up to date next time.
    let _ = fs::remove_file(&job.object);
    failures.push(Failure {
        object: job.object.clone(),
        what: job.what(),
        command: r.command,
        log: read_text(&log_of(job)).unwrap_or_default(),
    });
}

fn log_of(job: &Job) -> PathBuf {
    job.object.with_extension("log")
}

fn stamp_of(job: &Job) -> PathBuf {
    job.object.with_extension("inputs")
}

/// A digest of the job's command and of the names and contents of its files
/// and of every header of the core; none when one cannot be read. Contents,
/// not times: files unpacked from a package all carry one old modification
/// time, whatever version they come from. Every header rather than those the
/// job reads: the compiler's record of those has a form for each family, and
/// nearly every header is read by every unit anyway.
fn inputs_digest(context: &Context, job: &Job) -> Option<String> {
    // 64-bit FNV-1a: a change detector, not a defence against forgery.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    hash = fnv1a(hash, format!("{:?}", job.command(context)).as_bytes());
    for member in &job.members {
        let path = context.manifest_dir.join(member);
        hash = fnv1a(hash, member.to_string_lossy().as_bytes());
        hash = fnv1a(hash, &fs::read(path).ok()?);
    }
    for header in context.headers {
        hash = fnv1a(hash, header.to_string_lossy().as_bytes());
        hash = fnv1a(hash, &fs::read(header).ok()?);
    }
    Some(format!("{hash:016x}\n"))
}

/// Feeds `bytes` and an end marker into the FNV-1a hash `hash`.
fn fnv1a(mut hash: u64, bytes: &[u8]) -> u64 {
    for &b in bytes {
        hash = (hash ^ u64::from(b)).wrapping_mul(0x0100_0000_01b3);
    }
    (hash ^ 0xff).wrapping_mul(0x0100_0000_01b3)
}

/// Cargo's jobserver (`--jobserver-auth` in `CARGO_MAKEFLAGS`). On Unix a
/// pipe or a named fifo holding a byte per free token: reopened through
/// `/dev/fd` (or the fifo's path), it takes no crate, and so not the
/// `libc` that the `jobserver` crate needs there, which would cost a clean
/// build more than `cc` itself. On Windows, a semaphore, through that crate.
#[cfg(unix)]
mod tokens {
    use std::env;
    use std::fs::{File, OpenOptions};
    use std::io::{ErrorKind, Read, Write};

    pub struct Client {
        read: File,
        write: File,
    }

    /// A token taken, to be written back.
    pub struct Token(u8);

    impl Client {
        pub fn from_env() -> Option<Client> {
            let flags = env::var("CARGO_MAKEFLAGS").ok()?;
            let mut auth = None;
            for word in flags.split_whitespace() {
                if let Some(value) = word.strip_prefix("--jobserver-auth=") {
                    auth = Some(value);
                } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
                    auth = auth.or(Some(value));
                }
            }
            let auth = auth?;
            let (read, write) = match auth.strip_prefix("fifo:") {
                Some(path) => (path.to_string(), path.to_string()),
                None => {
                    let (read, write) = auth.split_once(',')?;
                    (format!("/dev/fd/{read}"), format!("/dev/fd/{write}"))
                }
            };
            Some(Client {
                read: File::open(read).ok()?,
                write: OpenOptions::new().write(true).open(write).ok()?,
            })
        }

        /// Waits for a token; none when the jobserver fails.
        pub fn acquire(&self) -> Option<Token> {
            let mut byte = [0u8];
            loop {
                match (&self.read).read(&mut byte) {
                    Ok(1) => return Some(Token(byte[0])),
                    Err(e) if e.kind() == ErrorKind::Interrupted => {}
                    // A descriptor shared with cargo may be non-blocking.
                    Err(e) if e.kind() == ErrorKind::WouldBlock => {
                        std::thread::sleep(std::time::Duration::from_millis(5))
                    }
                    _ => return None,
                }
            }
        }

        pub fn release(&self, token: Token) {
            let _ = (&self.write).write_all(&[token.0]);
        }
    }
}

#[cfg(windows)]
mod tokens {
    pub struct Client(::jobserver::Client);
    pub struct Token(::jobserver::Acquired);

    impl Client {
        pub fn from_env() -> Option<Client> {
            // Safety: the semaphore cargo names stays open while the script runs.
            unsafe { ::jobserver::Client::from_env() }.map(Client)
        }

        pub fn acquire(&self) -> Option<Token> {
            self.0.acquire().ok().map(Token)
        }

        /// The token goes back as it drops.
        pub fn release(&self, token: Token) {
            drop(token.0);
        }
    }
}

/// Elsewhere the compilers are bounded by cargo's jobs alone.
#[cfg(not(any(unix, windows)))]
mod tokens {
    pub struct Client;
    pub struct Token;

    impl Client {
        pub fn from_env() -> Option<Client> {
            None
        }

        pub fn acquire(&self) -> Option<Token> {
            None
        }

        pub fn release(&self, _token: Token) {}
    }
}
