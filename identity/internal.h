// identity internals shared by the module's sources, its tests, its benchmark and the local
// stand-in of the game database (which checks proofs with the same primitives): the primitives
// (base64, SHA-256, PBKDF2, AES-256-GCM, raw Ed25519) and the backup writer and reader with their
// salt, nonce and iteration count open, so tests can pin golden documents and stay fast.
// Not part of the module's interface: game code uses identity.h only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity.h"

namespace identity::internal {

using Bytes = std::vector<std::uint8_t>;

// Overwrites its bytes with zeros when it goes out of scope, on every path.
template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { korrin::SecureZero(bytes.data(), bytes.size()); }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
};

// The bytes of a text, as unsigned bytes.
inline std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Standard base64 with padding (RFC 4648 section 4).
std::string Base64Encode(std::span<const std::uint8_t> data);
// Strict decoding: padding required, no white space, and the unused low bits of the last symbol
// must be zero, so every change of one character either fails or changes the bytes.
std::optional<Bytes> Base64Decode(std::string_view text);
// Lower-case hexadecimal digits, most significant nibble first.
std::string Hex(std::span<const std::uint8_t> data);

// SHA-256 over the concatenation of the given parts.
std::array<std::uint8_t, 32> Sha256(std::initializer_list<std::span<const std::uint8_t>> parts);
// PBKDF2 with HMAC-SHA-256 into out (any length).
Status DeriveKey(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t iterations,
                 std::span<std::uint8_t> out);
// A fresh error text for the last OpenSSL failure of `what`.
korrin::Error SslError(std::string_view what);
// Fills out from the platform's secure random source.
Status RandomBytes(std::span<std::uint8_t> out);

// AES-256 in GCM mode with 12-byte nonces and 16-byte tags, keyed once; the key schedule stays
// inside OpenSSL, which wipes it on release.
class Gcm {
 public:
  // A cipher keyed with a 32-byte key, for sealing (encrypt) or opening.
  static Result<Gcm> New(std::span<const std::uint8_t> key, bool encrypt);
  Gcm(Gcm&&) noexcept;
  Gcm& operator=(Gcm&&) noexcept;
  ~Gcm();
  // The ciphertext followed by the 16-byte tag.
  Result<Bytes> Seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                     std::span<const std::uint8_t> plaintext);
  // Opens ciphertext-and-tag into out (its size is the sealed length minus 16); false when the
  // tag does not authenticate (out is then zeroed).
  bool Open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);

 private:
  Gcm() = default;
  struct State;
  std::unique_ptr<State> state_;
  bool encrypt_ = false;
};

// Raw Ed25519 (RFC 8032, pure) over any message.
Result<std::array<std::uint8_t, SignatureSize>> SignMessage(const Key& key,
                                                            std::span<const std::uint8_t> message);
// True when signature is a valid Ed25519 signature of message under publicKey.
bool Verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature);
// The message a proof signs (tag, context, header, action, payload digest).
Bytes ProofMessage(const Context& ctx, const PublicKey& publicKey, std::uint64_t sequence,
                   std::int64_t expiresMicros, std::string_view action,
                   std::span<const std::uint8_t> payload);

// The backup document of key with the given salt (16 bytes), nonce (12 bytes) and PBKDF2 rounds.
Result<std::string> ExportWith(const Key& key, std::string_view passphrase,
                               std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                               std::uint32_t iterations);
// Import that accepts exactly `iterations` rounds instead of the fixed count.
Result<Key> ImportWith(std::string_view data, std::string_view passphrase, std::uint32_t iterations);

// The open fields of a backup document that passed the strict checks (size, syntax, fields,
// values), before any decryption.
struct Document {
  std::string accountID;
  PublicKey publicKey{};
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 12> nonce{};
  std::array<std::uint8_t, 48> ciphertext{};
};
// The strict reader's checks up to (not including) the passphrase.
Result<Document> ParseDocument(std::string_view data, std::uint32_t iterations);

// Error texts used across the sources.
inline constexpr std::string_view ErrInvalidSeed = "identity: invalid Ed25519 seed";
inline constexpr std::string_view ErrInvalidPublicKey = "identity: invalid public key";
inline constexpr std::string_view ErrInvalidSigning = "identity: invalid signing request";
inline constexpr std::string_view ErrPassphraseRequired = "identity: a backup passphrase is required";
inline constexpr std::string_view ErrTooLarge = "identity: backup is too large";
inline constexpr std::string_view ErrInvalidDocument = "identity: invalid backup document";
inline constexpr std::string_view ErrTrailing = "identity: trailing backup data";
inline constexpr std::string_view ErrUnsupported = "identity: unsupported or invalid backup format";
inline constexpr std::string_view ErrOpenFailed = "identity: incorrect passphrase or damaged backup";
inline constexpr std::string_view ErrMismatch =
    "identity: backup public identity does not match its private key";
}  // namespace identity::internal

namespace identity {
// Gives the module's own sources access to a Key's bytes.
struct KeyAccess {
  static Key Make() { return Key(); }
  static std::array<std::uint8_t, PrivateKeySize>& Private(Key& k) { return k.private_; }
  static const std::array<std::uint8_t, PrivateKeySize>& Private(const Key& k) { return k.private_; }
};
}  // namespace identity
