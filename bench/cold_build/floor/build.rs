use std::env;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    let out = PathBuf::from(env::var("OUT_DIR").unwrap());
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".into());
    let object = out.join("floor.o");
    let ok = Command::new(cxx)
        .args(["-std=c++20", "-O1", "-fPIC", "-c", "floor.cpp", "-o"])
        .arg(&object)
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    assert!(ok, "cannot compile floor.cpp");
    let ok = Command::new("ar")
        .arg("crs")
        .arg(out.join("libcold_floor.a"))
        .arg(&object)
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    assert!(ok, "cannot archive floor.o");
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=cold_floor");
    println!("cargo:rerun-if-changed=floor.cpp");
}
