// The bounded reader every loader shares: the files it refuses and the one text it gives for each,
// its bound at the byte, and what it leaves in a reused buffer.
#include "korrin/base/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/korrin/base/read_file_cases.h"

namespace {

namespace fs = std::filesystem;

// A folder of this test's own, emptied for each test.
fs::path freshDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("read_file_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  return file.string();
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("read_file_test_" + std::to_string(::getpid())), ec);
  }
} cleanup;

TEST(ReadFile, RefusesWhatIsNoRegularFileWithinTheBoundNamingThePathAndTheReason) {
  const fs::path dir = freshDir("refused");
  for (const auto& c : read_file_cases::Make(dir, ".bin")) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    auto text = read_file_cases::WithoutWaiting(path, [&] { return korrin::ReadFile(path); });
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().Text(), c.error);
    // Into a buffer that held an earlier file: nothing of either is left, and no identity is given.
    std::vector<unsigned char> bytes{1, 2, 3};
    korrin::FileIdentity id{1, 2, 3, 4};
    auto s = read_file_cases::WithoutWaiting(path, [&] { return korrin::ReadFileInto(path, bytes, &id); });
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Text(), c.error);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(id, (korrin::FileIdentity{1, 2, 3, 4}));
  }
  // The system's reason stays reachable, so a caller can tell a missing file from another fault.
  const auto missing = korrin::ReadFile((dir / "missing.bin").string());
  ASSERT_NE(missing.error().As<std::error_code>(), nullptr);
  EXPECT_EQ(*missing.error().As<std::error_code>(), std::errc::no_such_file_or_directory);
  const auto folder = korrin::ReadFile((dir / "folder.bin").string());
  ASSERT_NE(folder.error().As<std::error_code>(), nullptr);
  EXPECT_EQ(*folder.error().As<std::error_code>(), std::errc::is_a_directory);
}

TEST(ReadFile, TheBoundHoldsToTheByteWhetherTheSizeIsKnownOrNot) {
  const fs::path dir = freshDir("bound");
  constexpr std::uint64_t kLimit = 8;
  struct Case {
    std::string name, path;
    bool read;
  };
  const std::vector<Case> cases = {
      {"empty", write(dir / "empty", ""), true},
      {"at the bound", write(dir / "eight", "12345678"), true},
      {"one byte over", write(dir / "nine", "123456789"), false},
      // A regular file whose size is known only by reading it to its end.
      {"size unknown ahead", "/proc/self/status", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "left from an earlier file";
    auto s = korrin::ReadFileInto(c.path, text, nullptr, kLimit);
    EXPECT_EQ(s.has_value(), c.read);
    if (c.read) {
      std::ifstream in(c.path, std::ios::binary);
      EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
      EXPECT_EQ(s.error().Text(), c.path + ": the file is larger than 8 bytes, the most a loader reads");
      EXPECT_TRUE(text.empty());
    }
  }
  // Under the default bound the file of unknown size is read whole.
  auto status = korrin::ReadFile("/proc/self/status");
  ASSERT_TRUE(status.has_value()) << status.error().Text();
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_GT(status->size(), kLimit);
}

TEST(ReadFile, TheIdentityIsTheFilesAsReadAndChangesWithIt) {
  const fs::path dir = freshDir("identity");
  const std::string file = write(dir / "a.txt", "one");
  std::vector<unsigned char> bytes;
  korrin::FileIdentity read;
  ASSERT_TRUE(korrin::ReadFileInto(file, bytes, &read).has_value());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one");
  EXPECT_EQ(read.Size, 3u);
  EXPECT_EQ(korrin::IdentityOf(file), read);
  write(dir / "a.txt", "three");
  ASSERT_TRUE(korrin::IdentityOf(file).has_value());
  EXPECT_NE(*korrin::IdentityOf(file), read);
  EXPECT_FALSE(korrin::IdentityOf((dir / "none").string()).has_value());
}

}  // namespace
