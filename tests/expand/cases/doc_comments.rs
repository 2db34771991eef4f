/// A documented type. Its docs mention prove_covariance_manually, which
/// does not ask for the manual proof.
#[derive(Velkable)]
/** A block comment with "quotes" and a \ backslash. */
struct Documented<'d> {
    /// Field docs stay with the field.
    text: &'d str,
}
