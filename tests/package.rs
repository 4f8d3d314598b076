//! The published package: `cargo package` takes the bridge, the build script,
//! the README and every C++ source and header of the core, and nothing else
//! of the repository; its own verification (a build from the tarball,
//! offline) passes; and a crate that uses the macro from the unpacked tarball
//! builds and runs, also with the oldest toolchain the package claims
//! (`rust-version`) when one is installed.

use std::collections::BTreeSet;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const CORE_DIRS: [&str; 4] = ["src/syntax", "src/attr", "src/expand", "src/lib"];

/// Files cargo adds to every package on its own.
const GENERATED: [&str; 3] = ["Cargo.toml.orig", "Cargo.lock", ".cargo_vcs_info.json"];

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

fn scratch() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("package")
}

fn cargo() -> String {
    std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string())
}

fn succeed(what: &str, output: Output) -> String {
    assert!(
        output.status.success(),
        "{what} failed:\n{}\n{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8_lossy(&output.stdout).into_owned()
}

/// `cargo package` in the repository, into the scratch target directory;
/// the working tree may hold uncommitted work.
fn package(extra: &[&str]) -> Output {
    Command::new(cargo())
        .current_dir(root())
        .args([
            "package",
            "--offline",
            "--allow-dirty",
            "-p",
            "lantern-instrument",
        ])
        .args(extra)
        .env("CARGO_TARGET_DIR", scratch().join("target"))
        .output()
        .expect("cargo runs")
}

/// Every file the build needs: the core's C++ sources and headers as they
/// are on disk, plus the Rust side.
fn needed_files() -> BTreeSet<String> {
    let mut files: BTreeSet<String> = ["Cargo.toml", "build.rs", "README.md", "src/lib.rs"]
        .iter()
        .map(|f| f.to_string())
        .collect();
    // The bridge's modules, its unit tests included so that the package's
    // own tests build.
    for entry in fs::read_dir(root().join("src/bridge")).unwrap() {
        let name = entry.unwrap().file_name().into_string().unwrap();
        if name.ends_with(".rs") {
            files.insert(format!("src/bridge/{name}"));
        }
    }
    for dir in CORE_DIRS {
        for entry in fs::read_dir(root().join(dir)).unwrap() {
            let name = entry.unwrap().file_name().into_string().unwrap();
            // What build.rs compiles or tracks as a header.
            if [".cpp", ".h", ".hpp", ".inc"]
                .iter()
                .any(|ext| name.ends_with(ext))
            {
                files.insert(format!("{dir}/{name}"));
            }
        }
    }
    files
}

/// A binary crate using the macro from `macro_dir`, checking at run time what
/// a sync and an async function recorded. Written afresh: a lock file left by
/// a newer cargo would stop an older one.
fn write_user_crate(dir: &Path, macro_dir: &Path) {
    let _ = fs::remove_dir_all(dir);
    fs::create_dir_all(dir.join("src")).unwrap();
    fs::write(
        dir.join("Cargo.toml"),
        format!(
            "[package]\nname = \"uses-package\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
             [dependencies]\nlantern-instrument = {{ path = {:?} }}\nlantern = {{ path = {:?} }}\n\n\
             [workspace]\n",
            macro_dir,
            root().join("support/lantern"),
        ),
    )
    .unwrap();
    fs::write(
        dir.join("src/main.rs"),
        r#"use lantern_instrument::instrument;

#[instrument(level = "debug", skip(secret), err, ret)]
fn check(id: u32, secret: &str) -> Result<u32, String> {
    if secret.is_empty() { Err("empty".to_string()) } else { Ok(id) }
}

#[instrument(ret)]
async fn double(n: u32) -> u32 {
    lantern::testing::yield_now().await;
    n * 2
}

fn main() {
    let recording = lantern::testing::capture(|| {
        assert_eq!(check(7, "s"), Ok(7));
        assert!(check(8, "").is_err());
        assert_eq!(lantern::testing::block_on(double(4)), 8);
    });
    let spans: Vec<_> = recording.spans.iter().map(|s| s.name.as_str()).collect();
    assert_eq!(spans, ["check", "check", "double"], "{recording}");
    assert_eq!(recording.events.len(), 3, "{recording}");
    assert_eq!(recording.enters(recording.span("double").id), 2, "{recording}");
    println!("instrumented");
}
"#,
    )
    .unwrap();
}

fn user_crate_run(dir: &Path, cargo: &str, rustc: Option<&str>, target: &Path) -> Output {
    let mut command = Command::new(cargo);
    command
        .current_dir(dir)
        .args(["run", "--offline", "--quiet"])
        .env("CARGO_TARGET_DIR", target);
    if let Some(rustc) = rustc {
        command.env("RUSTC", rustc);
    }
    command.output().expect("cargo runs")
}

/// Builds and runs the user crate in a new target directory: cargo tells
/// whether a path dependency changed by modification times, which every
/// unpacked package shares, so a build kept from an earlier package would be
/// taken as current.
fn run_user_crate(dir: &Path, cargo: &str, rustc: Option<&str>, target: &Path) -> String {
    let _ = fs::remove_dir_all(target);
    succeed(
        &format!("running the user crate with {cargo}"),
        user_crate_run(dir, cargo, rustc, target),
    )
}

/// Runs `touch` with these arguments (file times, without needing a newer
/// standard library than the package claims).
fn touch(args: &[&Path]) {
    succeed(
        "touch",
        Command::new("touch")
            .args(args)
            .output()
            .expect("touch runs"),
    );
}

/// `major.minor` of the package's `rust-version`.
fn rust_version() -> String {
    let manifest = fs::read_to_string(root().join("Cargo.toml")).unwrap();
    let line = manifest
        .lines()
        .find(|l| l.starts_with("rust-version"))
        .expect("Cargo.toml states a rust-version");
    line.split('"').nth(1).unwrap().to_string()
}

/// A cargo and rustc of exactly the package's `rust-version`: the pair in
/// `LANTERN_OLD_CARGO` / `LANTERN_OLD_RUSTC`, or the system's own toolchain
/// in /usr/bin when it is that version.
fn oldest_toolchain() -> Option<(String, String)> {
    let cargo = std::env::var("LANTERN_OLD_CARGO").unwrap_or_else(|_| "/usr/bin/cargo".into());
    let rustc = std::env::var("LANTERN_OLD_RUSTC").unwrap_or_else(|_| "/usr/bin/rustc".into());
    let version = Command::new(&rustc).arg("--version").output().ok()?;
    let version = String::from_utf8_lossy(&version.stdout).into_owned();
    let wanted = format!("rustc {}.", rust_version());
    (version.starts_with(&wanted) && Path::new(&cargo).exists()).then_some((cargo, rustc))
}

#[test]
fn the_package_holds_the_core_and_builds_from_its_tarball() {
    let listed: BTreeSet<String> = succeed("cargo package --list", package(&["--list"]))
        .lines()
        .map(str::to_string)
        .collect();
    let needed = needed_files();
    let missing: Vec<&String> = needed.difference(&listed).collect();
    assert!(missing.is_empty(), "not packaged: {missing:?}");
    let extra: Vec<&String> = listed
        .difference(&needed)
        .filter(|f| !GENERATED.contains(&f.as_str()))
        .collect();
    assert!(extra.is_empty(), "packaged but not needed: {extra:?}");

    // Packaging verifies by building the unpacked tarball on its own.
    succeed("cargo package", package(&[]));

    let unpacked = scratch().join("unpacked");
    let _ = fs::remove_dir_all(&unpacked);
    fs::create_dir_all(&unpacked).unwrap();
    let version = env!("CARGO_PKG_VERSION");
    let tarball = scratch().join(format!("target/package/lantern-instrument-{version}.crate"));
    succeed(
        "unpacking the package",
        Command::new("tar")
            .arg("-xzf")
            .arg(&tarball)
            .arg("-C")
            .arg(&unpacked)
            .output()
            .expect("tar runs"),
    );
    let macro_dir = unpacked.join(format!("lantern-instrument-{version}"));
    let user = scratch().join("user");
    write_user_crate(&user, &macro_dir);
    let printed = run_user_crate(&user, &cargo(), None, &scratch().join("user-target"));
    assert_eq!(printed, "instrumented\n");

    match oldest_toolchain() {
        Some((old_cargo, old_rustc)) => {
            let user = scratch().join("user-oldest");
            write_user_crate(&user, &macro_dir);
            let printed = run_user_crate(
                &user,
                &old_cargo,
                Some(&old_rustc),
                &scratch().join("user-target-oldest"),
            );
            assert_eq!(printed, "instrumented\n", "with {old_rustc}");
        }
        None => eprintln!(
            "no Rust {} toolchain installed: the package was built with the current one only",
            rust_version()
        ),
    }

    // Unpacked files all carry the package's one old modification time, so a
    // core file changed since the last build looks no newer than the objects
    // built from it; the build must see the change all the same. (A newer
    // build script makes cargo run it again.)
    let core_file = macro_dir.join("src/lib/instrument.cpp");
    let packaged = macro_dir.join("Cargo.toml");
    let original = fs::read_to_string(&core_file).unwrap();
    let changed = format!("{original}\n#error \"changed since the last build\"\n");
    fs::write(&core_file, changed).unwrap();
    touch(&[Path::new("-r"), &packaged, &core_file]);
    touch(&[&macro_dir.join("build.rs")]);
    let rebuilt = user_crate_run(&user, &cargo(), None, &scratch().join("user-target"));
    fs::write(&core_file, original).unwrap();
    let log = String::from_utf8_lossy(&rebuilt.stderr);
    assert!(
        !rebuilt.status.success() && log.contains("changed since the last build"),
        "the changed core file was not compiled again:\n{log}"
    );
}
