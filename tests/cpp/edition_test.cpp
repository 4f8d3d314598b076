/*
 * Feeds small manifest texts to `tools::read_manifest_edition` and compares the three results it
 * returns: the package's own edition, whether that edition is inherited, and the one the workspace
 * names. A single table pairs each text with its expected values, and one loop checks the rows.
 */
#include "edition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// What a manifest says about its package's edition, in the ways cargo
// accepts it written.
TEST(ManifestEdition, Reads) {
  struct Case {
    const char* toml;
    const char* package;  // nullptr: none named
    // True for both spellings of inheritance, `edition.workspace = true` and the inline table. A
    // workspace edition alone does not set it.
    bool inherits;
    const char* workspace;  // nullptr: none named
  };
  const Case cases[] = {
      {"[package]\nname = \"a\"\nedition = \"2018\"\n", "2018", false, nullptr},
      {"[package]\r\nedition='2021' # a comment\r\n", "2021", false, nullptr},
      {"[ package ]\n\"edition\" = \"2024\"\n", "2024", false, nullptr},
      {"[package]\nname = \"a\"\n", nullptr, false, nullptr},
      {"[package]\nedition.workspace = true\n", nullptr, true, nullptr},
      {"[package]\nedition = { workspace = true }\n", nullptr, true, nullptr},
      {"[workspace]\nmembers = []\n[workspace.package]\nedition = \"2018\"\n", nullptr, false,
       "2018"},
      // Only the package's own table counts.
      {"[package]\nname = \"a\"\n[package.metadata.x]\nedition = \"2021\"\n", nullptr, false,
       nullptr},
      {"[dependencies]\nedition = \"2021\"\n# edition = \"2018\"\n", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    const tools::ManifestEdition m = tools::read_manifest_edition(c.toml);
    // A null entry must become `nullopt` before any string is built, since `std::string` cannot be
    // made from a null pointer.
    EXPECT_EQ(m.package, c.package ? std::optional<std::string>(c.package) : std::nullopt);
    EXPECT_EQ(m.inherits, c.inherits);
    EXPECT_EQ(m.workspace, c.workspace ? std::optional<std::string>(c.workspace) : std::nullopt);
  }
}

}  // namespace
