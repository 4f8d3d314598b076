#[instrument(skip_all)]
fn derive(generics: TokenStream, name: Ident) -> TokenStream {
    quote! { impl#generics Trait for #name {} }
}
