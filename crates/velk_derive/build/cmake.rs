//! CMake's build of the core (`core/CMakeLists.txt`): the route for MSVC,
//! whose compiler takes other flags, and for anyone who asks for it with
//! VELK_BUILD_WITH_CMAKE=1.

use std::process::{Command, Stdio};

use crate::compiler::Compiler;
use crate::env::Env;
use crate::jobserver::Jobserver;

#[allow(clippy::too_many_arguments)]
pub fn build(
    env: &mut Env,
    compiler: Option<&Compiler>,
    core: &str,
    out_dir: &str,
    lib_dir: &str,
    jobserver: &Jobserver,
    jobs: usize,
    werror: bool,
) -> Result<(), String> {
    let why = if compiler.is_none() {
        "for an MSVC target"
    } else {
        "as VELK_BUILD_WITH_CMAKE asks"
    };
    let build = format!("{out_dir}/cmake-build");
    let mut configure = Command::new("cmake");
    configure
        .arg("-S")
        .arg(core)
        .arg("-B")
        .arg(build.as_str())
        .arg("-DCMAKE_BUILD_TYPE=Release");
    configure.arg(format!("-DCMAKE_ARCHIVE_OUTPUT_DIRECTORY={lib_dir}"));
    configure.arg(if werror {
        "-DVELK_WERROR=ON"
    } else {
        "-DVELK_WERROR=OFF"
    });
    // The compiler the variables name, as the direct build would use it.
    let mut flags = String::new();
    if let Some(c) = compiler {
        configure.arg(format!("-DCMAKE_CXX_COMPILER={}", c.tool.program));
        if let Some(w) = &c.tool.wrapper {
            configure.arg(format!("-DCMAKE_CXX_COMPILER_LAUNCHER={w}"));
        }
        for list in &[&c.tool.args, &c.flags] {
            for f in list.iter() {
                flags.push_str(f);
                flags.push(' ');
            }
        }
    } else if let Some((_, value)) = env.lookup("CXXFLAGS") {
        flags = value;
    }
    if !flags.is_empty() {
        configure.arg(format!("-DCMAKE_CXX_FLAGS={}", flags.trim()));
    }
    let fresh = std::fs::metadata(format!("{build}/CMakeCache.txt")).is_err();
    if fresh
        && Command::new("ninja")
            .arg("--version")
            .stdout(Stdio::null())
            .status()
            .is_ok()
    {
        configure.arg("-G").arg("Ninja");
    }
    run(&mut configure, why)?;

    // As many build jobs as tokens are free now, the build script's own one
    // included; they go back when CMake is done.
    let mut held = Vec::new();
    while 1 + held.len() < jobs {
        match jobserver.try_acquire() {
            Some(token) => held.push(token),
            None => break,
        }
    }
    let mut compile = Command::new("cmake");
    compile
        .arg("--build")
        .arg(build.as_str())
        .arg("--config")
        .arg("Release")
        .arg("--target")
        .arg("velk_core");
    compile.arg("--parallel").arg((1 + held.len()).to_string());
    let result = run(&mut compile, why);
    for token in held {
        jobserver.release(token);
    }
    result
}

fn run(cmd: &mut Command, why: &str) -> Result<(), String> {
    let output = match cmd.stdin(Stdio::null()).output() {
        Ok(o) => o,
        Err(e) if e.kind() == std::io::ErrorKind::NotFound => {
            let unset = if why.starts_with("as") {
                ", or unset VELK_BUILD_WITH_CMAKE to build without it"
            } else {
                ""
            };
            return Err(format!(
                "velk_derive: the C++ core is built with CMake {why}, and `cmake` was not found. \
Install CMake 3.20 or later and put it on PATH{unset}."
            ));
        }
        Err(e) => return Err(format!("velk_derive: cannot run cmake: {e}")),
    };
    if output.status.success() {
        return Ok(());
    }
    let mut text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&output.stderr));
    let lines: Vec<&str> = text.lines().collect();
    let shown = lines[lines.len().saturating_sub(30)..].join("\n    ");
    Err(format!(
        "velk_derive: CMake's build of the C++ core failed ({why}); its last lines:\n    {shown}"
    ))
}
