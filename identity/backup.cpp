// The encrypted key backup document: its writer and its strict reader.
#include <cstring>
#include <nlohmann/json.hpp>

#include "identity/identity.h"
#include "identity/internal.h"

namespace identity {
namespace internal {
namespace {

korrin::Error err(std::string_view text) { return korrin::Error(std::string(text)); }

// The ten keys of a document, in the order the writer puts them.
enum Field {
  kFormat,
  kVersion,
  kAccountID,
  kPublicKey,
  kKdf,
  kIterations,
  kSalt,
  kCipher,
  kNonce,
  kCiphertext,
  kFieldCount
};
constexpr std::string_view kFieldNames[kFieldCount] = {"format", "version",    "account_id", "public_key",
                                                       "kdf",    "iterations", "salt",       "cipher",
                                                       "nonce",  "ciphertext"};
constexpr bool kNumeric[kFieldCount] = {false, true, false, false, false, true, false, false, false, false};

// The open fields as read, before their values are checked.
struct RawDocument {
  std::string text[kFieldCount];
  std::int64_t number[kFieldCount] = {};
  bool seen[kFieldCount] = {};
};

// Reads one flat JSON object into RawDocument, refusing unknown or repeated keys, nested values
// and values of the wrong JSON type. Stops after the object's closing brace.
class StrictReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit StrictReader(RawDocument& doc) : doc_(doc) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t v) override { return number(v); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) return false;
    return number(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& v) override {
    if (depth_ != 1 || current_ < 0 || kNumeric[current_]) return false;
    doc_.text[current_] = std::move(v);
    current_ = -1;
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ != 0) return false;
    depth_ = 1;
    return true;
  }
  bool key(string_t& k) override {
    for (int i = 0; i < kFieldCount; ++i) {
      if (k == kFieldNames[i]) {
        if (doc_.seen[i]) return false;
        doc_.seen[i] = true;
        current_ = i;
        return true;
      }
    }
    return false;
  }
  bool end_object() override {
    depth_ = 2;  // done: anything further is not ours
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool number(std::int64_t v) {
    if (depth_ != 1 || current_ < 0 || !kNumeric[current_]) return false;
    doc_.number[current_] = v;
    current_ = -1;
    return true;
  }

  RawDocument& doc_;
  int depth_ = 0;
  int current_ = -1;
};

template <std::size_t N>
bool decodeInto(const std::string& text, std::array<std::uint8_t, N>& out, bool& badSize) {
  auto bytes = Base64Decode(text);
  if (!bytes) return false;
  if (bytes->size() != N) {
    badSize = true;
  } else {
    std::memcpy(out.data(), bytes->data(), N);
  }
  return true;
}

// The associated data: backup tag, public key, iteration count (little-endian) and salt.
std::array<std::uint8_t, 76> associatedData(const PublicKey& pub, std::uint32_t iterations,
                                            std::span<const std::uint8_t> salt) {
  std::array<std::uint8_t, 76> aad{};
  std::memcpy(aad.data(), BackupTag.data(), 24);
  std::memcpy(aad.data() + 24, pub.data(), 32);
  for (int i = 0; i < 4; ++i) aad[56 + i] = static_cast<std::uint8_t>(iterations >> (8 * i));
  std::memcpy(aad.data() + 60, salt.data(), 16);
  return aad;
}

// Derives the passphrase key and keys the cipher with it; the derived key is gone on return.
Result<Gcm> setUpCipher(std::string_view passphrase, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, bool encrypt) {
  if (passphrase.empty()) return korrin::Fail(err(ErrPassphraseRequired));
  Secret<32> derived;
  if (auto st = DeriveKey(passphrase, salt, iterations, derived.bytes); !st) {
    return korrin::Fail(st.error());
  }
  auto cipher = Gcm::New(derived.bytes, encrypt);
  korrin::SecureZero(derived.data(), derived.size());
  return cipher;
}

}  // namespace

Result<Document> ParseDocument(std::string_view data, std::uint32_t iterations) {
  if (data.size() > MaxBackupSize) return korrin::Fail(err(ErrTooLarge));
  RawDocument raw;
  StrictReader reader(raw);
  if (!nlohmann::json::sax_parse(data, &reader, nlohmann::json::input_format_t::json,
                                 /*strict=*/false)) {
    return korrin::Fail(err(ErrInvalidDocument));
  }
  Document doc;
  bool badSize = false;
  if (!decodeInto(raw.text[kPublicKey], doc.publicKey, badSize) ||
      !decodeInto(raw.text[kSalt], doc.salt, badSize) || !decodeInto(raw.text[kNonce], doc.nonce, badSize) ||
      !decodeInto(raw.text[kCiphertext], doc.ciphertext, badSize)) {
    return korrin::Fail(err(ErrInvalidDocument));
  }
  // The first object read cleanly; if the whole text is not one value, something follows it. The
  // JSON reader takes a NUL byte for the end of the text, so one after the object hides whatever
  // follows it; no NUL can stand inside the object, which has read cleanly.
  if (data.find('\0') != std::string_view::npos || !nlohmann::json::accept(data)) {
    return korrin::Fail(err(ErrTrailing));
  }
  if (raw.text[kFormat] != "velmora-key" || raw.number[kVersion] != 1 || raw.text[kKdf] != "pbkdf2-sha256" ||
      raw.number[kIterations] != std::int64_t{iterations} || raw.text[kCipher] != "aes-256-gcm" || badSize) {
    return korrin::Fail(err(ErrUnsupported));
  }
  doc.accountID = std::move(raw.text[kAccountID]);
  return doc;
}

Result<std::string> ExportWith(const Key& key, std::string_view passphrase,
                               std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                               std::uint32_t iterations) {
  if (salt.size() != 16 || nonce.size() != 12) {
    return korrin::Fail(korrin::Error("identity: invalid salt or nonce"));
  }
  const PublicKey pub = key.PublicKey();
  const std::string id = key.String();
  auto cipher = setUpCipher(passphrase, salt, iterations, /*encrypt=*/true);
  if (!cipher) return korrin::Fail(cipher.error());
  Secret<SeedSize> seed;
  std::memcpy(seed.data(), KeyAccess::Private(key).data(), SeedSize);
  const auto aad = associatedData(pub, iterations, salt);
  auto sealed = cipher->Seal(nonce, aad, seed.bytes);
  korrin::SecureZero(seed.data(), seed.size());
  if (!sealed) return korrin::Fail(sealed.error());
  // Every value is plain ASCII, so the text is written directly in its one fixed layout.
  return fmt::format(
      "{{\n"
      "  \"format\": \"velmora-key\",\n"
      "  \"version\": 1,\n"
      "  \"account_id\": \"{}\",\n"
      "  \"public_key\": \"{}\",\n"
      "  \"kdf\": \"pbkdf2-sha256\",\n"
      "  \"iterations\": {},\n"
      "  \"salt\": \"{}\",\n"
      "  \"cipher\": \"aes-256-gcm\",\n"
      "  \"nonce\": \"{}\",\n"
      "  \"ciphertext\": \"{}\"\n"
      "}}",
      id, Base64Encode(pub), iterations, Base64Encode(salt), Base64Encode(nonce), Base64Encode(*sealed));
}

Result<Key> ImportWith(std::string_view data, std::string_view passphrase, std::uint32_t iterations) {
  auto doc = ParseDocument(data, iterations);
  if (!doc) return korrin::Fail(doc.error());
  auto cipher = setUpCipher(passphrase, doc->salt, iterations, /*encrypt=*/false);
  if (!cipher) return korrin::Fail(cipher.error());
  const auto aad = associatedData(doc->publicKey, iterations, doc->salt);
  Secret<SeedSize> seed;
  if (!cipher->Open(doc->nonce, aad, doc->ciphertext, seed.bytes)) {
    return korrin::Fail(err(ErrOpenFailed));
  }
  auto key = FromSeed(seed.bytes);
  korrin::SecureZero(seed.data(), seed.size());
  if (!key) return key;
  if (key->String() != doc->accountID || key->PublicKey() != doc->publicKey) {
    return korrin::Fail(err(ErrMismatch));
  }
  return key;
}

}  // namespace internal

Result<std::string> Key::Export(std::string_view passphrase) const {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 12> nonce{};
  if (auto st = internal::RandomBytes(salt); !st) return korrin::Fail(st.error());
  if (auto st = internal::RandomBytes(nonce); !st) return korrin::Fail(st.error());
  return internal::ExportWith(*this, passphrase, salt, nonce, BackupIterations);
}

Result<Key> Import(std::string_view data, std::string_view passphrase) {
  return internal::ImportWith(data, passphrase, BackupIterations);
}

std::string BackupID(std::string_view data) {
  // Lenient on purpose: other keys are ignored, only the claimed identity must check out.
  const auto doc = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  const auto field = [&](const char* name) -> const nlohmann::json* {
    auto it = doc.find(name);
    return it == doc.end() ? nullptr : &*it;
  };
  const auto* format = field("format");
  const auto* version = field("version");
  const auto* accountID = field("account_id");
  const auto* publicKey = field("public_key");
  if (format == nullptr || !format->is_string() || *format != "velmora-key") return {};
  if (version == nullptr || !version->is_number_integer() || *version != 1) return {};
  if (accountID == nullptr || !accountID->is_string()) return {};
  if (publicKey == nullptr || !publicKey->is_string()) return {};
  const auto pub = internal::Base64Decode(publicKey->get_ref<const std::string&>());
  if (!pub) return {};
  auto id = AccountID(*pub);
  if (!id || *id != accountID->get_ref<const std::string&>()) return {};
  if (id->size() != AccountIDSize || id->compare(0, 3, "vl_") != 0) return {};
  for (std::size_t i = 3; i < id->size(); ++i) {
    const char c = (*id)[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return *id;
}

}  // namespace identity
