//! The build script under the conditions of real machines: compiler flags as
//! distributions set them, a package path with a blank and a quote in it,
//! and no working C++ compiler. Each case builds a small crate that uses the
//! macro, in a target directory of its own.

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
    run_user_crate_with_jobs(dir, target, env, JOBS)
}

fn run_user_crate_with_jobs(dir: &Path, target: &Path, env: &[(&str, &str)], jobs: &str) -> Output {
    let mut command = Command::new(cargo());
    command
        .current_dir(dir)
        .args(["run", "--offline", "--quiet", "-j", jobs])
        .env("CARGO_TARGET_DIR", target);
    for var in ["CXX", "CXXFLAGS", "AR"] {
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
        let output = run_user_crate_with_jobs(&user, &target, &[], jobs);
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
