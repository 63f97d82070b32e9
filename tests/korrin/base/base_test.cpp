#include "korrin/base/base.h"

#include <gtest/gtest.h>

namespace korrin {
namespace {

struct Time {};

TEST(Error, WrapKeepsTextAndCause) {
  const Error notFound = Error::Sentinel("file not found");
  Error e = Wrapf(Wrapf(notFound, "a.glb"), "asset: load {}", "chars/man.glb");
  EXPECT_EQ(e.Text(), "asset: load chars/man.glb: a.glb: file not found");
  EXPECT_TRUE(e.Is(notFound));
  EXPECT_FALSE(e.Is(Error::Sentinel("file not found")));  // another sentinel, same text
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Text(), "a.glb: file not found");
}

TEST(Error, PlainErrorsCompareByText) {
  Error e = Wrapf(Error("bsatn: short read"), "decode");
  EXPECT_TRUE(e.Is(Error("bsatn: short read")));
  EXPECT_FALSE(e.Is(Error("bsatn: bad tag")));
}

TEST(Error, DetailIsFoundThroughWraps) {
  struct Closed {
    int code;
  };
  Error e = Wrapf(Error::WithDetail("ws: closed", Closed{1006}), "client");
  ASSERT_NE(e.As<Closed>(), nullptr);
  EXPECT_EQ(e.As<Closed>()->code, 1006);
  EXPECT_EQ(e.As<int>(), nullptr);
}

TEST(Error, ResultCarriesEither) {
  auto half = [](int v) -> Result<int> {
    if (v % 2 != 0) return Fail(Errorf("odd value {}", v));
    return v / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  EXPECT_EQ(half(3).error().Text(), "odd value 3");
  EXPECT_EQ(fmt::format("{}", half(5).error()), "odd value 5");
}

TEST(Fatal, ThrowsStopWithMessage) {
  try {
    Fatalf("korrin: system {:?} was added twice", "render.draw");
    FAIL() << "Fatal returned";
  } catch (const Stop& s) {
    EXPECT_STREQ(s.what(), "korrin: system \"render.draw\" was added twice");
  }
}

TEST(Text, QuoteEscapesLikeGo) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"tab\there", "\"tab\\there\""},
      {"line\n", "\"line\\n\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// Only the 26 ASCII letters fold: the bytes beside them ('@' and '`', '[' and '{') and the bytes of
// other characters compare as they are.
TEST(Text, SameFoldedIgnoresTheCaseOfAsciiLettersOnly) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"pieces", "PIECES", true},
      {"skinMeshes", "SKINmeshes", true},
      {"", "", true},
      {"AZ", "az", true},
      {"piece", "pieces", false},
      {"pieces", "piece", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\u00c9", "\u00e9", false},
      {"a b", "a_b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameFolded(c.a, c.b), c.same) << Quote(c.a) << " " << Quote(c.b);
    EXPECT_EQ(SameFolded(c.b, c.a), c.same) << Quote(c.b) << " " << Quote(c.a);
  }
}

// The one rule of every printed name, as a table: each case is the name, how Printable shows it
// (unquoted), and how a line holding it raw shows it (PrintableLine: the same, but the backslash and
// the quote mark as written). Quote shows the name as Printable does, between quote marks, and a
// line made of names already escaped passes PrintableLine unchanged, so nothing is escaped twice.
TEST(Text, EveryPrintedNameIsEscapedByOneRule) {
  const struct {
    std::string in, name, line;
  } cases[] = {
      {"world/hut.glb", "world/hut.glb", "world/hut.glb"},
      {" ~ caf\u00e9 \u4e2d\u6587 \U0001F600", " ~ caf\u00e9 \u4e2d\u6587 \U0001F600",
       " ~ caf\u00e9 \u4e2d\u6587 \U0001F600"},
      // C0 controls and DEL.
      {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
      {"two\nlines\r\t", "two\\nlines\\r\\t", "two\\nlines\\r\\t"},
      {std::string("nul\0", 4), "nul\\x00", "nul\\x00"},
      {"del\x7f", "del\\x7f", "del\\x7f"},
      // C1 controls as UTF-8 characters (U+009B is CSI to a terminal, U+0085 a line end) and as raw
      // bytes, which are not UTF-8.
      {"a\u009b2Jb", "a\\x9b2Jb", "a\\x9b2Jb"},
      {"a\u0085b", "a\\x85b", "a\\x85b"},
      {"a\x9b"
       "2Jb",
       "a\\x9b2Jb", "a\\x9b2Jb"},
      {"cut\xe2\x80", "cut\\xe2\\x80", "cut\\xe2\\x80"},
      // Line and paragraph separators.
      {"a\u2028b\u2029", "a\\u2028b\\u2029", "a\\u2028b\\u2029"},
      // Bidirectional embeddings, overrides, isolates and marks turn the text after them around.
      {"gpj.\u202eexe", "gpj.\\u202eexe", "gpj.\\u202eexe"},
      {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200e\u200f\u061c", "\\u200e\\u200f\\u061c", "\\u200e\\u200f\\u061c"},
      // Invisible format characters.
      {"zero\u200bwidth\ufeff", "zero\\u200bwidth\\ufeff", "zero\\u200bwidth\\ufeff"},
      // The backslash and the quote mark: a name holding "\n" as two characters never reads as one
      // holding a line end.
      {"a\\nb", "a\\\\nb", "a\\nb"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.in), c.name);
    EXPECT_EQ(Quote(c.in), "\"" + c.name + "\"");
    EXPECT_EQ(PrintableLine(c.in), c.line);
    // Escaped once: the escaped forms are lines that print as they are.
    EXPECT_EQ(PrintableLine(c.name), c.name);
    EXPECT_EQ(PrintableLine(Quote(c.in)), Quote(c.in));
    EXPECT_EQ(PrintableLine(c.line), c.line);
  }
  // A key holding "\n" as two characters and one holding a line end show differently.
  EXPECT_NE(ShownKey("a\\nb"), ShownKey("a\nb"));
  // A stop's line is printed so: a name set in raw escaped, one already quoted as it was.
  try {
    Fatal("asset: load a\nb\u009b.glb: " + Quote("c\\d"));
    FAIL() << "Fatal returned";
  } catch (const Stop& s) {
    EXPECT_STREQ(s.what(), "asset: load a\\nb\\x9b.glb: \"c\\\\d\"");
  }
}

TEST(Text, TypeNameUsesDots) {
  EXPECT_EQ(TypeName<Time>(), "korrin.(anonymous namespace).Time");
  EXPECT_EQ(TypeName<int>(), "int");
}

TEST(Text, SecureZeroClears) {
  unsigned char secret[16];
  for (auto& b : secret) b = 0xAB;
  SecureZero(secret, sizeof secret);
  for (auto b : secret) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace korrin
