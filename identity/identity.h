// identity: the player's signing key, account identifiers, signed proofs, encrypted key backups and
// the identity files on disk.
//
// Whoever holds the Ed25519 key holds the account. The key rests on disk only as a backup document
// (JSON, seed sealed with AES-256-GCM under a PBKDF2 passphrase key). Secret bytes (seeds, derived
// keys) are wiped as soon as they are no longer needed. Every operation is independent and holds no
// shared state; key derivation is slow (about a quarter second) and belongs off the frame loop.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "korrin/base/base.h"

namespace identity {

using korrin::Result;
using korrin::Status;

// ---- Sizes and fixed values ---------------------------------------------------------------------

inline constexpr std::size_t SeedSize = 32;                // Ed25519 seed, bytes
inline constexpr std::size_t PublicKeySize = 32;           // Ed25519 public key, bytes
inline constexpr std::size_t PrivateKeySize = 64;          // seed followed by public key, bytes
inline constexpr std::size_t SignatureSize = 64;           // Ed25519 signature, bytes
inline constexpr std::size_t ProofSize = 112;              // public key, sequence, expiry, signature
inline constexpr std::size_t AccountIDSize = 67;           // "vl_" and 64 hexadecimal digits
inline constexpr std::size_t MaxActionSize = 255;          // longest action name of a proof, bytes
inline constexpr std::uint32_t BackupIterations = 600000;  // PBKDF2 rounds of every backup
inline constexpr std::size_t MaxBackupSize = 4096;         // readers refuse larger documents, bytes

// The byte tags that open the account-identifier digest, the signed proof message and the backup's
// associated data. They are part of the file format and of what the game database checks: changing
// one orphans every account or backup made before. Pinned by a test.
inline constexpr std::string_view AccountIDTag = "velmora/account-id/1.0.0";  // 24 bytes
inline constexpr std::string_view ProofTag = "velmora/account-change/1.0.0";  // 28 bytes
inline constexpr std::string_view BackupTag = "velmora/key-backup/1.0.0";     // 24 bytes
static_assert(AccountIDTag.size() == 24 && ProofTag.size() == 28 && BackupTag.size() == 24);

// A 32-byte Ed25519 public key.
using PublicKey = std::array<std::uint8_t, PublicKeySize>;

// ---- Keys and account identifiers ---------------------------------------------------------------

// The signing context of a proof: who the change is for, in the database client's byte order.
struct Context {
  std::array<std::uint8_t, 32> Database{};    // identity of the game database
  std::array<std::uint8_t, 32> Sender{};      // identity the database gave this connection
  std::array<std::uint8_t, 16> Connection{};  // connection id the database gave this connection
};

// The player's Ed25519 signing key. Move-only, so the seed exists once; wiped when destroyed.
class Key {
 public:
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  // The account identifier of this key's public key ("vl_" and 64 lower-case hex digits).
  std::string String() const;
  // The same text as String.
  std::string ID() const { return String(); }
  // A copy of the 32-byte public key.
  identity::PublicKey PublicKey() const;

  // The 112-byte proof for one account change; fails with "identity: invalid signing request"
  // for an empty action, one over 255 bytes, or an expiry at or before the Unix epoch.
  Result<std::vector<std::uint8_t>> Sign(const Context& ctx, std::string_view action,
                                         std::span<const std::uint8_t> payload, std::uint64_t sequence,
                                         std::chrono::system_clock::time_point expires) const;

  // The encrypted backup document of this key under passphrase (fresh salt and nonce each call).
  Result<std::string> Export(std::string_view passphrase) const;

 private:
  Key() = default;
  friend struct KeyAccess;
  std::array<std::uint8_t, PrivateKeySize> private_{};  // seed then public key (RFC 8032 layout)
};

// A new key from the platform's secure random source.
Result<Key> Generate();
// The key of a 32-byte seed; any other length fails with "identity: invalid Ed25519 seed".
Result<Key> FromSeed(std::span<const std::uint8_t> seed);
// The account identifier of a 32-byte public key; any other length fails with
// "identity: invalid public key".
Result<std::string> AccountID(std::span<const std::uint8_t> publicKey);

// ---- Backups and key files ----------------------------------------------------------------------

// Checks and opens a backup document; the first failed check gives its error.
Result<Key> Import(std::string_view data, std::string_view passphrase);
// The bytes of a backup file (at most 4096); refuses a path that is not a regular file.
Result<std::string> ReadBackup(const std::filesystem::path& path);
// Creates a new backup file (never overwrites; mode 0600, missing folders 0700), synced to disk.
Status WriteBackup(const std::filesystem::path& path, std::string_view data);
// Replaces the public-key file (64 lower-case hex digits and a line feed, mode 0644) atomically.
Status WritePublicKey(const std::filesystem::path& path, std::span<const std::uint8_t> publicKey);

// ---- Identity files -----------------------------------------------------------------------------

// The detail (`Error::As`) of a failure that left the identity key file as it was because it could
// not be read: a save never replaces such a file, so only moving it aside lets a key be saved.
struct KeptKeyFile {
  std::filesystem::path Path;  // the identity key file
  std::string Reason;          // why it cannot be used, without the path ("identity: backup is too large")
};

// The detail (`Error::As`) of a save that put the new key file in place, the key it replaced
// archived, but could not write the public-key file beside it: the key is saved and nothing is
// lost; only "pub" is stale or missing.
struct PublicKeyNotWritten {
  std::filesystem::path KeyFile;  // the identity key file, which holds the new key
  std::filesystem::path Path;     // the public-key file that could not be written
  std::string Reason;             // why, without the path when the cause names it ("is a directory")
};

// The detail (`Error::As`) of a save that did not happen because the name the replaced key file is
// to be kept under is taken by something that is not its copy (other bytes, another key's backup, a
// folder, a link, a pipe): nothing was replaced, and moving that away lets the save go through.
struct ArchiveNameTaken {
  std::filesystem::path Path;  // the taken name in the "identities" folder
  std::string Reason;          // what is there, without the path ("not a regular file")
};

// The detail (`Error::As`) of a save that did not happen because a file or folder it needs could
// not be made or written (a read-only folder, a full disk): nothing was replaced and no part of the
// failed file is left.
struct NotWritten {
  std::filesystem::path Path;  // the file that failed (the temporary beside its target) or folder
  std::string Reason;          // why, without the path ("permission denied")
  std::error_code Code;        // the system's error
};

// The identity key file: $VELMORA_IDENTITY_PATH when set and not empty, else ~/velmora/pk.
Result<std::filesystem::path> ProfilePath();
// The bytes of the identity key file; empty with no error when there is no key file yet. A file
// that cannot be read fails with a KeptKeyFile detail.
Result<std::string> LoadProfileBackup();
// Makes data the identity key file: checks it, archives the key it replaces under
// "identities/<account id>.velmora-key.json", swaps the file in atomically and rewrites "pub".
// A key file that holds no key (and is not empty) is archived byte for byte as
// "identities/<key file name>.damaged-<16 hex digits of its SHA-256>", whose path goes into
// `keptDamaged` (when given) once the new key file is in place. A key file that cannot be read is
// never replaced: the save fails with a KeptKeyFile detail. A taken archive name fails with an
// ArchiveNameTaken detail, a file or folder that cannot be made with a NotWritten one. A failure to write
// "pub" once the key file is in place fails with a PublicKeyNotWritten detail: the key is saved all the same.
Status SaveProfileBackup(std::string_view data, std::filesystem::path* keptDamaged = nullptr);
// The default transfer file: "backup.velmora-key.json" beside the key file (or in the working
// folder when the key file's place is unknown).
std::filesystem::path DefaultTransferPath();
// The account identifier a backup document claims, when it checks out without the passphrase;
// otherwise an empty text.
std::string BackupID(std::string_view data);

}  // namespace identity
