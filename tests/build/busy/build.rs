use std::path::Path;
use std::time::{Duration, Instant};

fn main() {
    println!("cargo:rerun-if-env-changed=VELK_BUSY_UNTIL");
    let until = std::env::var("VELK_BUSY_UNTIL").unwrap_or_default();
    let start = Instant::now();
    while !until.is_empty() && !Path::new(&until).exists() && start.elapsed() < Duration::from_secs(120) {
        std::thread::sleep(Duration::from_millis(20));
    }
}
