// Durability of the key files: every file that ends up holding a key or a public key, and the
// folder that names it, reaches stable storage before a save reports success. This program
// interposes fsync to record what each call synced.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/identity/support.h"

namespace {

std::vector<std::string>& synced() {
  static std::vector<std::string> paths;
  return paths;
}

// When set, a sync of this folder fails with EIO once a file named `failAfter`… in it was synced.
struct {
  std::string folder, failAfter;
} failing;

bool failsNow(const std::string& path) {
  if (failing.folder.empty() || path != failing.folder) return false;
  const std::string after = failing.folder + "/" + failing.failAfter;
  for (const std::string& s : synced())
    if (s.rfind(after, 0) == 0) return true;
  return false;
}

}  // namespace

// The program's own fsync: the identity library linked into it calls this one.
extern "C" int fsync(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
  const bool fail = failsNow(path);
  synced().push_back(path);
  if (fail) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace identity::test {
namespace {

namespace fs = std::filesystem;

bool Synced(const fs::path& p) {
  const std::string want = fs::weakly_canonical(p).string();
  for (const std::string& s : synced())
    if (s == want) return true;
  return false;
}

// Any synced file in dir whose name starts with prefix (a temporary name renamed away since).
bool SyncedTemp(const fs::path& dir, std::string_view prefix) {
  const std::string base = fs::weakly_canonical(dir).string() + "/" + std::string(prefix);
  for (const std::string& s : synced())
    if (s.rfind(base, 0) == 0) return true;
  return false;
}

std::string storedDoc(std::uint8_t b) {
  auto doc = internal::ExportWith(KeyOf(b), kPassphrase, Bytes(16, b), Bytes(12, 0), 1000);
  EXPECT_TRUE(doc.has_value());
  return Replace(*doc, "\"iterations\": 1000,", "\"iterations\": 600000,");
}

class Durable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("identity-sync-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    synced().clear();
  }
  void TearDown() override {
    failing = {};
    ::unsetenv("VELMORA_IDENTITY_PATH");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(Durable, BackupFileAndItsFolder) {
  const fs::path file = dir_ / "out" / "backup.velmora-key.json";
  ASSERT_TRUE(WriteBackup(file, storedDoc(1)).has_value());
  EXPECT_TRUE(Synced(file));
  EXPECT_TRUE(Synced(file.parent_path()));
}

TEST_F(Durable, PublicKeyFileIsSyncedBeforeItsRenameAndTheFolderAfter) {
  const fs::path file = dir_ / "keys" / "pub";
  ASSERT_TRUE(WritePublicKey(file, KeyOf(2).PublicKey()).has_value());
  EXPECT_TRUE(SyncedTemp(file.parent_path(), ".public-key-"));
  EXPECT_TRUE(Synced(file.parent_path()));
}

TEST_F(Durable, ReplacingAKeySyncsTheArchiveTheKeyAndTheirFolders) {
  const fs::path key = dir_ / "velmora" / "pk";
  ::setenv("VELMORA_IDENTITY_PATH", key.c_str(), 1);
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  synced().clear();
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  const fs::path archives = key.parent_path() / "identities";
  const fs::path archive = archives / (KeyOf(1).String() + ".velmora-key.json");
  ASSERT_TRUE(fs::exists(archive));
  // The archive is synced under its final name or under a temporary one renamed into place.
  EXPECT_TRUE(Synced(archive) || SyncedTemp(archives, "."));
  EXPECT_TRUE(Synced(archives));
  EXPECT_TRUE(SyncedTemp(key.parent_path(), ".identity-"));
  EXPECT_TRUE(Synced(key.parent_path()));
}

// The folder sync that makes "pub" durable comes after the new key file is in place: its failure
// leaves the key saved and the old one archived, and says so, naming "pub", never its temporary.
TEST_F(Durable, AFailedSyncOfThePublicKeyLeavesTheKeySaved) {
  const fs::path key = dir_ / "velmora" / "pk";
  ::setenv("VELMORA_IDENTITY_PATH", key.c_str(), 1);
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  synced().clear();
  failing = {fs::weakly_canonical(key.parent_path()).string(), ".public-key-"};
  auto st = SaveProfileBackup(storedDoc(2));
  failing = {};
  ASSERT_FALSE(st.has_value());
  const auto* detail = st.error().As<PublicKeyNotWritten>();
  ASSERT_NE(detail, nullptr) << st.error().Text();
  EXPECT_EQ(detail->KeyFile, key);
  EXPECT_EQ(detail->Path, key.parent_path() / "pub");
  EXPECT_EQ(detail->Reason, "sync " + key.parent_path().string() + ": input/output error");
  EXPECT_EQ(st.error().Text().find(".public-key-"), std::string::npos) << st.error().Text();
  auto now = LoadProfileBackup();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(*now, storedDoc(2));
  EXPECT_EQ(*ReadBackup(key.parent_path() / "identities" / (KeyOf(1).String() + ".velmora-key.json")),
            storedDoc(1));
}

}  // namespace
}  // namespace identity::test
