// The identity panel without a window: its files, the usable buttons, jobs and their results,
// latency probes on a fake clock, closing, and text editing. Sessions are real ones against the
// in-process stand-in of the game database.
#include "game/identity_panel/identity_panel.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <new>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "game/paper/form.h"
#include "game/paper/paper.h"
#include "tools/standin/standin.h"

// ---- Freed memory -------------------------------------------------------------------------------

// While `watchFreed` is set, every block this program frees is first searched for a typed secret
// character (U+1F511), as UTF-8 or as a 32-bit code point: a copy of typed text left in freed
// memory is counted in `freedWithSecret`.
namespace {
std::atomic<bool> watchFreed{false};
std::atomic<int> freedWithSecret{0};

bool holdsSecret(const unsigned char* b, std::size_t n) {
  constexpr unsigned char utf8[4] = {0xF0, 0x9F, 0x94, 0x91};
  constexpr unsigned char wide[4] = {0x11, 0xF5, 0x01, 0x00};
  for (std::size_t i = 0; i + 4 <= n; ++i)
    if (std::memcmp(b + i, utf8, 4) == 0 || std::memcmp(b + i, wide, 4) == 0) return true;
  return false;
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p != nullptr && watchFreed.load() &&
      holdsSecret(static_cast<unsigned char*>(p), ::malloc_usable_size(p)))
    ++freedWithSecret;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using game::action;
using game::identityPanelImpl;
using game::screen;

int modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::shared_ptr<const identity::Key> someKey(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return std::make_shared<const identity::Key>(std::move(*identity::FromSeed(seed)));
}

// Polls until the running job's result has been taken (at most 30 s).
void settle(identityPanelImpl& p) {
  for (int i = 0; i < 6000 && p.busy; ++i) {
    p.poll();
    if (p.busy) std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(p.busy) << "the job did not finish";
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-panel-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"VELMORA_IDENTITY_PATH", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    keyFile_ = dir_ / "velmora" / "pk";
    ::setenv("VELMORA_IDENTITY_PATH", keyFile_.c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name, v->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    fs::remove_all(dir_);
  }

  // A session of `key` at the stand-in, started on first use.
  std::shared_ptr<account::Session> connect(std::shared_ptr<const identity::Key> key) {
    if (!server_) {
      auto s = standin::Server::Start({});
      EXPECT_TRUE(s.has_value());
      server_ = std::move(*s);
    }
    auto s = account::Connect(korrin::Context::Background(), server_->Uri(), "velmora", std::move(key));
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Text());
    return s ? *s : nullptr;
  }

  fs::path dir_, keyFile_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  std::unique_ptr<standin::Server> server_;
};

// ---- Identity files ---------------------------------------------------------------------------

TEST_F(Panel, KeyFileFromTheEnvironmentOrHome) {
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  struct {
    const char* env;  // nullptr: unset
    fs::path key;
  } cases[] = {{nullptr, dir_ / "home" / "velmora" / "pk"},
               {"", dir_ / "home" / "velmora" / "pk"},
               {"elsewhere/key", "elsewhere/key"}};
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("VELMORA_IDENTITY_PATH", c.env, 1);
    } else {
      ::unsetenv("VELMORA_IDENTITY_PATH");
    }
    auto path = identity::ProfilePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, c.key) << (c.env ? c.env : "unset");
    // The panel's key file field starts at the transfer file beside the key file.
    EXPECT_EQ(game::newIdentityPanel()->fields[1],
              (c.key.parent_path() / "backup.velmora-key.json").string());
  }
}

TEST_F(Panel, FirstSecondAndThirdSaves) {
  const fs::path folder = keyFile_.parent_path();
  std::vector<std::string> ids;
  for (int n = 1; n <= 3; ++n) {
    auto key = someKey(static_cast<std::uint8_t>(n));
    ids.push_back(key->ID());
    auto doc = key->Export("pass");
    ASSERT_TRUE(doc.has_value());
    ASSERT_TRUE(identity::SaveProfileBackup(*doc).has_value());
    EXPECT_EQ(identity::BackupID(*identity::LoadProfileBackup()), ids.back());
    EXPECT_EQ(modeOf(keyFile_), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder / "pub"), 0644);
    // Every replaced key is archived under its identifier, the current one never.
    for (int i = 0; i < n; ++i) {
      const fs::path archive = folder / "identities" / (ids[i] + ".velmora-key.json");
      EXPECT_EQ(fs::exists(archive), i < n - 1) << "save " << n << ", key " << i + 1;
      if (i < n - 1) {
        EXPECT_EQ(modeOf(archive), 0600);
      }
    }
    if (n > 1) {
      EXPECT_EQ(modeOf(folder / "identities"), 0700);
    }
  }
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().filename().string().rfind(".identity-", 0), 0u) << "temporary file left";
}

TEST_F(Panel, CreateThroughThePanel) {
  auto p = game::newIdentityPanel();
  EXPECT_EQ(p->message, game::introText);
  EXPECT_FALSE(p->enabled(action::createIdentity));  // no passphrase yet
  p->fields[0] = "correct horse";
  p->act(action::createIdentity);
  EXPECT_TRUE(p->busy);
  EXPECT_EQ(p->message, game::workingText);
  settle(*p);
  EXPECT_FALSE(p->failed) << p->message;
  EXPECT_EQ(p->message, "Identity created. Export a backup, then connect when ready.");
  ASSERT_NE(p->key, nullptr);
  EXPECT_TRUE(p->fields[0].empty());
  EXPECT_EQ(identity::BackupID(p->backup), p->key->ID());
  EXPECT_EQ(modeOf(keyFile_), 0600);
  EXPECT_EQ(modeOf(keyFile_.parent_path() / "pub"), 0644);
  EXPECT_EQ(p->state(), "Unlocked");

  // Export never overwrites: the second export fails with the platform's error.
  p->act(action::exportKey);
  settle(*p);
  EXPECT_FALSE(p->failed) << p->message;
  const std::string exported = p->fields[1];
  EXPECT_EQ(modeOf(exported), 0600);
  p->act(action::exportKey);
  settle(*p);
  EXPECT_TRUE(p->failed);
  EXPECT_NE(p->key, nullptr);  // a failed job keeps the key

  // Lock, then a wrong passphrase fails and a right one unlocks the same key.
  const std::string id = p->key->ID();
  p->act(action::lockKey);
  EXPECT_EQ(p->key, nullptr);
  EXPECT_EQ(p->message, game::lockedText);
  p->fields[0] = "wrong";
  p->act(action::unlockKey);
  settle(*p);
  EXPECT_TRUE(p->failed);
  EXPECT_EQ(p->fields[0], "wrong");  // kept on failure
  p->fields[0] = "correct horse";
  p->act(action::unlockKey);
  settle(*p);
  ASSERT_NE(p->key, nullptr) << p->message;
  EXPECT_EQ(p->key->ID(), id);
  EXPECT_TRUE(p->fields[0].empty());
}

TEST_F(Panel, OpensWithWhatTheKeyFileHolds) {
  fs::create_directories(keyFile_.parent_path());
  { std::ofstream(keyFile_) << R"({"format":"velmora-key","version":1,"account_id":"vl_00"})"; }
  auto damaged = game::newIdentityPanel();
  EXPECT_EQ(damaged->message, keyFile_.string() + ": " + std::string(game::damagedText));
  EXPECT_TRUE(damaged->failed);
  damaged->fields[0] = "x";
  EXPECT_FALSE(damaged->enabled(action::createIdentity));
  EXPECT_TRUE(damaged->enabled(action::importKey));

  fs::resize_file(keyFile_, 5000);
  auto large = game::newIdentityPanel();
  EXPECT_TRUE(large->failed);
  EXPECT_EQ(large->message,
            keyFile_.string() +
                ": identity: backup is too large. It is kept; move it aside to create or import a key.");
  EXPECT_TRUE(large->backup.empty());
}

// A key file that could not be read (too large, not a file) stopped Create and Import with a bare
// error ("identity: backup is too large") that named neither the file nor what to do. The file is
// kept byte for byte, nothing else is written beside it, and the message names the file and the
// way out.
TEST_F(Panel, AKeyFileThatCannotBeReadIsKeptAndTheMessageSaysWhatToDo) {
  const fs::path folder = keyFile_.parent_path();
  const fs::path transfer = dir_ / "transfer.velmora-key.json";
  auto doc = someKey(10)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  { std::ofstream(transfer, std::ios::binary) << *doc; }
  const std::string big(5000, 'x');
  struct Case {
    const char* name;
    std::function<void()> make;
    std::function<bool()> unchanged;
  };
  const Case cases[] = {
      {"too large", [&] { std::ofstream(keyFile_, std::ios::binary) << big; },
       [&] {
         std::ifstream in(keyFile_, std::ios::binary);
         return fs::is_regular_file(keyFile_) && std::string(std::istreambuf_iterator<char>(in), {}) == big;
       }},
      {"a folder", [&] { fs::create_directory(keyFile_); }, [&] { return fs::is_directory(keyFile_); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(keyFile_.c_str(), 0600), 0); },
       [&] { return fs::is_fifo(keyFile_); }},
  };
  for (const Case& c : cases) {
    for (const action a : {action::createIdentity, action::importKey}) {
      SCOPED_TRACE(std::string(c.name) + (a == action::createIdentity ? ", create" : ", import"));
      fs::remove_all(folder);
      fs::create_directories(folder);
      c.make();
      auto p = game::newIdentityPanel();
      p->fields[0] = "pass";
      p->fields[1] = transfer.string();
      ASSERT_TRUE(p->enabled(a));
      // Opening already says which file is in the way and what to do about it.
      EXPECT_TRUE(p->backup.empty());
      EXPECT_TRUE(p->failed);
      EXPECT_NE(p->message.find(keyFile_.string()), std::string::npos) << p->message;
      EXPECT_NE(p->message.find("move it aside"), std::string::npos) << p->message;
      p->act(a);
      settle(*p);
      EXPECT_TRUE(p->failed);
      EXPECT_EQ(p->key, nullptr);
      EXPECT_NE(p->message.find(keyFile_.string()), std::string::npos) << p->message;
      EXPECT_NE(p->message.find("It is kept; move it aside, then try again."), std::string::npos)
          << p->message;
      EXPECT_TRUE(c.unchanged());
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"pk"});
      p->close();
    }
  }
  // Moved aside, the same Import goes through and the moved file is still whole.
  fs::remove_all(folder);
  fs::create_directories(folder);
  { std::ofstream(keyFile_, std::ios::binary) << big; }
  auto p = game::newIdentityPanel();
  p->fields[0] = "pass";
  p->fields[1] = transfer.string();
  fs::rename(keyFile_, dir_ / "pk.large");
  p->act(action::importKey);
  settle(*p);
  EXPECT_FALSE(p->failed) << p->message;
  EXPECT_EQ(identity::BackupID(p->backup), someKey(10)->ID());
  std::ifstream moved(dir_ / "pk.large", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), big);
}

// With a damaged key file the page said "Import a valid backup." but Import always refused ("…/pk:
// identity: invalid backup document. It is kept; move it aside, then try again"). Import is the way
// out and goes through: the page opens saying so, the key is imported, and the damaged bytes are
// kept in the archive under the name the message gives. Create stays greyed; with no passphrase
// Import is greyed too.
TEST_F(Panel, ImportReplacesADamagedKeyFileAndKeepsItsBytes) {
  const fs::path folder = keyFile_.parent_path();
  const fs::path transfer = dir_ / "transfer.velmora-key.json";
  auto doc = someKey(10)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  { std::ofstream(transfer, std::ios::binary) << *doc; }
  const std::pair<const char*, std::string> cases[] = {
      {"damaged", R"({"format":"velmora-key","version":1,"account_id":"vl_00"})"},
      {"not a backup at all", "{}"},
      {"cut short", doc->substr(0, 200)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    { std::ofstream(keyFile_, std::ios::binary) << bytes; }
    auto p = game::newIdentityPanel();
    ASSERT_TRUE(p->damaged());
    EXPECT_TRUE(p->failed);
    EXPECT_EQ(p->message, keyFile_.string() + ": " + std::string(game::damagedText));
    p->fields[1] = transfer.string();
    EXPECT_FALSE(p->enabled(action::importKey));
    p->fields[0] = "pass";
    EXPECT_FALSE(p->enabled(action::createIdentity));
    ASSERT_TRUE(p->enabled(action::importKey));
    p->act(action::importKey);
    settle(*p);
    EXPECT_FALSE(p->failed) << p->message;
    ASSERT_NE(p->key, nullptr) << p->message;
    EXPECT_EQ(p->key->ID(), someKey(10)->ID());
    EXPECT_FALSE(p->damaged());
    EXPECT_EQ(*identity::LoadProfileBackup(), *doc);
    // The message names where the damaged bytes went, by their place in the key file's folder
    // (which the page named before), and they are all there.
    const std::string done =
        "Identity imported. Your account ID is unchanged. The damaged key file is kept in its folder as ";
    ASSERT_EQ(p->message.rfind(done, 0), 0u) << p->message;
    ASSERT_EQ(p->message.back(), '.');
    const fs::path place = p->message.substr(done.size(), p->message.size() - done.size() - 1);
    EXPECT_EQ(place.parent_path(), "identities");
    const fs::path kept = folder / place;
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    p->close();
  }
}

// A key file left damaged (the first 200 bytes of a backup, or 300 random bytes) opened the page
// with a message that named no file; Create answered "Enter your key passphrase…" with the
// passphrase typed; Unlock gave a bare "identity: invalid backup document"; and Export wrote the
// damaged bytes as a backup and called it exported. Every answer names the file and the way out,
// nothing is exported, and the key file stays as it was.
TEST_F(Panel, ADamagedKeyFileIsNamedAndNeverExported) {
  auto doc = someKey(12)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  std::string noise(300, '\0');
  std::mt19937 random(62);
  for (char& c : noise) c = static_cast<char>(random());
  const std::pair<const char*, std::string> cases[] = {{"the first 200 bytes", doc->substr(0, 200)},
                                                       {"300 random bytes", noise}};
  const fs::path transfer = dir_ / "exported.velmora-key.json";
  auto namesTheFileAndTheWayOut = [&](const std::string& message) {
    return message == keyFile_.string() + ": " + std::string(game::damagedText);
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(keyFile_.parent_path());
    fs::create_directories(keyFile_.parent_path());
    { std::ofstream(keyFile_, std::ios::binary) << bytes; }
    auto p = game::newIdentityPanel();
    EXPECT_TRUE(p->failed);
    EXPECT_TRUE(namesTheFileAndTheWayOut(p->message)) << p->message;
    p->fields[0] = "pass";
    p->fields[1] = transfer.string();
    for (const action a : {action::createIdentity, action::unlockKey, action::exportKey}) {
      p->message.clear();
      p->failed = false;
      p->act(a);
      settle(*p);
      EXPECT_TRUE(p->failed) << int(a);
      EXPECT_TRUE(namesTheFileAndTheWayOut(p->message)) << int(a) << ": " << p->message;
      EXPECT_EQ(p->key, nullptr);
    }
    EXPECT_FALSE(fs::exists(transfer));
    EXPECT_EQ(p->fields[0], "pass");
    std::ifstream in(keyFile_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    p->close();
  }
}

// Import names the transfer file it could not read exactly once: the platform's errors name it
// already, the size error does not.
TEST_F(Panel, ImportNamesAnUnreadableTransferFileOnce) {
  struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"missing", [](const fs::path&) {}, "no such file or directory"},
      {"too large", [](const fs::path& f) { std::ofstream(f) << std::string(5000, 'x'); },
       "identity: backup is too large"},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "not a regular file"},
  };
  auto p = game::newIdentityPanel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / (std::string(c.name) + ".velmora-key.json");
    c.make(file);
    p->fields[0] = "pass";
    p->fields[1] = file.string();
    p->act(action::importKey);
    settle(*p);
    EXPECT_TRUE(p->failed);
    EXPECT_EQ(p->key, nullptr);
    std::size_t named = 0;
    for (auto at = p->message.find(file.string()); at != std::string::npos;
         at = p->message.find(file.string(), at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << p->message;
    EXPECT_NE(p->message.find(c.reason), std::string::npos) << p->message;
    EXPECT_FALSE(fs::exists(keyFile_));
  }
}

// "pub" is written after the new key file is in place. When it could not be (here a folder holds
// its name), Create and Import were shown as failed, naming a ".public-key-…" temporary, and the
// panel held no key, though the key was saved. The panel takes the key and says what happened.
TEST_F(Panel, APublicKeyFileThatCannotBeWrittenStillGivesTheKey) {
  const fs::path folder = keyFile_.parent_path();
  const fs::path pub = folder / "pub";
  const fs::path transfer = dir_ / "transfer.velmora-key.json";
  auto doc = someKey(13)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  { std::ofstream(transfer, std::ios::binary) << *doc; }
  for (const action a : {action::createIdentity, action::importKey}) {
    SCOPED_TRACE(a == action::createIdentity ? "create" : "import");
    fs::remove_all(folder);
    fs::create_directories(pub);
    auto p = game::newIdentityPanel();
    p->fields[0] = "pass";
    p->fields[1] = transfer.string();
    p->act(a);
    settle(*p);
    ASSERT_NE(p->key, nullptr) << p->message;
    EXPECT_EQ(identity::BackupID(p->backup), p->key->ID());
    EXPECT_EQ(*identity::LoadProfileBackup(), p->backup);
    if (a == action::importKey) {
      EXPECT_EQ(p->key->ID(), someKey(13)->ID());
    }
    EXPECT_TRUE(p->fields[0].empty());
    EXPECT_EQ(p->state(), "Unlocked");
    EXPECT_TRUE(p->failed);
    const std::string success = a == action::createIdentity
                                    ? "Identity created. Export a backup, then connect when ready."
                                    : "Identity imported. Your account ID is unchanged.";
    EXPECT_EQ(p->message.rfind(success, 0), 0u) << p->message;
    EXPECT_NE(p->message.find(pub.string() + " could not be written: is a directory"), std::string::npos)
        << p->message;
    EXPECT_NE(p->message.find("Nothing is lost."), std::string::npos) << p->message;
    EXPECT_EQ(p->message.find(".public-key-"), std::string::npos) << p->message;
    p->close();
  }
}

// ---- Buttons ----------------------------------------------------------------------------------

TEST_F(Panel, EnabledTable) {
  auto p = game::newIdentityPanel();
  struct state {
    const char* name;
    bool busy, stored, typed, key;
    // create unlock connect import export email lock name back
    std::array<bool, 9> usable;
  } states[] = {
      {"nothing", false, false, false, false, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"typed", false, false, true, false, {1, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"stored", false, true, false, false, {0, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"stored, typed", false, true, true, false, {0, 1, 0, 1, 1, 0, 0, 0, 1}},
      {"unlocked", false, true, false, true, {0, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"busy", true, true, true, true, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  const action order[] = {action::createIdentity, action::unlockKey,       action::connectAccount,
                          action::importKey,      action::exportKey,       action::saveEmail,
                          action::lockKey,        action::saveDisplayName, action::back};
  // A stored backup that checks out: a damaged one never unlocks or exports.
  const std::string stored = *someKey(1)->Export("pass");
  for (const state& s : states) {
    p->busy = s.busy;
    p->backup = s.stored ? stored : "";
    p->fields[0] = s.typed ? "pass" : "";
    p->key = s.key ? someKey(1) : nullptr;
    for (std::size_t i = 0; i < std::size(order); ++i)
      EXPECT_EQ(p->enabled(order[i]), s.usable[i]) << s.name << ", action " << int(order[i]);
  }
  for (action other : {action::play, action::quit, action::openIdentity, action(17)})
    EXPECT_FALSE(p->enabled(other)) << int(other);
  p->busy = false;

  // With a live session the two changes open up; a closed one shuts them again.
  p->key = someKey(1);
  p->session = connect(p->key);
  ASSERT_NE(p->session, nullptr);
  EXPECT_TRUE(p->enabled(action::saveEmail));
  EXPECT_TRUE(p->enabled(action::saveDisplayName));
  EXPECT_EQ(p->state(), "Connected");
  p->session->Close();
  for (int i = 0; i < 400 && p->session->IsActive(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(p->enabled(action::saveEmail));
  EXPECT_FALSE(p->enabled(action::saveDisplayName));
  EXPECT_EQ(p->state(), "Unlocked");
}

TEST_F(Panel, ClicksWhileBusy) {
  auto p = game::newIdentityPanel();
  p->fields[0] = "pass";
  std::latch release(1);
  int ran = 0;
  p->start([&](const korrin::Context::Ptr&) {
    release.wait();
    game::identityResult r;
    r.message = "done";
    return r;
  });
  // A second start while busy does nothing.
  p->start([&](const korrin::Context::Ptr&) {
    ++ran;
    return game::identityResult{};
  });
  for (action a : {action::createIdentity, action::importKey, action::lockKey, action(17)}) {
    p->message = game::workingText;
    p->failed = false;
    p->act(a);
    EXPECT_EQ(p->message, game::unusableText) << int(a);
    EXPECT_TRUE(p->failed);
  }
  EXPECT_TRUE(p->enabled(action::back));
  p->poll();
  EXPECT_TRUE(p->busy);
  release.count_down();
  settle(*p);
  EXPECT_EQ(p->message, "done");
  EXPECT_FALSE(p->failed);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(p->fields[0], "pass");  // clicks while busy change nothing
}

// ---- Results ----------------------------------------------------------------------------------

TEST_F(Panel, ResultOrder) {
  auto p = game::newIdentityPanel();
  auto oldKey = someKey(1), newKey = someKey(2);
  auto old = connect(oldKey);
  p->key = oldKey;
  p->session = old;
  p->fields = {"secret", "file", "typed@example.org", "Typed name"};
  p->latency = 40ms;
  p->pingPending = true;
  p->nextPing = korrin::Clock::now() + 1h;
  p->probe = [](account::Session&, const korrin::Context::Ptr&) -> korrin::Result<std::chrono::nanoseconds> {
    return korrin::Fail(korrin::Errorf("no probe here"));
  };

  // A failed job changes nothing but the message.
  game::identityResult bad;
  bad.err = korrin::Errorf("identity: wrong passphrase");
  ASSERT_TRUE(p->results.Push(korrin::Context::Background(), bad).has_value());
  p->busy = true;
  p->poll();
  EXPECT_FALSE(p->busy);
  EXPECT_TRUE(p->failed);
  EXPECT_EQ(p->message, "identity: wrong passphrase");
  EXPECT_EQ(p->session, old);
  EXPECT_EQ(p->fields[0], "secret");

  // Key, then session, then e-mail, then a display name that only fills an empty field.
  auto fresh = connect(newKey);
  game::identityResult r;
  r.backup = "new backup";
  r.key = newKey;
  r.session = fresh;
  r.email = "account@example.org";
  r.displayName = "Account name";
  r.message = "applied";
  ASSERT_TRUE(p->results.Push(korrin::Context::Background(), r).has_value());
  p->poll();
  EXPECT_EQ(p->backup, "new backup");
  EXPECT_EQ(p->key, newKey);
  EXPECT_EQ(p->session, fresh);
  EXPECT_TRUE(p->fields[0].empty());
  EXPECT_EQ(p->fields[2], "account@example.org");
  EXPECT_EQ(p->fields[3], "Typed name");
  EXPECT_EQ(p->message, "applied");
  EXPECT_FALSE(p->failed);
  EXPECT_TRUE(p->pingPending);  // a new session may be probed at once: the probe started
  for (int i = 0; i < 400 && old->IsActive(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(old->IsActive()) << "the replaced session was not closed";

  // An empty display-name field is filled from the account.
  p->fields[3].clear();
  game::identityResult named;
  named.displayName = "Account name";
  ASSERT_TRUE(p->results.Push(korrin::Context::Background(), named).has_value());
  p->poll();
  EXPECT_EQ(p->fields[3], "Account name");
  p->close();
  for (int i = 0; i < 400 && fresh->IsActive(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(fresh->IsActive());
}

TEST_F(Panel, ProbeCadenceOnAFakeClock) {
  auto p = game::newIdentityPanel();
  korrin::Clock::time_point t = korrin::Clock::now();
  p->now = [&t] { return t; };
  std::atomic<int> probes{0};
  std::atomic<bool> hold{false};
  p->probe = [&](account::Session&,
                 const korrin::Context::Ptr& c) -> korrin::Result<std::chrono::nanoseconds> {
    ++probes;
    while (hold && !c->Done()) std::this_thread::sleep_for(1ms);
    return std::chrono::nanoseconds(42ms);
  };
  auto key = someKey(3);
  game::identityResult r;
  r.key = key;
  r.session = connect(key);
  ASSERT_TRUE(p->results.Push(korrin::Context::Background(), r).has_value());
  // Starts are counted on the panel's side (each start moves `nextPing`), so a probe thread that
  // has not run yet cannot hide one.
  int started = 0;
  korrin::Clock::time_point last = p->nextPing;
  auto poll = [&] {
    p->poll();
    if (p->nextPing != last) {
      ++started;
      last = p->nextPing;
    }
  };
  auto step = [&](std::chrono::milliseconds to) {
    t += to;
    poll();
    // Lets a started probe deliver, so only the clock holds the next one back.
    for (int i = 0; i < 400 && p->pingPending && !hold; ++i) {
      std::this_thread::sleep_for(2ms);
      poll();
    }
  };
  step(0ms);
  EXPECT_EQ(started, 1);  // the first at once
  EXPECT_NEAR(p->latencyMs(), 42, 1e-6);
  step(2999ms);
  EXPECT_EQ(started, 1);
  step(1ms);
  EXPECT_EQ(started, 2);  // 3 s after the previous start
  // One at a time: a probe still running holds back the next, however late it is.
  hold = true;
  step(3000ms);
  EXPECT_EQ(started, 3);
  step(10000ms);
  EXPECT_EQ(started, 3);
  EXPECT_TRUE(p->pingPending);
  // Once it answers, the next starts at once: its start is long over 3 s ago.
  hold = false;
  step(0ms);
  EXPECT_EQ(started, 4);
  step(2999ms);
  EXPECT_EQ(started, 4);
  step(1ms);
  EXPECT_EQ(started, 5);
  p->close();
  EXPECT_EQ(probes, started);
}

TEST_F(Panel, StalePingsAreIgnored) {
  auto p = game::newIdentityPanel();
  korrin::Clock::time_point t = korrin::Clock::now();
  p->now = [&t] { return t; };
  p->probe = [](account::Session&,
                const korrin::Context::Ptr& c) -> korrin::Result<std::chrono::nanoseconds> {
    while (!c->Done()) std::this_thread::sleep_for(1ms);  // never answers in time
    return korrin::Fail(*c->Err());
  };
  auto k1 = someKey(4), k2 = someKey(5);
  auto first = connect(k1), second = connect(k2);
  p->key = k2;
  p->session = second;
  p->pingPending = true;
  p->nextPing = t + 1h;
  p->latency = 30ms;
  struct {
    const char* name;
    std::shared_ptr<account::Session> session;
    std::chrono::nanoseconds latency;
    bool fails;
    double wantMs;
    bool wantPending;
  } cases[] = {{"another session's sample", first, 99ms, false, 30, true},
               {"no session", nullptr, 99ms, false, 30, true},
               {"the session's own", second, 12ms, false, 12, false},
               {"the session's own failure", second, 12ms, true, 0, false}};
  for (const auto& c : cases) {
    p->pingPending = true;
    game::latencyResult lr{c.session, c.latency, std::nullopt};
    if (c.fails) lr.err = korrin::Errorf("account disconnected");
    ASSERT_TRUE(p->pingResults.Push(korrin::Context::Background(), lr).has_value());
    p->poll();
    EXPECT_NEAR(p->latencyMs(), c.wantMs, 1e-6) << c.name;
    EXPECT_EQ(p->pingPending, c.wantPending) << c.name;
  }
  // No session: the latency is forgotten.
  p->session.reset();
  p->latency = 5ms;
  p->poll();
  EXPECT_EQ(p->latencyMs(), 0);
  EXPECT_FALSE(p->connected());
}

// ---- Closing ----------------------------------------------------------------------------------

// A TCP listener that takes connections into its backlog and never answers.
struct silentListener {
  int fd = -1;
  int port = 0;
  silentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~silentListener() { ::close(fd); }
};

TEST_F(Panel, CloseDuringAConnect) {
  silentListener silent;
  auto p = game::newIdentityPanel();
  p->host = "http://127.0.0.1:" + std::to_string(silent.port);
  p->key = someKey(6);
  p->fields[0] = "typed";
  p->act(action::connectAccount);
  ASSERT_TRUE(p->busy);
  std::this_thread::sleep_for(100ms);
  p->close();  // cancels the connect and waits for it
  EXPECT_EQ(p->key, nullptr);
  EXPECT_EQ(p->session, nullptr);
  EXPECT_TRUE(p->fields[0].empty());
  EXPECT_EQ(p->results.Len(), 0u);
  EXPECT_TRUE(p->ctx->Done());
  p->close();  // a second close does nothing

  // A session that a job delivered after the frame loop stopped polling is closed too.
  auto q = game::newIdentityPanel();
  auto key = someKey(7);
  auto late = connect(key);
  game::identityResult r;
  r.session = late;
  ASSERT_TRUE(q->results.Push(korrin::Context::Background(), r).has_value());
  q->close();
  for (int i = 0; i < 400 && late->IsActive(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(late->IsActive());
}

TEST_F(Panel, ConnectAndChangeAtTheStandIn) {
  auto p = game::newIdentityPanel();
  connect(someKey(8));  // starts the stand-in
  p->host = server_->Uri();
  p->database = "velmora";
  p->key = someKey(9);
  p->fields[3] = "";
  p->act(action::connectAccount);
  settle(*p);
  ASSERT_FALSE(p->failed) << p->message;
  EXPECT_EQ(p->message, "Account connected. Your key authorizes changes.");
  EXPECT_TRUE(p->connected());
  p->fields[3] = "Ana of the Red";
  p->act(action::saveDisplayName);
  settle(*p);
  ASSERT_FALSE(p->failed) << p->message;
  EXPECT_EQ(p->session->Details()->DisplayName, "Ana of the Red");
  p->fields[2] = "ana@example.org";
  p->act(action::saveEmail);
  settle(*p);
  ASSERT_FALSE(p->failed) << p->message;
  EXPECT_EQ(p->session->Details()->Email, "ana@example.org");
  p->close();
}

// When the game database went away the plate said "Disconnected" while the form still showed the
// last success ("Display name saved..."). The status follows the connection: the stale success is
// replaced once the session drops, and a new Connect brings the panel back.
TEST_F(Panel, ADroppedConnectionReplacesTheLastSuccess) {
  auto p = game::newIdentityPanel();
  connect(someKey(8));  // starts the stand-in
  p->host = server_->Uri();
  p->database = "velmora";
  p->key = someKey(11);
  p->act(action::connectAccount);
  settle(*p);
  ASSERT_TRUE(p->connected()) << p->message;
  p->fields[3] = "Ana of the Red";
  p->act(action::saveDisplayName);
  settle(*p);
  ASSERT_FALSE(p->failed) << p->message;
  const std::string saved = p->message;

  server_->Stop();
  for (int i = 0; i < 2000 && p->connected(); ++i) {
    p->poll();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(p->connected()) << "the session outlived the database";
  p->poll();
  EXPECT_EQ(p->state(), "Unlocked");
  EXPECT_NE(p->message, saved);
  EXPECT_EQ(p->message, game::droppedText);
  EXPECT_TRUE(p->failed);
  EXPECT_FALSE(p->enabled(action::saveDisplayName));
  EXPECT_TRUE(p->enabled(action::connectAccount));
  // Later frames leave it alone, and a click that is not usable still says so.
  p->poll();
  EXPECT_EQ(p->message, game::droppedText);
  p->act(action::saveEmail);
  EXPECT_EQ(p->message, game::unusableText);
  p->poll();
  EXPECT_EQ(p->message, game::unusableText);

  // A database that is back takes the next Connect; a second drop is reported again.
  server_.reset();
  connect(someKey(8));
  p->host = server_->Uri();
  p->act(action::connectAccount);
  settle(*p);
  ASSERT_TRUE(p->connected()) << p->message;
  EXPECT_EQ(p->message, "Account connected. Your key authorizes changes.");
  server_->Stop();
  for (int i = 0; i < 2000 && p->message != game::droppedText; ++i) {
    p->poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(p->message, game::droppedText);
  p->close();
}

// A connection that drops while a job runs: the job's own result is applied first and the notice
// of the drop follows it in the same frame, rather than being shown early and overwritten.
TEST_F(Panel, ADropWhileAJobRunsIsReportedAfterTheJobsResult) {
  auto p = game::newIdentityPanel();
  connect(someKey(8));  // starts the stand-in
  p->host = server_->Uri();
  p->database = "velmora";
  p->key = someKey(14);
  p->act(action::connectAccount);
  settle(*p);
  ASSERT_TRUE(p->connected()) << p->message;

  std::atomic<bool> go{false};
  p->start([&go](const korrin::Context::Ptr& c) {
    while (!go && !c->Done()) std::this_thread::sleep_for(1ms);
    game::identityResult r;
    r.message = "Display name saved. Your signing key remains your identity.";
    return r;
  });
  server_->Stop();
  for (int i = 0; i < 2000 && p->connected(); ++i) {
    p->poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(p->connected()) << "the session outlived the database";
  p->poll();
  EXPECT_TRUE(p->busy);
  EXPECT_EQ(p->message, game::workingText);
  go = true;
  settle(*p);
  EXPECT_EQ(p->message, game::droppedText);
  EXPECT_TRUE(p->failed);
  p->poll();
  EXPECT_EQ(p->message, game::droppedText);
  p->close();
}

// ---- Editing ----------------------------------------------------------------------------------

TEST_F(Panel, EditLimits) {
  auto p = game::newIdentityPanel();
  using korrin::input::Key;
  // One frame of keys as the window hands them to the page: the presses in order, each with the
  // modifier keys held at it, then the characters typed (with the modifiers held as they were);
  // the clipboard's text for a paste.
  struct frame {
    std::vector<std::pair<Key, int>> presses;
    std::u32string typed;
    int typedModifiers = 0;
    std::string clip;
  };
  // Keys of one frame: Backspace, the modifier, A, and the characters typed.
  auto keys = [](bool backspace, bool modifier, bool a, std::u32string chars = U"") {
    const int held = modifier ? rl::KEY_MOD_CONTROL : 0;
    frame f;
    if (backspace) f.presses.push_back({rl::KEY_BACKSPACE, held});
    if (a) f.presses.push_back({rl::KEY_A, held});
    f.typed = std::move(chars);
    f.typedModifiers = held;
    return f;
  };
  auto typed = [&](std::u32string s) { return keys(false, false, false, s); };
  auto paste = [](std::string clip) {
    frame f;
    f.presses.push_back({rl::KEY_V, rl::KEY_MOD_CONTROL});
    f.clip = std::move(clip);
    return f;
  };
  // The frame through the panel's text input as the game calls it, the whole frame at once.
  auto edit = [&](const frame& f, int focus) {
    korrin::input::ButtonInput<Key> in;
    for (const auto& [k, held] : f.presses) in.PressAgain(k, held);
    std::vector<game::typedChar> chars;
    for (char32_t c : f.typed) chars.push_back({c, int(f.presses.size()), f.typedModifiers});
    p->typedChars = [chars]() mutable { return std::exchange(chars, {}); };
    p->clipboardText = [clip = f.clip] { return clip; };
    p->edit(in, focus, 0, std::numeric_limits<std::size_t>::max(), 0);
  };
  p->fields = {};

  // Pasting a 300-character address keeps the first 254 bytes' worth of whole characters.
  edit(paste(std::string(300, 'a')), 2);
  EXPECT_EQ(p->fields[2], std::string(254, 'a'));
  edit(typed(U"b"), 2);
  EXPECT_EQ(p->fields[2].size(), 254u);  // typing stops at the limit
  // A character too long for the room left is skipped; a later, shorter one still fits.
  p->fields[2] = std::string(252, 'a');
  edit(paste("\xF0\x9F\x98\x80\xC3\xA9"), 2);  // 4 bytes, then 2
  EXPECT_EQ(p->fields[2], std::string(252, 'a') + "\xC3\xA9");

  struct {
    const char* name;
    int focus;
    std::string before;
    frame in;
    std::string after;
  } cases[] = {
      {"printable", 3, "", typed(U"Ana é€"), "Ana é€"},
      {"control, DEL, surrogate, too large", 3, "x", typed({0x09, 0x7F, 0xD800, 0x110000, U'y'}), "xy"},
      {"backspace takes one code point", 3, "a€", keys(true, false, false), "a"},
      {"backspace on empty", 3, "", keys(true, false, false), ""},
      {"select all clears", 1, "/tmp/f", keys(false, true, true), ""},
      {"A without modifier", 1, "/tmp/f", keys(false, false, true), "/tmp/f"},
      {"modifier discards typed", 3, "n", keys(false, true, false, U"z"), "n"},
      {"paste skips controls", 2, "",
       paste("a\tb\x7F"
             "c\n"),
       "abc"},
      {"malformed paste", 2, "",
       paste("a\xFF\xC3"
             "b"),
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"not a field", 4, "", typed(U"q"), ""},
  };
  for (auto& c : cases) {
    p->fields = {};
    if (c.focus < 4) p->fields[static_cast<std::size_t>(c.focus)] = c.before;
    edit(c.in, c.focus);
    if (c.focus < 4) {
      EXPECT_EQ(p->fields[static_cast<std::size_t>(c.focus)], c.after) << c.name;
    }
    for (const auto& f : p->fields)
      if (c.focus >= 4) {
        EXPECT_TRUE(f.empty()) << c.name;
      }
  }

  // Limits of the other fields, and nothing while a job runs.
  const std::size_t limits[] = {4096, 1024, 254, 512};
  for (int f = 0; f < 4; ++f) {
    p->fields = {};
    edit(paste(std::string(5000, 'k')), f);
    EXPECT_EQ(p->fields[static_cast<std::size_t>(f)].size(), limits[f]) << "field " << f;
  }
  p->busy = true;
  p->fields = {};
  edit(typed(U"w"), 3);
  EXPECT_TRUE(p->fields[3].empty());
  p->busy = false;
}

// With a damaged key file the page drew Unlock and Export as usable though both always refuse, and
// its status line said "No identity saved" beside a message naming the saved file. Both buttons are
// greyed and the status line says the saved key is damaged; a sound key file keeps them usable and
// shows its account identifier.
TEST_F(Panel, ADamagedKeyFileIsDrawnAsSuch) {
  const std::string sound = *someKey(21)->Export("pass");
  const std::string id = identity::BackupID(sound);
  ASSERT_FALSE(id.empty());
  constexpr rl::Color greyed{250, 245, 232, 145};
  const struct {
    const char* name;
    std::string bytes;
    bool usable;          // Unlock and Export are usable
    std::string account;  // the status line's account part
  } cases[] = {
      {"damaged", R"({"format":"velmora-key","version":1,"account_id":"vl_00"})", false, "Saved key damaged"},
      {"sound", sound, true, id}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(keyFile_.parent_path());
    { std::ofstream(keyFile_, std::ios::binary | std::ios::trunc) << c.bytes; }
    auto p = game::newIdentityPanel();
    p->fields[0] = "pass";
    EXPECT_EQ(p->enabled(action::unlockKey), c.usable);
    EXPECT_EQ(p->enabled(action::exportKey), c.usable);
    EXPECT_FALSE(p->enabled(action::createIdentity));
    EXPECT_TRUE(p->enabled(action::importKey));
    EXPECT_EQ(game::statusOf(*p), c.account);

    game::uiFonts fonts;
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}}) {
      game::Recorder rec;
      const game::painter pt{&fonts, game::uiScale(w, h, 1), 1, &rec};
      const game::layout l = game::layoutFor(game::screen::identityScreen, w, h, pt.s);
      game::drawIdentity(pt, l, 0, *p);
      bool statusSeen = false, noneSeen = false;
      for (const game::Op& op : rec.ops) {
        if (op.kind != game::OpKind::Text) continue;
        const std::string text(rec.textOf(op));
        statusSeen = statusSeen || text == "Locked · " + c.account;
        noneSeen = noneSeen || text.find("No identity saved") != std::string::npos;
      }
      EXPECT_TRUE(statusSeen) << w << "x" << h;
      EXPECT_FALSE(noneSeen) << w << "x" << h;
      const auto entries = game::itemsOf(game::screen::identityScreen);
      for (std::size_t i = 0; i < entries.size() && i < l.buttons.size(); ++i) {
        const rl::Rectangle b = l.buttons[i];
        bool grey = false;
        for (const game::Op& op : rec.ops)
          grey =
              grey || (op.kind == game::OpKind::Rect && op.colour.r == greyed.r && op.colour.a == greyed.a &&
                       op.r.x == b.x && op.r.y == b.y && op.r.width == b.width && op.r.height == b.height);
        EXPECT_EQ(grey, !p->enabled(entries[i].act)) << w << "x" << h << " " << entries[i].label;
        if (entries[i].act == action::unlockKey || entries[i].act == action::exportKey) {
          EXPECT_EQ(grey, !c.usable) << w << "x" << h << " " << entries[i].label;
        }
      }
    }
    p->close();
  }
}

// While a job runs (here one standing for an Import that replaces a damaged key file), Create,
// Unlock and Export get the busy answer like any other button: the damaged-key notice would send
// the player to the Import that is already under way.
TEST_F(Panel, ButtonsOfADamagedKeyAnswerBusyWhileAJobRuns) {
  fs::create_directories(keyFile_.parent_path());
  { std::ofstream(keyFile_, std::ios::binary) << R"({"format":"velmora-key","version":1})"; }
  auto p = game::newIdentityPanel();
  ASSERT_TRUE(p->damaged());
  p->fields[0] = "pass";
  p->fields[1] = (dir_ / "transfer.velmora-key.json").string();
  std::latch release(1);
  p->start([&](const korrin::Context::Ptr&) {
    release.wait();
    return game::identityResult{};
  });
  ASSERT_TRUE(p->busy);
  for (const action a : {action::createIdentity, action::unlockKey, action::exportKey}) {
    p->message = game::workingText;
    p->failed = false;
    p->act(a);
    EXPECT_EQ(p->message, game::unusableText) << int(a);
    EXPECT_TRUE(p->failed) << int(a);
  }
  release.count_down();
  settle(*p);
  p->close();
}

// Taken archive names: an Import over a damaged key file keeps it under a name drawn from its
// bytes; when something else already holds that name (other bytes, a folder, a link, a pipe, a
// file too large to be a key) the page showed only the bare error. It says what to move and where
// from, nothing changes, and once that is moved the same Import goes through.
TEST_F(Panel, ATakenArchiveNameIsNamedWithWhatToMove) {
  const fs::path folder = keyFile_.parent_path();
  const fs::path transfer = dir_ / "transfer.velmora-key.json";
  auto doc = someKey(15)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  { std::ofstream(transfer, std::ios::binary) << *doc; }
  auto import = [&] {
    auto p = game::newIdentityPanel();
    p->fields[0] = "pass";
    p->fields[1] = transfer.string();
    p->act(action::importKey);
    settle(*p);
    return p;
  };
  // Where a damaged "{}" is kept, from an Import that went through.
  fs::create_directories(folder);
  { std::ofstream(keyFile_, std::ios::binary) << "{}"; }
  const std::string before = import()->message;
  const fs::path kept = folder / before.substr(before.rfind(' ') + 1, before.size() - before.rfind(' ') - 2);
  ASSERT_TRUE(fs::is_regular_file(kept)) << before;

  const fs::path elsewhere = dir_ / "elsewhere";
  { std::ofstream(elsewhere, std::ios::binary) << "{}"; }
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"other bytes", [&] { std::ofstream(kept, std::ios::binary) << "[]"; }},
      {"too large", [&] { std::ofstream(kept, std::ios::binary) << std::string(5000, ' '); }},
      {"a folder", [&] { fs::create_directory(kept); }},
      {"a link", [&] { fs::create_symlink(elsewhere, kept); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(kept.parent_path());
    { std::ofstream(keyFile_, std::ios::binary) << "{}"; }
    c.make();
    const auto status = fs::symlink_status(kept).type();
    auto p = import();
    EXPECT_TRUE(p->failed);
    EXPECT_EQ(p->key, nullptr);
    EXPECT_NE(p->message.find(kept.string()), std::string::npos) << p->message;
    const std::string wayOut = "Nothing was replaced; move " + kept.filename().string() +
                               " out of the identities folder, then try again.";
    EXPECT_EQ(p->message.substr(p->message.size() - std::min(p->message.size(), wayOut.size())), wayOut)
        << p->message;
    // Nothing changed: the key file, the thing under the name, and no other file beside them.
    std::ifstream key(keyFile_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(key), {}), "{}");
    EXPECT_EQ(fs::symlink_status(kept).type(), status);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(kept.parent_path()))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{kept.filename().string()});
    p->close();
  }
  // Moved out as the message says (the last case's pipe), the same Import goes through.
  fs::rename(kept, dir_ / "moved");
  auto again = import();
  EXPECT_FALSE(again->failed) << again->message;
  EXPECT_NE(again->key, nullptr);
  again->close();
}

// With the key folder read-only, a save's error named ".../pk" though the file refused was the
// temporary it is written through, and said nothing of what to do. It names the temporary and the
// folder to make writable; nothing is left in the folder. Root writes anyway, so the panel runs
// in a child process that has given root up.
TEST_F(Panel, AKeyFolderThatCannotBeWrittenNamesTheTemporaryThatFailed) {
  const fs::path folder = keyFile_.parent_path();
  const fs::path transfer = dir_ / "transfer.velmora-key.json";
  auto doc = someKey(16)->Export("pass");
  ASSERT_TRUE(doc.has_value());
  { std::ofstream(transfer, std::ios::binary) << *doc; }
  const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto enterable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(dir_, readable | enterable | fs::perms::owner_write);
  fs::permissions(transfer, readable);
  fs::create_directories(folder);
  fs::permissions(folder, readable | enterable);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto p = game::newIdentityPanel();
    p->fields[0] = "pass";
    p->fields[1] = transfer.string();
    p->act(action::importKey);
    for (int i = 0; i < 6000 && p->busy; ++i) {
      p->poll();
      std::this_thread::sleep_for(5ms);
    }
    const std::string said = (p->busy ? "B" : p->failed ? "F" : "S") + p->message;
    p->close();
    const bool sent = ::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0], 'F') << said;
  const std::string message = said.substr(1);
  const std::string opened = "open " + (folder / ".identity-").string();
  ASSERT_EQ(message.rfind(opened, 0), 0u) << message;
  const std::string suffix = message.substr(opened.size(), 16);
  EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << message;
  EXPECT_EQ(message.substr(opened.size() + 16), ": permission denied. Nothing was replaced; make " +
                                                    folder.string() + " writable, then try again.");
  EXPECT_TRUE(fs::is_empty(folder));
  // Writable again, the same Import goes through.
  auto p = game::newIdentityPanel();
  p->fields[0] = "pass";
  p->fields[1] = transfer.string();
  p->act(action::importKey);
  settle(*p);
  EXPECT_FALSE(p->failed) << p->message;
  p->close();
}

// 200 letters typed into the key file field ran on past the paper's right edge at 9 points, and
// the import message was drawn at 9 points down to the paper's edge. At every window size the
// field shows the end of its text inside its row, the message wraps at its own size within the
// hint's width, and the note below it stays on the sheet.
TEST_F(Panel, LongTextStaysInItsFieldAndMessagesWrapAtAReadableSize) {
  auto p = game::newIdentityPanel();
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += char('a' + i % 26);
  p->fields[1] = letters;
  const std::string note =
      "Only your private key controls this account. Losing every backup means losing access.";
  const std::string imported =
      "Identity imported. Your account ID is unchanged. The damaged key file is kept in its folder as "
      "identities/pk.damaged-8e9202a488dc2b56.";
  const std::string stuck =
      "/home/a-rather-long-user-name/.local/share/velmora/identities/pk.damaged-8e9202a488dc2b56: "
      "identity: archive holds other bytes. Nothing was replaced; move pk.damaged-8e9202a488dc2b56 out "
      "of the identities folder, then try again.";
  const std::string endless(700, 'x');
  game::uiFonts fonts;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1920, 1080},
                             std::pair{800, 600}, std::pair{2560, 1440}}) {
    for (const std::string* message : {&imported, &stuck, &endless}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + message->substr(0, 10));
      p->message = *message;
      game::Recorder rec;
      const game::painter pt{&fonts, game::uiScale(w, h, 1), 1, &rec};
      const game::layout l = game::layoutFor(screen::identityScreen, w, h, pt.s);
      game::drawIdentity(pt, l, 1, *p);
      const rl::Rectangle sheet = l.panel;
      const float readable = std::round(12 * pt.s);
      std::vector<const game::Op*> lines;
      const game::Op* field = nullptr;
      const game::Op* noteOp = nullptr;
      for (const game::Op& op : rec.ops) {
        if (op.kind != game::OpKind::Text) continue;
        const std::string text(rec.textOf(op));
        const float right = op.pos.x + rl::MeasureTextEx(*op.font, text.c_str(), op.size, 0).x;
        EXPECT_LE(right, sheet.x + sheet.width) << text;  // nothing passes the paper's edge
        if (text.size() > 3 && letters.ends_with(text.substr(3))) field = &op;
        if (text == note) noteOp = &op;
        if (op.pos.y >= l.hint.y && text != note) lines.push_back(&op);
      }
      ASSERT_NE(field, nullptr);
      const rl::Rectangle row = game::inset(l.rows[1], pt.px(8), 0);
      EXPECT_GE(field->pos.x, row.x - 0.5f);
      EXPECT_LE(
          field->pos.x +
              rl::MeasureTextEx(*field->font, std::string(rec.textOf(*field)).c_str(), field->size, 0).x,
          row.x + row.width);
      EXPECT_TRUE(letters.ends_with(std::string(rec.textOf(*field)).substr(3)));
      EXPECT_GE(field->size, readable);

      ASSERT_FALSE(lines.empty());
      std::string joined;
      for (const game::Op* op : lines) {
        EXPECT_EQ(op->size, readable);
        const std::string text(rec.textOf(*op));
        EXPECT_LE(op->pos.x + rl::MeasureTextEx(*op->font, text.c_str(), op->size, 0).x,
                  l.hint.x + l.hint.width)
            << text;
        joined += (joined.empty() || message == &endless ? "" : " ") + text;
      }
      if (message != &endless) {
        EXPECT_EQ(joined, *message);
        // Wrapped where one line would not fit, not shrunk.
        if (pt.measure(message->c_str(), 12, game::weight::typewriter).x > l.hint.width) {
          EXPECT_GE(lines.size(), 2u);
        }
      } else {
        EXPECT_TRUE(joined.ends_with("…"));  // what the sheet has no room for is left out
      }
      ASSERT_NE(noteOp, nullptr);
      EXPECT_GT(noteOp->pos.y, lines.back()->pos.y + lines.back()->size);
      EXPECT_LE(noteOp->pos.y + noteOp->size, sheet.y + sheet.height);
    }
  }
  p->close();
}

}  // namespace

// ---- Typing on slow frames --------------------------------------------------------------------

TEST_F(Panel, CharactersAndEditingKeysOfOneFrameApplyInTheOrderTyped) {
  // Each case types on the identity page, the passphrase field focused, through the menu's input;
  // every string is the keys of one frame: a letter is its key and character, '<' is Backspace,
  // '>' Tab, '^' Up, '|' Enter, '~' Escape, '@' the character "r" repeated by a held key; an
  // upper-case letter, '{' (Backspace) and '[' (Control) press their key and leave it down, and the
  // same sign again, or '}' and ']', lets it go. With Control down a letter types no character, as
  // the windowing system sends none; '*' clicks the third field, '%' the second. The clipboard
  // holds "CLIP"; the key file field starts empty.
  struct Case {
    const char* name;
    std::vector<std::string> frames;
    std::string field;
    std::string second = "";  // the key file field
    screen page = screen::identityScreen;
    std::string third = "";  // the email field
  };
  std::string alphabet;
  for (int i = 0; i < 200; ++i) alphabet += char('a' + i % 26);
  const Case cases[] = {
      {"\"ab\", then \"c\" and Backspace, then \"d\"", {"ab", "c<", "d"}, "abd"},
      {"Backspace then \"c\"", {"ab", "<c"}, "ac"},
      {"\"c\", Backspace, Backspace, \"d\": both Backspaces act", {"ab", "c<<d"}, "ad"},
      {"Backspace, then a doubled letter", {"ab", "<cc"}, "acc"},
      {"Backspace held over a frame's end, let go and pressed again: two Backspaces",
       {"abcd{", "}{", "}"},
       "ab"},
      {"a doubled l across a frame's end, then x and Backspace", {"abL", "LLx<", "L"}, "abll"},
      {"\"abc\" then Ctrl+V in one frame: pasted after \"abc\"", {"abc[v]"}, "abcCLIP"},
      {"Control down the frame before, let go in V's frame: V pastes", {"ab[", "v]"}, "abCLIP"},
      {"Ctrl+A, then typing: the field is emptied first", {"ab", "[a]c"}, "c"},
      {"Ctrl+A then Ctrl+V in one frame: the clipboard replaces the text", {"xy[av]z"}, "CLIPz"},
      {"\"ab\", Tab, \"cd\" in one frame: each half in its field", {"ab>cd"}, "ab", "cd"},
      {"\"ab\", Tab, \"cd\", Up, \"e\": Up brings the rest back to the first field",
       {"ab>cd^e"},
       "abe",
       "cd"},
      {"Enter on a field among characters moves on at its place", {"ab|cd"}, "ab", "cd"},
      {"Escape among characters: what follows reaches no field", {"ab~cd"}, "ab", "", screen::titleScreen},
      {"Escape, \"x\" on the title, Up, Up, Return back to the page: \"x\" is no text",
       {"ab~x^^|cd"},
       "abcd"},
      {"R held, then Tab and its repeated character with no press of its own: in the next field",
       {"R", ">@", "R"},
       "r",
       "r"},
      {"200 letters in one slow frame: every one, in order", {alphabet}, alphabet},
      {"R held through 1,100 repeated characters in one frame, let go, then \"z\": the repeats past "
       "the frame's 1,024 characters go, z arrives",
       {"R", std::string(1100, '@') + "Rz"},
       std::string(1025, 'r') + "z"},
      {"a click on the third field, then \"x\": x in the third field",
       {"ab*x"},
       "ab",
       "",
       screen::identityScreen,
       "x"},
      {"a click on the second field, a click on the third, then \"xy\": xy in the third",
       {"ab%*xy"},
       "ab",
       "",
       screen::identityScreen,
       "xy"},
      {"a click on the third field, \"x\", a click on the second, \"y\": each in its field",
       {"ab*x%y"},
       "ab",
       "y",
       screen::identityScreen,
       "x"},
      {"\"a\", a click on the third field, Backspace, \"xy\": the Backspace acts there",
       {"a*z<xy"},
       "a",
       "",
       screen::identityScreen,
       "xy"},
  };
  const game::layout form = game::layoutFor(screen::identityScreen, 1280, 720, game::uiScale(1280, 720, 1));
  const rl::Vector2 secondField{form.rows[1].x + 5, form.rows[1].y + 5};
  const rl::Vector2 thirdField{form.rows[2].x + 5, form.rows[2].y + 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<rl::HeadlessBackend>();
    rl::UseBackend(backend);
    rl::InitWindow(1280, 720, "test");
    auto p = game::newWindowIdentityPanel();
    p->clipboardText = [] { return std::string("CLIP"); };
    p->fields[1].clear();
    // The game's key sampler and the menu's input on the identity page over the title.
    auto pages = std::make_shared<game::menu>(game::newMenu());
    pages->identity = p;
    pages->open(screen::identityScreen);
    korrin::window::Window window;
    window.Width = 1280;
    window.Height = 720;
    korrin::App app;
    app.InsertResource(korrin::input::NewButtonInput<korrin::input::Key>(), korrin::input::Settings{},
                       korrin::input::ButtonInput<korrin::input::MouseButton>{}, korrin::input::Mouse{},
                       korrin::R(pages), character::Wardrobe{}, window);
    app.World.SpawnWith(character::Outfit{}, character::Player{});
    app.AddSystems(korrin::Update, korrin::Fn8<game::menuInput>());
    korrin::Res<korrin::input::ButtonInput<korrin::input::Key>> keys;
    korrin::Res<korrin::input::Settings> settings;
    korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>> buttons;
    korrin::Res<korrin::input::Mouse> pointer;
    keys.InitParam(app.World);
    settings.InitParam(app.World);
    buttons.InitParam(app.World);
    pointer.InitParam(app.World);
    auto type = [&backend, &secondField, &thirdField](const std::string& s) {
      for (char ch : s) {
        if (ch == '@') {  // a held key's repeated character
          backend->KeyRepeat(rl::KEY_R);
          backend->Char('r');
          continue;
        }
        if (ch == '*' || ch == '%') {
          backend->MouseMove(ch == '*' ? thirdField : secondField);
          backend->MouseDown(rl::MOUSE_BUTTON_LEFT);
          backend->MouseUp(rl::MOUSE_BUTTON_LEFT);
          continue;
        }
        const int key = ch == '<' || ch == '{' || ch == '}' ? rl::KEY_BACKSPACE
                        : ch == '[' || ch == ']'            ? rl::KEY_LEFT_CONTROL
                        : ch == '>'                         ? rl::KEY_TAB
                        : ch == '^'                         ? rl::KEY_UP
                        : ch == '|'                         ? rl::KEY_ENTER
                        : ch == '~'                         ? rl::KEY_ESCAPE
                        : ch >= 'a' && ch <= 'z'            ? rl::KEY_A + (ch - 'a')
                                                            : rl::KEY_A + (ch - 'A');
        const bool up = ch == '}' || ch == ']' || (ch >= 'A' && ch <= 'Z' && rl::IsKeyDown(key));
        if (!up) {
          backend->KeyDown(key);
          const bool control = (backend->modifiers & rl::KEY_MOD_CONTROL) != 0;
          if (std::isalpha(static_cast<unsigned char>(ch)) && !control)
            backend->Char(static_cast<unsigned>(std::tolower(ch)));
        }
        if (up || std::string_view("<>^|~").find(ch) != std::string_view::npos || (ch >= 'a' && ch <= 'z'))
          backend->KeyUp(key);
      }
    };
    auto frame = [&] {
      korrin::input::keys(&keys, &settings);
      korrin::input::mouse(&buttons, &pointer, &settings);
      app.Tick(std::chrono::milliseconds(16));
      rl::BeginDrawing();
      rl::EndDrawing();
    };
    for (const std::string& f : c.frames) {
      type(f);
      frame();
    }
    for (int i = 0; i < 3; ++i) frame();  // whatever waits
    EXPECT_EQ(p->fields[0], c.field);
    EXPECT_EQ(p->fields[1], c.second);
    EXPECT_EQ(p->fields[2], c.third);
    EXPECT_EQ(pages->screen(), c.page);
    p->close();
    rl::CloseWindow();
    rl::UseBackend(nullptr);
  }
}

// A frame carries up to rl::MAX_FRAME_CHARS characters, while the page made room for 256 of them:
// a longer frame grew the buffers that hold what was typed and freed the copies unwiped. A whole
// frame of a secret character is typed into the passphrase: every character arrives and no freed
// block holds one.
TEST_F(Panel, AWholeFrameOfTypingLeavesNoCopyInFreedMemory) {
  constexpr char32_t secret = U'\U0001F511';
  // The watch itself sees an unwiped copy.
  watchFreed = true;
  { std::u32string copy(8, secret); }
  watchFreed = false;
  ASSERT_EQ(freedWithSecret.exchange(0), 1);

  auto backend = std::make_shared<rl::HeadlessBackend>();
  rl::UseBackend(backend);
  rl::InitWindow(1280, 720, "test");
  auto p = game::newWindowIdentityPanel();
  for (int i = 0; i < rl::MAX_FRAME_CHARS; ++i) backend->Char(static_cast<unsigned>(secret));
  const korrin::input::ButtonInput<korrin::input::Key> keys;
  watchFreed = true;
  p->edit(keys, 0, 0, 1, 0);
  watchFreed = false;
  EXPECT_EQ(freedWithSecret.exchange(0), 0);
  const std::vector<char32_t> typed = game::decodeUTF8(p->fields[0]);
  EXPECT_EQ(typed.size(), static_cast<std::size_t>(rl::MAX_FRAME_CHARS));
  EXPECT_TRUE(std::ranges::all_of(typed, [](char32_t c) { return c == secret; }));
  // A source that hands over more than a frame carries before the frame's end (two batches here)
  // moves what it holds to a larger buffer: the old one is wiped first.
  const std::vector<game::typedChar> batch(rl::MAX_FRAME_CHARS, game::typedChar{secret, 0, 0});
  p->typedChars = [&batch] { return std::vector<game::typedChar>(batch); };
  watchFreed = true;
  p->edit(keys, -1, 0, 0, 0);
  p->edit(keys, -1, 0, 1, 0);
  watchFreed = false;
  EXPECT_EQ(freedWithSecret.exchange(0), 0);
  p->close();
  rl::CloseWindow();
  rl::UseBackend(nullptr);
}
