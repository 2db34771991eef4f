//! The differential soundness check of the derive: generated declarations,
//! the derive's verdict on each against the compiler's own variance.
//!
//! For every declaration:
//! - without `#[velk(prove_covariance_manually)]`, the derived
//!   implementation must compile exactly when the probe does (the probe
//!   compiles exactly when the declaration is covariant in its lifetime);
//! - with it, the implementation must compile only when the probe does, and
//!   whenever the probe does if the test runtime provides every field's
//!   conversion (the provision check);
//! - an accepted declaration is also run: built, `transform`,
//!   `transform_owned`, `make`, `transform_mut`, with drop counting.
//!
//! An implementation that compiles for a declaration that is not covariant,
//! or whose run fails, is unsound; a rule's other half failing is a
//! mismatch. Both are compiled alone again before they are reported.
//!
//!   cargo run --offline --release -p soundness_diff -- [--count N] [--seed S|fresh]...
//!
//! See tests/soundness/README.md for the options.

mod crates;
mod gen;
mod render;
mod rng;
mod rustc;
mod values;

use crates::{converted_fields, Kind};
use gen::{generate, has_binder, Decl, Options};
use render::{declaration, Purpose};
use rustc::{resolve, Toolchain, Verdict};
use std::path::{Path, PathBuf};
use std::process::{Command, ExitCode};
use std::sync::atomic::AtomicUsize;
use std::sync::Mutex;
use std::time::Instant;

/// The define that builds the plug-in with the covariant implementation's
/// check left out (see crates/velk_derive/core/lib/covariant_impl.cpp).
const BROKEN_DEFINE: &str = "-DVELK_TEST_ONLY_UNCHECKED_COVARIANT_IMPL";

struct Args {
    count: u64,
    seeds: Vec<u64>,
    only: Vec<u64>,
    jobs: usize,
    batch: usize,
    opts: Options,
    broken: bool,
    keep: Option<PathBuf>,
    show: bool,
    verify_alone: bool,
    verbose: bool,
    plugin: Option<PathBuf>,
    velk_rlib: Option<PathBuf>,
}

fn usage() -> ! {
    eprintln!(
        "usage: soundness_diff [--count N] [--seed S|fresh]... [--only INDEX]... [--jobs J] [--batch B]\n\
         \x20                     [--fragments types|all] [--broken] [--keep DIR] [--show] [--verify-alone] [--verbose]\n\
         \x20                     [--plugin PATH --velk-rlib PATH]"
    );
    std::process::exit(2)
}

fn parse_args() -> Args {
    let mut a = Args {
        count: 200,
        seeds: Vec::new(),
        only: Vec::new(),
        jobs: std::thread::available_parallelism()
            .map(|n| n.get())
            .unwrap_or(2),
        batch: 40,
        opts: Options {
            non_type_fragments: true,
        },
        broken: false,
        keep: None,
        show: false,
        verify_alone: false,
        verbose: false,
        plugin: None,
        velk_rlib: None,
    };
    let mut it = std::env::args().skip(1);
    while let Some(arg) = it.next() {
        let mut value = || it.next().unwrap_or_else(|| usage());
        match arg.as_str() {
            "--count" => a.count = value().parse().unwrap_or_else(|_| usage()),
            "--seed" => {
                let v = value();
                a.seeds.push(if v == "fresh" {
                    fresh_seed()
                } else {
                    v.parse().unwrap_or_else(|_| usage())
                });
            }
            "--only" => a.only.push(value().parse().unwrap_or_else(|_| usage())),
            "--jobs" => a.jobs = value().parse().unwrap_or_else(|_| usage()),
            "--batch" => a.batch = value().parse().unwrap_or_else(|_| usage()),
            "--fragments" => {
                a.opts.non_type_fragments = match value().as_str() {
                    "types" => false,
                    "all" => true,
                    _ => usage(),
                }
            }
            "--broken" => a.broken = true,
            "--keep" => a.keep = Some(PathBuf::from(value())),
            "--show" => a.show = true,
            "--verify-alone" => a.verify_alone = true,
            "--verbose" => a.verbose = true,
            "--plugin" => a.plugin = Some(PathBuf::from(value())),
            "--velk-rlib" => a.velk_rlib = Some(PathBuf::from(value())),
            _ => usage(),
        }
    }
    if a.seeds.is_empty() {
        a.seeds.push(1);
    }
    a.jobs = a.jobs.max(1);
    a.batch = a.batch.max(1);
    a
}

fn fresh_seed() -> u64 {
    let t = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .unwrap();
    (t.as_nanos() as u64 ^ (std::process::id() as u64) << 32) % 1_000_000_007
}

fn root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("../..")
        .canonicalize()
        .expect("repository root")
}

/// Builds the test runtime and the plug-in with cargo (the plug-in with
/// `define` when given, into a target folder of its own).
fn build_plugin(target: &Path, define: Option<&str>) -> (PathBuf, PathBuf) {
    let mut cmd = Command::new(std::env::var("CARGO").unwrap_or_else(|_| "cargo".into()));
    cmd.args([
        "build",
        "--offline",
        "--quiet",
        "-p",
        "velk",
        "-p",
        "velk_derive",
        "--message-format=json",
    ])
    .arg("--target-dir")
    .arg(target)
    .arg("--manifest-path")
    .arg(root().join("Cargo.toml"));
    if let Some(d) = define {
        let flags = std::env::var("CXXFLAGS").unwrap_or_default();
        cmd.env("CXXFLAGS", format!("{flags} {d}"));
    }
    let out = cmd.output().expect("run cargo");
    if !out.status.success() {
        eprintln!(
            "cargo build failed:\n{}",
            String::from_utf8_lossy(&out.stderr)
        );
        std::process::exit(2);
    }
    let json = String::from_utf8_lossy(&out.stdout);
    let find = |suffix: &str| -> PathBuf {
        json.split('"')
            .filter(|s| s.ends_with(suffix))
            .last()
            .map(PathBuf::from)
            .unwrap_or_else(|| {
                eprintln!("cargo built no {suffix}");
                std::process::exit(2)
            })
    };
    let plugin_suffix = if cfg!(target_os = "macos") {
        "libvelk_derive.dylib"
    } else {
        "libvelk_derive.so"
    };
    (find("libvelk.rlib"), find(plugin_suffix))
}

/// Everything known about one declaration at the end.
struct Outcome {
    seed: u64,
    decl: Decl,
    probe: Verdict,
    provision: Option<Verdict>,
    derive: Verdict,
    /// A finding that the same declaration without lifetime, visibility and
    /// attribute fragments does not have.
    fragment_only: bool,
}

#[derive(PartialEq, Eq, Clone, Copy, Debug)]
enum Finding {
    Invalid,
    Harness,
    Unsound,
    Mismatched,
}

impl Outcome {
    fn covariant(&self) -> bool {
        self.probe.ok()
    }
    /// The probe failed for a reason other than variance, or the
    /// declaration itself does not compile: a fault of the generator.
    fn invalid(&self) -> bool {
        !self.probe.decl_errors.is_empty()
            || !self.probe.unmapped.is_empty()
            || self
                .probe
                .check_errors
                .iter()
                .any(|e| !e.contains("lifetime may not live long enough"))
            || self
                .provision
                .as_ref()
                .is_some_and(|p| !p.decl_errors.is_empty())
    }
    fn provided(&self) -> bool {
        self.provision.as_ref().map_or(true, |p| p.ok())
    }
    fn accepted(&self) -> bool {
        self.derive.ok()
    }
    fn finding(&self) -> Option<(Finding, String)> {
        if self.invalid() {
            return Some((
                Finding::Invalid,
                "the declaration or its probe does not compile".into(),
            ));
        }
        if !self.derive.run_errors.is_empty() {
            return Some((
                Finding::Harness,
                "the run-time check does not compile".into(),
            ));
        }
        if let Some(e) = self.derive.errors().find(|e| malformed(e)) {
            return Some((
                Finding::Mismatched,
                format!("the derive's output is malformed or it rejects the declaration: {e}"),
            ));
        }
        if self.accepted() && !self.covariant() {
            return Some((
                Finding::Unsound,
                "the implementation compiles for a declaration that is not covariant".into(),
            ));
        }
        if let Some(Err(e)) = &self.derive.run {
            return Some((Finding::Unsound, format!("the run-time check fails: {e}")));
        }
        if self.covariant() && !self.accepted() {
            if !self.decl.manual {
                return Some((
                    Finding::Mismatched,
                    "the declaration is covariant, but the implementation does not compile".into(),
                ));
            }
            if self.provided() {
                return Some((
                    Finding::Mismatched,
                    "covariant, every field's conversion is provided, but the manual proof does not compile".into(),
                ));
            }
        }
        None
    }
}

/// The verdicts of `decls` (one seed's, all in one batch or each alone).
fn check(
    tc: &Toolchain,
    seed: u64,
    decls: &[Decl],
    batch: usize,
    jobs: usize,
    tag: &str,
) -> Vec<Outcome> {
    let batches: Vec<&[Decl]> = decls.chunks(batch).collect();
    let mut tasks = Vec::new();
    for (b, chunk) in batches.iter().enumerate() {
        tasks.push((b, Kind::Derive));
        tasks.push((b, Kind::Probe));
        if chunk
            .iter()
            .any(|d| d.manual && !converted_fields(d).is_empty())
        {
            tasks.push((b, Kind::Provision));
        }
    }
    let tasks = Mutex::new(tasks.into_iter().rev().collect::<Vec<_>>());
    let results = Mutex::new(Vec::new());
    std::thread::scope(|s| {
        for _ in 0..jobs {
            s.spawn(|| loop {
                let Some((b, kind)) = tasks.lock().unwrap().pop() else {
                    break;
                };
                let chunk = batches[b];
                let refs: Vec<&Decl> = match kind {
                    Kind::Provision => chunk
                        .iter()
                        .filter(|d| d.manual && !converted_fields(d).is_empty())
                        .collect(),
                    _ => chunk.iter().collect(),
                };
                let run = vec![true; refs.len()];
                let name = format!("{tag}_s{seed}_b{b}_{}", format!("{kind:?}").to_lowercase());
                let v = resolve(tc, kind, &name, &refs, &run);
                let mut r = results.lock().unwrap();
                for (d, v) in refs.iter().zip(v) {
                    r.push((d.index, kind, v));
                }
            });
        }
    });
    let mut outcomes: Vec<Outcome> = decls
        .iter()
        .map(|d| Outcome {
            seed,
            decl: d.clone(),
            probe: Verdict::default(),
            provision: None,
            derive: Verdict::default(),
            fragment_only: false,
        })
        .collect();
    for (index, kind, v) in results.into_inner().unwrap() {
        let o = outcomes.iter_mut().find(|o| o.decl.index == index).unwrap();
        match kind {
            Kind::Probe => o.probe = v,
            Kind::Provision => o.provision = Some(v),
            Kind::Derive => o.derive = v,
        }
    }
    outcomes
}

fn first_errors(v: &Verdict) -> String {
    let e: Vec<&str> = v
        .errors()
        .chain(&v.run_errors)
        .take(3)
        .map(|s| s.as_str())
        .collect();
    if e.is_empty() {
        "none".into()
    } else {
        e.join(" | ")
    }
}

fn main() -> ExitCode {
    let args = parse_args();
    if args.show {
        for &seed in &args.seeds {
            for index in indices(&args) {
                let d = generate(seed, index, args.opts);
                let mut s = String::new();
                declaration(&d, Purpose::Derive, &mut s);
                println!("// seed {seed}, declaration {index}\n{s}");
            }
        }
        return ExitCode::SUCCESS;
    }
    let start = Instant::now();
    let target = std::env::var_os("CARGO_TARGET_DIR")
        .map(PathBuf::from)
        .unwrap_or_else(|| root().join("target"))
        .join("soundness_diff");
    let (velk_rlib, plugin) = match (&args.plugin, &args.velk_rlib) {
        (Some(p), Some(v)) => (v.clone(), p.clone()),
        (None, None) => {
            let (dir, define) = if args.broken {
                (target.join("broken"), Some(BROKEN_DEFINE))
            } else {
                (target.join("cargo"), None)
            };
            build_plugin(&dir, define)
        }
        _ => usage(),
    };
    let work = match &args.keep {
        Some(dir) => dir.clone(),
        None => target.join(format!("work-{}", std::process::id())),
    };
    std::fs::create_dir_all(&work).expect("work folder");
    let tc = Toolchain {
        rustc: std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into()),
        velk_rlib,
        plugin,
        work: work.clone(),
        keep: args.keep.is_some(),
        compiles: AtomicUsize::new(0),
        surfaced: AtomicUsize::new(0),
        bisections: AtomicUsize::new(0),
    };
    println!(
        "soundness_diff: {} declarations per seed, seeds {:?}, {} jobs, batches of {}, fragments {}{}",
        if args.only.is_empty() { args.count.to_string() } else { format!("{:?}", args.only) },
        args.seeds,
        args.jobs,
        args.batch,
        if args.opts.non_type_fragments { "all" } else { "types" },
        if args.broken { ", BROKEN plug-in (covariant implementation without its check)" } else { "" }
    );
    println!("plug-in: {}", tc.plugin.display());

    let mut outcomes = Vec::new();
    for &seed in &args.seeds {
        let decls: Vec<Decl> = indices(&args)
            .map(|i| generate(seed, i, args.opts))
            .collect();
        outcomes.extend(check(&tc, seed, &decls, args.batch, args.jobs, "batch"));
    }
    let checked = start.elapsed();

    // Findings, and with --verify-alone every declaration, compiled alone;
    // a finding written with lifetime, visibility or attribute fragments
    // also has its twin without them compiled, to tell whether only those
    // fragments make the difference.
    // With the broken plug-in every declaration that is not covariant is a
    // finding: a few are confirmed alone, to show that they stand.
    let mut todo: Vec<usize> = (0..outcomes.len())
        .filter(|&i| args.verify_alone || outcomes[i].finding().is_some())
        .collect();
    if args.broken && !args.verify_alone {
        todo.truncate(3);
    }
    let alone: Vec<(Outcome, Option<Outcome>)> = parallel(&todo, args.jobs, |&i| {
        let o = &outcomes[i];
        let a = check(
            &tc,
            o.seed,
            std::slice::from_ref(&o.decl),
            1,
            1,
            &format!("alone{}", o.decl.index),
        )
        .pop()
        .unwrap();
        let twin = match (&a.decl.macro_form, a.finding()) {
            (Some(m), Some((Finding::Unsound | Finding::Mismatched, _))) if m.non_type() => {
                let mut d = a.decl.clone();
                let m = d.macro_form.as_mut().unwrap();
                (m.lifetime, m.vis, m.meta) = (false, false, false);
                Some(
                    check(
                        &tc,
                        o.seed,
                        std::slice::from_ref(&d),
                        1,
                        1,
                        &format!("twin{}", o.decl.index),
                    )
                    .pop()
                    .unwrap(),
                )
            }
            _ => None,
        };
        (a, twin)
    });
    let mut discrepancies = 0;
    let mut fragment_only = 0;
    for (&i, (a, twin)) in todo.iter().zip(alone) {
        let o = &outcomes[i];
        let same = a.covariant() == o.covariant()
            && a.accepted() == o.accepted()
            && a.provided() == o.provided()
            && a.invalid() == o.invalid()
            && a.derive.run.as_ref().map(|r| r.is_ok()) == o.derive.run.as_ref().map(|r| r.is_ok());
        if !same {
            discrepancies += 1;
            println!(
                "batch and alone differ for seed {} declaration {}: covariant {} / {}, accepted {} / {}, provided {} / {}",
                o.seed,
                o.decl.index,
                o.covariant(),
                a.covariant(),
                o.accepted(),
                a.accepted(),
                o.provided(),
                a.provided()
            );
        }
        if twin.is_some_and(|t| t.finding().is_none()) {
            fragment_only += 1;
            outcomes[i].fragment_only = true;
        }
        let keep = outcomes[i].fragment_only;
        outcomes[i] = a;
        outcomes[i].fragment_only = keep;
    }
    if args.verify_alone {
        println!(
            "verify-alone: {} declarations compiled alone, {discrepancies} differ from their batch",
            outcomes.len()
        );
    }

    if args.verbose {
        for o in &outcomes {
            println!(
                "seed {} declaration {}: covariant {}, manual {}, provided {}, accepted {}; derive: {}",
                o.seed,
                o.decl.index,
                o.covariant(),
                o.decl.manual,
                o.provided(),
                o.accepted(),
                first_errors(&o.derive)
            );
        }
    }
    report(&outcomes, &args);
    let mut counts = [0usize; 4];
    for o in &outcomes {
        if let Some((f, reason)) = o.finding() {
            counts[f as usize] += 1;
            let mut src = String::new();
            declaration(&o.decl, Purpose::Derive, &mut src);
            let reason = if o.fragment_only {
                format!("{reason}; only through the lifetime, visibility or attribute fragments")
            } else {
                reason
            };
            println!(
                "\n{:?}: seed {} declaration {} ({reason})\n  replay: cargo run --offline --release -p soundness_diff -- --seed {} --only {}{}\n  probe: {}\n  provision: {}\n  derive: {}\n{}",
                f,
                o.seed,
                o.decl.index,
                o.seed,
                o.decl.index,
                if args.opts.non_type_fragments { "" } else { " --fragments types" },
                first_errors(&o.probe),
                o.provision.as_ref().map_or("-".into(), first_errors),
                first_errors(&o.derive),
                src.trim_end()
            );
        }
    }
    if args.keep.is_none() {
        let _ = std::fs::remove_dir_all(&work);
    }
    let [invalid, harness, unsound, mismatched] = counts;
    let d = outcomes.len() - invalid;
    println!(
        "\n{} rustc runs ({} declarations rejected only once the others' errors were out of the way, {} bisections), {:.1} s checking, {:.1} s in all",
        tc.compiles.load(std::sync::atomic::Ordering::Relaxed),
        tc.surfaced.load(std::sync::atomic::Ordering::Relaxed),
        tc.bisections.load(std::sync::atomic::Ordering::Relaxed),
        checked.as_secs_f64(),
        start.elapsed().as_secs_f64()
    );
    if invalid + harness > 0 {
        println!("generator faults: {invalid} invalid declarations, {harness} run-time checks that do not compile");
    }
    if fragment_only > 0 {
        println!("of the findings, {fragment_only} only through lifetime, visibility or attribute fragments (their twins without them pass)");
    }
    // Without its check the covariant implementation compiles for every
    // declaration: each one without the attribute that is not covariant
    // must be reported unsound.
    let plain_not_covariant = outcomes
        .iter()
        .filter(|o| !o.invalid() && !o.decl.manual && !o.covariant())
        .count();
    let plain_unsound = outcomes
        .iter()
        .filter(|o| !o.decl.manual && matches!(o.finding(), Some((Finding::Unsound, _))))
        .count();
    if args.broken {
        println!(
            "broken plug-in: {plain_unsound} of the {plain_not_covariant} declarations without the attribute that are not covariant reported unsound: {}",
            if plain_unsound > 0 && plain_unsound == plain_not_covariant { "the differential catches it" } else { "THE DIFFERENTIAL MISSES IT" }
        );
    }
    println!("soundness: {d} declarations, {unsound} unsound, {mismatched} mismatched");
    let bad = if args.broken {
        plain_unsound == 0 || plain_unsound != plain_not_covariant
    } else {
        unsound + mismatched + invalid + harness + discrepancies > 0
    };
    if bad {
        ExitCode::FAILURE
    } else {
        ExitCode::SUCCESS
    }
}

/// `f` of every item, on `jobs` threads, in the items' order.
fn parallel<T: Sync, R: Send>(items: &[T], jobs: usize, f: impl Fn(&T) -> R + Sync) -> Vec<R> {
    let next = AtomicUsize::new(0);
    let out: Mutex<Vec<Option<R>>> = Mutex::new((0..items.len()).map(|_| None).collect());
    std::thread::scope(|s| {
        for _ in 0..jobs.min(items.len()).max(1) {
            s.spawn(|| loop {
                let i = next.fetch_add(1, std::sync::atomic::Ordering::Relaxed);
                if i >= items.len() {
                    break;
                }
                let r = f(&items[i]);
                out.lock().unwrap()[i] = Some(r);
            });
        }
    });
    out.into_inner()
        .unwrap()
        .into_iter()
        .map(|r| r.unwrap())
        .collect()
}

fn indices(args: &Args) -> Box<dyn Iterator<Item = u64>> {
    if args.only.is_empty() {
        Box::new(0..args.count)
    } else {
        Box::new(args.only.clone().into_iter())
    }
}

/// What the declarations were and how they fared.
fn report(outcomes: &[Outcome], args: &Args) {
    let valid: Vec<&Outcome> = outcomes.iter().filter(|o| !o.invalid()).collect();
    let count = |f: &dyn Fn(&&Outcome) -> bool| valid.iter().filter(|o| f(o)).count();
    let plain = |o: &&Outcome| !o.decl.manual;
    let manual = |o: &&Outcome| o.decl.manual;
    println!(
        "\ncovariant {} of {} (plain derive {} of {}, manual proof {} of {})",
        count(&|o| o.covariant()),
        valid.len(),
        count(&|o| plain(o) && o.covariant()),
        count(&|o| plain(o)),
        count(&|o| manual(o) && o.covariant()),
        count(&|o| manual(o))
    );
    println!(
        "plain derive: accepted {}, rejected {}",
        count(&|o| plain(o) && o.accepted()),
        count(&|o| plain(o) && !o.accepted())
    );
    println!(
        "manual proof: accepted {}, rejected {} (every conversion provided: {}, of them covariant {}); covariant with a `for<..>` binder in a converted field: {}, accepted {}",
        count(&|o| manual(o) && o.accepted()),
        count(&|o| manual(o) && !o.accepted()),
        count(&|o| manual(o) && o.provided()),
        count(&|o| manual(o) && o.provided() && o.covariant()),
        count(&|o| manual(o) && o.covariant() && binder_converted(&o.decl)),
        count(&|o| manual(o) && o.covariant() && binder_converted(&o.decl) && o.accepted()),
    );
    let macro_decls = |o: &&Outcome| o.decl.macro_form.is_some();
    let non_type = |o: &&Outcome| o.decl.macro_form.as_ref().is_some_and(|m| m.non_type());
    println!(
        "written by macro_rules!: {} (accepted {}), of which through a lifetime, visibility or attribute fragment: {} (accepted {}; fragments {})",
        count(&|o| macro_decls(o)),
        count(&|o| macro_decls(o) && o.accepted()),
        count(&|o| non_type(o)),
        count(&|o| non_type(o) && o.accepted()),
        if args.opts.non_type_fragments { "all" } else { "types only" }
    );
    // Why the derive crates rejected what they rejected: the first error of
    // each rejected declaration, by its code (or its text without one).
    let mut why: std::collections::BTreeMap<String, usize> = std::collections::BTreeMap::new();
    for o in &valid {
        if let Some(e) = o.derive.errors().next() {
            *why.entry(error_kind(e)).or_default() += 1;
        }
    }
    let mut why: Vec<(String, usize)> = why.into_iter().collect();
    why.sort_by(|a, b| b.1.cmp(&a.1));
    let why: Vec<String> = why.iter().map(|(k, n)| format!("{n} {k}")).collect();
    println!("rejections by first error: {}", why.join("; "));
    let ran = count(&|o| o.derive.run.is_some());
    println!(
        "run-time checks: {ran} run, {} passed",
        count(&|o| matches!(o.derive.run, Some(Ok(()))))
    );
}

/// An error's code, or its message up to the first `:` or backquote.
fn error_kind(e: &str) -> String {
    if let Some(code) = e.strip_prefix("error[").and_then(|r| r.split(']').next()) {
        return code.to_string();
    }
    let text = e.trim_start_matches("error: ");
    text.split([':', '`'])
        .next()
        .unwrap_or(text)
        .trim()
        .to_string()
}

/// An error of the derive crate that no well-formed implementation can
/// cause: the derive's output does not parse, the derive panicked, or it
/// rejected a declaration that compiles.
fn malformed(e: &str) -> bool {
    let kind = error_kind(e);
    let compiler_checks = [
        "lifetime may not live long enough",
        "higher-ranked lifetime error",
        "implementation of",
        "borrowed data escapes outside of function",
    ];
    !kind.starts_with('E') && !compiler_checks.iter().any(|c| kind.starts_with(c))
}

fn binder_converted(d: &Decl) -> bool {
    converted_fields(d)
        .iter()
        .any(|&(c, f)| has_binder(&d.cases[c].fields[f].ty))
}

#[cfg(test)]
mod tests {
    use super::*;
    use gen::{Lt, Ty};
    use render::{ty_string, View};

    fn text(seed: u64, index: u64) -> String {
        let mut s = String::new();
        declaration(
            &generate(
                seed,
                index,
                Options {
                    non_type_fragments: true,
                },
            ),
            Purpose::Derive,
            &mut s,
        );
        s
    }

    // A finding is replayed from its seed and index alone: each declaration
    // is the same whatever was generated before it, and depends on both.
    #[test]
    fn declarations_are_reproducible_one_by_one() {
        let run: Vec<String> = (0..50).map(|i| text(7, i)).collect();
        for i in (0..50).rev() {
            assert_eq!(text(7, i), run[i as usize]);
        }
        let distinct: std::collections::BTreeSet<&String> = run.iter().collect();
        assert!(distinct.len() > 45);
        assert_ne!(text(8, 3), text(7, 3));
    }

    // The provision check must name a field type as the derive does: every
    // lifetime replaced (a binder's too, which no valid type allows), the
    // tokens of a type macro left as written; the field itself at 'static
    // keeps its binder.
    #[test]
    fn the_proof_view_replaces_every_lifetime_but_inside_macros() {
        let d = generate(
            1,
            0,
            Options {
                non_type_fragments: false,
            },
        );
        let r = |lt, inner| Ty::Ref {
            lt: Some(lt),
            mutable: false,
            inner: Box::new(inner),
        };
        let sig = gen::FnSig {
            binder: true,
            unsafety: false,
            extern_c: false,
            bare_extern: false,
            named_args: false,
            args: vec![r(Lt::Bound, Ty::Prim("u8"))],
            ret: None,
        };
        let t = Ty::Tuple(vec![
            r(Lt::Static, Ty::Prim("u8")),
            Ty::Fn(sig),
            Ty::Mac(Box::new(r(Lt::Param, Ty::Prim("u8")))),
        ]);
        let x = d.lt_name;
        assert_eq!(
            ty_string(&t, &View::proof(&d, "'a")),
            format!("(&'a u8, for<'a> fn(&'a u8), ty!(&{x} u8))")
        );
        assert_eq!(
            ty_string(&t, &View::at("'static")),
            "(&'static u8, for<'b> fn(&'b u8), ty!(&'static u8))"
        );
    }
}
