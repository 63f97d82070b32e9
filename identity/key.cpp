// Keys, account identifiers, signed proofs and the primitives under them, on OpenSSL 3.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

#include "identity/identity.h"
#include "identity/internal.h"

namespace identity {
namespace internal {
namespace {

// Symbol positions in this string are the 6-bit values; base64Value below is its inverse.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for any other character, '=' included, so padding anywhere but the positions
// Base64Decode allows makes decoding fail.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Deleters for the OpenSSL objects, so each is freed on every return path of the functions below.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

}  // namespace

// Packs each 3 bytes into a 24-bit value and emits four 6-bit symbols, highest first; for example
// the single byte 0x4D gives v = 0x4D0000, symbols 19 and 16, and the text "TQ==".
std::string Base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Every started group of 3 bytes yields 4 characters, so 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // One or two leftover bytes are zero-extended on the right and padded with two or one '='.
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// An empty text decodes to no bytes; padding is recognised only in the last group, and a '=' in
// position 2 without one in position 3 fails in base64Value.
std::optional<Bytes> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Position 3 decides whether there is padding at all; position 2 then tells one '=' from two.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4 - pad; ++j) {
      v[j] = base64Value(text[i + j]);
      if (v[j] < 0) return std::nullopt;
    }
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                            (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // Bits that padding leaves unused must be zero, else two texts would decode alike.
    if (pad == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    // With two '=', the low 4 bits of the second symbol must be zero: "TQ==" has 16<<12 & 0xFFFF =
    // 0 and passes, while "TR==" has 17<<12 & 0xFFFF = 0x1000 and fails; with one '=', the low 2
    // bits of the third symbol must be zero.
    if (pad == 1 && (n & 0xFF) != 0) return std::nullopt;
    // Two '=' leave one byte, one '=' leaves two, and a full group gives three.
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// High nibble first, so the byte 0xA5 becomes "a5" and the output is twice the input length.
std::string Hex(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Takes the earliest queued error and then empties the queue, so a later call never reports a
// stale failure; with an empty queue the text is just "<what>: failed".
korrin::Error SslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return korrin::Errorf("{}: failed", what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return korrin::Errorf("{}: {}", what, buf);
}

// Parts are hashed in order with nothing between them, so {"ab", "c"} and {"abc"} give the same
// digest; ok chains each step so the first failure skips the rest.
std::array<std::uint8_t, 32> Sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::array<std::uint8_t, 32> digest{};
  MdCtx ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  for (auto part : parts) {
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) == 1;
  // SHA-256 over memory fails only when the library itself is broken (out of memory).
  if (!ok) korrin::Fatal("identity: SHA-256 is unavailable");
  return digest;
}

// The bounds exist because OpenSSL takes int lengths and counts; zero iterations are rejected as
// well.
Status DeriveKey(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t iterations,
                 std::span<std::uint8_t> out) {
  if (iterations == 0 || iterations > INT_MAX || passphrase.size() > INT_MAX || salt.size() > INT_MAX ||
      out.size() > INT_MAX) {
    return korrin::Fail(korrin::Error("pbkdf2: invalid parameters"));
  }
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    // Leaves no partially derived key behind on failure.
    korrin::SecureZero(out.data(), out.size());
    return korrin::Fail(SslError("pbkdf2"));
  }
  return {};
}

Status RandomBytes(std::span<std::uint8_t> out) {
  // An oversize request fails before OpenSSL runs, so its text comes from whatever the error queue
  // holds.
  if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return korrin::Fail(SslError("random source"));
  }
  return {};
}

// ---- AES-256-GCM --------------------------------------------------------------------------------

struct Gcm::State {
  // Owned by this State and created in New; EVP_CIPHER_CTX_free does nothing with null, so a State
  // whose allocation failed still destroys cleanly.
  EVP_CIPHER_CTX* ctx = nullptr;
  ~State() { EVP_CIPHER_CTX_free(ctx); }  // clears the key schedule
};

// Defaulted here, where State is complete, as the unique_ptr member requires.
Gcm::Gcm(Gcm&&) noexcept = default;
Gcm& Gcm::operator=(Gcm&&) noexcept = default;
Gcm::~Gcm() = default;

// On failure g is destroyed on return and its State frees the context; the returned cipher can
// only seal or only open, as chosen here.
Result<Gcm> Gcm::New(std::span<const std::uint8_t> key, bool encrypt) {
  if (key.size() != 32) return korrin::Fail(korrin::Error("aes-256-gcm: key is not 32 bytes"));
  Gcm g;
  g.state_ = std::make_unique<State>();
  g.encrypt_ = encrypt;
  g.state_->ctx = EVP_CIPHER_CTX_new();
  // The nonce is left null, so only the key schedule is set here and each Seal or Open supplies
  // its own nonce.
  if (g.state_->ctx == nullptr || EVP_CipherInit_ex(g.state_->ctx, EVP_aes_256_gcm(), nullptr, key.data(),
                                                    nullptr, encrypt ? 1 : 0) != 1) {
    return korrin::Fail(SslError("aes-256-gcm"));
  }
  return g;
}

Result<Bytes> Gcm::Seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                        std::span<const std::uint8_t> plaintext) {
  EVP_CIPHER_CTX* ctx = state_->ctx;
  // The INT_MAX - 16 bound keeps the plaintext plus tag within OpenSSL's int lengths.
  if (!encrypt_ || nonce.size() != 12 || plaintext.size() > INT_MAX - 16 || aad.size() > INT_MAX) {
    return korrin::Fail(korrin::Error("aes-256-gcm: invalid seal request"));
  }
  Bytes out(plaintext.size() + 16);
  int len = 0;
  int total = 0;
  // Passing only the nonce re-arms the cipher without rekeying; AAD must go in before the
  // plaintext, with a null output buffer.
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 1) != 1 ||
      (!aad.empty() && EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      (!plaintext.empty() &&
       EVP_CipherUpdate(ctx, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)) {
    return korrin::Fail(SslError("aes-256-gcm"));
  }
  // GCM update writes every plaintext byte at once, so Final adds nothing and the tag lands right
  // after the ciphertext: 32 bytes of plaintext give 48 bytes, the tag at 32 to 47.
  total = plaintext.empty() ? 0 : len;
  if (EVP_CipherFinal_ex(ctx, out.data() + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size()) != 1) {
    return korrin::Fail(SslError("aes-256-gcm"));
  }
  return out;
}

// For a 48-byte sealed input, out must be exactly 32 bytes; any size mismatch or wrong direction
// returns false with out untouched.
bool Gcm::Open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
  EVP_CIPHER_CTX* ctx = state_->ctx;
  if (encrypt_ || nonce.size() != 12 || sealed.size() < 16 || sealed.size() > INT_MAX ||
      aad.size() > INT_MAX || out.size() != sealed.size() - 16) {
    return false;
  }
  const std::size_t n = sealed.size() - 16;
  std::array<std::uint8_t, 16> tag{};
  // The tag is copied out and given to OpenSSL before Final, which is where authentication is
  // checked.
  std::memcpy(tag.data(), sealed.data() + n, 16);
  int len = 0;
  bool ok =
      EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), 0) == 1 &&
      (aad.empty() || EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
      (n == 0 || EVP_CipherUpdate(ctx, out.data(), &len, sealed.data(), static_cast<int>(n)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1;
  // Final writes no bytes in GCM but still needs a buffer.
  std::array<std::uint8_t, 16> tail{};
  ok = ok && EVP_CipherFinal_ex(ctx, tail.data(), &len) == 1;
  // A failed authentication leaves errors queued; clearing them keeps a later SslError from
  // reporting it.
  ERR_clear_error();
  // Update has already written unauthenticated plaintext into out, so it is wiped when the tag
  // does not match.
  if (!ok) korrin::SecureZero(out.data(), out.size());
  return ok;
}

// ---- Ed25519 ------------------------------------------------------------------------------------

Result<std::array<std::uint8_t, SignatureSize>> SignMessage(const Key& key,
                                                            std::span<const std::uint8_t> message) {
  // Only the seed half of the private array is passed; OpenSSL derives the public key itself, and
  // Ed25519 signs the whole message in one DigestSign call with no digest named.
  const auto& priv = KeyAccess::Private(key);
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, priv.data(), SeedSize));
  MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, SignatureSize> sig{};
  std::size_t len = sig.size();
  if (pkey == nullptr || ctx == nullptr ||
      EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 ||
      len != SignatureSize) {
    return korrin::Fail(SslError("ed25519"));
  }
  return sig;
}

bool Verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) {
  // A wrong-size key or signature, a key OpenSSL rejects or a bad signature all give false, with
  // the error queue cleared.
  if (publicKey.size() != PublicKeySize || signature.size() != SignatureSize) return false;
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), PublicKeySize));
  MdCtx ctx(EVP_MD_CTX_new());
  bool ok =
      pkey != nullptr && ctx != nullptr &&
      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  ERR_clear_error();
  return ok;
}

Bytes ProofMessage(const Context& ctx, const PublicKey& publicKey, std::uint64_t sequence,
                   std::int64_t expiresMicros, std::string_view action,
                   std::span<const std::uint8_t> payload) {
  // Laid out field by field at fixed offsets; 190 bytes plus the action.
  Bytes m(190 + action.size());
  std::uint8_t* p = m.data();
  const auto put = [&p](const void* src, std::size_t n) {
    if (n != 0) std::memcpy(p, src, n);
    p += n;
  };
  put(ProofTag.data(), ProofTag.size());
  put(ctx.Database.data(), ctx.Database.size());
  put(ctx.Sender.data(), ctx.Sender.size());
  put(ctx.Connection.data(), ctx.Connection.size());
  put(publicKey.data(), publicKey.size());
  // Least significant byte first: sequence 258 is written as 02 01 00 00 00 00 00 00.
  const auto le = [&p](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  };
  le(sequence, 8);
  le(static_cast<std::uint64_t>(expiresMicros), 8);
  le(action.size(), 2);
  put(action.data(), action.size());
  // Hashing the payload keeps the message length dependent only on the action: "move" gives 194
  // bytes, the digest at 162 to 193.
  const auto digest = Sha256({payload});
  put(digest.data(), digest.size());
  return m;
}

}  // namespace internal

// ---- Key ----------------------------------------------------------------------------------------

Key::Key(Key&& other) noexcept : private_(other.private_) {
  // Copies and then wipes the source, so only one live copy of the key remains; the moved-from key
  // holds zeros.
  korrin::SecureZero(other.private_.data(), other.private_.size());
}

Key& Key::operator=(Key&& other) noexcept {
  // Without this guard a self-move would wipe the only copy.
  if (this != &other) {
    private_ = other.private_;
    korrin::SecureZero(other.private_.data(), other.private_.size());
  }
  return *this;
}

Key::~Key() { korrin::SecureZero(private_.data(), private_.size()); }

// The private array holds the seed followed by the public key; this reads the tail.
identity::PublicKey Key::PublicKey() const {
  identity::PublicKey pub{};
  std::memcpy(pub.data(), private_.data() + SeedSize, PublicKeySize);
  return pub;
}

// AccountID fails only on a wrong-size key, which PublicKey never returns, so the dereference
// holds.
std::string Key::String() const {
  const auto pub = PublicKey();
  return *AccountID(pub);
}

Result<std::vector<std::uint8_t>> Key::Sign(const Context& ctx, std::string_view action,
                                            std::span<const std::uint8_t> payload, std::uint64_t sequence,
                                            std::chrono::system_clock::time_point expires) const {
  // Rejects an empty action and one longer than MaxActionSize before any signing work.
  if (action.empty() || action.size() > MaxActionSize) {
    return korrin::Fail(korrin::Error(std::string(internal::ErrInvalidSigning)));
  }
  // Floor division keeps times before the epoch negative, as Unix seconds plus sub-second do.
  const std::int64_t micros =
      std::chrono::floor<std::chrono::microseconds>(expires.time_since_epoch()).count();
  // An expiry at or before the epoch is rejected: 1.5 s after it gives 1,500,000 µs, while 1 ns
  // before it floors to -1 and fails.
  if (micros <= 0) return korrin::Fail(korrin::Error(std::string(internal::ErrInvalidSigning)));
  const auto pub = PublicKey();
  const auto message = internal::ProofMessage(ctx, pub, sequence, micros, action, payload);
  auto sig = internal::SignMessage(*this, message);
  if (!sig) return korrin::Fail(sig.error());
  // The proof repeats the message's 48-byte header (key, sequence, expiry) before the signature.
  std::vector<std::uint8_t> proof(message.begin() + 108, message.begin() + 156);
  proof.insert(proof.end(), sig->begin(), sig->end());
  return proof;
}

// The seed sits in a Secret, so it is wiped when this returns, on success or failure.
Result<Key> Generate() {
  internal::Secret<SeedSize> seed;
  if (auto st = internal::RandomBytes(seed.bytes); !st) return korrin::Fail(st.error());
  return FromSeed(seed.bytes);
}

// OpenSSL writes the derived public key straight into the key's tail and the seed is copied last;
// on any failure the Key destructor wipes what was written.
Result<Key> FromSeed(std::span<const std::uint8_t> seed) {
  if (seed.size() != SeedSize) return korrin::Fail(korrin::Error(std::string(internal::ErrInvalidSeed)));
  internal::Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), SeedSize));
  if (pkey == nullptr) return korrin::Fail(internal::SslError("ed25519"));
  Key key = KeyAccess::Make();
  auto& priv = KeyAccess::Private(key);
  std::size_t len = PublicKeySize;
  if (EVP_PKEY_get_raw_public_key(pkey.get(), priv.data() + SeedSize, &len) != 1 || len != PublicKeySize) {
    return korrin::Fail(internal::SslError("ed25519"));
  }
  std::memcpy(priv.data(), seed.data(), SeedSize);
  return key;
}

Result<std::string> AccountID(std::span<const std::uint8_t> publicKey) {
  if (publicKey.size() != PublicKeySize) {
    return korrin::Fail(korrin::Error(std::string(internal::ErrInvalidPublicKey)));
  }
  // The tag is hashed ahead of the key, and the result is "vl_" plus 64 hex digits, 67 characters.
  const auto digest = internal::Sha256({internal::AsBytes(AccountIDTag), publicKey});
  return "vl_" + internal::Hex(digest);
}

}  // namespace identity
