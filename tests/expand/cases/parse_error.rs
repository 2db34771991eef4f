// A field without a type: the parser's compile error is the whole answer for
// this item, and the next item is expanded as usual.
#[derive(Velkable)]
struct Broken {
    field:
}

#[derive(Velkable)]
struct Fine;
