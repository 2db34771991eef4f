//! Compiling the crates and reading the compiler's verdict per declaration.
//!
//! A batch crate holds many declarations; every error is mapped back to the
//! declaration whose lines it points at. An error proves its declaration
//! wrong, but a declaration without errors in a crate that had some is only
//! doubtful: the compiler skips later phases of a crate after errors in
//! earlier ones (after a resolution or well-formedness error it reports no
//! borrow-check errors), so its own errors may be hidden. The doubtful ones
//! are compiled again without the others until a crate compiles cleanly;
//! errors that map to no declaration split the crate in halves instead.

use crate::crates::{derive_crate, probe_crate, provision_crate, Kind, Piece, Source};
use crate::gen::Decl;
use std::collections::BTreeMap;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::time::{Duration, Instant};

pub struct Toolchain {
    pub rustc: String,
    pub velk_rlib: PathBuf,
    pub plugin: PathBuf,
    pub work: PathBuf,
    pub keep: bool,
    pub compiles: AtomicUsize,
    /// Declarations whose errors showed only once others were taken out of
    /// their crate (the errors the first compile hid), and bisections.
    pub surfaced: AtomicUsize,
    pub bisections: AtomicUsize,
}

/// The compiler's verdict on one declaration in one kind of crate.
#[derive(Clone, Debug, Default)]
pub struct Verdict {
    /// Errors in the declaration's own lines.
    pub decl_errors: Vec<String>,
    /// Errors in what the crate asks about it (probe, provision, use).
    pub check_errors: Vec<String>,
    /// Errors of the run-time check's code (a harness fault).
    pub run_errors: Vec<String>,
    /// Errors that no line of the crate accounts for, when the declaration
    /// was compiled alone.
    pub unmapped: Vec<String>,
    /// The run-time check: None when it did not run.
    pub run: Option<Result<(), String>>,
}

impl Verdict {
    pub fn ok(&self) -> bool {
        self.decl_errors.is_empty() && self.check_errors.is_empty() && self.unmapped.is_empty()
    }
    pub fn errors(&self) -> impl Iterator<Item = &String> {
        self.decl_errors
            .iter()
            .chain(&self.check_errors)
            .chain(&self.unmapped)
    }
}

struct Diag {
    line: Option<usize>,
    text: String,
}

impl Toolchain {
    fn compile(&self, kind: Kind, tag: &str, src: &Source) -> (bool, Vec<Diag>, PathBuf) {
        self.compiles.fetch_add(1, Ordering::Relaxed);
        let file = self.work.join(format!("{tag}.rs"));
        std::fs::write(&file, &src.text).expect("write crate");
        let derive = kind == Kind::Derive;
        let out = self.work.join(if derive {
            tag.to_string()
        } else {
            format!("lib{tag}.rmeta")
        });
        let mut cmd = Command::new(&self.rustc);
        cmd.args([
            "--edition",
            "2021",
            "--error-format=short",
            "--cap-lints",
            "allow",
        ])
        .args(["--crate-name", tag])
        .args([
            "-C",
            "opt-level=0",
            "-C",
            "debug-assertions=on",
            "-C",
            "codegen-units=4",
        ])
        .arg("-L")
        .arg(self.velk_rlib.parent().unwrap())
        .arg("--extern")
        .arg(format!("velk={}", self.velk_rlib.display()));
        if derive {
            cmd.args(["--crate-type", "bin", "--emit", "link"])
                .arg("--extern")
                .arg(format!("velk_derive={}", self.plugin.display()));
        } else {
            cmd.args(["--crate-type", "lib", "--emit", "metadata"]);
        }
        cmd.arg("-o").arg(&out).arg(&file);
        let output = cmd.output().expect("run rustc");
        let stderr = String::from_utf8_lossy(&output.stderr);
        let path = file.to_string_lossy().into_owned();
        let mut diags = Vec::new();
        for l in stderr.lines() {
            if let Some(rest) = l.strip_prefix(&path).and_then(|r| r.strip_prefix(':')) {
                let mut parts = rest.splitn(3, ':');
                let line = parts.next().and_then(|n| n.parse().ok());
                let _col = parts.next();
                let msg = parts.next().unwrap_or("").trim();
                if msg.starts_with("error") {
                    diags.push(Diag {
                        line,
                        text: msg.to_string(),
                    });
                }
            } else if l.starts_with("error") && !l.starts_with("error: aborting due to") {
                diags.push(Diag {
                    line: None,
                    text: l.to_string(),
                });
            }
        }
        if !output.status.success() && diags.is_empty() {
            diags.push(Diag {
                line: None,
                text: format!("rustc failed without a diagnostic: {}", stderr.trim()),
            });
        }
        if !self.keep {
            let _ = std::fs::remove_file(&file);
            if !derive {
                let _ = std::fs::remove_file(&out);
            }
        }
        (output.status.success(), diags, out)
    }
}

fn build(kind: Kind, decls: &[&Decl], run: &[bool]) -> Source {
    match kind {
        Kind::Probe => probe_crate(decls),
        Kind::Provision => provision_crate(decls),
        Kind::Derive => derive_crate(decls, run),
    }
}

/// Verdicts for `decls` (by their position there) in crates of `kind`;
/// `tag` names the crates. For the derive crate, `run[k]` asks for
/// declaration k's run-time check, which is made when it compiles.
pub fn resolve(
    tc: &Toolchain,
    kind: Kind,
    tag: &str,
    decls: &[&Decl],
    run: &[bool],
) -> Vec<Verdict> {
    let mut verdicts = vec![Verdict::default(); decls.len()];
    let pending: Vec<usize> = (0..decls.len()).collect();
    let mut round = 0;
    settle(
        tc,
        kind,
        tag,
        decls,
        run.to_vec(),
        pending,
        &mut verdicts,
        &mut round,
    );
    verdicts
}

#[allow(clippy::too_many_arguments)]
fn settle(
    tc: &Toolchain,
    kind: Kind,
    tag: &str,
    decls: &[&Decl],
    mut run: Vec<bool>,
    mut pending: Vec<usize>,
    verdicts: &mut [Verdict],
    round: &mut usize,
) {
    let mut first = true;
    while !pending.is_empty() {
        *round += 1;
        let subset: Vec<&Decl> = pending.iter().map(|&i| decls[i]).collect();
        let runs: Vec<bool> = pending.iter().map(|&i| run[i]).collect();
        let src = build(kind, &subset, &runs);
        let name = format!("{tag}_r{round}");
        let (success, diags, binary) = tc.compile(kind, &name, &src);
        if success && diags.is_empty() {
            if kind == Kind::Derive {
                let results = run_binary(
                    &binary,
                    subset
                        .iter()
                        .enumerate()
                        .filter(|(k, _)| runs[*k])
                        .map(|(_, d)| d.index)
                        .collect(),
                );
                for (k, &i) in pending.iter().enumerate() {
                    if runs[k] {
                        verdicts[i].run = Some(
                            results
                                .get(&decls[i].index)
                                .cloned()
                                .unwrap_or(Err("no result".into())),
                        );
                    }
                }
            }
            if !tc.keep {
                let _ = std::fs::remove_file(&binary);
            }
            return;
        }
        let mut hit: BTreeMap<usize, (Vec<String>, Vec<String>, Vec<String>)> = BTreeMap::new();
        let mut unmapped = Vec::new();
        for d in diags {
            let region = d
                .line
                .and_then(|l| src.regions.iter().find(|r| r.first <= l && l <= r.last));
            match region {
                Some(r) => {
                    let e = hit.entry(r.decl).or_default();
                    match r.piece {
                        Piece::Decl => e.0.push(d.text),
                        Piece::Check => e.1.push(d.text),
                        Piece::Run => e.2.push(d.text),
                    }
                }
                None => unmapped.push(d.text),
            }
        }
        if hit.is_empty() {
            tc.bisections.fetch_add(1, Ordering::Relaxed);
            if pending.len() == 1 {
                verdicts[pending[0]].unmapped = unmapped;
                return;
            }
            let half = pending.len() / 2;
            let rest = pending.split_off(half);
            settle(tc, kind, tag, decls, run.clone(), pending, verdicts, round);
            settle(tc, kind, tag, decls, run, rest, verdicts, round);
            return;
        }
        let mut keep = Vec::new();
        for (k, &i) in pending.iter().enumerate() {
            match hit.remove(&k) {
                Some((de, ce, _)) if !de.is_empty() || !ce.is_empty() => {
                    if !first {
                        tc.surfaced.fetch_add(1, Ordering::Relaxed);
                    }
                    verdicts[i].decl_errors = de;
                    verdicts[i].check_errors = ce;
                }
                Some((_, _, re)) => {
                    verdicts[i].run_errors = re;
                    run[i] = false;
                    keep.push(i);
                }
                None => keep.push(i),
            }
        }
        pending = keep;
        first = false;
    }
}

/// Runs the program's run-time checks: `ok INDEX` or `fail INDEX MESSAGE`
/// per check. A check that kills the program (a double free, say) is the
/// first one without a line; it is reported and the rest run again.
fn run_binary(binary: &Path, mut indices: Vec<u64>) -> BTreeMap<u64, Result<(), String>> {
    let mut results = BTreeMap::new();
    while !indices.is_empty() {
        let mut child = Command::new(binary)
            .args(indices.iter().map(|i| i.to_string()))
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .expect("run the derive crate");
        let start = Instant::now();
        let status = loop {
            if let Some(s) = child.try_wait().expect("wait") {
                break Some(s);
            }
            if start.elapsed() > Duration::from_secs(120) {
                let _ = child.kill();
                let _ = child.wait();
                break None;
            }
            std::thread::sleep(Duration::from_millis(5));
        };
        let output = child.wait_with_output().expect("output");
        let stdout = String::from_utf8_lossy(&output.stdout);
        for l in stdout.lines() {
            let mut parts = l.splitn(3, ' ');
            let word = parts.next();
            let Some(index) = parts.next().and_then(|n| n.parse::<u64>().ok()) else {
                continue;
            };
            match word {
                Some("ok") => results.insert(index, Ok(())),
                Some("fail") => results.insert(index, Err(parts.next().unwrap_or("").to_string())),
                _ => None,
            };
        }
        indices.retain(|i| !results.contains_key(i));
        if let Some(&first) = indices.first() {
            let how = match status {
                Some(s) => format!(
                    "the program ended with {s}: {}",
                    String::from_utf8_lossy(&output.stderr).trim()
                ),
                None => "the program did not end within 120 s".to_string(),
            };
            results.insert(first, Err(how));
            indices.remove(0);
        }
    }
    results
}
