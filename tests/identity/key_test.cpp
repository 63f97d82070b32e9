// Keys, account identifiers, signed proofs and the primitives under them.
#include <chrono>
#include <new>

#include "tests/identity/support.h"

namespace identity::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The tags are part of every account id, proof and backup ever made: they must never change.
TEST(Tags, ArePinned) {
  // Each tag's bytes are compared as hex, so any edit to a tag fails here before it can change
  // ids, proofs or backups.
  EXPECT_EQ(ToHex(internal::AsBytes(AccountIDTag)), "76656c6d6f72612f6163636f756e742d69642f312e302e30");
  EXPECT_EQ(ToHex(internal::AsBytes(ProofTag)), "76656c6d6f72612f6163636f756e742d6368616e67652f312e302e30");
  EXPECT_EQ(ToHex(internal::AsBytes(BackupTag)), "76656c6d6f72612f6b65792d6261636b75702f312e302e30");
  // The account id of RFC 8032's first key, fixed for the game database to compare against.
  EXPECT_EQ(KeyFrom(kSeed1).String(), "vl_9d862f5d6d52f77be14f1e7b57994b7bcb1c2b8117298ac798138bb26934deae");
}

// RFC 8032 section 7.1: seed -> public key, and pure Ed25519 signatures.
TEST(Ed25519, Rfc8032Vectors) {
  // All four fields are hex text; the message may be empty, so the first vector signs zero bytes.
  struct Vector {
    std::string_view seed, pub, message, signature;
  };
  const Vector vectors[] = {
      {kSeed1, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
       "b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
       "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
       "c6594a7c15e9716ed28dc027beceea1ec40a"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
       "ebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431"
       "e0303dca179c138ac17ad9bef1177331a704"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.pub);
    const Key key = KeyFrom(v.seed);
    EXPECT_EQ(ToHex(key.PublicKey()), v.pub);
    // The private key is held as the 32-byte seed followed by the 32-byte public key, 64 bytes in
    // all, so its hex is the two vector strings joined.
    EXPECT_EQ(ToHex(KeyAccess::Private(key)), std::string(v.seed) + std::string(v.pub));
    // Ed25519 signatures are deterministic for a given key and message, so signing must reproduce
    // the vector exactly.
    auto sig = internal::SignMessage(key, FromHex(v.message));
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(ToHex(*sig), v.signature);
    EXPECT_TRUE(internal::Verify(FromHex(v.pub), FromHex(v.message), *sig));
    auto bad = *sig;
    // Flipping the low bit of the first byte changes the R half of the signature; verification
    // must then fail for every vector.
    bad[0] ^= 1;
    EXPECT_FALSE(internal::Verify(FromHex(v.pub), FromHex(v.message), bad));
  }
}

TEST(Key, SeedAndPublicKeyLengths) {
  // Every length but 32 is refused, for seeds and public keys alike; 64 also matches a full
  // private key's size.
  for (std::size_t n : {0, 31, 33, 64}) {
    EXPECT_EQ(ErrText(FromSeed(Bytes(n, 7))), "identity: invalid Ed25519 seed") << n;
    EXPECT_EQ(ErrText(AccountID(Bytes(n, 7))), "identity: invalid public key") << n;
  }
  // The 64-byte private key is never taken for a public key.
  const Key key = KeyOf(1);
  // The 64-byte seed-plus-public-key block, passed where a 32-byte public key is expected, must be
  // refused by its length alone.
  EXPECT_FALSE(AccountID(KeyAccess::Private(key)).has_value());
  // Only the length of a seed is checked, so 32 zero bytes are still accepted.
  EXPECT_TRUE(FromSeed(Bytes(32, 0)).has_value());
}

TEST(Key, AccountIdentifiers) {
  // Generate draws a fresh seed, so its id is expected to differ from the fixed-seed key a.
  auto fresh = Generate();
  ASSERT_TRUE(fresh.has_value());
  const Key a = KeyOf(1), b = KeyOf(1);
  EXPECT_EQ(a.String(), b.String());  // same seed, same identity
  EXPECT_NE(fresh->String(), a.String());
  // The same checks run on a fixed-seed key and on a generated one.
  for (const Key* k : std::initializer_list<const Key*>{&a, &*fresh}) {
    const std::string id = k->String();
    EXPECT_EQ(id, *AccountID(k->PublicKey()));
    EXPECT_EQ(id, k->ID());
    // From the pinned id in Tags, an id is "vl_" plus 64 hex digits, 67 characters in all, which
    // AccountIDSize must match.
    ASSERT_EQ(id.size(), AccountIDSize);
    EXPECT_EQ(id.substr(0, 3), "vl_");
    // Only lowercase hex may follow the prefix; an uppercase digit would be found by this search
    // and fail.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos) << id;
  }
}

TEST(Key, MovingLeavesNoSeedBehind) {
  const std::array<std::uint8_t, PrivateKeySize> zero{};
  Key a = KeyOf(9);
  // Moving out of a must leave a with an all-zero private key rather than a copy of the seed.
  Key b = std::move(a);
  EXPECT_EQ(KeyAccess::Private(a), zero);
  // KeyOf(9) gives a private key whose first byte is 9, which shows where the seed went.
  EXPECT_EQ(KeyAccess::Private(b)[0], 9);
  // Assigned over another key: the source is wiped too, and the target holds the moved seed.
  Key c = KeyOf(4);
  // Move assignment must both wipe b and replace the seed c got from KeyOf(4).
  c = std::move(b);
  EXPECT_EQ(KeyAccess::Private(b), zero);
  EXPECT_EQ(KeyAccess::Private(c)[0], 9);
}

TEST(Key, SecretsAreWipedWhenTheyEnd) {
  // The raw storage starts zeroed and is sized and aligned for a Secret<32>, so every byte can be
  // read after destruction.
  alignas(internal::Secret<32>) std::array<std::uint8_t, sizeof(internal::Secret<32>)> storage{};
  // Placement new lets the test run the destructor by hand and then inspect the memory it leaves
  // behind.
  auto* secret = new (storage.data()) internal::Secret<32>();
  // Filling with 0xA0 plus the index gives nonzero bytes, 0xA0 to 0xBF for 32 bytes, so a skipped
  // wipe cannot pass by accident.
  for (std::size_t i = 0; i < secret->size(); ++i) secret->data()[i] = static_cast<std::uint8_t>(0xA0 + i);
  secret->~Secret();
  // The whole object, not only its data, must read as zero once the destructor has run.
  EXPECT_EQ(storage, (std::array<std::uint8_t, sizeof(internal::Secret<32>)>{}));
}

// ---- Proofs -------------------------------------------------------------------------------------

Context testContext() {
  // Each field gets distinct bytes: Database 0 to 31, Sender 32 to 63, Connection 64 to 79.
  // Swapping or shifting a field therefore changes the signed message.
  Context ctx;
  for (int i = 0; i < 32; ++i) ctx.Database[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 32; ++i) ctx.Sender[i] = static_cast<std::uint8_t>(32 + i);
  for (int i = 0; i < 16; ++i) ctx.Connection[i] = static_cast<std::uint8_t>(64 + i);
  return ctx;
}

// 2026-01-01T00:00:00.123456Z.
const Clock::time_point kExpiry = Clock::time_point(1767225600s + 123456us);
constexpr std::string_view kEmail = "ysolde@example.org";

// Made independently (Python's cryptography) from the layout; the database checks these bytes.
constexpr std::string_view kGoldenProof =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a0700000000000000402222464847060"
    "08bf793dfa36d32dc1476caf31a16432bc89313cccf3d2d86add1fb624482aad28f5ff541a2ea87495872203194f5e1"
    "c7cc234852b9471d3ff151ebadcd186808";

TEST(Proof, GoldenBytes) {
  const Key key = KeyFrom(kSeed1);
  // Sign takes the context, the action name, the payload, a sequence number (7 here) and the
  // expiry.
  auto proof = key.Sign(testContext(), "account.set_email", internal::AsBytes(kEmail), 7, kExpiry);
  ASSERT_TRUE(proof.has_value()) << proof.error().Text();
  EXPECT_EQ(ToHex(*proof), kGoldenProof);
  // Layout: public key, then the message's sequence and expiry, then the signature.
  const auto pub = key.PublicKey();
  // The proof opens with the 32-byte public key.
  EXPECT_TRUE(std::equal(pub.begin(), pub.end(), proof->begin()));
  const auto message = internal::ProofMessage(testContext(), pub, 7, 1767225600123456, "account.set_email",
                                              internal::AsBytes(kEmail));
  // The 17 is the length of the action name "account.set_email".
  ASSERT_EQ(message.size(), 190u + 17u);
  // The proof's first 48 bytes, public key then sequence and expiry, must equal the message's
  // bytes starting at offset 108.
  EXPECT_TRUE(std::equal(proof->begin(), proof->begin() + 48, message.begin() + 108));
  // From byte 48 on, the proof is the Ed25519 signature over the whole rebuilt message.
  EXPECT_TRUE(internal::Verify(pub, message, std::span(*proof).subspan(48)));
}

TEST(Proof, EveryBoundInputChangesTheSignature) {
  const Key key = KeyFrom(kSeed1);
  const auto pub = key.PublicKey();
  const Context ctx = testContext();
  auto proof = key.Sign(ctx, "account.link", {}, 3, kExpiry);
  ASSERT_TRUE(proof.has_value());
  // The signature starts at byte 48, after the public key, sequence and expiry.
  const auto sig = std::span(*proof).subspan(48);
  const std::int64_t micros = 1767225600123456;
  EXPECT_TRUE(internal::Verify(pub, internal::ProofMessage(ctx, pub, 3, micros, "account.link", {}), sig));
  // What the server would rebuild from a different connection, payload or action must not verify.
  Context other = ctx;
  // Each variant flips one bit in one context field, at its first or last byte, and must then fail
  // to verify.
  other.Database[31] ^= 1;
  EXPECT_FALSE(internal::Verify(pub, internal::ProofMessage(other, pub, 3, micros, "account.link", {}), sig));
  other = ctx;
  other.Sender[0] ^= 1;
  EXPECT_FALSE(internal::Verify(pub, internal::ProofMessage(other, pub, 3, micros, "account.link", {}), sig));
  other = ctx;
  other.Connection[15] ^= 0x80;
  EXPECT_FALSE(internal::Verify(pub, internal::ProofMessage(other, pub, 3, micros, "account.link", {}), sig));
  // A single zero byte must count as different from an empty payload, so the payload's length is
  // bound as well as its content.
  const Bytes one{0};
  EXPECT_FALSE(internal::Verify(pub, internal::ProofMessage(ctx, pub, 3, micros, "account.link", one), sig));
  EXPECT_NE(*key.Sign(ctx, "account.link", one, 3, kExpiry), *proof);
  // Signing the same inputs twice yields identical proofs.
  EXPECT_EQ(*key.Sign(ctx, "account.link", {}, 3, kExpiry), *proof);  // deterministic
}

TEST(Proof, RefusedRequests) {
  const Key key = KeyOf(2);
  const Clock::time_point epoch{};
  struct Case {
    std::size_t actionSize;
    Clock::time_point expires;
    bool ok;
  };
  // Action names must be 1 to 255 bytes, so 0 and 256 are refused. Expiry must be at least one
  // microsecond after the epoch; anything earlier or equal is refused.
  const Case cases[] =
      {
          {0, kExpiry, false},        {1, kExpiry, true}, {255, kExpiry, true},
          {256, kExpiry, false},      {12, epoch, false}, {12, epoch + 1us, true},
          {12, epoch + 999ns, false},  // rounds down to zero microseconds
          {12, epoch - 1us, false},
      };
  for (const auto& c : cases) {
    auto proof = key.Sign(testContext(), std::string(c.actionSize, 'a'), {}, 0, c.expires);
    if (c.ok) {
      ASSERT_TRUE(proof.has_value()) << c.actionSize;
      // An accepted proof always has ProofSize bytes, whatever the action length, because it holds
      // only the public key, sequence, expiry and signature.
      EXPECT_EQ(proof->size(), ProofSize);
    } else {
      EXPECT_EQ(ErrText(proof), "identity: invalid signing request") << c.actionSize;
    }
  }
}

// ---- Primitives ---------------------------------------------------------------------------------

TEST(Pbkdf2, HmacSha256Vectors) {
  struct Vector {
    std::string_view pass, salt;
    std::uint32_t rounds;
    std::string_view out;
  };
  const Vector vectors[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      // RFC 7914 section 11.
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef"
       "317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3"
       "176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& v : vectors) {
    // The output length is half the expected hex length. For example, 64 hex digits ask for 32
    // bytes, and the last two vectors ask for 64 bytes, more than one 32-byte SHA-256 block.
    Bytes out(v.out.size() / 2);
    // DeriveKey fills out in place; its return value is checked only for success.
    ASSERT_TRUE(internal::DeriveKey(v.pass, internal::AsBytes(v.salt), v.rounds, out).has_value());
    EXPECT_EQ(ToHex(out), v.out) << v.pass << " " << v.rounds;
  }
}

// The AES-256 cases of the GCM specification's test vectors (13 to 16).
TEST(AesGcm, NistVectorsAndForgedTags) {
  struct Vector {
    std::string_view key, nonce, aad, plain, sealed;
  };
  // k1 is 32 bytes, so these are AES-256 cases.
  const std::string_view k1 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const std::string_view p16 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
      "25b16aedf5aa0de657ba637b39";
  // p15 is p16 with four more bytes, because case 15 has a longer plaintext and no associated
  // data.
  const std::string p15 = std::string(p16) + "1aafd255";
  const std::string zero32(64, '0');
  const Vector vectors[] = {
      {zero32, "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {zero32, "000000000000000000000000", "", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {k1, "cafebabefacedbaddecaf888", "", p15,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828"
       "838c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
      {k1, "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2", p16,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828"
       "838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.sealed);
    // One Gcm is built with true and used to seal, another with false and used to open.
    auto sealer = internal::Gcm::New(FromHex(v.key), true);
    ASSERT_TRUE(sealer.has_value());
    auto sealed = sealer->Seal(FromHex(v.nonce), FromHex(v.aad), FromHex(v.plain));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(ToHex(*sealed), v.sealed);

    auto opener = internal::Gcm::New(FromHex(v.key), false);
    ASSERT_TRUE(opener.has_value());
    // The plaintext is 16 bytes shorter than the sealed text, the size of the tag, so out is empty
    // for the empty-plaintext case.
    Bytes out(sealed->size() - 16);
    ASSERT_TRUE(opener->Open(FromHex(v.nonce), FromHex(v.aad), *sealed, out));
    EXPECT_EQ(ToHex(out), v.plain);
    // One flipped bit of the tag, of the text or of the associated data is refused.
    Bytes forged = *sealed;
    // Flipping the low bit of the last byte damages the tag.
    forged.back() ^= 0x01;
    EXPECT_FALSE(opener->Open(FromHex(v.nonce), FromHex(v.aad), forged, out));
    // A refused Open must leave out all zero, not partly decrypted bytes.
    EXPECT_EQ(out, Bytes(out.size(), 0));  // nothing of a forged text is handed out
    // The first byte is ciphertext only when the plaintext is nonempty; otherwise sealed holds
    // only the tag.
    if (!out.empty()) {
      forged = *sealed;
      forged[0] ^= 0x80;
      EXPECT_FALSE(opener->Open(FromHex(v.nonce), FromHex(v.aad), forged, out));
    }
    Bytes aad = FromHex(v.aad);
    // Appending a zero byte to the associated data must also be refused, even when that data was
    // empty.
    aad.push_back(0);
    EXPECT_FALSE(opener->Open(FromHex(v.nonce), aad, *sealed, out));
    // The same cipher opens again after a refusal.
    EXPECT_TRUE(opener->Open(FromHex(v.nonce), FromHex(v.aad), *sealed, out));
  }
}

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> hex;  // nullopt: refused
  };
  // Accepted inputs are exactly canonical padded text: length a multiple of four, padding only at
  // the end, and unused bits zero.
  const Case cases[] = {
      {"", ""},
      {"AA==", "00"},
      {"AAA=", "0000"},
      {"AAAA", "000000"},
      {"/+8=", "ffef"},
      {"AB==", std::nullopt},  // unused bits set: would otherwise read as "AA=="
      {"AAB=", std::nullopt},
      {"AA", std::nullopt},  // padding missing
      {"AA=", std::nullopt},
      {"A===", std::nullopt},
      {"=AAA", std::nullopt},
      {"AA==AA==", std::nullopt},  // padding inside
      {"AA A", std::nullopt},      // white space
      {"AAA\n", std::nullopt},
      {"AA-_", std::nullopt},  // URL alphabet
      {"AAA*", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = internal::Base64Decode(c.text);
    if (c.hex) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(ToHex(*got), *c.hex) << c.text;
      // Re-encoding must give back the same text, so each accepted input is the single spelling of
      // its bytes.
      EXPECT_EQ(internal::Base64Encode(*got), c.text);
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
  // Every length round-trips.
  Bytes data;
  // Lengths 0 to 39 cover every remainder mod 3 and so every padding form.
  for (int n = 0; n < 40; ++n) {
    auto back = internal::Base64Decode(internal::Base64Encode(data));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);
    // n * 37 is cast to a byte; for example, n = 7 gives 259, stored as 3.
    data.push_back(static_cast<std::uint8_t>(n * 37));
  }
}

}  // namespace
}  // namespace identity::test
