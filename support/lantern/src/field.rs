//! Field values: what a span or event field can hold, and how it was recorded.

use std::fmt;
use std::num::{
    NonZeroI128, NonZeroI16, NonZeroI32, NonZeroI64, NonZeroI8, NonZeroIsize, NonZeroU128,
    NonZeroU16, NonZeroU32, NonZeroU64, NonZeroU8, NonZeroUsize, Wrapping,
};

/// How a field's value was handed over.
#[derive(Clone, Copy, PartialEq, Eq, Debug, Hash)]
pub enum FieldKind {
    /// A primitive value (`a = x`).
    Value,
    /// Through `Debug` (`a = ?x`, `field::debug`).
    Debug,
    /// Through `Display` (`a = %x`, `field::display`).
    Display,
    /// Declared without a value (`field::Empty`).
    Empty,
}

/// One recorded field.
#[derive(Clone, PartialEq, Eq, Debug)]
pub struct Field {
    /// The field's name (dotted names as written, `r#` prefixes removed).
    pub name: String,
    /// How the value was recorded.
    pub kind: FieldKind,
    /// The value's text: `Display` for values and `%`, `Debug` for `?`, empty
    /// for `Empty`.
    pub text: String,
    /// The value was a string (`str`, `String`): printed in quotes.
    pub quoted: bool,
}

impl fmt::Display for Field {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self.kind {
            FieldKind::Value if self.quoted => write!(f, "{} = {:?}", self.name, self.text),
            FieldKind::Value => write!(f, "{} = {}", self.name, self.text),
            FieldKind::Debug => write!(f, "{} = ?{}", self.name, self.text),
            FieldKind::Display => write!(f, "{} = %{}", self.name, self.text),
            FieldKind::Empty => write!(f, "{} = <empty>", self.name),
        }
    }
}

/// A value a field can hold directly.
pub trait Value {
    /// The kind and text this value records as.
    fn record(&self) -> (FieldKind, String);

    /// Whether the value is a string, which a printed recording quotes.
    fn is_string(&self) -> bool {
        false
    }
}

macro_rules! display_values {
    ($($t:ty)*) => {$(
        impl Value for $t {
            fn record(&self) -> (FieldKind, String) {
                (FieldKind::Value, self.to_string())
            }
        }
    )*};
}

impl Value for str {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Value, self.to_string())
    }

    fn is_string(&self) -> bool {
        true
    }
}

impl Value for String {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Value, self.clone())
    }

    fn is_string(&self) -> bool {
        true
    }
}

display_values! {
    bool u8 i8 u16 i16 u32 i32 u64 i64 u128 i128 usize isize
    NonZeroU8 NonZeroI8 NonZeroU16 NonZeroI16 NonZeroU32 NonZeroI32 NonZeroU64 NonZeroI64
    NonZeroU128 NonZeroI128 NonZeroUsize NonZeroIsize
}

// `Debug` keeps the fraction of whole floats: `1.0`, not `1`.
impl Value for f32 {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Value, format!("{self:?}"))
    }
}

impl Value for f64 {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Value, format!("{self:?}"))
    }
}

impl<T: fmt::Debug> Value for Wrapping<T> {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Value, format!("{:?}", self.0))
    }
}

impl<T: Value + ?Sized> Value for &T {
    fn record(&self) -> (FieldKind, String) {
        (**self).record()
    }

    fn is_string(&self) -> bool {
        (**self).is_string()
    }
}

impl<T: Value + ?Sized> Value for &mut T {
    fn record(&self) -> (FieldKind, String) {
        (**self).record()
    }

    fn is_string(&self) -> bool {
        (**self).is_string()
    }
}

/// The value of a field declared without one.
#[derive(Clone, Copy, Debug)]
pub struct Empty;

impl Value for Empty {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Empty, String::new())
    }
}

/// A value recorded through its `Debug` form; made by [`debug`].
#[derive(Clone, Copy)]
pub struct DebugValue<T>(T);

impl<T: fmt::Debug> Value for DebugValue<T> {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Debug, format!("{:?}", self.0))
    }
}

/// A value recorded through its `Display` form; made by [`display`].
#[derive(Clone, Copy)]
pub struct DisplayValue<T>(T);

impl<T: fmt::Display> Value for DisplayValue<T> {
    fn record(&self) -> (FieldKind, String) {
        (FieldKind::Display, self.0.to_string())
    }
}

/// Records `value` through its `Debug` form.
pub fn debug<T: fmt::Debug>(value: T) -> DebugValue<T> {
    DebugValue(value)
}

/// Records `value` through its `Display` form.
pub fn display<T: fmt::Display>(value: T) -> DisplayValue<T> {
    DisplayValue(value)
}
