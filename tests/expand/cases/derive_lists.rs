// The derive as a path and among other derives: it is taken out of its list,
// and the rest of the list and the other attributes are handed on.
#[derive(velk_derive::Velkable)]
struct ByPath;

#[derive(Debug, Velkable, Clone)]
struct Middle<'x>(&'x str);

#[derive(Debug, ::velk_derive::Velkable)]
struct Last;

#[derive(Velkable, Clone)]
struct First;

#[derive(Velkable,)]
struct TrailingComma;

#[derive(Clone)]
#[derive(Velkable)]
#[velk(prove_covariance_manually)]
struct SecondAttribute;

#[derive()]
#[cfg(all())]
#[derive(PartialEq, Velkable,)]
pub(crate) struct Attributes<T>(T);
