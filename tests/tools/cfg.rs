// Each `skip(missing)` is an error wherever the macro runs.
#[cfg(any())]
#[instrument(skip(missing))]
fn off_before(a: u8) {}

#[instrument(skip(missing))]
#[cfg(not(any(unix, all())))]
fn off_after(a: u8) {}

#[cfg(false)]
mod off {
    #[instrument(skip(missing))]
    fn inside(a: u8) {}
}

mod off_inside {
    #![cfg(any())]
    #[instrument(skip(missing))]
    fn inside(a: u8) {}
}

#[cfg_attr(any(), instrument(skip(missing)))]
fn attr_off(a: u8) {}

#[cfg_attr(all(), cfg(any()), instrument(skip(missing)))]
fn attr_switches_off(a: u8) {}

#[cfg_attr(feature = "trace", instrument(level = "debug"))]
fn by_feature(a: u8) -> u8 {
    a
}

#[cfg_attr(all(), inline, instrument(name = "kept"), cfg_attr(unix, cold))]
fn with_others(a: u8) -> u8 {
    a
}

#[cfg_attr(unix, cfg_attr(all(), ::lantern_instrument::instrument(name = "nested")))]
fn nested(a: u8) -> u8 {
    a
}

#[cfg(feature = "trace")]
#[instrument(name = "maybe")]
fn maybe(a: u8) -> u8 {
    a
}
