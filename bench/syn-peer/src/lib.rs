//! `#[instrument]` written the common way, over syn (`full`), quote and
//! proc-macro2: the whole item parsed into syn's tree, the output quoted.
//! For the functions the build benchmarks generate it expands to the same
//! tokens as lantern-instrument (`bench/app-bench --check-peer` compares the
//! two), so a build with either differs only in what the macro costs.
//!
//! It covers what those functions use and what a user's function usually
//! needs: every argument, sync and `async fn`s, methods, patterns in
//! parameters, `impl Trait` and `!` returns. Mistakes in the arguments are
//! plain errors.

use proc_macro2::{Group, Span, TokenStream};
use quote::{quote, ToTokens};
use syn::ext::IdentExt;
use syn::parse::{Parse, ParseStream};
use syn::punctuated::Punctuated;
use syn::{parenthesized, AttrStyle, Attribute, Expr, FnArg, Ident, ItemFn, LitInt, LitStr};
use syn::{Pat, Path, ReturnType, Token, Type};

mod kw {
    syn::custom_keyword!(name);
    syn::custom_keyword!(target);
    syn::custom_keyword!(level);
    syn::custom_keyword!(parent);
    syn::custom_keyword!(follows_from);
    syn::custom_keyword!(skip);
    syn::custom_keyword!(skip_all);
    syn::custom_keyword!(fields);
    syn::custom_keyword!(err);
    syn::custom_keyword!(ret);
    syn::custom_keyword!(Debug);
    syn::custom_keyword!(Display);
}

#[proc_macro_attribute]
pub fn instrument(
    args: proc_macro::TokenStream,
    item: proc_macro::TokenStream,
) -> proc_macro::TokenStream {
    let args = syn::parse_macro_input!(args as Args);
    let item = syn::parse_macro_input!(item as ItemFn);
    match expand(args, item) {
        Ok(tokens) => tokens.into(),
        Err(error) => error.to_compile_error().into(),
    }
}

// ---- Arguments ----------------------------------------------------------------

enum Level {
    Named(&'static str),
    Path(Path),
}

impl Parse for Level {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        const NAMES: [&str; 5] = ["TRACE", "DEBUG", "INFO", "WARN", "ERROR"];
        let unknown = "unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", \
                       \"warn\", or \"error\", or a number 1-5";
        if input.peek(LitStr) {
            let lit: LitStr = input.parse()?;
            let value = lit.value().to_ascii_uppercase();
            return match NAMES.iter().find(|name| **name == value) {
                Some(name) => Ok(Level::Named(name)),
                None => Err(syn::Error::new(lit.span(), unknown)),
            };
        }
        if input.peek(LitInt) {
            let lit: LitInt = input.parse()?;
            return match lit.base10_parse::<usize>() {
                Ok(n @ 1..=5) => Ok(Level::Named(NAMES[n - 1])),
                _ => Err(syn::Error::new(lit.span(), unknown)),
            };
        }
        Ok(Level::Path(input.parse()?))
    }
}

impl ToTokens for Level {
    fn to_tokens(&self, tokens: &mut TokenStream) {
        match self {
            Level::Named(name) => {
                let name = Ident::new(name, Span::call_site());
                tokens.extend(quote!(::lantern::Level::#name));
            }
            Level::Path(path) => path.to_tokens(tokens),
        }
    }
}

#[derive(Clone, Copy, PartialEq)]
enum Mode {
    Default,
    Debug,
    Display,
}

/// The parenthesized options of `err` and `ret`.
struct EventArgs {
    level: Option<Level>,
    mode: Mode,
}

impl EventArgs {
    fn parse_after_keyword(input: ParseStream) -> syn::Result<Self> {
        let mut args = EventArgs {
            level: None,
            mode: Mode::Default,
        };
        if !input.peek(syn::token::Paren) {
            return Ok(args);
        }
        let content;
        parenthesized!(content in input);
        while !content.is_empty() {
            if content.peek(kw::Debug) {
                content.parse::<kw::Debug>()?;
                args.mode = Mode::Debug;
            } else if content.peek(kw::Display) {
                content.parse::<kw::Display>()?;
                args.mode = Mode::Display;
            } else if content.peek(kw::level) {
                content.parse::<kw::level>()?;
                content.parse::<Token![=]>()?;
                args.level = Some(content.parse()?);
            } else {
                return Err(content.error("expected `Debug`, `Display` or `level`"));
            }
            if !content.is_empty() {
                content.parse::<Token![,]>()?;
            }
        }
        Ok(args)
    }
}

enum FieldName {
    Dotted(Punctuated<Ident, Token![.]>),
    Computed(Group),
}

#[derive(Clone, Copy)]
enum Sigil {
    None,
    Debug,
    Display,
}

impl Sigil {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        if input.peek(Token![?]) {
            input.parse::<Token![?]>()?;
            Ok(Sigil::Debug)
        } else if input.peek(Token![%]) {
            input.parse::<Token![%]>()?;
            Ok(Sigil::Display)
        } else {
            Ok(Sigil::None)
        }
    }
}

impl ToTokens for Sigil {
    fn to_tokens(&self, tokens: &mut TokenStream) {
        match self {
            Sigil::None => {}
            Sigil::Debug => tokens.extend(quote!(?)),
            Sigil::Display => tokens.extend(quote!(%)),
        }
    }
}

struct Field {
    name: FieldName,
    sigil: Sigil,
    value: Option<Expr>,
}

impl Field {
    /// The parameter this field replaces: a dotted name that starts and ends
    /// with the parameter's name.
    fn shadowed_param(&self) -> Option<String> {
        match &self.name {
            FieldName::Dotted(path) => {
                let first = path.first()?;
                (path.last()? == first).then(|| first.to_string())
            }
            FieldName::Computed(_) => None,
        }
    }
}

impl Parse for FieldName {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        if input.peek(syn::token::Brace) {
            return Ok(FieldName::Computed(input.parse()?));
        }
        // Keywords make valid field names too (`type`, `self`).
        Ok(FieldName::Dotted(
            Punctuated::parse_separated_nonempty_with(input, Ident::parse_any)?,
        ))
    }
}

impl ToTokens for FieldName {
    fn to_tokens(&self, tokens: &mut TokenStream) {
        match self {
            FieldName::Dotted(path) => path.to_tokens(tokens),
            FieldName::Computed(group) => group.to_tokens(tokens),
        }
    }
}

impl Parse for Field {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        let sigil = Sigil::parse(input)?;
        let name = input.parse()?;
        if !matches!(sigil, Sigil::None) || !input.peek(Token![=]) {
            return Ok(Field {
                name,
                sigil,
                value: None,
            });
        }
        input.parse::<Token![=]>()?;
        let sigil = Sigil::parse(input)?;
        Ok(Field {
            name,
            sigil,
            value: Some(input.parse()?),
        })
    }
}

impl ToTokens for Field {
    fn to_tokens(&self, tokens: &mut TokenStream) {
        let Field { name, sigil, value } = self;
        tokens.extend(match (value, sigil) {
            (Some(value), _) => quote!(#name = #sigil #value),
            (None, Sigil::None) => quote!(#name = ::lantern::field::Empty),
            (None, _) => quote!(#sigil #name),
        });
    }
}

#[derive(Default)]
struct Args {
    name: Option<TokenStream>,
    target: Option<TokenStream>,
    level: Option<Level>,
    parent: Option<Expr>,
    follows_from: Option<Expr>,
    skips: Vec<Ident>,
    skip_all: bool,
    fields: Option<Punctuated<Field, Token![,]>>,
    err: Option<EventArgs>,
    ret: Option<EventArgs>,
}

/// A string literal or the path of a constant.
fn parse_name(input: ParseStream) -> syn::Result<TokenStream> {
    if input.peek(LitStr) {
        Ok(input.parse::<LitStr>()?.into_token_stream())
    } else {
        Ok(input.parse::<Path>()?.into_token_stream())
    }
}

/// `key = value`, the value read by `value`.
fn keyed<K: Parse, V>(
    input: ParseStream,
    value: fn(ParseStream) -> syn::Result<V>,
) -> syn::Result<V> {
    input.parse::<K>()?;
    input.parse::<Token![=]>()?;
    value(input)
}

/// `(a, b, ...)` after `skip`: `self` and keywords name parameters too.
fn parse_skip_list(input: ParseStream, skips: &mut Vec<Ident>) -> syn::Result<()> {
    let content;
    parenthesized!(content in input);
    for name in Punctuated::<Ident, Token![,]>::parse_terminated_with(&content, Ident::parse_any)? {
        if skips.contains(&name) {
            return Err(syn::Error::new(
                name.span(),
                "tried to skip the same field twice",
            ));
        }
        skips.push(name);
    }
    Ok(())
}

fn once<T>(slot: &mut Option<T>, value: T, what: &str, span: Span) -> syn::Result<()> {
    if slot.is_some() {
        return Err(syn::Error::new(
            span,
            format!("expected only a single `{what}` argument"),
        ));
    }
    *slot = Some(value);
    Ok(())
}

impl Parse for Args {
    fn parse(input: ParseStream) -> syn::Result<Self> {
        let mut args = Args::default();
        let mut skip_seen = false;
        while !input.is_empty() {
            let span = input.span();
            let look = input.lookahead1();
            if look.peek(LitStr) {
                let name = parse_name(input)?;
                once(&mut args.name, name, "name", span)?;
            } else if look.peek(kw::name) {
                let name = keyed::<kw::name, _>(input, parse_name)?;
                once(&mut args.name, name, "name", span)?;
            } else if look.peek(kw::target) {
                let target = keyed::<kw::target, _>(input, parse_name)?;
                once(&mut args.target, target, "target", span)?;
            } else if look.peek(kw::level) {
                let level = keyed::<kw::level, _>(input, Level::parse)?;
                once(&mut args.level, level, "level", span)?;
            } else if look.peek(kw::parent) {
                let parent = keyed::<kw::parent, _>(input, Expr::parse)?;
                once(&mut args.parent, parent, "parent", span)?;
            } else if look.peek(kw::follows_from) {
                let causes = keyed::<kw::follows_from, _>(input, Expr::parse)?;
                once(&mut args.follows_from, causes, "follows_from", span)?;
            } else if look.peek(kw::skip_all) || look.peek(kw::skip) {
                if skip_seen || args.skip_all {
                    return Err(syn::Error::new(
                        span,
                        "expected either `skip` or `skip_all` argument",
                    ));
                }
                if input.peek(kw::skip_all) {
                    input.parse::<kw::skip_all>()?;
                    args.skip_all = true;
                } else {
                    input.parse::<kw::skip>()?;
                    skip_seen = true;
                    parse_skip_list(input, &mut args.skips)?;
                }
            } else if look.peek(kw::fields) {
                input.parse::<kw::fields>()?;
                let content;
                parenthesized!(content in input);
                let fields = content.parse_terminated(Field::parse)?;
                once(&mut args.fields, fields, "fields", span)?;
            } else if look.peek(kw::err) {
                input.parse::<kw::err>()?;
                args.err = Some(EventArgs::parse_after_keyword(input)?);
            } else if look.peek(kw::ret) {
                input.parse::<kw::ret>()?;
                args.ret = Some(EventArgs::parse_after_keyword(input)?);
            } else {
                return Err(look.error());
            }
            // Commas between arguments are optional.
            if input.peek(Token![,]) {
                input.parse::<Token![,]>()?;
            }
        }
        Ok(args)
    }
}

// ---- Parameters -----------------------------------------------------------------

/// Types recorded as values, by the last segment of their path (behind any
/// references); everything else is recorded through `Debug`.
const VALUE_TYPES: &[&str] = &[
    "bool",
    "str",
    "u8",
    "i8",
    "u16",
    "i16",
    "u32",
    "i32",
    "u64",
    "i64",
    "u128",
    "i128",
    "f32",
    "f64",
    "usize",
    "isize",
    "String",
    "NonZeroU8",
    "NonZeroI8",
    "NonZeroU16",
    "NonZeroI16",
    "NonZeroU32",
    "NonZeroI32",
    "NonZeroU64",
    "NonZeroI64",
    "NonZeroU128",
    "NonZeroI128",
    "NonZeroUsize",
    "NonZeroIsize",
    "Wrapping",
];

struct Param {
    name: Ident,
    by_value: bool,
    under_cfg: bool,
}

fn is_value_type(mut ty: &Type) -> bool {
    while let Type::Reference(reference) = ty {
        ty = &reference.elem;
    }
    match ty {
        Type::Path(path) => path
            .path
            .segments
            .last()
            .is_some_and(|last| VALUE_TYPES.iter().any(|name| last.ident == name)),
        _ => false,
    }
}

/// The variables a parameter's pattern binds; those inside a tuple or struct
/// pattern are recorded through `Debug`.
fn bindings(pat: &Pat, by_value: bool, under_cfg: bool, out: &mut Vec<Param>) {
    match pat {
        Pat::Ident(ident) => out.push(Param {
            name: ident.ident.clone(),
            by_value,
            under_cfg,
        }),
        Pat::Reference(reference) => bindings(&reference.pat, by_value, under_cfg, out),
        Pat::Tuple(tuple) => tuple
            .elems
            .iter()
            .for_each(|p| bindings(p, false, under_cfg, out)),
        Pat::TupleStruct(tuple) => tuple
            .pat
            .elems
            .iter()
            .for_each(|p| bindings(p, false, under_cfg, out)),
        Pat::Struct(fields) => fields
            .fields
            .iter()
            .for_each(|f| bindings(&f.pat, false, under_cfg, out)),
        _ => {}
    }
}

fn has_cfg(attrs: &[Attribute]) -> bool {
    attrs
        .iter()
        .any(|attr| attr.path.is_ident("cfg") || attr.path.is_ident("cfg_attr"))
}

fn params(inputs: &Punctuated<FnArg, Token![,]>) -> Vec<Param> {
    let mut out = Vec::new();
    for input in inputs {
        match input {
            FnArg::Receiver(receiver) => out.push(Param {
                name: Ident::new("self", receiver.self_token.span),
                by_value: false,
                under_cfg: has_cfg(&receiver.attrs),
            }),
            FnArg::Typed(typed) => bindings(
                &typed.pat,
                is_value_type(&typed.ty),
                has_cfg(&typed.attrs),
                &mut out,
            ),
        }
    }
    out
}

// ---- Return type ------------------------------------------------------------------

/// The return type with every `impl Trait` made `_`, for the never-run
/// `return` that shows inference what the body returns.
fn erase_impl_trait(ty: &mut Type) {
    match ty {
        Type::ImplTrait(_) => *ty = syn::parse_quote!(_),
        Type::Reference(inner) => erase_impl_trait(&mut inner.elem),
        Type::Ptr(inner) => erase_impl_trait(&mut inner.elem),
        Type::Slice(inner) => erase_impl_trait(&mut inner.elem),
        Type::Array(inner) => erase_impl_trait(&mut inner.elem),
        Type::Paren(inner) => erase_impl_trait(&mut inner.elem),
        Type::Group(inner) => erase_impl_trait(&mut inner.elem),
        Type::Tuple(tuple) => tuple.elems.iter_mut().for_each(erase_impl_trait),
        Type::Path(path) => {
            for segment in &mut path.path.segments {
                if let syn::PathArguments::AngleBracketed(args) = &mut segment.arguments {
                    for arg in &mut args.args {
                        if let syn::GenericArgument::Type(ty) = arg {
                            erase_impl_trait(ty);
                        }
                    }
                }
            }
        }
        _ => {}
    }
}

fn is_never(mut ty: &Type) -> bool {
    loop {
        match ty {
            Type::Group(group) => ty = &group.elem,
            Type::Paren(paren) => ty = &paren.elem,
            Type::Never(_) => return true,
            _ => return false,
        }
    }
}

// ---- Expansion ------------------------------------------------------------------

/// The generated locals, at mixed-site hygiene: the user's body cannot name
/// them, nor they the user's variables.
struct Locals {
    span: Ident,
    guard: Ident,
    future: Ident,
    result: Ident,
    value: Ident,
    error: Ident,
    cause: Ident,
    call_once: Ident,
    body: Ident,
}

impl Locals {
    fn new() -> Self {
        let local = |name: &str| Ident::new(name, Span::mixed_site());
        Locals {
            span: local("__lantern_attr_span"),
            guard: local("__lantern_attr_guard"),
            future: local("__lantern_instrument_future"),
            result: local("__lantern_attr_result"),
            value: local("__lantern_attr_value"),
            error: local("__lantern_attr_error"),
            cause: local("__lantern_attr_cause"),
            call_once: local("__lantern_attr_call_once"),
            body: local("__lantern_attr_body"),
        }
    }
}

fn event(
    target: &TokenStream,
    level: &dyn ToTokens,
    field: &str,
    display: bool,
    local: &Ident,
) -> TokenStream {
    let field = Ident::new(field, Span::call_site());
    if display {
        quote!(
            ::lantern::event!(target: #target, #level, #field = % ::core::convert::identity::<&dyn ::core::fmt::Display>(&#local))
        )
    } else {
        quote!(
            ::lantern::event!(target: #target, #level, #field = ? ::core::convert::identity::<&dyn ::core::fmt::Debug>(&#local))
        )
    }
}

fn expand(args: Args, item: ItemFn) -> syn::Result<TokenStream> {
    let ItemFn {
        attrs,
        vis,
        sig,
        block,
    } = item;
    if let Some(constness) = &sig.constness {
        return Err(syn::Error::new(
            constness.span,
            "the `#[instrument]` attribute may not be used with `const fn`s",
        ));
    }
    let (inner_attrs, outer_attrs): (Vec<_>, Vec<_>) = attrs
        .into_iter()
        .partition(|attr| matches!(attr.style, AttrStyle::Inner(_)));
    let l = Locals::new();

    let params = params(&sig.inputs);
    for skipped in &args.skips {
        if !params.iter().any(|param| param.name == *skipped) {
            return Err(syn::Error::new(
                skipped.span(),
                "attempting to skip non-existent parameter",
            ));
        }
    }
    let shadowed: Vec<String> = args
        .fields
        .iter()
        .flat_map(|fields| fields.iter().filter_map(Field::shadowed_param))
        .collect();
    let param_fields = params
        .iter()
        .filter(|param| {
            !args.skip_all
                && !param.under_cfg
                && !args.skips.contains(&param.name)
                && !shadowed.iter().any(|name| param.name == name)
        })
        .map(|Param { name, by_value, .. }| {
            if *by_value {
                quote!(#name = #name,)
            } else {
                quote!(#name = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&#name)),)
            }
        });

    let target = args
        .target
        .clone()
        .unwrap_or_else(|| quote!(module_path!()));
    let level = args.level.unwrap_or(Level::Named("INFO"));
    let name = match args.name {
        Some(name) => name,
        None => LitStr::new(&sig.ident.unraw().to_string(), sig.ident.span()).into_token_stream(),
    };
    let parent = args.parent.map(|parent| quote!(parent: #parent,));
    let custom_fields = &args.fields;
    let span_expr = quote! {
        ::lantern::span!(target: #target, #parent #level, #name, #(#param_fields)* #custom_fields)
    };
    let span = &l.span;
    let follows_from = args.follows_from.map(|causes| {
        let cause = &l.cause;
        quote!(for #cause in #causes { #span.follows_from(#cause); })
    });

    let (return_type, diverges) = match &sig.output {
        ReturnType::Default => (quote!(()), false),
        ReturnType::Type(_, ty) => {
            let mut erased = (**ty).clone();
            erase_impl_trait(&mut erased);
            (erased.into_token_stream(), is_never(ty))
        }
    };
    let prelude = (!diverges).then(|| {
        quote! {
            if let ::core::option::Option::Some(__lantern_attr_fake_return) = ::core::option::Option::<#return_type>::None {
                return __lantern_attr_fake_return;
            }
        }
    });
    let stmts = &block.stmts;
    let body = quote!({ #prelude { #(#stmts)* } });

    // A function that never returns has nothing for either event.
    let err_event = args.err.filter(|_| !diverges).map(|err| {
        let level = err.level.unwrap_or(Level::Named("ERROR"));
        event(&target, &level, "error", err.mode != Mode::Debug, &l.error)
    });
    let ret_event = args.ret.filter(|_| !diverges).map(|ret| {
        let level: &dyn ToTokens = match &ret.level {
            Some(level) => level,
            None => &level,
        };
        event(
            &target,
            level,
            "return",
            ret.mode == Mode::Display,
            &l.value,
        )
    });

    let Locals {
        guard,
        future,
        result,
        value,
        error,
        call_once,
        body: body_fn,
        ..
    } = &l;
    let ok = quote!(::core::result::Result::Ok);
    let err = quote!(::core::result::Result::Err);
    let generated = if sig.asyncness.is_some() {
        let instrumented = match (&err_event, &ret_event) {
            (None, None) => quote!(async move #body),
            (None, Some(ret_event)) => quote! {
                async move {
                    let #value = async move #body.await;
                    #ret_event;
                    #value
                }
            },
            (Some(err_event), None) => quote! {
                async move {
                    match async move #body.await {
                        #ok(#value) => #ok(#value),
                        #err(#error) => { #err_event; #err(#error) }
                    }
                }
            },
            (Some(err_event), Some(ret_event)) => quote! {
                async move {
                    let #result = async move #body.await;
                    match #result {
                        #ok(#value) => { #ret_event; #ok(#value) },
                        #err(#error) => { #err_event; #err(#error) }
                    }
                }
            },
        };
        quote! {
            let #span = #span_expr;
            let #future = #instrumented;
            if !#span.is_disabled() {
                #follows_from
                ::lantern::Instrument::instrument(#future, #span).await
            } else {
                #future.await
            }
        }
    } else {
        let enter = quote! {
            let #span;
            let #guard;
            if ::lantern::level_enabled!(#level) || ::lantern::if_log_enabled!(#level, { true } else { false }) {
                #span = #span_expr;
                #follows_from
                #guard = #span.enter();
            }
        };
        // With an event after it, the body runs in a closure, so that its
        // `return`s come back here.
        let call_body = quote! {{
            fn #call_once<R, F: FnOnce() -> R>(#body_fn: F) -> R {
                #body_fn()
            }
            #call_once(move || #body)
        }};
        match (&err_event, &ret_event) {
            (None, None) => quote!({ #enter #body }),
            (None, Some(ret_event)) => quote! {
                #enter
                let #value = #call_body;
                #ret_event;
                #value
            },
            (Some(err_event), None) => quote! {
                #enter
                match #call_body {
                    #ok(#value) => #ok(#value),
                    #err(#error) => { #err_event; #err(#error) }
                }
            },
            (Some(err_event), Some(ret_event)) => quote! {
                #enter
                match #call_body {
                    #ok(#value) => { #ret_event; #ok(#value) },
                    #err(#error) => { #err_event; #err(#error) }
                }
            },
        }
    };

    Ok(quote! {
        #(#outer_attrs)* #vis #sig {
            #(#inner_attrs)*
            {}
            #generated
        }
    })
}
