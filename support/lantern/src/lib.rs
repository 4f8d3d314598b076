//! A small stand-in for the `lantern` instrumentation framework, with exactly
//! what `#[instrument]`-generated code names, plus a recorder for tests.
//!
//! ```
//! use lantern::{span, event, Level};
//!
//! let recording = lantern::testing::capture(|| {
//!     let span = span!(target: "app", Level::INFO, "work", id = 7, user = ?"ada");
//!     let _entered = span.enter();
//!     event!(target: "app", Level::WARN, error = %"late");
//! });
//! let work = recording.span("work");
//! assert_eq!(work.field("id").unwrap().text, "7");
//! assert_eq!(recording.events[0].parent, Some(work.id));
//! ```
//!
//! Levels are filtered per thread ([`set_max_level`]); everything is recorded
//! per thread too, so tests can run in parallel. Outside a capture every
//! level is disabled: a span or event costs one atomic load and evaluates
//! none of its fields.
#![forbid(unsafe_code)]
#![warn(missing_docs)]

pub mod field;
mod future;
mod level;
mod local;
mod record;
mod span;
pub mod testing;

pub use future::{Instrument, Instrumented};
pub use level::{level_enabled, max_level, set_max_level, with_max_level, Level, LevelFilter};
pub use record::{print_recording, Activity, EventRecord, Recording, SpanRecord};
pub use span::{Entered, Id, Span};

/// Support for the macros; not a public interface.
#[doc(hidden)]
pub mod __private {
    use crate::field::{Field, Value};
    pub use crate::level::level_enabled;
    use crate::span::Id;
    use crate::Level;
    // Named through this crate by the macros, so that they expand in a
    // `#![no_std]` crate too, where `::std` is no path.
    pub use std::vec::Vec;

    /// Records `value` as the field `name`, a dotted name from its
    /// identifiers (`r#` prefixes dropped).
    pub fn push<V: Value + ?Sized>(fields: &mut Vec<Field>, name: &[&str], value: &V) {
        record(fields, || dotted(name), value);
    }

    /// Records `value` as a braced field, `{ EXPR }`, named by the
    /// expression's string value.
    pub fn push_braced<N, V>(fields: &mut Vec<Field>, name: &N, value: &V)
    where
        N: AsRef<str> + ?Sized,
        V: Value + ?Sized,
    {
        record(fields, || name.as_ref().to_string(), value);
    }

    fn dotted(parts: &[&str]) -> String {
        let parts: Vec<&str> = parts
            .iter()
            .map(|p| p.strip_prefix("r#").unwrap_or(p))
            .collect();
        parts.join(".")
    }

    // As the recorder: what the name and the value's formatting allocate, or
    // call that is instrumented, records nothing.
    fn record<V: Value + ?Sized>(
        fields: &mut Vec<Field>,
        name: impl FnOnce() -> String,
        value: &V,
    ) {
        crate::local::as_recorder(|_| {
            let (kind, text) = value.record();
            fields.push(Field {
                name: name(),
                kind,
                text,
                quoted: value.is_string(),
            });
        });
    }

    pub fn parent<P: Into<Option<Id>>>(parent: P) -> Option<Option<Id>> {
        Some(parent.into())
    }

    pub fn new_span<T: AsRef<str> + ?Sized>(
        target: &T,
        parent: Option<Option<Id>>,
        level: Level,
        name: &'static str,
        fields: &mut Vec<Field>,
    ) -> crate::Span {
        crate::span::new_span(target.as_ref(), parent, level, name, fields)
    }

    pub fn new_event<T: AsRef<str> + ?Sized>(
        target: &T,
        parent: Option<Option<Id>>,
        level: Level,
        fields: &mut Vec<Field>,
    ) {
        crate::span::new_event(target.as_ref(), parent, level, fields)
    }
}

/// True when `$level` is enabled on this thread.
#[macro_export]
macro_rules! level_enabled {
    ($level:expr) => {
        $crate::__private::level_enabled($level)
    };
}

/// Whether a log bridge would take `$level`; this stand-in has none, so it is
/// always the `else` block.
#[macro_export]
macro_rules! if_log_enabled {
    ($level:expr, $yes:block else $no:block) => {
        $no
    };
}

/// Creates a span: `span!(target: T, [parent: P,] LEVEL, NAME, FIELDS)`.
///
/// FIELDS is a comma-separated list (trailing comma allowed) of `a = v`,
/// `a = ?v`, `a = %v`, `a.b.c = v`, `{ NAME_EXPR } = v`, `?a`, `%a`. A span
/// whose level is disabled is returned disabled, without evaluating the
/// fields. Without `parent:` the span nests in the entered span.
#[macro_export]
macro_rules! span {
    (target: $target:expr, parent: $parent:expr, $level:expr, $name:expr $(, $($fields:tt)*)?) => {
        $crate::__span!($target, $crate::__private::parent($parent), $level, $name, $($($fields)*)?)
    };
    (target: $target:expr, $level:expr, $name:expr $(, $($fields:tt)*)?) => {
        $crate::__span!($target, ::core::option::Option::None, $level, $name, $($($fields)*)?)
    };
    ($level:expr, $name:expr $(, $($fields:tt)*)?) => {
        $crate::__span!(::core::module_path!(), ::core::option::Option::None, $level, $name, $($($fields)*)?)
    };
}

#[doc(hidden)]
#[macro_export]
macro_rules! __span {
    ($target:expr, $parent:expr, $level:expr, $name:expr, $($fields:tt)*) => {{
        let __lantern_level: $crate::Level = $level;
        if $crate::__private::level_enabled(__lantern_level) {
            // A binding of a `&mut`, not a `mut` binding: with no fields it
            // would set off `unused_mut`, and no lint attribute can go here
            // that a crate forbidding the lint would accept.
            let __lantern_fields = &mut $crate::__private::Vec::new();
            $crate::__fields!(__lantern_fields; $($fields)*);
            $crate::__private::new_span(&$target, $parent, __lantern_level, $name, __lantern_fields)
        } else {
            $crate::Span::none()
        }
    }};
}

/// Emits an event: `event!(target: T, [parent: P,] LEVEL, FIELDS)`, fields as
/// in [`span!`]; a string literal among them is recorded as `message`.
/// Without `parent:` the event belongs to the entered span.
#[macro_export]
macro_rules! event {
    (target: $target:expr, parent: $parent:expr, $level:expr $(, $($fields:tt)*)?) => {
        $crate::__event!($target, $crate::__private::parent($parent), $level, $($($fields)*)?)
    };
    (target: $target:expr, $level:expr $(, $($fields:tt)*)?) => {
        $crate::__event!($target, ::core::option::Option::None, $level, $($($fields)*)?)
    };
    ($level:expr $(, $($fields:tt)*)?) => {
        $crate::__event!(::core::module_path!(), ::core::option::Option::None, $level, $($($fields)*)?)
    };
}

#[doc(hidden)]
#[macro_export]
macro_rules! __event {
    ($target:expr, $parent:expr, $level:expr, $($fields:tt)*) => {{
        let __lantern_level: $crate::Level = $level;
        if $crate::__private::level_enabled(__lantern_level) {
            // Not a `mut` binding, as in `__span!`.
            let __lantern_fields = &mut $crate::__private::Vec::new();
            $crate::__fields!(__lantern_fields; $($fields)*);
            $crate::__private::new_event(&$target, $parent, __lantern_level, __lantern_fields)
        }
    }};
}

/// Pushes each field of a field list onto `$fs`, one field per step.
#[doc(hidden)]
#[macro_export]
macro_rules! __fields {
    ($fs:ident;) => {};
    ($fs:ident; $($k:ident).+ = ? $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &[$(::core::stringify!($k)),+], &$crate::field::debug(&$v));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; $($k:ident).+ = % $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &[$(::core::stringify!($k)),+], &$crate::field::display(&$v));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; $($k:ident).+ = $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &[$(::core::stringify!($k)),+], &$v);
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; { $n:expr } = ? $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push_braced($fs, &$n, &$crate::field::debug(&$v));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; { $n:expr } = % $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push_braced($fs, &$n, &$crate::field::display(&$v));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; { $n:expr } = $v:expr $(, $($rest:tt)*)?) => {
        $crate::__private::push_braced($fs, &$n, &$v);
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; ? $($k:ident).+ $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &[$(::core::stringify!($k)),+], &$crate::field::debug(&$($k).+));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; % $($k:ident).+ $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &[$(::core::stringify!($k)),+], &$crate::field::display(&$($k).+));
        $crate::__fields!($fs; $($($rest)*)?);
    };
    ($fs:ident; $message:literal $(, $($rest:tt)*)?) => {
        $crate::__private::push($fs, &["message"], &$crate::field::display(&$message));
        $crate::__fields!($fs; $($($rest)*)?);
    };
}
