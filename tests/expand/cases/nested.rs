// Items inside modules, function bodies, impl blocks and blocks are found too,
// in file order; attributes that are not on a struct, enum or union are not.
mod outer {
    #[derive(Velkable)]
    pub struct InModule<'m>(&'m str);

    mod inner {
        fn body() {
            let union = 1;
            #[derive(Velkable)]
            enum InFn {
                A = { const X: isize = 2; X },
                B,
            }
            {
                #[derive(Velkable)]
                union InBlock {
                    x: u8,
                }
            }
            let _ = union;
        }
    }
}

struct Host;

impl Host {
    fn method() {
        #[derive(Velkable)]
        struct InMethod;
    }
}

#[derive(Velkable)]
fn not_a_type() {}

#[derive(Clone)]
struct OtherDerive;

const C: () = {
    #[derive(Velkable)]
    struct InConst<'c, T>(&'c T);
};
