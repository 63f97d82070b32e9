// Key files on disk: modes, exclusive creation, atomic replacement, archives of replaced keys and
// the cases where saving must stop rather than lose a key.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "tests/identity/support.h"

namespace identity::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

int modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return static_cast<int>(st.st_mode & 07777);
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A backup document in the stored format for the key with seed byte b. Saving checks the format,
// not the passphrase, so the seal uses few rounds to keep the tests quick; `variant` changes the
// nonce to give another document of the same key.
std::string storedDoc(std::uint8_t b, std::uint8_t variant = 0) {
  const Key key = KeyOf(b);
  auto doc = internal::ExportWith(key, kPassphrase, Bytes(16, b), Bytes(12, variant), 1000);
  EXPECT_TRUE(doc.has_value());
  return Replace(*doc, "\"iterations\": 1000,", "\"iterations\": 600000,");
}

std::string idOf(std::uint8_t b) { return KeyOf(b).String(); }

// Runs each test in its own folder with the identity variables pointed into it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("identity-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"VELMORA_IDENTITY_PATH", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    keyFile_ = dir_ / "profile" / "velmora" / "pk";
    ::setenv("VELMORA_IDENTITY_PATH", keyFile_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir_);
  }

  fs::path keyFolder() const { return keyFile_.parent_path(); }
  fs::path archiveOf(std::uint8_t b) const {
    return keyFolder() / "identities" / (idOf(b) + ".velmora-key.json");
  }

  fs::path dir_;
  fs::path keyFile_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Files, WhereTheFilesLive) {
  EXPECT_EQ(*ProfilePath(), keyFile_);
  EXPECT_EQ(DefaultTransferPath(), keyFolder() / "backup.velmora-key.json");

  ::setenv("VELMORA_IDENTITY_PATH", "", 1);  // empty counts as unset
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  EXPECT_EQ(*ProfilePath(), dir_ / "home" / "velmora" / "pk");
  EXPECT_EQ(DefaultTransferPath(), dir_ / "home" / "velmora" / "backup.velmora-key.json");

  ::unsetenv("VELMORA_IDENTITY_PATH");
  ::unsetenv("HOME");
  EXPECT_FALSE(ProfilePath().has_value());
  EXPECT_EQ(DefaultTransferPath(), fs::path("backup.velmora-key.json"));
  EXPECT_FALSE(LoadProfileBackup().has_value());
}

TEST_F(Files, FirstSaveWritesKeyAndPublicKeyOnly) {
  const mode_t old = ::umask(077);  // modes must not depend on the user's umask
  const std::string a = storedDoc(1);
  auto st = SaveProfileBackup(a);
  ::umask(old);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(readFile(keyFile_), a);
  EXPECT_EQ(modeOf(keyFile_), 0600);
  EXPECT_EQ(modeOf(keyFolder()), 0700);
  EXPECT_EQ(modeOf(keyFolder().parent_path()), 0700);
  EXPECT_EQ(readFile(keyFolder() / "pub"), ToHex(KeyOf(1).PublicKey()) + "\n");
  EXPECT_EQ(modeOf(keyFolder() / "pub"), 0644);
  EXPECT_EQ(namesIn(keyFolder()), (std::set<std::string>{"pk", "pub"}));  // no archive, no temp
  EXPECT_EQ(*LoadProfileBackup(), a);
}

TEST_F(Files, ReplacingArchivesTheOldKeyOnce) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  EXPECT_EQ(readFile(keyFile_), storedDoc(2));
  EXPECT_EQ(readFile(keyFolder() / "pub"), ToHex(KeyOf(2).PublicKey()) + "\n");
  EXPECT_EQ(readFile(archiveOf(1)), storedDoc(1));
  EXPECT_EQ(modeOf(archiveOf(1)), 0600);
  EXPECT_EQ(modeOf(keyFolder() / "identities"), 0700);

  ASSERT_TRUE(SaveProfileBackup(storedDoc(3)).has_value());
  EXPECT_EQ(readFile(archiveOf(2)), storedDoc(2));
  // Key 1 again, in another document; when it is replaced, the first archive of key 1 stays.
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1, 9)).has_value());
  ASSERT_TRUE(SaveProfileBackup(storedDoc(4)).has_value());
  EXPECT_EQ(readFile(archiveOf(1)), storedDoc(1));
  EXPECT_EQ(readFile(archiveOf(3)), storedDoc(3));
  EXPECT_EQ(namesIn(keyFolder()), (std::set<std::string>{"pk", "pub", "identities"}));
  EXPECT_EQ(namesIn(keyFolder() / "identities").size(), 3u);
}

// A key file whose open account id was damaged still holds its key (the encrypted seed and the
// public key are whole): it is archived under the account of its public key. A key file that holds
// no key may still be all that is left of one: it is archived byte for byte under a name drawn from
// its bytes, which the save reports, and the new key takes its place. An empty file holds nothing
// to keep.
TEST_F(Files, ADamagedKeyFileIsArchivedUnderItsKeyOrItsBytes) {
  enum Outcome { archived, keptAside, replaced };
  struct Case {
    std::string name, old;
    Outcome outcome;
  };
  const std::string a = storedDoc(1);
  const std::vector<Case> cases = {
      {"account id one digit longer", Replace(a, "\"account_id\": \"vl_", "\"account_id\": \"vl_0"),
       archived},
      {"another key's account id", Replace(a, idOf(1), idOf(3)), archived},
      {"account id emptied", Replace(a, idOf(1), ""), archived},
      {"public key damaged too",
       Replace(Replace(a, idOf(1), ""), "\"public_key\": \"", "\"public_key\": \"AA"), keptAside},
      {"no key at all", "{}", keptAside},
      {"cut short", a.substr(0, a.size() / 2), keptAside},
      {"empty", "", replaced},
  };
  std::set<std::string> asideNames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(keyFolder());
    fs::create_directories(keyFolder());
    writeFile(keyFile_, c.old);
    fs::path kept;
    auto st = SaveProfileBackup(storedDoc(2), &kept);
    ASSERT_TRUE(st.has_value()) << st.error().Text();
    EXPECT_EQ(readFile(keyFile_), storedDoc(2));
    EXPECT_EQ(readFile(keyFolder() / "pub"), ToHex(KeyOf(2).PublicKey()) + "\n");
    if (c.outcome == archived) {
      EXPECT_EQ(readFile(archiveOf(1)), c.old);
      EXPECT_EQ(namesIn(keyFolder() / "identities").size(), 1u);
    }
    if (c.outcome == keptAside) {
      const std::set<std::string> names = namesIn(keyFolder() / "identities");
      ASSERT_EQ(names.size(), 1u);
      const std::string name = *names.begin();
      EXPECT_EQ(kept, keyFolder() / "identities" / name);
      EXPECT_EQ(name.rfind("pk.damaged-", 0), 0u) << name;
      EXPECT_EQ(name.size(), std::string("pk.damaged-").size() + 16) << name;
      EXPECT_EQ(readFile(kept), c.old);
      EXPECT_EQ(modeOf(kept), 0600);
      asideNames.insert(name);
      // The same bytes again are kept once; their copy already is the archive.
      writeFile(keyFile_, c.old);
      fs::path again;
      ASSERT_TRUE(SaveProfileBackup(storedDoc(3), &again).has_value());
      EXPECT_EQ(again, kept);
      EXPECT_EQ(namesIn(keyFolder() / "identities"), names);
    } else {
      EXPECT_TRUE(kept.empty()) << kept;
    }
    if (c.outcome == replaced) {
      EXPECT_FALSE(fs::exists(keyFolder() / "identities"));
    }
  }
  EXPECT_EQ(asideNames.size(), 3u) << "different bytes, different names";

  // Other bytes under the name a damaged file is kept by: the save stops and all of them stay.
  fs::remove_all(keyFolder());
  fs::create_directories(keyFolder());
  writeFile(keyFile_, "{}");
  fs::path kept;
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2), &kept).has_value());
  writeFile(kept, "[]");
  writeFile(keyFile_, "{}");
  auto taken = SaveProfileBackup(storedDoc(3));
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(ErrText(taken), kept.string() + ": identity: archive holds other bytes");
  ASSERT_NE(taken.error().As<ArchiveNameTaken>(), nullptr);
  EXPECT_EQ(taken.error().As<ArchiveNameTaken>()->Path, kept);
  EXPECT_EQ(taken.error().As<ArchiveNameTaken>()->Reason, "identity: archive holds other bytes");
  EXPECT_EQ(readFile(keyFile_), "{}");
  EXPECT_EQ(readFile(kept), "[]");

  // The damaged copy of key 1 under its archive name already holds it: it stays as it is.
  const std::string damaged = Replace(a, idOf(1), "");
  fs::remove_all(keyFolder());
  ASSERT_TRUE(SaveProfileBackup(a).has_value());
  fs::create_directories(archiveOf(1).parent_path());
  writeFile(archiveOf(1), damaged);
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  EXPECT_EQ(readFile(archiveOf(1)), damaged);
}

// A save killed between writing "pub"'s temporary and renaming it left ".public-key-…" behind
// for good; the next save removes it, as it does the key file's own temporaries.
TEST_F(Files, AStalePublicKeyTemporaryIsRemovedByTheNextSave) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  writeFile(keyFolder() / ".public-key-0011223344556677", ToHex(KeyOf(1).PublicKey()) + "\n");
  writeFile(keyFolder() / ".public-key-", "kept");  // the bare prefix is no temporary name
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  EXPECT_EQ(namesIn(keyFolder()), (std::set<std::string>{"pk", "pub", "identities", ".public-key-"}));
  EXPECT_EQ(readFile(keyFolder() / "pub"), ToHex(KeyOf(2).PublicKey()) + "\n");
}

// "pub" is written after the new key file is in place. When it cannot be (here a folder holds its
// name), the new key is saved and the old one archived all the same: the failure says so, naming
// "pub" (not its ".public-key-…" temporary), and the detail tells the caller the key is saved.
TEST_F(Files, APublicKeyFileThatCannotBeWrittenLeavesTheKeySaved) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  const fs::path pub = keyFolder() / "pub";
  fs::remove(pub);
  fs::create_directory(pub);
  auto st = SaveProfileBackup(storedDoc(2));
  ASSERT_FALSE(st.has_value());
  const std::string text = st.error().Text();
  EXPECT_EQ(text, "identity: key saved in " + keyFile_.string() + ", but " + pub.string() +
                      " could not be written: is a directory");
  const auto* detail = st.error().As<PublicKeyNotWritten>();
  ASSERT_NE(detail, nullptr) << text;
  EXPECT_EQ(detail->KeyFile, keyFile_);
  EXPECT_EQ(detail->Path, pub);
  EXPECT_EQ(detail->Reason, "is a directory");
  EXPECT_EQ(st.error().As<KeptKeyFile>(), nullptr);
  // Nothing is lost: the new key is the key file, the old one is archived, no temporary is left.
  EXPECT_EQ(readFile(keyFile_), storedDoc(2));
  EXPECT_EQ(readFile(archiveOf(1)), storedDoc(1));
  EXPECT_EQ(namesIn(keyFolder()), (std::set<std::string>{"pk", "pub", "identities"}));
  EXPECT_TRUE(fs::is_directory(pub));

  // Once the folder is moved aside, the next save writes "pub" again.
  fs::remove(pub);
  ASSERT_TRUE(SaveProfileBackup(storedDoc(3)).has_value());
  EXPECT_EQ(readFile(pub), ToHex(KeyOf(3).PublicKey()) + "\n");
}

// An old key file that exists but cannot be read must never be overwritten.
TEST_F(Files, UnreadableOldKeyStopsTheSave) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::function<bool()> unchanged;
  };
  const std::string big(5000, ' ');
  std::vector<Case> cases = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(keyFile_.c_str(), 0600), 0); },
       [&] { return fs::is_fifo(keyFile_); }},
      {"folder", [&] { fs::create_directory(keyFile_); }, [&] { return fs::is_directory(keyFile_); }},
      {"too large", [&] { writeFile(keyFile_, big); }, [&] { return readFile(keyFile_) == big; }},
  };
  if (::geteuid() != 0) {  // root reads anything
    cases.push_back({"no permission",
                     [&] {
                       writeFile(keyFile_, storedDoc(1));
                       fs::permissions(keyFile_, fs::perms::none);
                     },
                     [&] {
                       fs::permissions(keyFile_, fs::perms::owner_read);
                       return readFile(keyFile_) == storedDoc(1);
                     }});
  }
  for (const auto& c : cases) {
    fs::remove_all(keyFolder());
    fs::create_directories(keyFolder());
    c.make();
    auto st = SaveProfileBackup(storedDoc(2));
    ASSERT_FALSE(st.has_value()) << c.name;
    const auto* detail = st.error().As<KeptKeyFile>();
    ASSERT_NE(detail, nullptr) << c.name;
    EXPECT_EQ(detail->Path, keyFile_) << c.name;
    EXPECT_EQ(detail->Reason.find(keyFile_.string()), std::string::npos) << detail->Reason;
    EXPECT_TRUE(c.unchanged()) << c.name;
    EXPECT_FALSE(fs::exists(keyFolder() / "pub")) << c.name;
    EXPECT_EQ(namesIn(keyFolder()).size(), 1u) << c.name;
  }
  EXPECT_EQ(ErrText(SaveProfileBackup(storedDoc(2))), keyFile_.string() + ": identity: backup is too large");
}

// When whether an archive exists cannot be told, saving stops instead of risking the old key.
TEST_F(Files, UncheckableArchiveStopsTheSave) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  writeFile(keyFolder() / "identities", "not a folder");
  auto st = SaveProfileBackup(storedDoc(2));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text().rfind("stat ", 0), 0u) << st.error().Text();
  EXPECT_EQ(readFile(keyFile_), storedDoc(1));

  // Something other than a file under the archive's name holds no copy of the key either.
  fs::remove(keyFolder() / "identities");
  fs::create_directories(archiveOf(1));
  st = SaveProfileBackup(storedDoc(2));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "stat " + archiveOf(1).string() + ": not a regular file");
  ASSERT_NE(st.error().As<ArchiveNameTaken>(), nullptr);
  EXPECT_EQ(st.error().As<ArchiveNameTaken>()->Path, archiveOf(1));
  EXPECT_EQ(st.error().As<ArchiveNameTaken>()->Reason, "not a regular file");
  EXPECT_EQ(readFile(keyFile_), storedDoc(1));
}

// A save killed after creating the archive's name but before its bytes reached the disk left an
// empty or short file there; it holds no key, so a later save must not take it for the archive.
TEST_F(Files, ArchiveThatDoesNotHoldTheOldKeyIsReplaced) {
  const std::string a = storedDoc(1);
  const std::pair<std::string, std::string> broken[] = {
      {"empty", ""},
      {"half written", a.substr(0, a.size() / 2)},
      {"all but the brace", a.substr(0, a.size() - 1)},
      {"not a backup", "{}"},
  };
  for (const auto& [name, bytes] : broken) {
    fs::remove_all(keyFolder());
    ASSERT_TRUE(SaveProfileBackup(a).has_value()) << name;
    fs::create_directories(archiveOf(1).parent_path());
    writeFile(archiveOf(1), bytes);
    auto st = SaveProfileBackup(storedDoc(2));
    ASSERT_TRUE(st.has_value()) << name << ": " << st.error().Text();
    EXPECT_EQ(readFile(archiveOf(1)), a) << name;
    EXPECT_EQ(modeOf(archiveOf(1)), 0600) << name;
    EXPECT_EQ(readFile(keyFile_), storedDoc(2)) << name;
    EXPECT_EQ(namesIn(archiveOf(1).parent_path()).size(), 1u) << name;  // no temporary left
  }

  // Another document of the same key already is the archive and stays as it is.
  fs::remove_all(keyFolder());
  ASSERT_TRUE(SaveProfileBackup(a).has_value());
  fs::create_directories(archiveOf(1).parent_path());
  writeFile(archiveOf(1), storedDoc(1, 9));
  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  EXPECT_EQ(readFile(archiveOf(1)), storedDoc(1, 9));

  // A different key's document under the old key's name is a key too: the save stops, both stay.
  fs::remove_all(keyFolder());
  ASSERT_TRUE(SaveProfileBackup(a).has_value());
  fs::create_directories(archiveOf(1).parent_path());
  writeFile(archiveOf(1), storedDoc(3));
  auto another = SaveProfileBackup(storedDoc(2));
  ASSERT_FALSE(another.has_value());
  EXPECT_EQ(ErrText(another), archiveOf(1).string() + ": identity: archive holds another key");
  ASSERT_NE(another.error().As<ArchiveNameTaken>(), nullptr);
  EXPECT_EQ(another.error().As<ArchiveNameTaken>()->Path, archiveOf(1));
  EXPECT_EQ(readFile(archiveOf(1)), storedDoc(3));
  EXPECT_EQ(readFile(keyFile_), a);
}

// Killed saves leave whole key backups under temporary names; the next save removes them, and
// nothing else.
TEST_F(Files, StaleTemporaryCopiesAreSweptAtTheNextSave) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  const fs::path archives = keyFolder() / "identities";
  fs::create_directories(archives);
  const fs::path outside = dir_ / "outside";
  writeFile(outside, "kept");
  writeFile(keyFolder() / ".identity-0011223344556677", storedDoc(5));
  writeFile(archives / ".identity-8899aabbccddeeff", storedDoc(1).substr(0, 10));
  fs::create_symlink(outside, keyFolder() / ".identity-link");
  fs::create_directory(keyFolder() / ".identity-folder");
  writeFile(keyFolder() / "identity-notes", "kept");
  writeFile(keyFolder() / ".identity-", "kept");  // the bare prefix is no temporary name

  ASSERT_TRUE(SaveProfileBackup(storedDoc(2)).has_value());
  EXPECT_EQ(namesIn(keyFolder()), (std::set<std::string>{"pk", "pub", "identities", ".identity-folder",
                                                         "identity-notes", ".identity-"}));
  EXPECT_EQ(namesIn(archives), (std::set<std::string>{idOf(1) + ".velmora-key.json"}));
  EXPECT_EQ(readFile(outside), "kept");
}

TEST_F(Files, NewDocumentIsCheckedBeforeAnythingChanges) {
  ASSERT_TRUE(SaveProfileBackup(storedDoc(1)).has_value());
  const std::string fewRounds = Replace(storedDoc(2), "600000", "1000");
  const std::pair<std::string, std::string> cases[] = {
      {"", "identity: invalid backup document"},
      {"{}", "identity: unsupported or invalid backup format"},
      {storedDoc(2) + "{}", "identity: trailing backup data"},
      {fewRounds, "identity: unsupported or invalid backup format"},
      {Replace(storedDoc(2), "\"account_id\": \"vl_", "\"account_id\": \"vl_0"),
       "identity: backup public identity does not match its private key"},
      {Replace(storedDoc(2), idOf(2), idOf(3)),
       "identity: backup public identity does not match its private key"},
  };
  for (const auto& [doc, want] : cases) {
    EXPECT_EQ(ErrText(SaveProfileBackup(doc)), want);
  }
  EXPECT_EQ(readFile(keyFile_), storedDoc(1));
  EXPECT_FALSE(fs::exists(keyFolder() / "identities"));
  EXPECT_EQ(readFile(keyFolder() / "pub"), ToHex(KeyOf(1).PublicKey()) + "\n");
}

TEST_F(Files, LoadingTheKeyFile) {
  auto none = LoadProfileBackup();  // not even the folder exists
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
  fs::create_directories(keyFolder());
  writeFile(keyFile_, std::string(5000, 'x'));
  EXPECT_EQ(ErrText(LoadProfileBackup()), "identity: backup is too large");
  fs::remove(keyFile_);
  ASSERT_EQ(::mkfifo(keyFile_.c_str(), 0600), 0);
  auto fifo = LoadProfileBackup();
  EXPECT_EQ(ErrText(fifo), "open " + keyFile_.string() + ": not a regular file");
  // The panel names the file and the way out from the detail.
  ASSERT_NE(fifo.error().As<KeptKeyFile>(), nullptr);
  EXPECT_EQ(fifo.error().As<KeptKeyFile>()->Path, keyFile_);
  EXPECT_EQ(fifo.error().As<KeptKeyFile>()->Reason, "not a regular file");
}

TEST_F(Files, ReadBackupRefusesWhatIsNotAFile) {
  const fs::path fits = dir_ / "fits", over = dir_ / "over", fifo = dir_ / "fifo";
  writeFile(fits, std::string(4096, ' '));
  writeFile(over, std::string(4097, ' '));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadBackup(fits)->size(), 4096u);
  EXPECT_EQ(ErrText(ReadBackup(over)), "identity: backup is too large");
  EXPECT_EQ(ErrText(ReadBackup(fifo)), "open " + fifo.string() + ": not a regular file");
  EXPECT_EQ(ErrText(ReadBackup("/dev/zero")), "open /dev/zero: not a regular file");
  EXPECT_EQ(ErrText(ReadBackup(dir_)), "open " + dir_.string() + ": not a regular file");
  auto missing = ReadBackup(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "open " + (dir_ / "missing").string() + ": no such file or directory");
  ASSERT_NE(missing.error().As<std::error_code>(), nullptr);
}

TEST_F(Files, BackupFilesAreNeverOverwritten) {
  const fs::path file = dir_ / "made" / "here" / "backup.velmora-key.json";
  ASSERT_TRUE(WriteBackup(file, storedDoc(1)).has_value());
  EXPECT_EQ(readFile(file), storedDoc(1));
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(file.parent_path()), 0700);
  EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700);

  auto again = WriteBackup(file, storedDoc(2));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "open " + file.string() + ": file exists");
  EXPECT_EQ(readFile(file), storedDoc(1));

  // Not through a link either, even one that points nowhere yet.
  const fs::path link = dir_ / "link.json", target = dir_ / "target.json";
  fs::create_symlink(target, link);
  EXPECT_FALSE(WriteBackup(link, storedDoc(1)).has_value());
  EXPECT_FALSE(fs::exists(target));
  // A folder in the way of the path is an error, not a crash.
  writeFile(dir_ / "plain", "x");
  EXPECT_FALSE(WriteBackup(dir_ / "plain" / "b.json", "x").has_value());
}

// A write that fails part-way (here: past the process's file size limit) leaves no file behind.
TEST_F(Files, FailedBackupWriteLeavesNoPartialFile) {
  const fs::path file = dir_ / "short" / "backup.velmora-key.json";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = WriteBackup(file, storedDoc(1));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Text().find(file.string()), std::string::npos) << st.error().Text();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(namesIn(file.parent_path()).empty());
}

TEST_F(Files, PublicKeyFile) {
  const fs::path file = dir_ / "keys" / "pub";
  EXPECT_EQ(ErrText(WritePublicKey(file, Bytes(31, 1))), "identity: invalid public key");
  EXPECT_EQ(ErrText(WritePublicKey(file, Bytes(64, 1))), "identity: invalid public key");
  ASSERT_TRUE(WritePublicKey(file, Bytes(32, 0xAB)).has_value());
  std::string abab;
  for (int i = 0; i < 32; ++i) abab += "ab";
  EXPECT_EQ(readFile(file), abab + "\n");
  ASSERT_TRUE(WritePublicKey(file, KeyOf(7).PublicKey()).has_value());  // replaces
  const std::string text = readFile(file);
  EXPECT_EQ(text.size(), 65u);
  EXPECT_EQ(text, ToHex(KeyOf(7).PublicKey()) + "\n");
  EXPECT_EQ(modeOf(file), 0644);
  EXPECT_EQ(namesIn(file.parent_path()), (std::set<std::string>{"pub"}));
}

// A key folder reached through symbolic links to folders (the profile, or the key folder itself)
// saves, archives and loads like any other folder; a link to a missing folder is named as such
// rather than as a file in the way.
TEST_F(Files, AKeyFolderReachedThroughALinkSaves) {
  const fs::path real = dir_ / "real";
  fs::create_directories(real / "velmora");
  fs::create_directories(dir_ / "elsewhere");
  struct Case {
    const char* name;
    fs::path link, target, key;
  } cases[] = {
      {"profile folder", dir_ / "profile", real, dir_ / "profile" / "velmora" / "pk"},
      {"key folder", dir_ / "keys", real / "velmora", dir_ / "keys" / "pk"},
      {"link to a link", dir_ / "twice", dir_ / "keys", dir_ / "twice" / "pk"},
  };
  std::uint8_t b = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory_symlink(c.target, c.link);
    ::setenv("VELMORA_IDENTITY_PATH", c.key.c_str(), 1);
    auto st = SaveProfileBackup(storedDoc(b));
    ASSERT_TRUE(st.has_value()) << st.error().Text();
    ASSERT_TRUE(SaveProfileBackup(storedDoc(b + 1)).has_value());  // archives the first
    EXPECT_EQ(*LoadProfileBackup(), storedDoc(b + 1));
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(readFile(fs::canonical(c.key.parent_path()) / "identities" / (idOf(b) + ".velmora-key.json")),
              storedDoc(b));
    b += 2;
  }
  // A link to a folder that is gone says where it leads; no folder is made in its place.
  const fs::path gone = dir_ / "unmounted" / "velmora";
  fs::create_directory_symlink(gone, dir_ / "dangling");
  ::setenv("VELMORA_IDENTITY_PATH", (dir_ / "dangling" / "pk").c_str(), 1);
  auto st = SaveProfileBackup(storedDoc(9));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "mkdir " + (dir_ / "dangling").string() + ": a link to " + gone.string() +
                                   ", which cannot be reached: no such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "unmounted"));
}

// When the temporary a file is written through cannot be created, the error names that temporary,
// the file that failed (a read-only folder refuses it, not the target), with a NotWritten detail;
// the target is as it was and nothing is left beside it. Here every descriptor is taken.
TEST_F(Files, AFailedTemporaryIsNamedAsTheFileThatFailed) {
  const fs::path pub = dir_ / "keys" / "pub";
  ASSERT_TRUE(WritePublicKey(pub, Bytes(32, 1)).has_value());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  struct rlimit few = saved;
  few.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  auto st = WritePublicKey(pub, Bytes(32, 2));
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(st.has_value());
  const auto* failed = st.error().As<NotWritten>();
  ASSERT_NE(failed, nullptr) << st.error().Text();
  EXPECT_EQ(failed->Path.parent_path(), pub.parent_path());
  EXPECT_EQ(failed->Path.filename().string().rfind(".public-key-", 0), 0u) << failed->Path;
  EXPECT_EQ(st.error().Text(), "open " + failed->Path.string() + ": too many open files");
  EXPECT_EQ(failed->Reason, "too many open files");
  EXPECT_EQ(failed->Code, std::error_code(EMFILE, std::generic_category()));
  EXPECT_EQ(readFile(pub), ToHex(Bytes(32, 1)) + "\n");
  EXPECT_EQ(namesIn(pub.parent_path()), std::set<std::string>{"pub"});
}

}  // namespace
}  // namespace identity::test
