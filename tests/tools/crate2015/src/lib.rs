#[instrument]
fn f() {
    m!(c"x");
}
