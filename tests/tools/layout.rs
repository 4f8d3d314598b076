//! A module of a crate.

/* Kept as written. */
struct S(u8);

impl S {
    /// Documented.
    #[instrument(skip(self))]
    fn get(&self) -> u8 {
        // gone with the expansion
        self.0
    }

    fn plain(&self) {} // kept
}
