// Builds the C++ core with CMake and links it (and, where the toolchain
// allows, the C++ runtime) statically into the proc-macro library, so the
// plug-in the compiler loads has no C++ runtime dependency of its own.
use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

fn run(cmd: &mut Command) {
    let shown = format!("{cmd:?}");
    let status = cmd
        .status()
        .unwrap_or_else(|e| panic!("velk_derive: cannot run {shown}: {e} (is cmake installed?)"));
    if !status.success() {
        panic!("velk_derive: {shown} failed with {status}");
    }
}

fn have(program: &str) -> bool {
    Command::new(program)
        .arg("--version")
        .output()
        .map(|o| o.status.success())
        .unwrap_or(false)
}

fn main() {
    let manifest = PathBuf::from(env::var("CARGO_MANIFEST_DIR").unwrap());
    let root = manifest.join("../..").canonicalize().expect("velk_derive: repository root");
    let out = PathBuf::from(env::var("OUT_DIR").unwrap());
    let build = out.join("build");
    let lib_dir = out.join("lib");

    println!("cargo:rerun-if-changed={}", root.join("src").display());
    println!("cargo:rerun-if-changed={}", root.join("CMakeLists.txt").display());
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");

    let mut configure = Command::new("cmake");
    configure
        .arg("-S")
        .arg(&root)
        .arg("-B")
        .arg(&build)
        .arg("-DCMAKE_BUILD_TYPE=Release")
        .arg("-DVELK_BUILD_TESTS=OFF")
        .arg(format!("-DCMAKE_ARCHIVE_OUTPUT_DIRECTORY={}", lib_dir.display()));
    if have("ninja") && !build.join("CMakeCache.txt").exists() {
        configure.arg("-G").arg("Ninja");
    }
    run(&mut configure);

    let mut compile = Command::new("cmake");
    // Only the library: the repository's tools and tests are not needed here.
    compile.arg("--build").arg(&build).args(["--config", "Release", "--target", "velk_core"]);
    if let Ok(jobs) = env::var("NUM_JOBS") {
        compile.args(["--parallel", &jobs]);
    }
    run(&mut compile);

    println!("cargo:rustc-link-search=native={}", lib_dir.display());
    // Multi-config generators (Visual Studio, Xcode) add a per-config folder.
    println!("cargo:rustc-link-search=native={}", lib_dir.join("Release").display());
    println!("cargo:rustc-link-lib=static=velk_core");
    link_cxx_runtime();
}

/// Links the C++ standard library: statically when a static archive is
/// available (gcc on Linux), otherwise the platform's shared one.
fn link_cxx_runtime() {
    let target = env::var("TARGET").unwrap_or_default();
    if target.contains("msvc") {
        return; // the MSVC runtime comes with the default libraries
    }
    if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
        println!("cargo:rustc-link-lib=dylib=c++");
        return;
    }
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".into());
    if let Some(dir) = static_libstdcxx_dir(&cxx) {
        println!("cargo:rustc-link-search=native={}", dir.display());
        println!("cargo:rustc-link-lib=static:-bundle=stdc++");
    } else {
        println!("cargo:rustc-link-lib=dylib=stdc++");
    }
}

fn static_libstdcxx_dir(cxx: &str) -> Option<PathBuf> {
    let out = Command::new(cxx).arg("-print-file-name=libstdc++.a").output().ok()?;
    let path = PathBuf::from(String::from_utf8(out.stdout).ok()?.trim());
    // The compiler echoes the bare name back when it has no such file.
    if path.is_absolute() && path.exists() {
        Path::new(&path).parent().map(Path::to_path_buf)
    } else {
        None
    }
}
