//! The core's sources in a few unity files. A unit parses the shared headers
//! once for all its sources, which is most of what a source costs the
//! compiler beyond its own code. Units are planned from the sources' sizes
//! alone, so there is nothing to keep in step with them.

use std::fs;

/// The layers, in the order units take them: consecutive sources share most
/// of their headers.
const LAYERS: &[&str] = &["tokens", "syntax", "visitor", "variant_match", "lib"];

/// Whether a source is on the hot path of every expansion: the C ABI's
/// reading and writing of tokens, and the token layer under it, carry most
/// of an expansion's instructions, so they are optimised even where the rest
/// is not.
fn is_hot(file: &str) -> bool {
    file.starts_with("tokens/") || file == "lib/abi.cpp"
}

pub struct Unit {
    /// Sources, relative to the core folder.
    pub files: Vec<String>,
    pub hot: bool,
    pub bytes: u64,
}

/// Splits the sources into units for `lanes` compilers at once: the sources
/// (hot ones first, the rest in layer order) are cut into `lanes` stretches
/// of about equal size, and a stretch holding both hot and other sources
/// into two units, as each is compiled with its own optimisation. Units come
/// largest first, so that the small ones fill in at the end.
pub fn plan(core: &str, lanes: u64) -> Result<Vec<Unit>, String> {
    let mut hot = Vec::new();
    let mut cold = Vec::new();
    for layer in LAYERS {
        let dir = format!("{core}/{layer}");
        let entries = match fs::read_dir(dir.as_str()) {
            Ok(e) => e,
            Err(e) => return Err(format!("velk_derive: cannot read {dir}: {e}")),
        };
        let mut names: Vec<String> = Vec::new();
        for entry in entries.flatten() {
            let name = entry.file_name().to_string_lossy().into_owned();
            if name.ends_with(".cpp") {
                names.push(name);
            }
        }
        // Directory order is the file system's: sort (insertion, a few files).
        for i in 1..names.len() {
            let mut j = i;
            while j > 0 && names[j] < names[j - 1] {
                names.swap(j, j - 1);
                j -= 1;
            }
        }
        for name in names {
            let file = format!("{layer}/{name}");
            let bytes = fs::metadata(format!("{core}/{file}"))
                .map(|m| m.len())
                .unwrap_or(0);
            let unit = Unit {
                files: vec![file],
                hot: false,
                bytes,
            };
            if is_hot(&unit.files[0]) {
                hot.push(unit);
            } else {
                cold.push(unit);
            }
        }
    }
    let mut total = 1;
    for u in hot.iter().chain(cold.iter()) {
        total += u.bytes;
    }
    let lanes = lanes.max(1);
    let mut units: Vec<Unit> = Vec::new();
    let mut before = 0;
    let mut last_lane = u64::MAX;
    for (is_hot, sources) in vec![(true, hot), (false, cold)] {
        for source in sources {
            // The lane whose share of the total holds this source's midpoint.
            let lane = ((2 * before + source.bytes) * lanes / (2 * total)).min(lanes - 1);
            before += source.bytes;
            let same = match units.last() {
                Some(u) => lane == last_lane && u.hot == is_hot,
                None => false,
            };
            last_lane = lane;
            if same {
                if let Some(u) = units.last_mut() {
                    u.files.extend(source.files);
                    u.bytes += source.bytes;
                }
            } else {
                units.push(Unit {
                    hot: is_hot,
                    ..source
                });
            }
        }
    }
    // Largest first (selection, a few units).
    for i in 0..units.len() {
        let mut largest = i;
        for j in i + 1..units.len() {
            if units[j].bytes > units[largest].bytes {
                largest = j;
            }
        }
        units.swap(i, largest);
    }
    Ok(units)
}

/// The unity file's text: one include per source, by its path under the
/// include root.
pub fn text(unit: &Unit) -> String {
    let mut s =
        String::from("// Written by velk_derive's build script: one compile for these sources.\n");
    for f in &unit.files {
        s.push_str("#include \"");
        s.push_str(f);
        s.push_str("\"\n");
    }
    s
}
