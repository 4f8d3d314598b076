//! Compiles the C++ core (every `.cpp` of the core directories) into a static
//! library that the macro links.
//!
//! The compiler and archiver are found the way Rust build tooling usually finds
//! them: `CXX_<target>`, `TARGET_CXX`/`HOST_CXX`, then `CXX` (default `c++`),
//! likewise `CXXFLAGS` and `AR` (default `ar`). The sources compile as a few
//! unity translation units in parallel (see `unity_units`), and an object is
//! rebuilt only when the contents of its sources or of a header they include,
//! or the flags, changed.

use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

/// The directories of the core; tests, tools, benchmarks and fuzzers live elsewhere.
const CORE_DIRS: [&str; 4] = ["src/syntax", "src/attr", "src/expand", "src/lib"];
const LIBRARY: &str = "lantern_instrument_core";
const NO_COMPILER: &str =
    "lantern-instrument needs a C++17 compiler: install g++ or clang (or set CXX)";
const NO_ARCHIVER: &str = "lantern-instrument needs an archiver: install binutils (or set AR)";

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let tools = Tools::from_env();

    println!("cargo:rerun-if-changed=build.rs");
    let mut sources = Vec::new();
    for dir in CORE_DIRS {
        let dir_path = manifest_dir.join(dir);
        let entries = match fs::read_dir(&dir_path) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        // A directory entry makes cargo notice added and removed files too.
        println!("cargo:rerun-if-changed={dir}");
        let mut files: Vec<PathBuf> = entries.filter_map(|e| e.ok().map(|e| e.path())).collect();
        files.sort();
        for file in files {
            let ext = file.extension().and_then(|e| e.to_str()).unwrap_or("");
            if matches!(ext, "cpp" | "h" | "hpp" | "inc") {
                println!("cargo:rerun-if-changed={}", file.display());
            }
            if ext == "cpp" {
                sources.push(file);
            }
        }
    }

    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", obj_dir.display())));
    // -O1: the expansion is about a sixth slower than at -O2 (-Og 1.8 and -O0
    // eleven times slower; bench/expand_bench) and the core compiles in two
    // thirds of the -O2 time (bench/build-bench --clean-build).
    let mut flags = vec![
        "-std=c++17".to_string(),
        "-O1".to_string(),
        "-fPIC".to_string(),
        "-DNDEBUG".to_string(),
        format!("-I{}", manifest_dir.join("src").display()),
    ];
    flags.extend(tools.cxxflags.iter().cloned());

    // Objects built with other flags or another compiler are all stale.
    let stamp = format!("{:?}\n{:?}\n", tools.cxx, flags);
    let stamp_path = obj_dir.join("flags.stamp");
    let flags_unchanged = fs::read_to_string(&stamp_path)
        .map(|s| s == stamp)
        .unwrap_or(false);

    let units = unity_units(&sources, worker_count(sources.len()));
    let mut unit_jobs = Vec::new();
    for (index, members) in units.iter().enumerate() {
        let source = obj_dir.join(format!("unit-{index}.cpp"));
        let text: String = members
            .iter()
            .map(|m| format!("#include \"{}\"\n", m.display()))
            .collect();
        // Rewritten only when its member list changes, so it stays up to date.
        if fs::read_to_string(&source).map_or(true, |old| old != text) {
            fs::write(&source, text)
                .unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", source.display())));
        }
        unit_jobs.push(Job {
            object: obj_dir.join(format!("unit-{index}.o")),
            depfile: obj_dir.join(format!("unit-{index}.d")),
            source,
        });
    }

    let unit_failures = compile_all(&tools, &flags, &unit_jobs, flags_unchanged);
    if unit_failures.iter().any(|f| matches!(f, Failure::NotFound)) {
        fail(NO_COMPILER);
    }
    // A unit that does not compile (two files clashing on a file-local name,
    // or a real error) is compiled file by file: that either works or reports
    // the error against the file it is in.
    let mut objects = Vec::new();
    let mut jobs: Vec<Job> = Vec::new();
    for (job, members) in unit_jobs.iter().zip(&units) {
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
            let name = name.trim_end_matches(".cpp").to_string();
            jobs.push(Job {
                source: src.clone(),
                object: obj_dir.join(format!("{name}.o")),
                depfile: obj_dir.join(format!("{name}.d")),
            });
        }
    }

    let failures = compile_all(&tools, &flags, &jobs, flags_unchanged);
    if failures.iter().any(|f| matches!(f, Failure::NotFound)) {
        fail(NO_COMPILER);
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
        Err(e) if e.kind() == ErrorKind::NotFound => fail(NO_ARCHIVER),
        Err(e) => fail(&format!(
            "lantern-instrument: running {} failed: {e}",
            tools.ar[0]
        )),
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={LIBRARY}");
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let cxx_runtime = match target_os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib=dylib={cxx_runtime}");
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
}

impl Tools {
    fn from_env() -> Tools {
        let words = |s: String| s.split_whitespace().map(str::to_string).collect::<Vec<_>>();
        let or_default = |v: Vec<String>, default: &str| {
            if v.is_empty() {
                vec![default.to_string()]
            } else {
                v
            }
        };
        Tools {
            cxx: or_default(tool_var("CXX").map(words).unwrap_or_default(), "c++"),
            cxxflags: tool_var("CXXFLAGS").map(words).unwrap_or_default(),
            ar: or_default(tool_var("AR").map(words).unwrap_or_default(), "ar"),
        }
    }
}

/// The first of `VAR_<target>`, `VAR_<target_with_underscores>`,
/// `TARGET_VAR` (or `HOST_VAR` when building for the host), `VAR` that is set.
fn tool_var(var: &str) -> Option<String> {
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
        println!("cargo:rerun-if-env-changed={name}");
        if found.is_none() {
            found = env::var(name).ok();
        }
    }
    found
}

struct Job {
    source: PathBuf,
    object: PathBuf,
    depfile: PathBuf,
}

enum Failure {
    NotFound,
    /// The compiler's own output is the useful part of the report.
    Compile {
        source: PathBuf,
        command: String,
        log: String,
    },
}

/// Compilers to run at once: the cores this process may use, at most one per
/// job.
fn worker_count(jobs: usize) -> usize {
    std::thread::available_parallelism()
        .map(|n| n.get())
        .unwrap_or(1)
        .min(jobs.max(1))
}

/// The sources split into `count` unity translation units, each a list of
/// files to `#include`. Every file of the core parses the same standard
/// headers and instantiates the same templates, which is most of what
/// compiling it costs; a unit does that once for all its files. One unit per
/// worker keeps every core busy; units are balanced by source size, largest
/// files first, and keep the sorted order inside. Measured on two cores
/// (`bench/build-bench --clean-build --cores 2,3`): 2 units at -O1 take a
/// third of the time of 25 files compiled in parallel at -O2.
fn unity_units(sources: &[PathBuf], count: usize) -> Vec<Vec<PathBuf>> {
    let size = |p: &PathBuf| fs::metadata(p).map(|m| m.len()).unwrap_or(0);
    let mut order: Vec<usize> = (0..sources.len()).collect();
    order.sort_by_key(|&i| std::cmp::Reverse(size(&sources[i])));
    let mut units: Vec<(u64, Vec<usize>)> = vec![(0, Vec::new()); count.max(1)];
    for i in order {
        let lightest = units
            .iter_mut()
            .min_by_key(|(total, _)| *total)
            .expect("at least one unit");
        lightest.0 += size(&sources[i]);
        lightest.1.push(i);
    }
    units
        .into_iter()
        .filter(|(_, members)| !members.is_empty())
        .map(|(_, mut members)| {
            members.sort_unstable();
            members.into_iter().map(|i| sources[i].clone()).collect()
        })
        .collect()
}

fn compile_all(
    tools: &Tools,
    flags: &[String],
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

fn compile(tools: &Tools, flags: &[String], job: &Job) -> Result<(), Failure> {
    // Whatever becomes of this run, the old record no longer describes the object.
    let _ = fs::remove_file(stamp_of(job));
    let mut command = Command::new(&tools.cxx[0]);
    command.args(&tools.cxx[1..]).args(flags);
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
        Err(e) if e.kind() == ErrorKind::NotFound => Err(Failure::NotFound),
        Err(e) => Err(Failure::Compile {
            source: job.source.clone(),
            command: format!("{command:?}"),
            log: format!("cannot run the compiler: {e}\n"),
        }),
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
    // `obj.o: a.cpp b.h \` lines; paths with spaces are not expected here.
    let inputs = deps
        .split_whitespace()
        .filter(|w| *w != "\\" && !w.ends_with(':'));
    let mut saw_source = false;
    // 64-bit FNV-1a: a change detector, not a defence against forgery.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    let mut feed = |bytes: &[u8]| {
        for &b in bytes {
            hash = (hash ^ u64::from(b)).wrapping_mul(0x0100_0000_01b3);
        }
        hash = (hash ^ 0xff).wrapping_mul(0x0100_0000_01b3);
    };
    for input in inputs {
        let path = Path::new(input);
        saw_source |= path == job.source;
        feed(input.as_bytes());
        feed(&fs::read(path).ok()?);
    }
    saw_source.then(|| format!("{hash:016x}\n"))
}
