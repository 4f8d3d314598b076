# The command line of instrument-expand: help, usage errors, unreadable and
# unlexable input, and the macro's errors and warnings reported with
# FILE:LINE:COLUMN next to the expansion.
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

expect(0 "^usage: instrument-expand \\[--fmt\\] \\[FILE \\| -\\]\n.*Exit status: 0" "^$" --help)
expect(2 "^$" "^instrument-expand: unknown option '--bogus'\nusage:" --bogus)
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
