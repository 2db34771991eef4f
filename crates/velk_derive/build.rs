// Builds the C++ core and links it (and, where the toolchain allows, the C++
// runtime) statically into the proc-macro library, so the plug-in the
// compiler loads has no C++ runtime dependency of its own.
//
// Primary path: the compiler is run directly on a few unity files (one per
// job), which saves CMake's configure step and most of the repeated header
// parsing. CMake is the fallback (MSVC, VELK_BUILD_WITH_CMAKE=1, or a failure
// of the direct path).
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// Optimisation of the core: -O1 runs within a few percent of -O2 on the
/// derive's workload and compiles in markedly less time.
const OPT: &str = "-O1";

/// Sources off the derive's hot path: expressions, statements and patterns
/// occur in declarations only inside types (array lengths, const arguments),
/// and are rarely more than a literal. With g++ they are compiled without
/// optimisation inside their unity file, which takes about 0.7 s of compile
/// time off the cold build for a few hundred instructions per such type.
const UNOPTIMISED: &[&str] = &["syntax/expr.cpp", "syntax/pat.cpp", "syntax/stmt.cpp"];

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
    // The C++ core ships inside this package, beside the build script.
    let core = manifest.join("core");
    let out = PathBuf::from(env::var("OUT_DIR").unwrap());
    let lib_dir = out.join("lib");

    println!("cargo:rerun-if-changed={}", core.display());
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");
    println!("cargo:rerun-if-env-changed=AR");
    println!("cargo:rerun-if-env-changed=VELK_BUILD_WITH_CMAKE");
    println!("cargo:rerun-if-env-changed=VELK_WERROR");

    let target = env::var("TARGET").unwrap_or_default();
    let direct = !target.contains("msvc") && env::var_os("VELK_BUILD_WITH_CMAKE").is_none();
    if !(direct && build_direct(&core, &out, &lib_dir)) {
        build_cmake(&core, &out, &lib_dir);
    }

    println!("cargo:rustc-link-search=native={}", lib_dir.display());
    // Multi-config generators (Visual Studio, Xcode) add a per-config folder.
    println!("cargo:rustc-link-search=native={}", lib_dir.join("Release").display());
    println!("cargo:rustc-link-lib=static=velk_core");
    link_cxx_runtime();
}

fn cxx() -> String {
    env::var("CXX").unwrap_or_else(|_| "c++".into())
}

/// VELK_WERROR=1 (the project's CI) makes the compiler's warnings errors.
/// Warnings are on either way; cargo shows them only when the build fails.
fn werror() -> bool {
    env::var("VELK_WERROR").map(|v| v == "1").unwrap_or(false)
}

/// The core's sources, relative to the core folder, in a fixed order.
fn core_sources(src: &Path) -> Vec<String> {
    let mut files = Vec::new();
    for dir in ["tokens", "syntax", "visitor", "variant_match", "lib"] {
        let entries = match fs::read_dir(src.join(dir)) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        for entry in entries.flatten() {
            let name = entry.file_name().to_string_lossy().into_owned();
            let rel = format!("{dir}/{name}");
            if name.ends_with(".cpp") {
                files.push(rel);
            }
        }
    }
    files.sort();
    files
}

/// Measured compile cost (ms of g++ at -O1, over what every unit pays for the
/// shared headers; the UNOPTIMISED sources as compiled here) of the sources:
/// the template-heavy files cost far more per byte than the parser's plain
/// rules.
const COST_MS: &[(&str, u64)] = &[
    ("variant_match/variant_match.cpp", 360),
    ("syntax/tree.cpp", 200),
    ("lib/manual_proof.cpp", 180),
    ("lib/field_transform.cpp", 170),
    ("lib/abi.cpp", 160),
    ("syntax/expr.cpp", 150),
    ("syntax/parser.cpp", 140),
    ("lib/generator.cpp", 140),
    ("syntax/generics.cpp", 130),
    ("tokens/quote.cpp", 110),
    ("syntax/type.cpp", 100),
    ("tokens/token.cpp", 100),
    ("syntax/item.cpp", 80),
    ("syntax/path.cpp", 80),
    ("syntax/pat.cpp", 60),
    ("lib/covariant_impl.cpp", 60),
    ("tokens/vec.cpp", 40),
    ("lib/identity_impl.cpp", 30),
    ("tokens/buffer.cpp", 30),
    ("syntax/attr.cpp", 20),
    ("syntax/stmt.cpp", 10),
    ("lib/lifetimes.cpp", 10),
    ("lib/entry.cpp", 10),
    ("visitor/type_visitor.cpp", 10),
];

fn cost(src: &Path, file: &str) -> u64 {
    for (name, ms) in COST_MS {
        if *name == file {
            return *ms;
        }
    }
    // Others: about 1 ms per 30 bytes of source, with a floor.
    fs::metadata(src.join(file)).map(|m| m.len() / 30).unwrap_or(0).max(20)
}

/// The core's parts in the order the unity files take them: a unit then
/// holds whole parts as far as the balance allows, and parses only the
/// headers of its own parts (the syntax layer's internals on one side, the
/// template builder on the other). Measured on two units when this split was
/// chosen: about 8 % fewer compiler instructions than balancing file by file.
const PART_ORDER: &[&str] = &["syntax", "tokens", "visitor", "variant_match", "lib"];

/// Splits the sources into `n` unity files of about equal compile cost, each
/// a stretch of the sources in part order, the cheap files of a part first
/// (so that a stretch ends on a part's heavy files rather than spilling one
/// small file and its headers into the next unit). File-local names are
/// unique across the core, so any grouping compiles.
fn units(src: &Path, files: &[String], n: usize) -> Vec<Vec<String>> {
    let part = |f: &str| PART_ORDER.iter().position(|p| f.starts_with(&format!("{p}/"))).unwrap_or(PART_ORDER.len());
    let mut order: Vec<(usize, u64, &String)> = files.iter().map(|f| (part(f), cost(src, f), f)).collect();
    order.sort();
    let total: u64 = order.iter().map(|o| o.1).sum::<u64>().max(1);
    let n = n.max(1);
    let mut units: Vec<Vec<String>> = vec![Vec::new(); n];
    let mut before = 0u64;
    for (_, c, f) in order {
        // The unit whose share of the total holds this file's midpoint.
        let at = ((2 * before + c) * n as u64 / (2 * total)) as usize;
        units[at.min(n - 1)].push(f.clone());
        before += c;
    }
    units.into_iter().filter(|u| !u.is_empty()).collect()
}

/// One source's line in a unity file; the sources in UNOPTIMISED are wrapped
/// so that g++ compiles their own functions without optimisation (other
/// compilers ignore the guarded pragmas and optimise them as usual).
fn unity_include(src: &Path, file: &str) -> String {
    let include = format!("#include \"{}\"\n", src.join(file).display());
    if !UNOPTIMISED.contains(&file) {
        return include;
    }
    format!(
        "#if defined(__GNUC__) && !defined(__clang__)\n#pragma GCC push_options\n#pragma GCC optimize(\"O0\")\n#endif\n{include}#if defined(__GNUC__) && !defined(__clang__)\n#pragma GCC pop_options\n#endif\n"
    )
}

fn compile(src: &Path, input: &Path, object: &Path) -> Option<Child> {
    let mut cmd = Command::new(cxx());
    cmd.args(["-std=c++20", OPT, "-fPIC", "-Wall", "-Wextra", "-c"])
        .arg("-I")
        .arg(src)
        .arg(input)
        .arg("-o")
        .arg(object)
        .stdout(Stdio::null());
    if werror() {
        cmd.arg("-Werror");
    }
    if let Ok(flags) = env::var("CXXFLAGS") {
        cmd.args(flags.split_whitespace());
    }
    cmd.spawn().ok()
}

fn wait_all(children: Vec<Option<Child>>) -> Vec<bool> {
    children
        .into_iter()
        .map(|c| c.and_then(|mut c| c.wait().ok()).map(|s| s.success()).unwrap_or(false))
        .collect()
}

/// Compiles the core straight with the C++ compiler. False when anything
/// fails, so that CMake can try.
fn build_direct(src: &Path, out: &Path, lib_dir: &Path) -> bool {
    let obj_dir = out.join("obj");
    if fs::create_dir_all(&obj_dir).is_err() || fs::create_dir_all(lib_dir).is_err() {
        return false;
    }
    let files = core_sources(src);
    if files.is_empty() {
        return false;
    }
    let jobs = env::var("NUM_JOBS").ok().and_then(|j| j.parse().ok()).unwrap_or(2usize);
    let plan = units(src, &files, jobs.clamp(1, 4));

    let mut objects = Vec::new();
    let mut children = Vec::new();
    for (i, unit) in plan.iter().enumerate() {
        let file = obj_dir.join(format!("unit{i}.cpp"));
        // The unoptimised sources last: inline functions of a header take the
        // options in force where it is first included.
        let (cold, hot): (Vec<&String>, Vec<&String>) =
            unit.iter().partition(|f| UNOPTIMISED.contains(&f.as_str()));
        let text: String = hot.iter().chain(&cold).map(|f| unity_include(src, f)).collect();
        if fs::write(&file, text).is_err() {
            return false;
        }
        let object = obj_dir.join(format!("unit{i}.o"));
        children.push(compile(src, &file, &object));
        objects.push(object);
    }
    // A unit that does not compile as one file (new clashing file-local names)
    // is compiled file by file instead.
    let results = wait_all(children);
    let mut retry = Vec::new();
    let mut kept = Vec::new();
    for ((unit, object), ok) in plan.iter().zip(objects).zip(results) {
        if ok {
            kept.push(object);
            continue;
        }
        println!("cargo:warning=velk_derive: unity build of {} failed; compiling its files one by one", unit.join(", "));
        for f in unit {
            let object = obj_dir.join(format!("{}.o", f.replace('/', "_")));
            retry.push((src.join(f), object));
        }
    }
    for chunk in retry.chunks(jobs.max(1)) {
        let children = chunk.iter().map(|(input, object)| compile(src, input, object)).collect();
        if wait_all(children).contains(&false) {
            return false;
        }
        kept.extend(chunk.iter().map(|(_, o)| o.clone()));
    }

    let archive = lib_dir.join("libvelk_core.a");
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".into());
    Command::new(ar).arg("crs").arg(&archive).args(&kept).status().map(|s| s.success()).unwrap_or(false)
}

fn build_cmake(core: &Path, out: &Path, lib_dir: &Path) {
    let build = out.join("build");
    let mut configure = Command::new("cmake");
    configure
        .arg("-S")
        .arg(core)
        .arg("-B")
        .arg(&build)
        .arg("-DCMAKE_BUILD_TYPE=Release")
        .arg(format!("-DCMAKE_ARCHIVE_OUTPUT_DIRECTORY={}", lib_dir.display()))
        .arg(format!("-DVELK_WERROR={}", if werror() { "ON" } else { "OFF" }));
    if have("ninja") && !build.join("CMakeCache.txt").exists() {
        configure.arg("-G").arg("Ninja");
    }
    run(&mut configure);

    let mut compile = Command::new("cmake");
    compile.arg("--build").arg(&build).args(["--config", "Release", "--target", "velk_core"]);
    if let Ok(jobs) = env::var("NUM_JOBS") {
        compile.args(["--parallel", &jobs]);
    }
    run(&mut compile);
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
    if let Some(dir) = static_libstdcxx_dir(&cxx()) {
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
