/*
 * Signs small packages with test keys, writes them to a temporary folder and checks what
 * verify_update_download answers for right and altered versions, digests, signatures and sizes.
 * The signed text binds the version, the platform and the package's SHA-256 in lower-case hex, so
 * a change to the version or the bytes must end in the not-signed sentence. The later tests go
 * below the file level to the Ed25519 checks themselves, with keys and signatures made to slip
 * past the plain curve equation, and to the reading of public keys.
 */
#include "core/updates/verify.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "tests/support/signing_key.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::updates {
namespace {

namespace fs = std::filesystem;

std::string hex_sha256(std::string_view bytes) { return lower_hex(sha256(bytes)); }

// What OpenSSL alone makes of a signature, without the strict checks in front of it.
bool openssl_verifies(const test::Bytes32& key, const test::Bytes64& signature, std::string_view message) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named here and the message goes through the
  // one-shot EVP_DigestVerify instead of update calls.
  if (!pkey || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

class VerifyUpdate : public ::testing::Test {
 protected:
  // Writes the bytes to the same file name on each call and opens that file for the verifier;
  // "unopened" keeps a failed open apart from a refusal.
  std::string check(std::string_view bytes, const PlatformUpdate& entry, std::vector<PublicKey> keys,
                    std::string_view version = "0.2.0") {
    const fs::path path = dir_.write("update.deb", bytes);
    auto file = os::ReadFile::open(path);
    if (!file) return "unopened";
    const auto verified = verify_update_download(*file, version, kPlatformKey, entry, keys);
    return verified ? "verified" : core_error_message(verified.error());
  }
  // The size is taken as given and isn't part of the signed text, so a test can pair a good
  // signature with a wrong or absent size.
  PlatformUpdate signed_entry(std::string_view bytes, std::optional<std::uint64_t> size, std::string_view version) {
    const auto signature = key_.sign(signed_update_text(version, kPlatformKey, hex_sha256(bytes)));
    return PlatformUpdate{"https://x/a.deb", test::base64_of(signature), size};
  }

  test::TempDir dir_;
  test::SigningKey key_;
  test::SigningKey other_;
};

TEST_F(VerifyUpdate, TheMakersSignatureOverVersionPlatformAndDigest) {
  const std::string bytes = "package bytes";
  const PublicKey key = key_.public_key();
  const PlatformUpdate entry = signed_entry(bytes, bytes.size(), "0.2.0");
  const std::string not_signed(kNotSigned);
  EXPECT_EQ(check(bytes, entry, {key}), "verified");
  EXPECT_EQ(check(bytes, entry, {key}, "  0.2.0 "), "verified");
  EXPECT_EQ(check(bytes, entry, {other_.public_key(), key}), "verified");
  EXPECT_EQ(check(bytes, entry, {other_.public_key()}), not_signed);
  EXPECT_EQ(check(bytes, entry, {key}, "0.2.1"), not_signed);
  // The altered package has the same length and the entry has no size, so the digest alone must
  // give it away.
  EXPECT_EQ(check("package byteS", PlatformUpdate{entry.url, entry.signature, std::nullopt}, {key}), not_signed);

  PlatformUpdate url_safe = entry;
  // The URL-safe alphabet without padding stands for the same signature bytes.
  for (auto& c : url_safe.signature) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (url_safe.signature.ends_with('=')) url_safe.signature.pop_back();
  EXPECT_EQ(check(bytes, url_safe, {key}), "verified");
  PlatformUpdate broken = entry;
  broken.signature.insert(10, "\n");
  EXPECT_EQ(check(bytes, broken, {key}), not_signed);
  PlatformUpdate short_one = entry;
  // Forty base64 characters hold 30 bytes, short of the 64 in an Ed25519 signature.
  short_one.signature.resize(40);
  EXPECT_EQ(check(bytes, short_one, {key}), not_signed);

  std::string upper_hex = hex_sha256(bytes);
  for (auto& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Made with the right key but over slightly different text: upper-case hex here, a line end
  // added below. The signed text has to match byte for byte.
  const auto upper = key_.sign(signed_update_text("0.2.0", kPlatformKey, upper_hex));
  EXPECT_EQ(check(bytes, PlatformUpdate{entry.url, test::base64_of(upper), std::nullopt}, {key}), not_signed);
  const auto line_end = key_.sign(signed_update_text("0.2.0", kPlatformKey, hex_sha256(bytes)) + "\n");
  EXPECT_EQ(check(bytes, PlatformUpdate{entry.url, test::base64_of(line_end), std::nullopt}, {key}), not_signed);
}

TEST_F(VerifyUpdate, SizeIsCheckedBeforeTheSignature) {
  const std::string bytes = "package bytes";
  // The signature is good for these bytes, so the entry's 14 against the file's 13 is what fails.
  const PlatformUpdate wrong_size = signed_entry(bytes, bytes.size() + 1, "0.2.0");
  EXPECT_EQ(check(bytes, wrong_size, {key_.public_key()}), std::string(kIncomplete));
  const PlatformUpdate no_size = signed_entry("", std::nullopt, "0.2.0");
  EXPECT_EQ(check("", no_size, {key_.public_key()}), "verified");
}

TEST_F(VerifyUpdate, AFileOverTheCeilingIsRefusedBeforeItsSize) {
  const fs::path path = dir_ / "huge.deb";
  dir_.write("huge.deb", "");
  fs::resize_file(path, kMaxUpdateBytes + 1);  // sparse: no disk is used
  auto file = os::ReadFile::open(path);
  ASSERT_TRUE(file.has_value());
  const std::vector<PublicKey> keys = {key_.public_key()};
  // The size of 5 and the signature "x" are wrong too, so getting the ceiling's sentence shows
  // that this check comes first.
  const auto verified = verify_update_download(*file, "0.2.0", kPlatformKey, PlatformUpdate{"", "x", 5}, keys);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(core_error_message(verified.error()), std::string(kTooBig));
}

TEST(StrictEd25519, ASmallOrderKeyIsRefusedThoughThePlainEquationHolds) {
  const test::SigningKey key;
  const auto forged = key.identity_forgery();
  // Without the check the identity key "verifies" any message.
  ASSERT_TRUE(openssl_verifies(test::kIdentityPoint, forged, "anything"));
  // The key is a proper curve point, so decoding lets it through and the small-order check has to
  // refuse it.
  EXPECT_TRUE(decodes_to_point(test::kIdentityPoint));
  EXPECT_TRUE(has_small_order(test::kIdentityPoint));
  EXPECT_FALSE(verify_ed25519(test::kIdentityPoint, forged, "anything"));
  EXPECT_FALSE(has_small_order(key.public_key()));
}

TEST(StrictEd25519, TheSmallOrderPointsAndNonPoints) {
  // Points are stored with y in little-endian order, and p is 2^255 - 19: its lowest byte is 0xed,
  // its highest 0x7f, the rest 0xff. One less gives the 0xec set here.
  test::Bytes32 minus_one{};  // (0, -1), order 2: y = p - 1
  minus_one.fill(0xff);
  minus_one[0] = 0xec;
  minus_one[31] = 0x7f;
  const test::Bytes32 zero{};  // y = 0: (±sqrt(-1), 0), order 4
  EXPECT_TRUE(has_small_order(minus_one));
  EXPECT_TRUE(has_small_order(zero));
  test::Bytes32 not_reduced{};  // y = p, not below the field's prime
  not_reduced.fill(0xff);
  not_reduced[0] = 0xed;
  not_reduced[31] = 0x7f;
  EXPECT_FALSE(decodes_to_point(not_reduced));
  // y = 2 has no x on the curve.
  const test::Bytes32 two = {2};
  EXPECT_FALSE(decodes_to_point(two));
}

TEST(StrictEd25519, ANonCanonicalScalarIsRefused) {
  const test::SigningKey key;
  const auto signature = key.sign("message");
  EXPECT_TRUE(verify_ed25519(key.public_key(), signature, "message"));
  // Adding the group order to the scalar leaves the curve equation true, since that many base
  // points sum to the identity; without a range check one message would have a second signature
  // that verifies.
  EXPECT_FALSE(verify_ed25519(key.public_key(), test::with_order_added(signature), "message"));
}

TEST(UpdateKeys, HexOrBase64OfThirtyTwoBytes) {
  const test::SigningKey key;
  EXPECT_EQ(parse_public_key(key.public_hex()), key.public_key());
  // One byte short in hex. The next case keeps all 64 characters but starts with zz, which isn't
  // hex; read as base64 they would give 48 bytes, not 32.
  EXPECT_FALSE(parse_public_key(key.public_hex().substr(2)).has_value());
  EXPECT_FALSE(parse_public_key("zz" + key.public_hex().substr(2)).has_value());
  EXPECT_EQ(parse_public_key("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), PublicKey{1});
}

}  // namespace
}  // namespace vorn::updates
