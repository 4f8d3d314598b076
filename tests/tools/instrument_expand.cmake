# The command line of instrument-expand: help, usage errors, unreadable and
# unlexable input, the edition files are lexed by, the macro's errors and
# warnings reported with FILE:LINE:COLUMN next to the expansion, files that
# do not parse, and the layout of the output.
#
#   cmake -DTOOL=<instrument-expand> -DDATA=<this directory> -P instrument_expand.cmake

set(failures 0)

# Runs the tool with ARGN from DATA; checks the exit status and that stdout
# and stderr match the given regular expressions.
function(expect status out_regex err_regex)
  execute_process(COMMAND ${TOOL} ${ARGN} WORKING_DIRECTORY ${DATA}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL status OR NOT out MATCHES "${out_regex}" OR NOT err MATCHES "${err_regex}")
    message(SEND_ERROR "instrument-expand ${ARGN}: exit ${rc} (expected ${status})\n"
                       "stdout:\n${out}\nstderr:\n${err}")
  endif()
endfunction()

expect(0 "^usage: instrument-expand \\[--fmt\\] \\[--edition 2015\\|2018\\|2021\\|2024\\] \\[FILE \\| -\\]\n.*Exit status: 0" "^$" --help)
expect(2 "^$" "^instrument-expand: unknown option '--bogus'\nusage:" --bogus)
expect(2 "^$" "^instrument-expand: --edition takes 2015, 2018, 2021 or 2024\nusage:" --edition 2017 clean.rs)
expect(2 "^$" "^instrument-expand: --edition takes" clean.rs --edition)
expect(2 "^$" "^instrument-expand: more than one input file\n" clean.rs warning.rs)
expect(1 "^$" "^missing.rs: cannot read input\n$" missing.rs)
# A directory is unreadable input, not a crash.
expect(1 "^$" "^\\.: cannot read input\n$" .)
expect(1 "^$" "^unlexable.rs:1:7: error: [^\n]+\n$" unlexable.rs)
expect(0 "__lantern_attr_span" "^$" clean.rs)

# Errors at their tokens or at the attribute's `#`, nested items included,
# in source order; the expansion is still printed.
set(unrecognized "found unrecognized input, expected one of: `name`, string literal, `target`, `parent`, `follows_from`, `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`")
string(CONCAT expected_errors
  "^diagnostics.rs:2:19: error: attempting to skip non-existent parameter\n"
  "diagnostics.rs:6:38: warning: ${unrecognized}\n"
  "diagnostics.rs:10:1: error: expected `fn`\n"
  "diagnostics.rs:11:1: error: the `#\\[instrument\\]` attribute may not be used with `const fn`s\n"
  "diagnostics.rs:16:9: error: unexpected end of input, unknown verbosity level, [^\n]+\n$")
expect(1 "fn ok" "${expected_errors}" diagnostics.rs)

# Warnings alone leave the exit status at 0.
expect(0 "LANTERN_INSTRUMENT_WARNING" "^warning.rs:1:31: warning: ${unrecognized}\n$" warning.rs)

# The edition: the nearest Cargo.toml's, inherited from the workspace, 2015
# when the manifest names none; --edition overrides it. A 2018 crate's
# `impl#generics` is three tokens, a 2021 one's an unknown prefix; before
# 2021 `c"x"` is `c` and a string.
expect(0 "quote!\\{\n +impl # generics Trait for # name \\{\\}\n" "^$" crate2018/src/lib.rs)
expect(0 "impl # generics" "^$" workspace/member/src/lib.rs)
expect(1 "^$" "^crate2018/src/lib.rs:3:14: error: prefix `impl` is unknown\n$"
       --edition 2021 crate2018/src/lib.rs)
expect(0 "m!\\(c \"x\"\\);" "^$" crate2015/src/lib.rs)
expect(0 "m!\\(c\"x\"\\);" "^$" --edition=2021 crate2015/src/lib.rs)

# Only the file's tokens need to be right: a struct and a body being typed
# still leave the instrumented item expanded (its body as written), and a
# macro's definition is left alone.
string(CONCAT mid_edit
  "^use lantern_instrument::instrument;\n\n"
  "// Being typed: neither this struct nor the body below parses yet\\.\n"
  "struct Half { a: u8, b: }\n\n"
  "fn typing\\(a: u8\\) -> u8 {\n.*__lantern_attr_span.*"
  "\n +let x = a\\.;\n +x\n.*\n}\n\n"
  "macro_rules! make {\n    \\(\\$name:ident\\) => {\n        #\\[instrument\\]\n")
expect(0 "${mid_edit}" "^$" mid_edit.rs)

# The user's own `compile_error!`, switched off or not, is no error of the
# expansion.
expect(0 "compile_error!\\(\"the user's own\"\\);" "^$" user_error.rs)

# The text around the expansions stays as written, comments included; an
# expansion is laid out by its braces at the item's indentation.
string(CONCAT layout
  "^//! A module of a crate\\.\n\n/\\* Kept as written\\. \\*/\nstruct S\\(u8\\);\n\n"
  "impl S {\n"
  "    #\\[doc = \" Documented\\.\"\\]\n"
  "    fn get\\(&self\\) -> u8 {\n"
  "        {}\n"
  "        {\n"
  "            let __lantern_attr_span;\n"
  ".*\n"
  "                \\({\n"
  "                    self\\.0\n"
  "                }\\)\n"
  "            }\n"
  "        }\n"
  "    }\n\n"
  "    fn plain\\(&self\\) {} // kept\n"
  "}\n$")
expect(0 "${layout}" "^$" layout.rs)

# What configuration switches off in every build is left as written, as the
# compiler removes it before the macro runs (each of those items would be an
# error); `cfg_attr` brings the attribute in unless its condition is false
# in every build, and the rest of its list stays on the item.
string(CONCAT cfg
  "^// Each `skip\\(missing\\)` [^\n]+\n"
  "#\\[cfg\\(any\\(\\)\\)\\]\n#\\[instrument\\(skip\\(missing\\)\\)\\]\nfn off_before\\(a: u8\\) \\{\\}\n\n"
  "#\\[instrument\\(skip\\(missing\\)\\)\\]\n#\\[cfg\\(not\\(any\\(unix, all\\(\\)\\)\\)\\)\\]\nfn off_after\\(a: u8\\) \\{\\}\n\n"
  "#\\[cfg\\(false\\)\\]\nmod off {\n    #\\[instrument\\(skip\\(missing\\)\\)\\]\n    fn inside\\(a: u8\\) {}\n}\n\n"
  "mod off_inside {\n    #!\\[cfg\\(any\\(\\)\\)\\]\n    #\\[instrument\\(skip\\(missing\\)\\)\\]\n    fn inside\\(a: u8\\) {}\n}\n\n"
  "#\\[cfg_attr\\(any\\(\\), instrument\\(skip\\(missing\\)\\)\\)\\]\nfn attr_off\\(a: u8\\) {}\n\n"
  "#\\[cfg_attr\\(all\\(\\), cfg\\(any\\(\\)\\), instrument\\(skip\\(missing\\)\\)\\)\\]\nfn attr_switches_off\\(a: u8\\) {}\n\n"
  "fn by_feature\\(a: u8\\) -> u8 {\n[^#]*::lantern::Level::DEBUG, \"by_feature\", a = a,\\);\n[^#]*\n\n"
  "#\\[cfg_attr\\(all\\(\\), inline, cfg_attr\\(unix, cold\\)\\)\\]\nfn with_others\\(a: u8\\) -> u8 {\n[^#]*\"kept\"[^#]*\n\n"
  "fn nested\\(a: u8\\) -> u8 {\n[^#]*\"nested\"[^#]*\n\n"
  "#\\[cfg\\(feature = \"trace\"\\)\\]\nfn maybe\\(a: u8\\) -> u8 {\n[^#]*\"maybe\"[^#]*\n}\n$")
expect(0 "${cfg}" "^$" cfg.rs)
