//! The environment, read the way the `cc` crate reads it, so that the
//! variables a Rust user already sets for every native dependency apply here
//! too: a tool variable is looked up as `CXX_<target>`, then
//! `CXX_<target_with_underscores>`, then `HOST_CXX`, then `CXX`. The plug-in
//! runs inside the compiler, so cargo builds it for the host even under
//! `--target`, and `TARGET` is the host: the host's variables are the ones
//! that apply. Every variable read is reported to cargo, so that a change of
//! any of them reruns the build.

use std::path::Path;

/// Wrappers that may precede the compiler in a tool variable.
const WRAPPERS: &[&str] = &[
    "ccache",
    "distcc",
    "sccache",
    "icecc",
    "cachepot",
    "buildcache",
];
/// Wrappers in `RUSTC_WRAPPER` that also cache C++ compiles.
const RUSTC_WRAPPERS_FOR_CXX: &[&str] = &["sccache", "cachepot", "buildcache"];

pub struct Env {
    pub target: String,
    /// Every variable read, once each, for `cargo:rerun-if-env-changed`.
    pub read: Vec<String>,
}

/// A program and the arguments that came with it.
pub struct Tool {
    /// A compiler cache or distributor that runs the program (`ccache g++`).
    pub wrapper: Option<String>,
    pub program: String,
    pub args: Vec<String>,
    /// The variable that named it, or None for the default.
    pub origin: Option<String>,
    /// The variables it was looked up under, for messages.
    pub looked_up: String,
}

impl Env {
    pub fn new() -> Env {
        Env {
            target: var("TARGET").unwrap_or_default(),
            read: Vec::new(),
        }
    }

    /// One variable, recorded as read. An empty value counts as unset.
    pub fn get(&mut self, name: &str) -> Option<String> {
        let mut seen = false;
        for r in &self.read {
            seen |= r == name;
        }
        if !seen {
            self.read.push(name.to_string());
        }
        match var(name) {
            Some(v) if !v.is_empty() => Some(v),
            _ => None,
        }
    }

    fn names(&self, var: &str) -> [String; 4] {
        [
            format!("{var}_{}", self.target),
            format!("{var}_{}", underscored(&self.target)),
            format!("HOST_{var}"),
            var.to_string(),
        ]
    }

    /// `VAR_<target>`, `VAR_<target_with_underscores>`, `HOST_VAR`, `VAR`:
    /// the first that is set, and its name.
    pub fn lookup(&mut self, var: &str) -> Option<(String, String)> {
        for name in self.names(var) {
            if let Some(value) = self.get(&name) {
                return Some((name, value));
            }
        }
        None
    }

    /// A tool variable (`CXX`, `AR`), or `default` when none is set.
    pub fn tool(&mut self, var: &str, default: &str) -> Tool {
        let mut tool = Tool {
            wrapper: None,
            program: default.to_string(),
            args: Vec::new(),
            origin: None,
            looked_up: String::new(),
        };
        for name in self.names(var) {
            if !tool.looked_up.is_empty() {
                tool.looked_up.push_str(", ");
            }
            tool.looked_up.push_str(&name);
        }
        if let Some((name, value)) = self.lookup(var) {
            let value = value.trim();
            if Path::new(value).exists() {
                // An existing path as it stands: it may hold spaces.
                tool.program = value.to_string();
                tool.origin = Some(name);
                return tool;
            }
            // Otherwise words: a known wrapper, the program, its arguments.
            let mut words: Vec<String> = Vec::new();
            for w in value.split_whitespace() {
                words.push(w.to_string());
            }
            if words.len() > 1 && WRAPPERS.contains(&stem(&words[0])) {
                tool.wrapper = Some(words.remove(0));
            }
            if !words.is_empty() {
                tool.program = words.remove(0);
                tool.args = words;
                tool.origin = Some(name);
            }
        }
        tool
    }

    /// The C++ compiler, with `RUSTC_WRAPPER` as its wrapper when that is a
    /// cache that also takes C++ and the variable names none itself.
    pub fn cxx(&mut self) -> Tool {
        let mut tool = self.tool("CXX", "c++");
        if tool.wrapper.is_none() {
            if let Some(wrapper) = self.get("RUSTC_WRAPPER") {
                if RUSTC_WRAPPERS_FOR_CXX.contains(&stem(&wrapper)) {
                    tool.wrapper = Some(wrapper);
                }
            }
        }
        tool
    }

    /// A flags variable (`CXXFLAGS`), split at white space.
    pub fn flags(&mut self, var: &str) -> Vec<String> {
        let mut flags = Vec::new();
        if let Some((_, value)) = self.lookup(var) {
            for f in value.split_whitespace() {
                flags.push(f.to_string());
            }
        }
        flags
    }
}

/// A variable cargo or the user set; not recorded (cargo's own do not change
/// what is built).
pub fn var(name: &str) -> Option<String> {
    match std::env::var_os(name) {
        Some(v) => Some(v.to_string_lossy().into_owned()),
        None => None,
    }
}

/// The target with `-` as `_`, as variable names can hold it everywhere.
fn underscored(target: &str) -> String {
    let mut s = String::new();
    for c in target.chars() {
        s.push(if c == '-' { '_' } else { c });
    }
    s
}

/// Whether `needle` occurs in `hay` (a plain loop: the standard library's
/// searchers cost the build script more to compile than they save here).
pub fn has(hay: &str, needle: &str) -> bool {
    let (h, n) = (hay.as_bytes(), needle.as_bytes());
    let mut i = 0;
    while i + n.len() <= h.len() {
        if &h[i..i + n.len()] == n {
            return true;
        }
        i += 1;
    }
    false
}

/// A decimal number.
pub fn number(s: &str) -> Option<u64> {
    s.parse::<u64>().ok()
}

fn stem(path: &str) -> &str {
    match Path::new(path).file_stem() {
        Some(s) => s.to_str().unwrap_or(""),
        None => "",
    }
}

impl Tool {
    /// The tool as one would type it, for messages.
    pub fn shown(&self) -> String {
        let mut s = String::new();
        if let Some(w) = &self.wrapper {
            s.push_str(w);
            s.push(' ');
        }
        s.push_str(&self.program);
        for a in &self.args {
            s.push(' ');
            s.push_str(a);
        }
        s
    }

    /// Where the tool came from, for messages.
    pub fn from(&self) -> String {
        match &self.origin {
            Some(name) => format!("from {name}"),
            None => format!("the default, as none of {} is set", self.looked_up),
        }
    }
}
