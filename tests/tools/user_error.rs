#[instrument]
fn f() {
    compile_error!("the user's own");
    #[cfg(any())]
    {
        compile_error!("switched off");
    }
}
#[cfg(any())]
#[instrument(ret)]
fn g() -> u8 {
    ::core::compile_error!("also the user's");
    1
}
