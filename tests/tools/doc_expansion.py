#!/usr/bin/env python3
"""The expansions the crate documentation shows are what the macro produces.

    doc_expansion.py INSTRUMENT_EXPAND SRC_LIB_RS

The section "What the expansion looks like" of the crate documentation (the
`//!` lines of src/lib.rs) shows a function and its expansion, then other
expansions, whole or in fragments. Each is compared with instrument-expand's
output for its input, ignoring whitespace; a comment in a sample (`/* ... */`
or `// ...`) stands for whatever the sample leaves out, and lines rustdoc
hides (`# ...`) are not part of it. A fragment only has to occur in the
output; a whole function has to be all of it.
"""

import re
import subprocess
import sys

SECTION = ("# What the expansion looks like", "# How it is built")

# The section's code blocks in order: for each, the input it is the
# expansion of (None: the block is itself the input of the next one) and
# whether it is a whole function.
BLOCKS = [
    (None, False),
    ("previous", True),
    (
        "#[instrument(err)]\n"
        "fn parse(text: &str) -> Result<u32, String> {\n"
        "    text.parse().map_err(|_| text.to_string())\n"
        "}\n",
        False,
    ),
    ("#[instrument]\nasync fn fetch(id: u64) -> String {\n    id.to_string()\n}\n", True),
    (
        "#[instrument]\n"
        "fn fetch(id: u64) -> Pin<Box<dyn Future<Output = String>>> {\n"
        "    let text = id.to_string();\n"
        "    Box::pin(async move { text })\n"
        "}\n",
        True,
    ),
]


def crate_docs(path):
    lines = []
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("//!"):
            line = line[3:]
            lines.append(line[1:] if line.startswith(" ") else line)
    return "\n".join(lines)


def visible(block):
    """The block as rustdoc shows it: without hidden `# ` lines."""
    shown = []
    for line in block.split("\n"):
        stripped = line.strip()
        if stripped == "#" or stripped.startswith("# "):
            continue
        shown.append(line)
    return "\n".join(shown)


def pattern(sample):
    """A regular expression for the sample with whitespace taken out and
    each comment standing for anything."""
    parts = re.split(r"/\*.*?\*/|//[^\n]*", sample, flags=re.S)
    squeezed = [re.sub(r"\s+", "", part) for part in parts]
    return ".*?".join(re.escape(part) for part in squeezed)


def expand(tool, source):
    result = subprocess.run(
        [tool, "--edition", "2021", "-"], input=source, capture_output=True, text=True
    )
    if result.returncode != 0:
        sys.exit(f"instrument-expand failed on:\n{source}\n{result.stderr}")
    return result.stdout


def main():
    tool, lib_rs = sys.argv[1], sys.argv[2]
    docs = crate_docs(lib_rs)
    start, end = docs.index(SECTION[0]), docs.index(SECTION[1])
    blocks = [visible(b) for b in re.findall(r"^```[^\n]*\n(.*?)^```", docs[start:end], re.S | re.M)]
    if len(blocks) != len(BLOCKS):
        sys.exit(f"the section has {len(blocks)} code blocks, this test knows {len(BLOCKS)}")
    failures = 0
    for index, (block, (source, whole)) in enumerate(zip(blocks, BLOCKS)):
        if source is None:
            continue
        if source == "previous":
            source = blocks[index - 1]
        output = expand(tool, source)
        squeezed = re.sub(r"\s+", "", output)
        regex = pattern(block)
        found = re.fullmatch(regex, squeezed, re.S) if whole else re.search(regex, squeezed, re.S)
        if not found:
            failures += 1
            print(f"block {index + 1} of the section is not the expansion of\n{source}\n"
                  f"sample:\n{block}\nexpansion:\n{output}")
    checked = len([b for b in BLOCKS if b[0]])
    print(f"expansion samples: {checked - failures} of {checked} as the macro expands them")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
