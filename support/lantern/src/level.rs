//! Levels and the per-thread level filter.

use std::cell::Cell;
use std::fmt;

/// How important a span or event is. Ordered by severity: `TRACE` is the
/// least severe (most verbose), `ERROR` the most severe.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash)]
pub struct Level(u8);

impl Level {
    /// Very verbose detail.
    pub const TRACE: Level = Level(0);
    /// Detail useful while debugging.
    pub const DEBUG: Level = Level(1);
    /// Ordinary information.
    pub const INFO: Level = Level(2);
    /// Something unexpected that the program survives.
    pub const WARN: Level = Level(3);
    /// A failure.
    pub const ERROR: Level = Level(4);

    /// The level's name in capitals, as in `"INFO"`.
    pub fn as_str(self) -> &'static str {
        ["TRACE", "DEBUG", "INFO", "WARN", "ERROR"][usize::from(self.0)]
    }
}

impl fmt::Debug for Level {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.as_str())
    }
}

impl fmt::Display for Level {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.as_str())
    }
}

/// The most verbose level that is still recorded, or `OFF`.
///
/// `LevelFilter::INFO` records `INFO`, `WARN` and `ERROR`, and disables
/// `DEBUG` and `TRACE`.
#[derive(Clone, Copy, PartialEq, Eq, Hash, Debug)]
pub struct LevelFilter(Option<Level>);

impl LevelFilter {
    /// Nothing is recorded.
    pub const OFF: LevelFilter = LevelFilter(None);
    /// Everything is recorded.
    pub const TRACE: LevelFilter = LevelFilter(Some(Level::TRACE));
    /// `DEBUG` and more severe.
    pub const DEBUG: LevelFilter = LevelFilter(Some(Level::DEBUG));
    /// `INFO` and more severe.
    pub const INFO: LevelFilter = LevelFilter(Some(Level::INFO));
    /// `WARN` and `ERROR`.
    pub const WARN: LevelFilter = LevelFilter(Some(Level::WARN));
    /// `ERROR` only.
    pub const ERROR: LevelFilter = LevelFilter(Some(Level::ERROR));

    /// True when `level` passes this filter.
    pub fn allows(self, level: Level) -> bool {
        matches!(self.0, Some(most_verbose) if level >= most_verbose)
    }
}

thread_local! {
    // Per thread, so tests running in parallel do not see each other's filter.
    static MAX_LEVEL: Cell<LevelFilter> = const { Cell::new(LevelFilter::TRACE) };
}

/// Sets this thread's filter and returns the previous one.
pub fn set_max_level(filter: LevelFilter) -> LevelFilter {
    MAX_LEVEL.with(|cell| cell.replace(filter))
}

/// This thread's filter (`TRACE`, everything, unless set).
pub fn max_level() -> LevelFilter {
    MAX_LEVEL.with(Cell::get)
}

/// Runs `body` with this thread's filter set to `filter`, restoring the
/// previous filter afterwards, also when `body` panics.
pub fn with_max_level<R>(filter: LevelFilter, body: impl FnOnce() -> R) -> R {
    struct Restore(LevelFilter);
    impl Drop for Restore {
        fn drop(&mut self) {
            set_max_level(self.0);
        }
    }
    let _restore = Restore(set_max_level(filter));
    body()
}

/// True when spans and events at `level` are recorded on this thread: a
/// capture is in progress here and `level` passes the filter.
#[inline(always)]
pub fn level_enabled(level: Level) -> bool {
    // The capture first: outside every capture that is one atomic load.
    crate::local::recording() && max_level().allows(level)
}
