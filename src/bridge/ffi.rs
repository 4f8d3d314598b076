//! The flat form shared with the core (`src/lib/ffi.h`) and the one call
//! into it.

use super::flat::Flat;
use std::os::raw::c_void;

pub(super) const KIND_IDENT: u8 = 0;
pub(super) const KIND_PUNCT: u8 = 1;
pub(super) const KIND_LITERAL: u8 = 2;
pub(super) const KIND_GROUP: u8 = 3;
/// Output only: the input tree whose span handle is `span`, unchanged.
pub(super) const KIND_INPUT: u8 = 4;
/// Output only: a group (delimiter `detail`, span `span`) whose contents are
/// the stream of the input group whose handle is `open`.
pub(super) const KIND_GROUP_OF_INPUT: u8 = 5;

pub(super) const DELIM_PARENTHESIS: u8 = 0;
pub(super) const DELIM_BRACE: u8 = 1;
pub(super) const DELIM_BRACKET: u8 = 2;
pub(super) const DELIM_NONE: u8 = 3;

/// `lantern_token`.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default)]
pub(super) struct RawToken {
    pub(super) kind: u8,
    /// GROUP: delimiter; PUNCT: 1 when joint; IDENT: 1 when raw (text without
    /// `r#`); LITERAL: 1 when the text is the value of a string literal.
    pub(super) detail: u8,
    pub(super) ch: u8,
    pub(super) reserved: u8,
    pub(super) text_offset: u32,
    pub(super) text_size: u32,
    pub(super) span: u32,
    pub(super) open: u32,
    pub(super) close: u32,
    /// GROUP: number of entries inside, at any depth.
    pub(super) len: u32,
}

/// `lantern_stream`.
#[repr(C)]
pub(super) struct RawStream {
    pub(super) tokens: *const RawToken,
    pub(super) count: usize,
    pub(super) text: *const u8,
    pub(super) text_size: usize,
}

extern "C" {
    fn lantern_instrument(
        args: RawStream,
        item: RawStream,
        span_count: u32,
        out: *mut RawStream,
        out_handle: *mut *mut c_void,
    ) -> i32;
    fn lantern_output_free(out_handle: *mut c_void);
}

/// Set on an output span handle: the token resolves names as at the call
/// site and is reported at the span of the handle without this bit.
pub(super) const CALL_SITE_RESOLUTION: u32 = 0x8000_0000;
/// Set on an output span handle: the token resolves local variables and
/// labels as at the mixed site, where only the generated code sees them, and
/// is reported at the span of the handle without this bit.
pub(super) const MIXED_SITE_RESOLUTION: u32 = 0x4000_0000;
pub(super) const RESOLUTION_BITS: u32 = CALL_SITE_RESOLUTION | MIXED_SITE_RESOLUTION;

/// The core's output, released on drop.
pub(super) struct CoreOutput {
    stream: RawStream,
    handle: *mut c_void,
}

impl CoreOutput {
    pub(super) fn run(
        args: &Flat,
        item: &Flat,
        span_count: u32,
    ) -> Result<CoreOutput, &'static str> {
        let mut output = CoreOutput {
            stream: RawStream {
                tokens: std::ptr::null(),
                count: 0,
                text: std::ptr::null(),
                text_size: 0,
            },
            handle: std::ptr::null_mut(),
        };
        // SAFETY: both inputs point into vectors that outlive the call, with
        // their true lengths; the core writes only the two out-parameters,
        // which are valid for writes, and catches every exception itself.
        let status = unsafe {
            lantern_instrument(
                args.raw(),
                item.raw(),
                span_count,
                &mut output.stream,
                &mut output.handle,
            )
        };
        if status != 0 {
            return Err("the expansion failed without producing tokens");
        }
        Ok(output)
    }

    pub(super) fn contents(&self) -> Result<(&[RawToken], &[u8]), &'static str> {
        let s = &self.stream;
        if (s.count > 0 && s.tokens.is_null()) || (s.text_size > 0 && s.text.is_null()) {
            return Err("output pointers missing");
        }
        if s.count == 0 {
            return Ok((&[], &[]));
        }
        // SAFETY: the core guarantees that a successful call leaves `count`
        // tokens and `text_size` bytes behind these pointers, valid until
        // `lantern_output_free`, which only `drop` calls, after every borrow
        // of `self` has ended.
        let tokens = unsafe { std::slice::from_raw_parts(s.tokens, s.count) };
        let text = if s.text_size == 0 {
            &[][..]
        } else {
            unsafe { std::slice::from_raw_parts(s.text, s.text_size) }
        };
        Ok((tokens, text))
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: the handle came from `lantern_instrument` (or is null, which
        // the core ignores) and is released exactly once.
        unsafe { lantern_output_free(self.handle) }
    }
}
