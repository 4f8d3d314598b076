//! The generated code sets off no lint: the crate in `tests/rust/lints`, which
//! instruments every kind of function with every argument form, passes
//! `cargo clippy -- -D warnings` (rustc's lints and clippy's at their default
//! levels, plus the stricter rustc lints that crate turns on itself), and so
//! do the edition fixtures of the oldest and the newest edition and a
//! `#![no_std]` crate.

use std::path::Path;
use std::process::Command;

#[test]
fn every_argument_form_passes_clippy_with_warnings_denied() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    for fixture in ["lints", "editions/e2015", "editions/e2024", "no_std"] {
        let manifest = root.join("tests/rust").join(fixture).join("Cargo.toml");
        let output = Command::new(&cargo)
            .args(["clippy", "--offline", "--quiet", "--manifest-path"])
            .arg(&manifest)
            .args(["--", "-D", "warnings"])
            .env(
                "CARGO_TARGET_DIR",
                Path::new(env!("CARGO_TARGET_TMPDIR")).join("fixtures"),
            )
            .output()
            .expect("cargo runs");
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !stderr.contains("no such command"),
            "clippy is not installed (rustup component add clippy):\n{stderr}"
        );
        assert!(
            output.status.success(),
            "clippy found lints in {fixture}:\n{stderr}"
        );
    }
}
