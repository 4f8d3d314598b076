//! The build script under the conditions of real machines: compiler flags as
//! distributions set them, compilers of each family, Windows as a target,
//! compiler caches, cargo's jobserver, a package path with a blank and a
//! quote in it, and no working C++ compiler. Each case builds a small crate
//! that uses the macro, in a target directory of its own.

use std::collections::BTreeMap;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::time::SystemTime;

/// Compilers each build may run at once (`cargo -j`, which the build script
/// follows).
const JOBS: &str = "2";

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

fn scratch(name: &str) -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join("build-script")
        .join(name)
}

fn cargo() -> String {
    std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string())
}

fn log_of(output: &Output) -> String {
    format!(
        "{}{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    )
}

/// A binary crate in `dir` using the macro from `macro_dir`; it checks at run
/// time that the instrumented function recorded its span and event.
fn write_user_crate(dir: &Path, macro_dir: &Path) {
    let _ = fs::remove_dir_all(dir);
    fs::create_dir_all(dir.join("src")).unwrap();
    fs::write(
        dir.join("Cargo.toml"),
        format!(
            "[package]\nname = \"uses-macro\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
             [dependencies]\nlantern-instrument = {{ path = {:?} }}\nlantern = {{ path = {:?} }}\n\n\
             [workspace]\n",
            macro_dir,
            macro_dir.join("support/lantern"),
        ),
    )
    .unwrap();
    fs::write(
        dir.join("src/main.rs"),
        r#"use lantern_instrument::instrument;

#[instrument(ret)]
fn double(n: u32) -> u32 {
    n * 2
}

fn main() {
    let recording = lantern::testing::capture(|| assert_eq!(double(4), 8));
    assert_eq!(recording.spans.len(), 1, "{recording}");
    assert_eq!(recording.events.len(), 1, "{recording}");
    println!("instrumented");
}
"#,
    )
    .unwrap();
}

/// `cargo run` of the user crate with these environment variables set (and
/// the compiler variables of the calling environment removed).
fn run_user_crate(dir: &Path, target: &Path, env: &[(&str, &str)]) -> Output {
    run_user_crate_with(dir, target, env, &["-j", JOBS])
}

/// The same with these arguments to `cargo run`.
fn run_user_crate_with(dir: &Path, target: &Path, env: &[(&str, &str)], args: &[&str]) -> Output {
    let mut command = Command::new(cargo());
    command
        .current_dir(dir)
        .args(["run", "--offline", "--quiet"])
        .args(args)
        .env("CARGO_TARGET_DIR", target);
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB", "CRATE_CC_NO_DEFAULTS"] {
        command.env_remove(var);
    }
    command.envs(env.iter().copied());
    command.output().expect("cargo runs")
}

fn assert_runs(what: &str, output: &Output) {
    assert!(
        output.status.success() && String::from_utf8_lossy(&output.stdout) == "instrumented\n",
        "{what}:\n{}",
        log_of(output)
    );
}

fn installed(program: &str) -> bool {
    Command::new(program).arg("--version").output().is_ok()
}

#[test]
fn distribution_cxxflags_build_a_macro_that_loads() {
    // What distributions put in CXXFLAGS, and what a user may add: LTO
    // (objects of bytecode only), sanitizers (calls into a runtime the
    // compiler does not have), an older standard, warnings as errors, no
    // exceptions.
    let common = "-std=c++11 -Wall -Wextra -Werror -fno-exceptions";
    let cases = [
        ("g++", format!("{common} -flto=auto -fsanitize=address")),
        (
            "clang++",
            format!("{common} -flto=thin -fsanitize=address,undefined"),
        ),
    ];
    let user = scratch("flags-user");
    write_user_crate(&user, root());
    for (cxx, cxxflags) in &cases {
        if !installed(cxx) {
            eprintln!("{cxx} is not installed: not tried");
            continue;
        }
        let target = scratch(&format!("flags-target-{cxx}"));
        let _ = fs::remove_dir_all(&target);
        let output = run_user_crate(&user, &target, &[("CXX", cxx), ("CXXFLAGS", cxxflags)]);
        assert_runs(&format!("CXX={cxx} CXXFLAGS={cxxflags:?}"), &output);
    }
}

/// The modification times of the core's objects in the target directory.
fn object_times(target: &Path) -> BTreeMap<PathBuf, SystemTime> {
    let mut times = BTreeMap::new();
    for build in fs::read_dir(target.join("debug/build")).unwrap() {
        let obj = build.unwrap().path().join("out/obj");
        let entries = match fs::read_dir(&obj) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        for entry in entries {
            let path = entry.unwrap().path();
            if path.extension().map_or(false, |e| e == "o") && !path.ends_with("probe.o") {
                let time = fs::metadata(&path).unwrap().modified().unwrap();
                times.insert(path, time);
            }
        }
    }
    times
}

/// The first lines (the optimisation level) of the unit records the build
/// script wrote, one per unit.
fn unit_levels(target: &Path) -> Vec<String> {
    let mut levels = Vec::new();
    for build in fs::read_dir(target.join("debug/build")).unwrap() {
        let entries = match fs::read_dir(build.unwrap().path().join("out/obj")) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        for entry in entries {
            let path = entry.unwrap().path();
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            if name.starts_with("unit-") && name.ends_with(".txt") {
                let text = fs::read_to_string(&path).unwrap();
                levels.push(text.lines().next().unwrap_or("").to_string());
            }
        }
    }
    levels
}

/// The core compiles as about one unit per job cargo allows, never more than
/// a few however many jobs (each unit costs CPU time again for the headers
/// and templates all files share), and never fewer than one per optimisation
/// level.
#[test]
fn the_units_follow_the_jobs_and_stay_few() {
    let user = scratch("jobs").join("user");
    write_user_crate(&user, root());
    for (jobs, fewest, most) in [("1", 2, 2), ("3", 3, 3), ("16", 3, 4)] {
        let target = scratch("jobs").join(format!("target-{jobs}"));
        let _ = fs::remove_dir_all(&target);
        let output = run_user_crate_with(&user, &target, &[], &["-j", jobs]);
        assert_runs(&format!("the build with -j {jobs}"), &output);
        let levels = unit_levels(&target);
        assert!(
            (fewest..=most).contains(&levels.len())
                && levels.iter().any(|l| l == "-O1")
                && levels.iter().any(|l| l == "-Og")
                && levels.iter().all(|l| l == "-O1" || l == "-Og"),
            "units with -j {jobs}: {levels:?}"
        );
        assert_eq!(object_times(&target).len(), levels.len(), "-j {jobs}");
    }
}

/// Copies the package (and the stand-in the user crate needs) to `to`.
fn copy_package(to: &Path) {
    let _ = fs::remove_dir_all(to);
    let mut dirs = vec![PathBuf::new()];
    while let Some(dir) = dirs.pop() {
        fs::create_dir_all(to.join(&dir)).unwrap();
        for entry in fs::read_dir(root().join(&dir)).unwrap() {
            let entry = entry.unwrap();
            let rel = dir.join(entry.file_name());
            let wanted = ["Cargo.toml", "build.rs", "README.md", "src", "support"]
                .iter()
                .any(|top| rel.starts_with(top));
            if !wanted || rel.starts_with("support/lantern/target") {
                continue;
            }
            if entry.file_type().unwrap().is_dir() {
                dirs.push(rel);
            } else {
                fs::copy(entry.path(), to.join(&rel)).unwrap();
            }
        }
    }
}

/// The core is rebuilt after any change to its files, and by the unit: the
/// script reads the compiler's dependency files, in which a blank in a path
/// is escaped, and includes the sources by names that a quote in the path
/// does not break.
#[test]
fn a_package_path_with_a_blank_and_a_quote_builds_and_rebuilds_by_the_unit() {
    let base = scratch("odd path");
    let package = base.join("the \"macro\" #1").join("lantern-instrument");
    copy_package(&package);
    let user = base.join("user");
    write_user_crate(&user, &package);
    let target = base.join("target");
    let _ = fs::remove_dir_all(&target);
    assert_runs("the first build", &run_user_crate(&user, &target, &[]));
    let before = object_times(&target);
    assert!(before.len() > 1, "objects: {before:?}");

    // A change to one source file, written after the build: cargo runs the
    // build script again, which recompiles the one unit holding the file.
    let changed = package.join("src/attr/level.cpp");
    let text = fs::read_to_string(&changed).unwrap();
    fs::write(&changed, format!("{text}\n// changed\n")).unwrap();
    assert_runs(
        "the build after a change",
        &run_user_crate(&user, &target, &[]),
    );
    let after = object_times(&target);
    let rebuilt: Vec<&PathBuf> = after
        .iter()
        .filter(|(path, time)| before.get(*path) != Some(time))
        .map(|(path, _)| path)
        .collect();
    assert_eq!(rebuilt.len(), 1, "recompiled after one change: {rebuilt:?}");

    // A header every unit includes: all of them.
    let header = package.join("src/syntax/token.h");
    let text = fs::read_to_string(&header).unwrap();
    fs::write(&header, format!("{text}\n// changed\n")).unwrap();
    assert_runs(
        "the build after a header change",
        &run_user_crate(&user, &target, &[]),
    );
    let last = object_times(&target);
    let stale: Vec<&PathBuf> = last
        .iter()
        .filter(|(path, time)| after.get(*path) == Some(time))
        .map(|(path, _)| path)
        .collect();
    assert!(stale.is_empty(), "not recompiled: {stale:?}");

    // A source file added to a core directory is compiled too.
    fs::write(
        package.join("src/attr/added.cpp"),
        "#error \"the added file was compiled\"\n",
    )
    .unwrap();
    let output = run_user_crate(&user, &target, &[]);
    assert!(
        !output.status.success() && log_of(&output).contains("the added file was compiled"),
        "{}",
        log_of(&output)
    );
}

#[test]
fn without_a_working_compiler_the_first_line_says_what_to_do() {
    let cases = [
        ("definitely-no-such-compiler", "not found"),
        ("false", "it fails on a C++17 test file, as shown below"),
    ];
    let user = scratch("no-compiler-user");
    write_user_crate(&user, root());
    for (cxx, why) in cases {
        let target = scratch(&format!("no-compiler-target-{cxx}"));
        let output = run_user_crate(&user, &target, &[("CXX", cxx)]);
        let log = String::from_utf8_lossy(&output.stderr).into_owned();
        assert!(!output.status.success(), "{log}");
        // The script's own output starts under "--- stderr", with nothing of
        // its standard output before it.
        let script_output: Vec<&str> = log
            .lines()
            .skip_while(|line| !line.contains("process didn't exit successfully"))
            .skip(1)
            .collect();
        let expected = format!(
            "lantern-instrument needs a C++17 compiler: install g++ or clang, or set CXX \
             (tried CXX=`{cxx}`: {why})"
        );
        assert_eq!(
            script_output
                .get(..2)
                .map(|l| l.iter().map(|l| l.trim()).collect::<Vec<_>>()),
            Some(vec!["--- stderr", expected.as_str()]),
            "{log}"
        );
    }
}

/// The triple of the machine the tests run on.
fn host_triple() -> String {
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let output = Command::new(rustc).arg("-vV").output().expect("rustc runs");
    let text = String::from_utf8_lossy(&output.stdout).into_owned();
    let host = text.lines().find_map(|line| line.strip_prefix("host: "));
    host.expect("rustc -vV names the host").to_string()
}

/// A build of the user crate: what it shows, the programs (or, by absolute
/// path, the files) it needs, its environment and its arguments to cargo.
struct Case<'a> {
    what: &'a str,
    needs: &'a [&'a str],
    env: Vec<(&'a str, &'a str)>,
    args: Vec<&'a str>,
}

/// Compilers of each family and the ways of choosing them build a macro that
/// loads: clang-cl takes the flags and the command line of MSVC's `cl.exe`
/// (on Linux it makes Windows objects unless given the host's target, and
/// `-Zl` keeps the names of MSVC's runtime libraries out of them); clang with
/// libc++ is how macOS builds; and cargo's own variations.
#[test]
fn every_compiler_family_and_build_mode_builds_a_macro_that_loads() {
    let host = host_triple();
    let clang_cl_flags = format!("--target={host} -Zl");
    let cases = [
        Case {
            what: "clang-cl, the MSVC driver",
            needs: &["clang-cl-14"],
            env: vec![("CXX", "clang-cl-14"), ("CXXFLAGS", &clang_cl_flags)],
            args: vec![],
        },
        Case {
            what: "clang++ with libc++",
            needs: &["clang++", "/usr/include/c++/v1"],
            env: vec![
                ("CXX", "clang++"),
                ("CXXFLAGS", "-stdlib=libc++"),
                ("CXXSTDLIB", "c++"),
            ],
            args: vec![],
        },
        Case {
            what: "cc's default flags turned off",
            needs: &[],
            env: vec![("CRATE_CC_NO_DEFAULTS", "1")],
            args: vec![],
        },
        Case {
            what: "host and target apart",
            needs: &[],
            env: vec![],
            args: vec!["--target", &host],
        },
    ];
    let user = scratch("families").join("user");
    write_user_crate(&user, root());
    for (index, case) in cases.iter().enumerate() {
        let what = case.what;
        let missing = case.needs.iter().find(|need| {
            if need.starts_with('/') {
                !Path::new(need).exists()
            } else {
                !installed(need)
            }
        });
        if let Some(missing) = missing {
            eprintln!("{what}: {missing} is not installed: not tried");
            continue;
        }
        let target = scratch("families").join(format!("target-{index}"));
        let _ = fs::remove_dir_all(&target);
        let mut all_args = vec!["-j", JOBS];
        all_args.extend(&case.args);
        let output = run_user_crate_with(&user, &target, &case.env, &all_args);
        assert_runs(what, &output);
    }
}

/// The newest build script of this crate that cargo built for these tests.
fn this_build_script() -> PathBuf {
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).parent().unwrap();
    let mut newest: Option<(SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(target.join("debug/build")).unwrap() {
        let dir = entry.unwrap().path();
        let name = dir.file_name().unwrap().to_string_lossy().into_owned();
        let script = dir.join("build-script-build");
        if !name.starts_with("lantern-instrument-") || !script.exists() {
            continue;
        }
        let time = fs::metadata(&script).unwrap().modified().unwrap();
        if newest.as_ref().map_or(true, |(t, _)| time > *t) {
            newest = Some((time, script));
        }
    }
    newest.expect("cargo built the build script").1
}

/// The core compiles for Windows with MinGW-w64, found by the target's name
/// as `cc` finds a cross compiler. The macro itself is only ever built for
/// the machine that compiles, so the script runs as cargo would run it for a
/// Windows host, and the archive must hold Windows objects.
#[test]
fn the_core_compiles_for_windows_with_mingw() {
    if !installed("x86_64-w64-mingw32-g++") {
        eprintln!("x86_64-w64-mingw32-g++ is not installed: not tried");
        return;
    }
    let out = scratch("mingw");
    let _ = fs::remove_dir_all(&out);
    fs::create_dir_all(&out).unwrap();
    let mut command = Command::new(this_build_script());
    command
        .current_dir(root())
        .env("CARGO_MANIFEST_DIR", root())
        .env("OUT_DIR", &out)
        .env("TARGET", "x86_64-pc-windows-gnu")
        .env("HOST", host_triple())
        .env("OPT_LEVEL", "0")
        .env("DEBUG", "false")
        .env("NUM_JOBS", JOBS);
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB", "CRATE_CC_NO_DEFAULTS"] {
        command.env_remove(var);
    }
    let output = command.output().unwrap();
    assert!(output.status.success(), "{}", log_of(&output));
    assert!(out.join("liblantern_instrument_core.a").exists());
    let mut objects = 0;
    for entry in fs::read_dir(out.join("obj")).unwrap() {
        let path = entry.unwrap().path();
        if path.extension().map_or(false, |e| e == "o") {
            // COFF for x86-64 starts with its machine number, 0x8664.
            let bytes = fs::read(&path).unwrap();
            assert_eq!(bytes.get(..2), Some(&[0x64, 0x86][..]), "{path:?}");
            objects += 1;
        }
    }
    assert!(objects >= 2, "{objects} objects");
}

/// The number after `key` in `text`, skipping anything but digits.
fn number_after(text: &str, key: &str) -> u64 {
    let rest = match text.find(key) {
        Some(at) => &text[at + key.len()..],
        None => return 0,
    };
    let digits: String = rest
        .chars()
        .skip_while(|c| !c.is_ascii_digit())
        .take_while(|c| c.is_ascii_digit())
        .collect();
    digits.parse().unwrap_or(0)
}

/// Cache hits of the C++ compiles so far, by the cache's own statistics.
fn cache_hits(cache: &str, env: &[(&str, String)]) -> u64 {
    let mut command = Command::new(cache);
    if cache == "ccache" {
        command.arg("--print-stats");
    } else {
        command.args(["--show-stats", "--stats-format", "json"]);
    }
    let output = command
        .envs(env.iter().map(|(k, v)| (k, v)))
        .output()
        .unwrap();
    let text = String::from_utf8_lossy(&output.stdout).into_owned();
    if cache == "ccache" {
        number_after(&text, "\ndirect_cache_hit\t")
            + number_after(&text, "\npreprocessed_cache_hit\t")
    } else {
        let hits = &text[text.find("\"cache_hits\"").unwrap_or(0)..];
        let hits = &hits[..hits.find('}').unwrap_or(hits.len())];
        number_after(hits, "\"C/C++\"")
    }
}

/// A compiler cache serves the core to a clean build in another target
/// directory, and to one of a second copy of the package at another path:
/// the compiler sees no path of either.
#[test]
fn a_compiler_cache_serves_other_target_directories_and_checkouts() {
    let base = scratch("caches");
    let copy = base.join("another checkout").join("lantern-instrument");
    copy_package(&copy);
    // `cc` wraps the compiler with a cache named by RUSTC_WRAPPER; sccache
    // runs as a server of its own here, on a port of this process.
    let port = (20000 + std::process::id() % 20000).to_string();
    let caches = [
        (
            "ccache",
            vec![("CXX", "ccache g++".to_string())],
            "CCACHE_DIR",
        ),
        (
            "sccache",
            vec![
                ("RUSTC_WRAPPER", "sccache".to_string()),
                ("SCCACHE_SERVER_PORT", port),
            ],
            "SCCACHE_DIR",
        ),
    ];
    for (cache, mut env, dir_var) in caches {
        if !installed(cache) {
            eprintln!("{cache} is not installed: not tried");
            continue;
        }
        let root_dir = base.join(cache);
        let _ = fs::remove_dir_all(&root_dir);
        env.push((
            dir_var,
            root_dir.join("cache").to_string_lossy().into_owned(),
        ));
        let env_refs: Vec<(&str, &str)> = env.iter().map(|(k, v)| (*k, v.as_str())).collect();
        if cache == "sccache" {
            let started = Command::new(cache)
                .arg("--start-server")
                .envs(env_refs.iter().copied())
                .output();
            assert!(
                started.map_or(false, |o| o.status.success()),
                "sccache starts"
            );
        }
        let mut results = Vec::new();
        for (step, package) in [
            ("first", root()),
            ("second", root()),
            ("copy", copy.as_path()),
        ] {
            let user = root_dir.join(format!("user-{step}"));
            write_user_crate(&user, package);
            let target = root_dir.join(format!("target-{step}"));
            let output = run_user_crate(&user, &target, &env_refs);
            let units = object_times(&target).len() as u64;
            results.push((step, output, units, cache_hits(cache, &env)));
        }
        // The server goes before anything can fail.
        if cache == "sccache" {
            let _ = Command::new(cache)
                .arg("--stop-server")
                .envs(env_refs.iter().copied())
                .output();
        }
        for (step, output, _, _) in &results {
            assert_runs(&format!("{cache}, {step} build"), output);
        }
        let units = results[0].2;
        let hits: Vec<u64> = results.iter().map(|r| r.3).collect();
        assert!(units >= 2, "{cache}: {units} units");
        assert_eq!(
            hits,
            [0, units, 2 * units],
            "{cache}: hits after each build"
        );
    }
}

/// With `-j2` no more than two compilers, Rust's or the core's, run at once:
/// the core's compilers take tokens of cargo's jobserver, so they do not run
/// beside cargo's other jobs. Each compiler is run through a wrapper that
/// logs its start and end, and holds on a second so that runs overlap
/// whenever the tokens allow.
#[cfg(unix)]
#[test]
fn cargo_jobs_bound_the_core_compilers_too() {
    let base = scratch("jobserver");
    let _ = fs::remove_dir_all(&base);
    fs::create_dir_all(&base).unwrap();
    let log = base.join("runs.log");
    let wrapper = base.join("counted");
    fs::write(
        &wrapper,
        "#!/bin/sh\necho \"+ $(date +%s%N) $1\" >>\"$RUNS_LOG\"\nsleep 1\n\"$@\"\nstatus=$?\n\
         echo \"- $(date +%s%N)\" >>\"$RUNS_LOG\"\nexit $status\n",
    )
    .unwrap();
    use std::os::unix::fs::PermissionsExt;
    fs::set_permissions(&wrapper, fs::Permissions::from_mode(0o755)).unwrap();
    let user = base.join("user");
    write_user_crate(&user, root());
    let wrapper = wrapper.to_string_lossy().into_owned();
    let cxx = format!("{wrapper} g++");
    let env = [
        ("RUNS_LOG", log.to_str().unwrap()),
        ("RUSTC_WRAPPER", wrapper.as_str()),
        ("CXX", cxx.as_str()),
    ];
    let output = run_user_crate_with(&user, &base.join("target"), &env, &["-j", "2"]);
    assert_runs("the build with counted compilers", &output);

    let text = fs::read_to_string(&log).unwrap();
    let mut events = Vec::new();
    let mut cxx_runs = 0;
    for line in text.lines() {
        let mut words = line.split(' ');
        let (kind, time) = (words.next().unwrap(), words.next().unwrap());
        events.push((time.parse::<u128>().unwrap(), kind == "+"));
        cxx_runs += usize::from(words.next() == Some("g++"));
    }
    // Ends before starts at the same instant.
    events.sort();
    let (mut now, mut most) = (0, 0);
    for (_, starts) in events {
        if starts {
            now += 1;
            most = most.max(now);
        } else {
            now -= 1;
        }
    }
    assert!(cxx_runs >= 2, "{text}");
    assert!(most <= 2, "{most} compilers at once:\n{text}");
}
