/*
 * Hashes an update file, rebuilds the text that must have been signed for it and accepts the file
 * once one of the given keys verifies the signature over that text. OpenSSL makes the final
 * signature check; before it, big-number arithmetic on the curve decodes the key and the
 * signature's point and turns away what strict Ed25519 refuses. That arithmetic shares one set of
 * constants and one scratch context, so the point checks hold a mutex while they work.
 */
#include "core/updates/verify.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/base64.hpp"
#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/base/text.hpp"

namespace vorn::updates {

namespace {

// The first line of the signed text, so changing it makes every signature over the old text fail.
constexpr std::string_view kFormatTag = "vorn-update/1";
constexpr std::size_t kChunkBytes = 65536;

struct BnDeleter {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
struct CtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// A new BIGNUM holds 0, which decode_point relies on for its zero.
Bn bn() { return Bn(BN_new()); }
Bn bn_word(BN_ULONG w) {
  Bn n = bn();
  BN_set_word(n.get(), w);
  return n;
}
Bn bn_little_endian(std::span<const std::uint8_t> bytes) {
  return Bn(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// The field and curve of Ed25519: p = 2^255 - 19, d = -121665/121666, and the group order L.
struct Curve {
  Bn p, d, sqrt_m1, order;
  // The arithmetic methods are const yet write to this scratch area, so even a const Curve needs
  // curve_mutex held.
  std::unique_ptr<BN_CTX, CtxDeleter> ctx{BN_CTX_new()};

  Curve() {
    p = bn_word(1);
    BN_lshift(p.get(), p.get(), 255);
    BN_sub_word(p.get(), 19);
    // -121665 is written as p - 121665, which keeps the numerator within 0 to p - 1.
    Bn num = bn();
    BN_sub(num.get(), p.get(), bn_word(121665).get());
    Bn inverse(BN_mod_inverse(nullptr, bn_word(121666).get(), p.get(), ctx.get()));
    d = bn();
    BN_mod_mul(d.get(), num.get(), inverse.get(), p.get(), ctx.get());
    // sqrt(-1) = 2^((p-1)/4)
    Bn exponent = bn();
    BN_copy(exponent.get(), p.get());
    BN_sub_word(exponent.get(), 1);
    BN_rshift(exponent.get(), exponent.get(), 2);
    sqrt_m1 = bn();
    BN_mod_exp(sqrt_m1.get(), bn_word(2).get(), exponent.get(), p.get(), ctx.get());
    // L = 2^252 + 27742317777372353535851937790883648493
    BIGNUM* raw = nullptr;
    // Given a null pointer, BN_dec2bn allocates the number itself; `order` then takes ownership.
    BN_dec2bn(&raw, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
    order.reset(raw);
  }

  Bn mul(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_mul(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn add(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_add(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn sub(const BIGNUM* a, const BIGNUM* b) const {
    Bn r = bn();
    BN_mod_sub(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn inv(const BIGNUM* a) const { return Bn(BN_mod_inverse(nullptr, a, p.get(), ctx.get())); }
  Bn pow(const BIGNUM* a, const BIGNUM* e) const {
    Bn r = bn();
    BN_mod_exp(r.get(), a, e, p.get(), ctx.get());
    return r;
  }
};

struct Point {
  Bn x, y;
};

// The point 32 bytes encode (y little-endian, the top bit the sign of x), by the decoding of RFC 8032.
std::optional<Point> decode_point(const Curve& c, std::span<const std::uint8_t, 32> encoded) {
  std::array<std::uint8_t, 32> bytes{};
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  const bool sign = (bytes[31] & 0x80) != 0;
  bytes[31] &= 0x7F;
  Bn y = bn_little_endian(bytes);
  // Refusing y from p up to 2^255 - 1 leaves each y a single encoding: p + 1 would otherwise pass
  // for 1.
  if (BN_cmp(y.get(), c.p.get()) >= 0) return std::nullopt;
  const Bn one = bn_word(1);
  const Bn yy = c.mul(y.get(), y.get());
  // The curve equation -x² + y² = 1 + d x² y² solved for x² gives u / v, with u = y² - 1 and v = d
  // y² + 1.
  const Bn u = c.sub(yy.get(), one.get());
  const Bn v = c.add(c.mul(c.d.get(), yy.get()).get(), one.get());
  // x = u v^3 (u v^7)^((p-5)/8)
  const Bn v3 = c.mul(c.mul(v.get(), v.get()).get(), v.get());
  const Bn v7 = c.mul(c.mul(v3.get(), v3.get()).get(), v.get());
  Bn exponent = bn();
  BN_copy(exponent.get(), c.p.get());
  BN_sub_word(exponent.get(), 5);
  BN_rshift(exponent.get(), exponent.get(), 3);
  Bn x = c.mul(c.mul(u.get(), v3.get()).get(), c.pow(c.mul(u.get(), v7.get()).get(), exponent.get()).get());
  const Bn vxx = c.mul(v.get(), c.mul(x.get(), x.get()).get());
  const Bn zero = bn();
  const Bn minus_u = c.sub(zero.get(), u.get());
  // The candidate is right when v x² = u. When v x² = -u, multiplying x by sqrt(-1) flips the sign
  // of x² and mends it. With any other value u / v has no square root, so no point has this y.
  if (BN_cmp(vxx.get(), u.get()) != 0) {
    if (BN_cmp(vxx.get(), minus_u.get()) != 0) return std::nullopt;
    x = c.mul(x.get(), c.sqrt_m1.get());
  }
  // Zero has no odd counterpart, so x = 0 with the sign bit set encodes nothing.
  if (BN_is_zero(x.get()) && sign) return std::nullopt;
  // The sign bit is the parity of x. As p is odd, p - x has the other parity, so one negation is
  // enough.
  if ((BN_is_odd(x.get()) != 0) != sign) x = c.sub(zero.get(), x.get());
  return Point{std::move(x), std::move(y)};
}

// P + P on the curve by its complete addition law (a = -1): x' = 2xy / (1 + d x²y²), y' = (y² + x²) / (1 - d x²y²).
Point doubled(const Curve& c, const Point& p) {
  const Bn xy = c.mul(p.x.get(), p.y.get());
  const Bn dxxyy = c.mul(c.d.get(), c.mul(xy.get(), xy.get()).get());
  const Bn one = bn_word(1);
  const Bn x = c.mul(c.add(xy.get(), xy.get()).get(), c.inv(c.add(one.get(), dxxyy.get()).get()).get());
  const Bn y = c.mul(c.add(c.mul(p.y.get(), p.y.get()).get(), c.mul(p.x.get(), p.x.get()).get()).get(),
                     c.inv(c.sub(one.get(), dxxyy.get()).get()).get());
  Point out{bn(), bn()};
  BN_copy(out.x.get(), x.get());
  BN_copy(out.y.get(), y.get());
  return out;
}

// Built once, on the first call; later calls share the same constants and scratch context.
const Curve& curve() {
  static const Curve c;
  return c;
}

// The curve's BN_CTX is one scratch area for every caller.
std::mutex& curve_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Base64 of either alphabet, trimmed and without its final "=": exactly 64 bytes or none.
std::optional<std::array<std::uint8_t, 64>> decode_signature(std::string_view text) {
  std::string_view rest = trim_unicode_space(text);
  while (rest.ends_with('=')) rest.remove_suffix(1);
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : rest) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+' || c == '-') value = 62;
    else if (c == '/' || c == '_') value = 63;
    // A character outside both alphabets refuses the whole text, including spaces or "=" in the
    // middle.
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    // Each character adds 6 bits and a byte leaves once 8 are held. For "TW", 19 and 22 make 1238
    // in 12 bits: 1238 >> 4 gives the byte 77, and the low 4 bits, 6, wait for the next character.
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  if (bytes.size() != 64) return std::nullopt;
  std::array<std::uint8_t, 64> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

}  // namespace

bool decodes_to_point(std::span<const std::uint8_t, 32> encoded) {
  std::lock_guard lock(curve_mutex());
  return decode_point(curve(), encoded).has_value();
}

// False also for bytes that don't decode, so a caller must ask decodes_to_point as well. It calls
// decode_point directly because the mutex isn't recursive and is already held here.
bool has_small_order(std::span<const std::uint8_t, 32> encoded) {
  std::lock_guard lock(curve_mutex());
  const Curve& c = curve();
  auto point = decode_point(c, encoded);
  if (!point) return false;
  Point p = std::move(*point);
  // Three doublings give 8P, which is the neutral point (0, 1) exactly when the order of P divides
  // 8.
  for (int i = 0; i < 3; ++i) p = doubled(c, p);
  return BN_is_zero(p.x.get()) && BN_is_one(p.y.get());
}

// The signature is a 32-byte point followed by a 32-byte little-endian scalar. No lock is held
// here, since the two point checks each take the mutex themselves.
bool verify_ed25519(const PublicKey& key, std::span<const std::uint8_t, 64> signature, std::string_view message) {
  {
    const std::span<const std::uint8_t, 32> point(signature.data(), 32);
    const std::span<const std::uint8_t, 32> scalar(signature.data() + 32, 32);
    const Bn s = bn_little_endian(scalar);
    // Adding the group order to a scalar names the same multiple of the base point, so this limit
    // leaves one accepted form.
    if (BN_cmp(s.get(), curve().order.get()) >= 0) return false;
    if (!decodes_to_point(key) || has_small_order(key)) return false;
    if (!decodes_to_point(point) || has_small_order(point)) return false;
  }
  const std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing of the message.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means verified; 0 and error codes both count as a refusal.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Four lines without a final newline, for example "vorn-update/1", "1.4.2", "linux-x86_64-deb" and
// the hash. Only the version is trimmed, so the other parts must match the signed text byte for
// byte.
std::string signed_update_text(std::string_view version, std::string_view platform_key, std::string_view sha256_hex) {
  std::string text(kFormatTag);
  text += '\n';
  text += trim_unicode_space(version);
  text += '\n';
  text += platform_key;
  text += '\n';
  text += sha256_hex;
  return text;
}

Result<void> verify_update_download(os::ReadFile& file, std::string_view version, std::string_view platform_key,
                                    const PlatformUpdate& entry, std::span<const PublicKey> trusted_keys) {
  // Hashing must cover the whole file, wherever earlier use left the read position.
  VORN_TRY(file.seek(0));
  std::vector<std::byte> buffer(kChunkBytes);
  Sha256Stream digest;
  std::uint64_t count = 0;
  for (;;) {
    const std::size_t got = VORN_TRY(file.read_some(buffer));
    if (got == 0) break;
    count += got;
    // Checked before hashing the piece: a total of exactly 536870912 bytes passes, one more stops
    // the reading.
    if (count > kMaxUpdateBytes) return std::unexpected(message_error(std::string(kTooBig)));
    digest.update(std::span<const std::byte>(buffer.data(), got));
  }
  const Sha256Digest sum = digest.finish();
  // Compared before the signature, so a cut-off download is reported as incomplete rather than
  // unsigned. An entry without a size skips this and relies on the hash in the signed text.
  if (entry.size && *entry.size != count) return std::unexpected(message_error(std::string(kIncomplete)));
  const auto signature = decode_signature(entry.signature);
  if (!signature) return std::unexpected(message_error(std::string(kNotSigned)));
  const std::string text = signed_update_text(version, platform_key, lower_hex(sum));
  // One matching key is enough, so several can be in use together; an empty list ends in the
  // not-signed error.
  for (const PublicKey& key : trusted_keys) {
    if (verify_ed25519(key, *signature, text)) return {};
  }
  return std::unexpected(message_error(std::string(kNotSigned)));
}

// Checks form only; whether the bytes are a usable curve point is left to verify_ed25519.
std::optional<PublicKey> parse_public_key(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  std::string bytes;
  // Length picks the form: 32 bytes take 64 hex digits but at most 44 base64 characters. A
  // 64-character text with a non-hex character is therefore refused without trying base64.
  if (trimmed.size() == 64) {
    for (std::size_t i = 0; i < 64; i += 2) {
      const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      const int hi = digit(trimmed[i]);
      const int lo = digit(trimmed[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
  } else if (auto decoded = base64_decode(trimmed)) {
    bytes = std::move(*decoded);
  }
  if (bytes.size() != 32) return std::nullopt;
  PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(key.data()));
  return key;
}

}  // namespace vorn::updates
