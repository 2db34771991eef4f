// Nothing here derives Velkable.
#[derive(Clone, Copy)]
struct Plain;

fn velkable() -> &'static str {
    "#[derive(Velkable)] struct InString;"
}
