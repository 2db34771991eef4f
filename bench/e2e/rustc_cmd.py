"""The rustc command cargo runs for one crate of the end-to-end workspace,
so that the benchmarks can time or count that call alone."""
import os, re, subprocess, sys

ENV = dict(os.environ, RUSTC_BOOTSTRAP="1", CARGO_INCREMENTAL="0")


def rustc_command(ws, crate):
    # Builds the dependencies, then has cargo show the crate's own rustc call.
    subprocess.run(["cargo", "check", "--offline", "-q", "-p", crate], cwd=ws, env=ENV, check=True)
    os.utime(f"{ws}/{crate}/src/lib.rs")
    out = subprocess.run(["cargo", "check", "--offline", "-v", "-p", crate], cwd=ws, env=ENV,
                         capture_output=True, text=True, check=True).stderr
    for line in out.splitlines():
        m = re.search(r"Running `(.*--crate-name " + crate + r" .*)`$", line.strip())
        if m:
            return m.group(1)
    sys.exit(f"no rustc command for {crate}")
