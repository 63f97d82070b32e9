// The backup document: golden bytes, the strict reader's checks in order, and interoperability
// with an independent implementation.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/identity/support.h"

namespace identity::test {
namespace {

namespace fs = std::filesystem;

// Written independently (tests/identity/interop.py, Python's json and cryptography) for the first
// RFC 8032 key, salt 00..0f and nonce a0..ab, at the real iteration count.
constexpr std::string_view kGoldenBackup = R"({
  "format": "velmora-key",
  "version": 1,
  "account_id": "vl_9d862f5d6d52f77be14f1e7b57994b7bcb1c2b8117298ac798138bb26934deae",
  "public_key": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
  "kdf": "pbkdf2-sha256",
  "iterations": 600000,
  "salt": "AAECAwQFBgcICQoLDA0ODw==",
  "cipher": "aes-256-gcm",
  "nonce": "oKGio6Slpqeoqaqr",
  "ciphertext": "Ng8CHZTIn4iNrlhGlnkhd7wXKlyCLuCsK+mJ6iKYXp+IEj+Bcb8vh44SBEXWY3sR"
})";

const Bytes kSalt = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kNonce = FromHex("a0a1a2a3a4a5a6a7a8a9aaab");

// Most checks only need the format, not the cost: these documents use few rounds through the
// seam, which accepts exactly that count and nothing else.
constexpr std::uint32_t kFastRounds = 1000;

std::string fastDoc() {
  const Key key = KeyFrom(kSeed1);
  auto doc = internal::ExportWith(key, kPassphrase, kSalt, kNonce, kFastRounds);
  EXPECT_TRUE(doc.has_value());
  return *doc;
}

TEST(Backup, GoldenDocumentAtTheRealCount) {
  const Key key = KeyFrom(kSeed1);
  auto doc = internal::ExportWith(key, kPassphrase, kSalt, kNonce, BackupIterations);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  EXPECT_EQ(*doc, kGoldenBackup);  // byte for byte: field order, indent, no final line feed
  EXPECT_LT(doc->size(), 500u);

  auto back = Import(kGoldenBackup, kPassphrase);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(KeyAccess::Private(*back), KeyAccess::Private(key));
}

TEST(Backup, ExportsDiffer) {
  const Key key = KeyOf(5);
  auto a = key.Export("first passphrase");
  auto b = key.Export("first passphrase");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);  // fresh salt and nonce
  auto opened = Import(*b, "first passphrase");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->String(), key.String());
}

// The reader's checks, each answered by its own text, in the order they run.
TEST(Backup, StrictReaderChecks) {
  const std::string doc = fastDoc();
  const std::string body = doc.substr(0, doc.size() - 2);  // without "\n}"
  const std::string tooLong = doc + std::string(4097 - doc.size(), ' ');
  const std::string fits = doc + std::string(4096 - doc.size(), ' ');
  const std::string kInvalid = "identity: invalid backup document";
  const std::string kTrailing = "identity: trailing backup data";
  const std::string kFormat = "identity: unsupported or invalid backup format";
  const std::string kOpen = "identity: incorrect passphrase or damaged backup";
  const std::string kMismatch = "identity: backup public identity does not match its private key";
  const std::string kNeedPass = "identity: a backup passphrase is required";
  struct Case {
    std::string name, data, passphrase, want;
  };
  const std::string p(kPassphrase);
  const Case cases[] = {
      {"as written", doc, p, "ok"},
      {"exactly 4096 bytes", fits, p, "ok"},
      {"trailing white space", doc + " \n\t\r\n", p, "ok"},
      {"4097 bytes", tooLong, p, "identity: backup is too large"},
      {"4097 bytes of garbage", std::string(4097, '{'), p, "identity: backup is too large"},
      {"empty", "", p, kInvalid},
      {"not an object", "[1]", p, kInvalid},
      {"cut short", doc.substr(0, 100), p, kInvalid},
      {"extra key", body + ",\n  \"comment\": \"x\"\n}", p, kInvalid},
      {"repeated key", body + ",\n  \"kdf\": \"pbkdf2-sha256\"\n}", p, kInvalid},
      {"version as text", Replace(doc, "\"version\": 1", "\"version\": \"1\""), p, kInvalid},
      {"version with a fraction", Replace(doc, "\"version\": 1", "\"version\": 1.0"), p, kInvalid},
      {"null value", Replace(doc, "\"kdf\": \"pbkdf2-sha256\"", "\"kdf\": null"), p, kInvalid},
      {"nested value", Replace(doc, "\"kdf\": \"pbkdf2-sha256\"", "\"kdf\": {}"), p, kInvalid},
      {"salt not base64", Replace(doc, "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0ODw"), p, kInvalid},
      {"salt with stray bits", Replace(doc, "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0ODx=="), p,
       kInvalid},
      {"public key with stray bits", Replace(doc, "URo=", "URp="), p, kInvalid},
      {"bad base64 before trailing data", Replace(doc, "oKGio6Slpqeoqaqr", "oKGio6Slpqeoqaq!") + "{}", p,
       kInvalid},
      {"second object", doc + "\n{}", p, kTrailing},
      {"trailing word", doc + " x", p, kTrailing},
      // The JSON reader ends its text at a NUL byte; what follows one must not slip through.
      {"NUL and garbage", doc + std::string("\0{garbage", 9), p, kTrailing},
      {"NUL alone", doc + std::string(1, '\0'), p, kTrailing},
      {"NUL inside a value", Replace(doc, "velmora-key", std::string("velmora\0key", 11)), p, kInvalid},
      {"wrong format", Replace(doc, "velmora-key", "velmora-kex"), p, kFormat},
      {"version 2", Replace(doc, "\"version\": 1", "\"version\": 2"), p, kFormat},
      {"one round more", Replace(doc, "\"iterations\": 1000", "\"iterations\": 1001"), p, kFormat},
      {"other kdf", Replace(doc, "pbkdf2-sha256", "pbkdf2-sha512"), p, kFormat},
      {"other cipher", Replace(doc, "aes-256-gcm", "aes-128-gcm"), p, kFormat},
      {"15-byte salt", Replace(doc, "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0O"), p, kFormat},
      {"missing kdf", Replace(doc, "\"kdf\": \"pbkdf2-sha256\",\n  ", ""), p, kFormat},
      {"format checked before passphrase", Replace(doc, "\"version\": 1", "\"version\": 2"), "", kFormat},
      {"empty passphrase", doc, "", kNeedPass},
      {"wrong passphrase", doc, "correct horse battery stapler", kOpen},
      {"changed salt", Replace(doc, "AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0ODg=="), p, kOpen},
      {"changed nonce", Replace(doc, "oKGio6Slpqeoqaqr", "oKGio6Slpqeoqaqs"), p, kOpen},
      {"changed public key", Replace(doc, "11qYAYKx", "11qYAYKy"), p, kOpen},
      {"account id alone edited", Replace(doc, "vl_9d86", "vl_9d87"), p, kMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrText(internal::ImportWith(c.data, c.passphrase, kFastRounds)), c.want) << c.name;
  }
}

// A document whose seal authenticates the public key it names, but whose sealed seed belongs to
// another key: the tag checks out, the key inside does not match.
TEST(Backup, SealOverAnotherPublicKeyIsAMismatch) {
  const Key inside = KeyFrom(kSeed1);
  const Key named = KeyOf(3);
  const std::string doc = fastDoc();
  // The associated data: the backup tag, the named public key, the rounds (little-endian), the salt.
  Bytes aad(BackupTag.begin(), BackupTag.end());
  const PublicKey pub = named.PublicKey();
  aad.insert(aad.end(), pub.begin(), pub.end());
  for (int i = 0; i < 4; ++i) aad.push_back(static_cast<std::uint8_t>(kFastRounds >> (8 * i)));
  aad.insert(aad.end(), kSalt.begin(), kSalt.end());
  std::array<std::uint8_t, 32> derived{};
  ASSERT_TRUE(internal::DeriveKey(kPassphrase, kSalt, kFastRounds, derived).has_value());
  auto gcm = internal::Gcm::New(derived, /*encrypt=*/true);
  ASSERT_TRUE(gcm.has_value());
  auto sealed = gcm->Seal(kNonce, aad, std::span(KeyAccess::Private(inside)).first(SeedSize));
  ASSERT_TRUE(sealed.has_value());
  auto forged = Replace(doc, internal::Base64Encode(inside.PublicKey()), internal::Base64Encode(pub));
  const auto parsed = internal::ParseDocument(doc, kFastRounds);
  ASSERT_TRUE(parsed.has_value());
  forged = Replace(forged, internal::Base64Encode(parsed->ciphertext), internal::Base64Encode(*sealed));
  EXPECT_EQ(ErrText(internal::ImportWith(forged, kPassphrase, kFastRounds)),
            "identity: backup public identity does not match its private key");
}

// Strict base64 means that no single changed character of a byte field goes unnoticed.
TEST(Backup, EveryChangedCharacterIsDetected) {
  const std::string doc = fastDoc();
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int checked = 0;
  for (const char* field : {"\"public_key\": \"", "\"salt\": \"", "\"nonce\": \"", "\"ciphertext\": \""}) {
    const std::size_t start = doc.find(field) + std::strlen(field);
    for (std::size_t i = start; doc[i] != '"' && doc[i] != '='; ++i) {
      std::string changed = doc;
      changed[i] = alphabet[(alphabet.find(doc[i]) + 1) % alphabet.size()];
      EXPECT_FALSE(internal::ImportWith(changed, kPassphrase, kFastRounds).has_value())
          << field << " at " << i - start;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 43 + 22 + 16 + 64);
}

// A document sealed for fewer rounds is refused by the real reader, and a document whose count
// was lowered after sealing does not open (the count is authenticated).
TEST(Backup, DowngradedIterationCountIsRefused) {
  EXPECT_EQ(ErrText(Import(fastDoc(), kPassphrase)), "identity: unsupported or invalid backup format");
  const std::string lowered(Replace(std::string(kGoldenBackup), "600000", "1000"));
  EXPECT_EQ(ErrText(internal::ImportWith(lowered, kPassphrase, kFastRounds)),
            "identity: incorrect passphrase or damaged backup");
}

// The lenient reader that names a stored document's account without its passphrase.
TEST(Backup, ClaimedAccountID) {
  const std::string doc(kGoldenBackup);
  const std::string id = "vl_9d862f5d6d52f77be14f1e7b57994b7bcb1c2b8117298ac798138bb26934deae";
  const std::string body = doc.substr(0, doc.size() - 2);
  const std::pair<std::string, std::string> cases[] = {
      {doc, id},
      {body + ",\n  \"comment\": [1, 2]\n}", id},  // other keys are ignored
      {Replace(doc, "\"kdf\": \"pbkdf2-sha256\"", "\"kdf\": 5"), id},
      {Replace(doc, "\"version\": 1", "\"version\": 2"), ""},
      {Replace(doc, "\"version\": 1", "\"version\": \"1\""), ""},
      {Replace(doc, "velmora-key", "velmora-kex"), ""},
      {Replace(doc, "vl_9d86", "vl_9d87"), ""},
      {Replace(doc,
               "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcH"),
       ""},
      {Replace(doc, "URo=", "URp="), ""},  // not strict base64
      {doc + "{}", ""},
      {"{", ""},
      {"", ""},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(BackupID(data), want) << data;
}

// ---- Interoperability with Python's cryptography -----------------------------------------------

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("identity-interop-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the Python side; returns its exit status and standard output.
  std::pair<int, std::string> python(const std::string& args) {
    const std::string cmd = std::string(VELMORA_PYTHON3) + " " + VELMORA_INTEROP_SCRIPT + " " + args;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    const int status = ::pclose(pipe);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  static std::string tags() {
    return ToHex(internal::AsBytes(BackupTag)) + " " + ToHex(internal::AsBytes(AccountIDTag));
  }

  fs::path dir_;
};

TEST_F(Interop, PythonOpensOurBackup) {
  const Key key = KeyOf(0x42);
  auto doc = key.Export("pass phrase \xc3\xa9");  // non-ASCII: UTF-8 bytes go to the KDF
  ASSERT_TRUE(doc.has_value());
  const fs::path file = dir_ / "ours.json";
  ASSERT_TRUE(WriteBackup(file, *doc).has_value());
  auto [status, out] = python("open " + file.string() + " 'pass phrase \xc3\xa9' " + tags());
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, ToHex(Bytes(32, 0x42)));
}

TEST_F(Interop, WeOpenPythonsBackup) {
  const fs::path file = dir_ / "theirs.json";
  const std::string seed = ToHex(Bytes(32, 0x17));
  auto [status, out] = python("write " + seed + " 'their passphrase' " + file.string() + " " + tags());
  ASSERT_EQ(status, 0) << out;
  auto data = ReadBackup(file);
  ASSERT_TRUE(data.has_value());
  auto key = Import(*data, "their passphrase");
  ASSERT_TRUE(key.has_value()) << key.error().Text();
  EXPECT_EQ(ToHex(std::span(KeyAccess::Private(*key)).first(32)), seed);
  EXPECT_EQ(BackupID(*data), key->String());
}

TEST_F(Interop, PythonVerifiesOurProof) {
  const Key key = KeyOf(3);
  Context ctx;
  ctx.Database.fill(0xd1);
  ctx.Sender.fill(0x5e);
  ctx.Connection.fill(0xc0);
  const std::string name = "Ysolde Marr";
  auto proof = key.Sign(ctx, "account.set_display_name", internal::AsBytes(name), 12,
                        std::chrono::system_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(proof.has_value());
  const std::string rest = ToHex(internal::AsBytes(ProofTag)) + " " + ToHex(ctx.Database) + " " +
                           ToHex(ctx.Sender) + " " + ToHex(ctx.Connection) + " account.set_display_name " +
                           ToHex(internal::AsBytes(name));
  EXPECT_EQ(python("proof " + ToHex(*proof) + " " + rest).first, 0);
  (*proof)[40] ^= 1;  // another expiry than the one signed
  EXPECT_NE(python("proof " + ToHex(*proof) + " " + rest + " 2>/dev/null").first, 0);
}

}  // namespace
}  // namespace identity::test
