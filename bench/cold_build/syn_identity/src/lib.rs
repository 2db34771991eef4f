//! `#[derive(SynIdentity)]`: the identity `velk::Velkable` implementation of
//! a type without lifetime parameters, every type parameter bounded by
//! `'static`.
use proc_macro::TokenStream;
use quote::quote;
use syn::{parse_macro_input, parse_quote, DeriveInput, GenericParam};

#[proc_macro_derive(SynIdentity)]
pub fn derive_syn_identity(input: TokenStream) -> TokenStream {
    let mut input = parse_macro_input!(input as DeriveInput);
    for param in &mut input.generics.params {
        if let GenericParam::Type(ty) = param {
            ty.bounds.push(parse_quote!('static));
        }
    }
    let name = &input.ident;
    let (_, ty_generics, where_clause) = input.generics.split_for_impl();
    let params = &input.generics.params;
    let comma = if params.is_empty() {
        quote!()
    } else {
        quote!(,)
    };
    let expanded = quote! {
        unsafe impl<'a, #params #comma> velk::Velkable<'a> for #name #ty_generics #where_clause {
            type Output = #name #ty_generics;
            #[inline(always)]
            fn transform(&'a self) -> &'a Self::Output { self }
            #[inline(always)]
            fn transform_owned(self) -> Self::Output { self }
            #[inline(always)]
            unsafe fn make(this: Self::Output) -> Self { this }
            #[inline(always)]
            fn transform_mut<F>(&'a mut self, f: F)
            where
                F: 'static + for<'b> FnOnce(&'b mut Self::Output),
            {
                f(self)
            }
        }
    };
    expanded.into()
}
