#pragma once

// An Ed25519 key pair made for one test, through OpenSSL, and the signatures a test needs: a true one, and for the
// identity point (a key of small order) one that verifies by the plain equation for any message: R = [S]B holds
// when R is any key's public point and S its secret scalar reduced by the group order.

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/base/base64.hpp"

namespace vorn::test {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;

// L, the order of the Ed25519 group, little-endian.
inline constexpr Bytes32 kEd25519Order = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

class SigningKey {
 public:
  SigningKey() {
    std::random_device random;
    for (auto& b : seed_) b = static_cast<std::uint8_t>(random());
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()));
    std::size_t size = public_.size();
    EVP_PKEY_get_raw_public_key(key_.get(), public_.data(), &size);
  }

  const Bytes32& public_key() const { return public_; }
  std::string public_hex() const {
    std::string hex;
    for (const auto b : public_) {
      constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    return hex;
  }

  Bytes64 sign(std::string_view message) const {
    Bytes64 signature{};
    std::size_t size = signature.size();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return signature;
  }

  // A signature that the identity key "verifies" for every message: this key's point and its secret scalar.
  Bytes64 identity_forgery() const {
    std::array<std::uint8_t, 64> hash{};
    SHA512(seed_.data(), seed_.size(), hash.data());
    hash[0] &= 248;
    hash[31] &= 127;
    hash[31] |= 64;
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> scalar(BN_lebin2bn(hash.data(), 32, nullptr), BN_free);
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> order(BN_lebin2bn(kEd25519Order.data(), 32, nullptr), BN_free);
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    BN_nnmod(scalar.get(), scalar.get(), order.get(), ctx.get());
    Bytes64 signature{};
    std::copy(public_.begin(), public_.end(), signature.begin());
    BN_bn2lebinpad(scalar.get(), signature.data() + 32, 32);
    return signature;
  }

 private:
  Bytes32 seed_{};
  Bytes32 public_{};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// The encoding of the identity point (0, 1): a key of order 1.
inline constexpr Bytes32 kIdentityPoint = {1};

// The same signature with L added to its scalar: the same point on the curve, but not in canonical form.
inline Bytes64 with_order_added(const Bytes64& signature) {
  Bytes64 out = signature;
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = out[32 + i] + kEd25519Order[i] + carry;
    out[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return out;
}

inline std::string base64_of(const Bytes64& signature) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

}  // namespace vorn::test
