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

// Text from files in a printed line: control characters escaped, all else (quotes, backslashes,
// UTF-8) as written; a stop's line is printed so.
TEST(Text, PrintableEscapesOnlyControlCharacters) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"world/hut.glb", "world/hut.glb"},       {"\x1b[2J", "\\x1b[2J"},
      {"two\nlines\r", "two\\nlines\\r"},       {"tab\t", "tab\\t"},
      {std::string("nul\0", 4), "nul\\x00"},    {"del\x7f", "del\\x7f"},
      {" ~\"\\ caf\u00e9", " ~\"\\ caf\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.want) << c.in;
  try {
    Fatal("asset: load a\nb.glb");
    FAIL() << "Fatal returned";
  } catch (const Stop& s) {
    EXPECT_STREQ(s.what(), "asset: load a\\nb.glb");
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
