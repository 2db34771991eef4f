//! The C++ compiler: probed once with a tiny file before any real work, then
//! run on the core's unity files. Every failure becomes one message that
//! says what was tried and what to do.

use std::fs;
use std::io;
use std::process::{Child, Command, Stdio};

use crate::env::{has, number, var, Tool};
use crate::words;

/// What the build is tested with, for messages.
pub const TESTED: &str = "g++ 11 and 12, clang 13, 14 and 16 (clang 16 also with libc++)";

const HOW_TO_SET: &str = "Install a C++20 compiler (Debian and Ubuntu: `apt install g++`; Fedora: \
`dnf install gcc-c++`; macOS: `xcode-select --install`), or name one for this build: \
`CXX=g++-12 cargo build`. As for any crate with native code, the build reads CXX_<target>, \
HOST_CXX and CXX, in that order (the plug-in runs inside rustc, so it is built for the host, \
also under --target), and a compiler cache may come first: CXX=\"ccache g++\".";

#[derive(Clone, Copy, PartialEq)]
pub enum Family {
    Gcc,
    Clang,
    Other,
}

pub struct Compiler {
    pub tool: Tool,
    /// CXXFLAGS (or its target or host form), after the build's own flags.
    pub flags: Vec<String>,
    pub family: Family,
    pub major: u64,
    /// The standard library is LLVM's libc++ (else GNU's libstdc++).
    pub libcxx: bool,
}

/// Only preprocessed: cheap, and enough to learn whether the compiler takes
/// C++20, which compiler it is and what it builds for (the first line, which
/// comes out even when the standard library is missing, as it is for a cross
/// compiler without the target's files), and which standard library it has.
/// A macro the compiler does not define stays a name; one it defines is a
/// number.
const PROBE: &str = "\
velk_probe clang=__clang_major__ gcc=__GNUC__ ptr=__SIZEOF_POINTER__ \
x86_64=__x86_64__ x86=__i386__ aarch64=__aarch64__ arm=__arm__ riscv64=__riscv riscv32=__riscv \
powerpc64=__powerpc64__ powerpc=__powerpc__ s390x=__s390x__ loongarch64=__loongarch64 \
mips64=__mips64 mips=__mips__ sparc64=__sparc__
#if __cplusplus < 202002L
#error \"C++20 is not available\"
#endif
#include <version>
velk_probe libcxx=_LIBCPP_VERSION
";

impl Compiler {
    /// The compiler's command with its wrapper and arguments, run in `dir`.
    pub fn command(&self, dir: &str) -> Command {
        let mut cmd = match &self.tool.wrapper {
            Some(wrapper) => {
                let mut c = Command::new(wrapper.as_str());
                c.arg(self.tool.program.as_str());
                c
            }
            None => Command::new(self.tool.program.as_str()),
        };
        words(&mut cmd, &self.tool.args);
        cmd.current_dir(dir).stdin(Stdio::null());
        cmd
    }

    /// Starts one compile of `dir/<name>.cpp` into `<name>.o`, the compiler's
    /// messages going to `<name>.log`. The source and object are named
    /// relative to `dir`, the core's headers and sources relative to the
    /// include root, so that a compiler cache that rewrites a base folder
    /// (ccache's base_dir) hits across checkouts.
    pub fn spawn(
        &self,
        dir: &str,
        core: &str,
        name: &str,
        opt: &str,
        werror: bool,
    ) -> io::Result<Child> {
        let mut cmd = self.command(dir);
        cmd.arg("-std=c++20").arg(opt);
        if !cfg!(windows) {
            cmd.arg("-fPIC");
        }
        if self.family != Family::Other {
            cmd.arg("-Wall").arg("-Wextra");
            if werror {
                cmd.arg("-Werror");
            }
        }
        words(&mut cmd, &self.flags);
        let log = fs::File::create(format!("{dir}/{name}.log"))?;
        cmd.arg("-I")
            .arg(core)
            .arg("-c")
            .arg(format!("{name}.cpp"))
            .arg("-o")
            .arg(format!("{name}.o"));
        cmd.stdout(Stdio::null()).stderr(log).spawn()
    }

    /// The optimisation for the core's hot sources and for the rest. The
    /// hot ones carry most of an expansion's instructions. The rest (the
    /// parser's rules, the generator's templates, the proof's field
    /// machinery) runs a few times per declaration: unoptimised it compiles
    /// in about three quarters of -Og's time and half of -O1's, which a cold
    /// build, paid on every machine without a cache, counts for more than
    /// the few percent of an expansion's instructions it adds.
    pub fn levels(&self) -> (&'static str, &'static str) {
        match self.family {
            Family::Gcc | Family::Clang => ("-O1", "-O0"),
            Family::Other => ("-O1", "-O1"),
        }
    }

    /// The compiler as messages name it.
    pub fn shown(&self) -> String {
        format!("`{}` ({})", self.tool.shown(), self.tool.from())
    }

    /// Why a unity file did not compile: the compiler's first lines.
    pub fn compile_error(&self, log: &str) -> String {
        let text = fs::read_to_string(log).unwrap_or_default();
        let mut msg = format!(
            "velk_derive: the C++ core did not compile with {}.\n",
            self.shown()
        );
        let old = match self.family {
            Family::Gcc => self.major < 11,
            Family::Clang => self.major < 13,
            Family::Other => false,
        };
        if old {
            msg.push_str("This compiler is older than the ones the core is tested with (");
            msg.push_str(TESTED);
            msg.push_str("): set CXX to one of those.\n");
        }
        msg.push_str("The compiler's first lines:\n");
        msg.push_str(&first_lines(&text, 20));
        msg
    }
}

/// Runs the probe in `dir`; an error is the whole message for the user.
pub fn probe(tool: Tool, flags: Vec<String>, dir: &str) -> Result<Compiler, String> {
    let path = format!("{dir}/probe.cpp");
    if let Err(e) = fs::write(path.as_str(), PROBE) {
        return Err(format!("velk_derive: cannot write {path}: {e}"));
    }
    let mut c = Compiler {
        tool,
        flags,
        family: Family::Other,
        major: 0,
        libcxx: false,
    };
    let mut cmd = c.command(dir);
    cmd.arg("-std=c++20");
    words(&mut cmd, &c.flags);
    let output = match cmd.arg("-E").arg("-P").arg("probe.cpp").output() {
        Ok(o) => o,
        Err(e) if e.kind() == io::ErrorKind::NotFound => {
            return Err(no_compiler(&c, "was not found", ""))
        }
        Err(e) => return Err(no_compiler(&c, &format!("could not be run ({e})"), "")),
    };
    let text = String::from_utf8_lossy(&output.stdout);
    let arch = var("CARGO_CFG_TARGET_ARCH").unwrap_or_default();
    let (mut arch_known, mut arch_defined, mut bits, mut lines) = (false, false, 0, 0);
    for line in text.lines() {
        if !line.starts_with("velk_probe ") {
            continue;
        }
        lines += 1;
        for word in line.split_whitespace() {
            let (key, value) = word.split_once('=').unwrap_or((word, ""));
            let number = number(value);
            match key {
                // clang defines __GNUC__ too.
                "clang" | "gcc" => {
                    if let (Some(n), Family::Other) = (number, c.family) {
                        c.family = if key == "clang" {
                            Family::Clang
                        } else {
                            Family::Gcc
                        };
                        c.major = n;
                    }
                }
                "libcxx" => c.libcxx = number.is_some(),
                "ptr" => bits = number.unwrap_or(0) * 8,
                _ if key == arch => {
                    arch_known = true;
                    arch_defined = number.is_some();
                }
                _ => {}
            }
        }
    }
    let width = match var("CARGO_CFG_TARGET_POINTER_WIDTH") {
        Some(w) => number(&w).unwrap_or(bits),
        None => bits,
    };
    if lines > 0 && ((arch_known && !arch_defined) || (bits != 0 && bits != width)) {
        return Err(format!(
            "velk_derive: {} does not build for this machine ({arch}, {width}-bit), and the plug-in runs \
inside rustc here, so it must be built for the host. In a cross build, name the host's C++ compiler in \
HOST_CXX (or CXX_{}) and keep CXX for the target's.",
            c.shown(),
            var("TARGET").unwrap_or_default()
        ));
    }
    if !output.status.success() || lines < 2 {
        let said = String::from_utf8_lossy(&output.stderr);
        let what = if has(&said, "C++20 is not available") || has(&said, "c++20") {
            "does not take C++20 (-std=c++20)"
        } else {
            "failed on a tiny C++20 file"
        };
        return Err(no_compiler(&c, what, &said));
    }
    Ok(c)
}

fn no_compiler(c: &Compiler, what: &str, said: &str) -> String {
    let mut msg = format!(
        "velk_derive: its C++ core needs a C++20 compiler, and the one tried, {}, {what}.\n",
        c.shown()
    );
    if !said.trim().is_empty() {
        msg.push_str("It said:\n");
        msg.push_str(&first_lines(said, 8));
    }
    msg.push_str("Tested compilers: ");
    msg.push_str(TESTED);
    msg.push_str(".\n");
    msg.push_str(HOW_TO_SET);
    msg
}

fn first_lines(text: &str, n: usize) -> String {
    let mut out = String::new();
    let mut count = 0;
    for line in text.lines() {
        count += 1;
        if count <= n {
            out.push_str("    ");
            out.push_str(line);
            out.push('\n');
        }
    }
    if count > n {
        out.push_str("    ...\n");
    }
    out
}

/// The C++ runtime's link lines, after the core's: the static library where
/// the compiler has one (g++ on Linux), so that the plug-in needs no C++
/// runtime of its own at run time.
pub fn runtime_link(c: &Compiler, out: &mut String) {
    let os = var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if var("CARGO_CFG_TARGET_ENV").as_deref() == Some("msvc") {
        return; // the MSVC runtime comes with the default libraries
    }
    if var("CARGO_CFG_TARGET_VENDOR").as_deref() == Some("apple")
        || os == "freebsd"
        || os == "openbsd"
    {
        out.push_str("cargo:rustc-link-lib=dylib=c++\n");
        return;
    }
    let names: &[&str] = if c.libcxx {
        &["c++", "c++abi"]
    } else {
        &["stdc++"]
    };
    for name in names {
        if let Some(dir) = library_dir(c, &format!("lib{name}.a")) {
            out.push_str(&format!("cargo:rustc-link-search=native={dir}\ncargo:rustc-link-lib=static:-bundle={name}\n"));
            continue;
        }
        if let Some(dir) = library_dir(c, &format!("lib{name}.so")) {
            out.push_str(&format!("cargo:rustc-link-search=native={dir}\n"));
        }
        out.push_str(&format!("cargo:rustc-link-lib=dylib={name}\n"));
    }
}

/// The folder of a library the compiler links, if it has it.
fn library_dir(c: &Compiler, file: &str) -> Option<String> {
    let mut cmd = Command::new(c.tool.program.as_str());
    words(&mut cmd, &c.tool.args);
    let out = cmd
        .arg(format!("-print-file-name={file}"))
        .stdin(Stdio::null())
        .output()
        .ok()?;
    let text = String::from_utf8_lossy(&out.stdout);
    let path = std::path::Path::new(text.trim());
    // The compiler echoes the bare name back when it has no such file.
    match path.parent() {
        Some(dir) if path.is_absolute() && path.exists() => {
            Some(dir.to_string_lossy().into_owned())
        }
        _ => None,
    }
}
