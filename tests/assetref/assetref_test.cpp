// Identifiers are checked against digests computed outside the program (sha256sum of the prefixed
// path), so a change of prefix, digest, byte order or letter case shows up as a changed row.
#include "assetref/assetref.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Case {
  std::string path;
  std::string want;
};

TEST(ForPath, MatchesTheDigestOfThePrefixedPathByteForByte) {
  const Case cases[] = {
      {"", "9f2b04def2634935"},  // the prefix alone
      {"characters/man.glb", "43377892747cb4d9"},
      {"characters/Man.glb", "327a65b86eed510f"},        // letter case counts
      {"characters//man.glb", "4d38755105e0d503"},       // a doubled slash is not cleaned away
      {"./characters/man.glb", "698a0472a26c4ac2"},      // nor is a leading dot
      {"t\xc3\xb8ne/\xc3\xa4.png", "48c0f0025e0ac42f"},  // UTF-8 bytes as given
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const assetref::ID id = assetref::ForPath(c.path);
    EXPECT_EQ(id, c.want);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(assetref::ForPath(c.path), id);  // pure: the same path gives the same identifier
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), std::size(cases));
}

TEST(ForPath, PathsWithZeroBytesAndLongPathsStillGiveSixteenHexDigits) {
  const std::string withZero("a\0b", 3);
  EXPECT_NE(assetref::ForPath(withZero), assetref::ForPath("a"));
  const assetref::ID longId = assetref::ForPath(std::string(100000, 'x'));
  EXPECT_EQ(longId.size(), 16u);
  EXPECT_EQ(longId.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
