//! Builds the C++ core (`core/`) into a static library and links it, with
//! the C++ runtime, into the proc-macro crate.
//!
//! 1. The compiler, its flags and the archiver come from the variables the
//!    `cc` crate reads (env.rs); a compiler cache may come with the compiler
//!    or from RUSTC_WRAPPER.
//! 2. A tiny file probes the compiler before the real work: whether it runs,
//!    takes C++20 and builds for the host, and which compiler and standard
//!    library it is (compiler.rs).
//! 3. The sources are compiled in a few unity files (units.rs), as many at
//!    once as cargo's jobserver grants (jobserver.rs), and archived.
//!
//! A failure is one message that says what to do. CMake builds the core
//! instead for MSVC and when VELK_BUILD_WITH_CMAKE=1 (cmake.rs).

mod cmake;
mod compiler;
mod env;
mod jobserver;
mod units;

use std::fs;
use std::process::{Child, Command, Stdio};
use std::time::Duration;

use compiler::Compiler;
use jobserver::Jobserver;

/// The most units the core is split into, however many CPUs there are:
/// beyond that, parsing the shared headers once more costs more than it saves.
const MAX_LANES: usize = 4;

fn main() {
    // Cargo's directives, printed only once the build has succeeded, so that
    // a failure shows nothing but its message.
    let mut out = String::new();
    match run(&mut out) {
        Ok(()) => print!("{out}"),
        Err(message) => {
            eprintln!("{message}");
            std::process::exit(1);
        }
    }
}

fn run(out: &mut String) -> Result<(), String> {
    let core = format!("{}/core", cargo_var("CARGO_MANIFEST_DIR")?);
    let out_dir = cargo_var("OUT_DIR")?;
    let lib_dir = format!("{out_dir}/lib");
    let obj_dir = format!("{out_dir}/obj");
    for dir in &[&lib_dir, &obj_dir] {
        if let Err(e) = fs::create_dir_all(dir.as_str()) {
            return Err(format!("velk_derive: cannot create {dir}: {e}"));
        }
    }
    let mut env = env::Env::new();
    let werror = env.get("VELK_WERROR").as_deref() == Some("1");
    let with_cmake = match env.get("VELK_BUILD_WITH_CMAKE") {
        Some(v) => v != "0",
        None => false,
    };
    // Cargo's own -j and jobserver, which do not change what is built.
    let jobs = match env::var("NUM_JOBS") {
        Some(j) => env::number(&j).unwrap_or(1).max(1) as usize,
        None => 1,
    };
    let jobserver = Jobserver::from_env();
    let msvc = env::var("CARGO_CFG_TARGET_ENV").as_deref() == Some("msvc");

    let mut runtime = None;
    if msvc {
        cmake::build(
            &mut env, None, &core, &out_dir, &lib_dir, &jobserver, jobs, werror,
        )?;
    } else {
        let cxx = env.cxx();
        let flags = env.flags("CXXFLAGS");
        let ar = env.tool("AR", "ar");
        let compiler = compiler::probe(cxx, flags, &obj_dir)?;
        if with_cmake {
            cmake::build(
                &mut env,
                Some(&compiler),
                &core,
                &out_dir,
                &lib_dir,
                &jobserver,
                jobs,
                werror,
            )?;
        } else {
            let (objects, summary) = compile(&compiler, &core, &obj_dir, &jobserver, jobs, werror)?;
            archive(&ar, &lib_dir, &objects)?;
            // Shown by `cargo build -vv`.
            eprintln!("{summary}");
        }
        runtime = Some(compiler);
    }

    out.push_str(&format!("cargo:rustc-link-search=native={lib_dir}\n"));
    if msvc || with_cmake {
        // Multi-config generators (Visual Studio, Xcode) add a folder per config.
        out.push_str(&format!(
            "cargo:rustc-link-search=native={lib_dir}/Release\n"
        ));
    }
    out.push_str("cargo:rustc-link-lib=static=velk_core\n");
    // After the core, which needs it: static libraries are searched in order.
    if let Some(compiler) = runtime {
        compiler::runtime_link(&compiler, out);
    }
    out.push_str(&format!("cargo:rerun-if-changed={core}\n"));
    for name in &env.read {
        out.push_str(&format!("cargo:rerun-if-env-changed={name}\n"));
    }
    Ok(())
}

fn cargo_var(name: &str) -> Result<String, String> {
    match env::var(name) {
        Some(v) => Ok(v),
        None => Err(format!(
            "velk_derive: {name} is not set; this build script runs under cargo"
        )),
    }
}

/// Appends words to a command. Every argument the build script passes is a
/// `&str`, which keeps the script itself quick to compile.
pub fn words(cmd: &mut Command, words: &[String]) {
    for w in words {
        cmd.arg(w.as_str());
    }
}

/// Compiles the units, largest first, as many at once as the jobserver and
/// NUM_JOBS allow; the first failure stops the others.
fn compile(
    compiler: &Compiler,
    core: &str,
    obj_dir: &str,
    jobserver: &Jobserver,
    jobs: usize,
    werror: bool,
) -> Result<(Vec<String>, String), String> {
    let plan = units::plan(core, jobs.min(MAX_LANES) as u64)?;
    let (hot_opt, cold_opt) = compiler.levels();
    let mut objects = Vec::new();
    for (i, unit) in plan.iter().enumerate() {
        let file = format!("{obj_dir}/unit{i}.cpp");
        if let Err(e) = fs::write(file.as_str(), units::text(unit)) {
            return Err(format!("velk_derive: cannot write {file}: {e}"));
        }
        objects.push(format!("{obj_dir}/unit{i}.o"));
    }

    let mut next = 0;
    let mut running: Vec<(usize, Child)> = Vec::new();
    // Tokens taken from the jobserver: one per running compiler but the
    // first, which runs on the build script's own.
    let mut held = Vec::new();
    let mut failure = None;
    let mut most = 0;
    loop {
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(None) => i += 1,
                Ok(Some(status)) => {
                    let unit = running.swap_remove(i).0;
                    if !status.success() && failure.is_none() {
                        failure =
                            Some(compiler.compile_error(&format!("{obj_dir}/unit{unit}.log")));
                    }
                }
                Err(e) => {
                    running.swap_remove(i);
                    failure = Some(format!("velk_derive: lost a compiler process: {e}"));
                }
            }
        }
        while failure.is_none() && next < plan.len() && running.len() < jobs {
            if !running.is_empty() && held.len() < running.len() {
                match jobserver.try_acquire() {
                    Some(token) => held.push(token),
                    None => break,
                }
            }
            let opt = if plan[next].hot { hot_opt } else { cold_opt };
            match compiler.spawn(obj_dir, core, &format!("unit{next}"), opt, werror) {
                Ok(child) => running.push((next, child)),
                Err(e) => {
                    failure = Some(format!("velk_derive: cannot run {}: {e}", compiler.shown()))
                }
            }
            next += 1;
            most = most.max(running.len());
        }
        while held.len() + 1 > running.len().max(1) {
            match held.pop() {
                Some(token) => jobserver.release(token),
                None => break,
            }
        }
        if failure.is_some() {
            for (_, child) in running.iter_mut() {
                let _ = child.kill();
                let _ = child.wait();
            }
            running.clear();
        }
        if running.is_empty() && (next == plan.len() || failure.is_some()) {
            break;
        }
        std::thread::sleep(Duration::from_millis(2));
    }
    for token in held {
        jobserver.release(token);
    }
    if let Some(message) = failure {
        return Err(message);
    }
    let summary = format!(
        "velk_derive: compiled the core with {} in {} units ({hot_opt} for the hot path, {cold_opt} for the rest), \
up to {most} at once",
        compiler.shown(),
        plan.len()
    );
    Ok((objects, summary))
}

fn archive(ar: &env::Tool, lib_dir: &str, objects: &[String]) -> Result<(), String> {
    let archive = format!("{lib_dir}/libvelk_core.a");
    let _ = fs::remove_file(archive.as_str());
    let mut cmd = Command::new(ar.program.as_str());
    words(&mut cmd, &ar.args);
    cmd.arg("crs").arg(archive.as_str());
    words(&mut cmd, objects);
    let what = format!("velk_derive: the archiver `{}` ({})", ar.shown(), ar.from());
    match cmd.stdin(Stdio::null()).output() {
        Ok(o) if o.status.success() => Ok(()),
        Ok(o) => Err(format!(
            "{what} failed:\n{}Set AR (or HOST_AR, AR_<target>) to a working `ar`.",
            String::from_utf8_lossy(&o.stderr)
        )),
        Err(e) => Err(format!("{what} could not be run ({e}). Install binutils, or set AR (or HOST_AR, AR_<target>) to an `ar`.")),
    }
}
