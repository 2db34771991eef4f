//! Compile-fail runner: builds the derive and the test runtime, then compiles
//! every `cases/*.rs` with rustc against them. Each case must fail, and every
//! `// expect: <text> @ LINE:COL` header line must match a diagnostic whose
//! primary span is at LINE:COL and whose text contains <text>. A
//! `// expect-output: <text>` line must appear anywhere in rustc's full
//! (human-readable) output, notes and help lines included: the short format
//! used for positions drops those, and a failed derive's message is one.
//!
//! Usage: `cargo run --offline -p compile_fail [-- NAME_FILTER]`.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitCode};

struct Expect {
    text: String,
    line: u32,
    col: u32,
}

/// The `// expect-output:` texts of a case.
fn parse_output_expectations(source: &str) -> Vec<String> {
    source
        .lines()
        .filter_map(|l| l.trim_start().strip_prefix("// expect-output:"))
        .map(|t| t.trim().to_string())
        .collect()
}

fn parse_expectations(source: &str) -> Result<Vec<Expect>, String> {
    let mut out = Vec::new();
    for (n, line) in source.lines().enumerate() {
        let Some(rest) = line.trim_start().strip_prefix("// expect:") else { continue };
        let bad = || format!("line {}: expected `// expect: TEXT @ LINE:COL`", n + 1);
        let (text, pos) = rest.rsplit_once(" @ ").ok_or_else(bad)?;
        let (l, c) = pos.trim().split_once(':').ok_or_else(bad)?;
        out.push(Expect {
            text: text.trim().to_string(),
            line: l.parse().map_err(|_| bad())?,
            col: c.parse().map_err(|_| bad())?,
        });
    }
    Ok(out)
}

/// Builds `velk` and `velk_derive` and returns (rlib, proc-macro library).
fn build_artifacts(root: &Path) -> Result<(PathBuf, PathBuf), String> {
    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".into());
    let out = Command::new(&cargo)
        .current_dir(root)
        .args(["build", "--offline", "-p", "velk", "-p", "velk_derive", "--message-format=json"])
        .output()
        .map_err(|e| format!("cannot run {cargo}: {e}"))?;
    if !out.status.success() {
        return Err(format!("cargo build failed:\n{}", String::from_utf8_lossy(&out.stderr)));
    }
    let (mut rlib, mut plugin) = (None, None);
    for line in String::from_utf8_lossy(&out.stdout).lines() {
        if !line.contains("\"reason\":\"compiler-artifact\"") {
            continue;
        }
        let Some(start) = line.find("\"filenames\":[") else { continue };
        let list = &line[start + 13..];
        let list = &list[..list.find(']').unwrap_or(list.len())];
        for file in list.split(',').map(|f| f.trim_matches('"')) {
            let path = PathBuf::from(file);
            let (Some(stem), Some(ext)) = (path.file_stem(), path.extension()) else { continue };
            let (stem, ext) = (stem.to_string_lossy(), ext.to_string_lossy());
            // Cargo reports `libvelk.rlib` or `libvelk-<hash>.rlib`.
            let is = |name: &str| stem == name || stem.starts_with(&format!("{name}-"));
            if is("libvelk") && ext == "rlib" {
                rlib = Some(path);
            } else if (is("libvelk_derive") || is("velk_derive")) && ["so", "dylib", "dll"].contains(&&*ext) {
                plugin = Some(path);
            }
        }
    }
    match (rlib, plugin) {
        (Some(r), Some(p)) => Ok((r, p)),
        _ => Err("cargo did not report the velk rlib and the velk_derive library".into()),
    }
}

/// Compiles one case; returns the list of problems (empty: passed).
fn run_case(case: &Path, rlib: &Path, plugin: &Path, out_dir: &Path) -> Vec<String> {
    let source = match fs::read_to_string(case) {
        Ok(s) => s,
        Err(e) => return vec![format!("cannot read: {e}")],
    };
    let expects = match parse_expectations(&source) {
        Ok(e) if e.is_empty() => return vec!["no `// expect:` line".into()],
        Ok(e) => e,
        Err(e) => return vec![e],
    };
    let out = match rustc(case, rlib, plugin, out_dir, "short") {
        Ok(o) => o,
        Err(e) => return vec![e],
    };
    let diagnostics = String::from_utf8_lossy(&out.stderr).into_owned();
    let mut problems = Vec::new();
    if out.status.success() {
        problems.push("compiled, but was expected to fail".into());
    }
    // Short format: `<path>:<line>:<col>: <level>[<code>]: <message>`.
    let file = case.to_string_lossy();
    for e in &expects {
        let prefix = format!("{file}:{}:{}: ", e.line, e.col);
        let hit = diagnostics.lines().any(|l| l.starts_with(&prefix) && l[prefix.len()..].contains(&e.text));
        if !hit {
            problems.push(format!("missing `{}` at {}:{}", e.text, e.line, e.col));
        }
    }
    let mut full = String::new();
    let wanted = parse_output_expectations(&source);
    if !wanted.is_empty() {
        match rustc(case, rlib, plugin, out_dir, "human") {
            Ok(o) => full = String::from_utf8_lossy(&o.stderr).into_owned(),
            Err(e) => problems.push(e),
        }
        for text in &wanted {
            if !full.contains(text.as_str()) {
                problems.push(format!("missing `{text}` in the full output"));
            }
        }
    }
    if !problems.is_empty() {
        problems.push(format!("rustc said:\n{diagnostics}{full}"));
    }
    problems
}

fn rustc(case: &Path, rlib: &Path, plugin: &Path, out_dir: &Path, format: &str) -> Result<std::process::Output, String> {
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
    let mut velk = std::ffi::OsString::from("velk=");
    velk.push(rlib);
    let mut derive = std::ffi::OsString::from("velk_derive=");
    derive.push(plugin);
    Command::new(&rustc)
        .args(["--edition", "2021", "--crate-type", "lib", "--emit", "metadata"])
        .args(["--error-format", format, "--crate-name", "compile_fail_case"])
        .arg("--out-dir")
        .arg(out_dir)
        .arg("-L")
        .arg(rlib.parent().unwrap())
        .arg("--extern")
        .arg(velk)
        .arg("--extern")
        .arg(derive)
        .arg(case)
        .output()
        .map_err(|e| format!("cannot run {rustc}: {e}"))
}

fn main() -> ExitCode {
    let here = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let root = here.join("../..").canonicalize().unwrap_or_else(|_| here.join("../.."));
    let here = here.canonicalize().unwrap_or(here);
    let filter = env::args().nth(1).unwrap_or_default();
    let (rlib, plugin) = match build_artifacts(&root) {
        Ok(a) => a,
        Err(e) => {
            eprintln!("compile_fail: {e}");
            return ExitCode::FAILURE;
        }
    };
    let mut cases: Vec<PathBuf> = match fs::read_dir(here.join("cases")) {
        Ok(dir) => dir
            .filter_map(|e| e.ok().map(|e| e.path()))
            .filter(|p| p.extension().is_some_and(|x| x == "rs"))
            .filter(|p| p.file_stem().unwrap().to_string_lossy().contains(&filter))
            .collect(),
        Err(e) => {
            eprintln!("compile_fail: cannot list cases: {e}");
            return ExitCode::FAILURE;
        }
    };
    cases.sort();
    let out_dir = env::temp_dir().join(format!("velk_compile_fail_{}", std::process::id()));
    let _ = fs::create_dir_all(&out_dir);
    let (mut passed, mut failed) = (0, 0);
    for case in &cases {
        // Relative paths keep rustc's locations short and stable.
        let shown = case.strip_prefix(&root).unwrap_or(case);
        let problems = std::env::set_current_dir(&root)
            .map_err(|e| vec![format!("cannot enter {}: {e}", root.display())])
            .map(|_| run_case(shown, &rlib, &plugin, &out_dir))
            .unwrap_or_else(|p| p);
        if problems.is_empty() {
            passed += 1;
            println!("ok   {}", shown.display());
        } else {
            failed += 1;
            println!("FAIL {}", shown.display());
            for p in problems {
                println!("     {}", p.replace('\n', "\n     "));
            }
        }
    }
    let _ = fs::remove_dir_all(&out_dir);
    println!("{passed} passed, {failed} failed");
    if failed == 0 && passed > 0 {
        ExitCode::SUCCESS
    } else {
        ExitCode::FAILURE
    }
}
