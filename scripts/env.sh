# Sourced by the scripts: puts a Rust toolchain on PATH (rustup's if there is
# one, otherwise apt's).
export PATH="$HOME/.cargo/bin:$PATH"
if ! command -v cargo >/dev/null 2>&1; then
  echo "env: no cargo found, installing apt's rustc and cargo"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends rustc cargo
fi
