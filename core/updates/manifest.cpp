/*
 * Reads the update manifest from JSON, picks out the package for one platform and compares version
 * numbers. Parsing checks the shape of the text and trims the version, while `platform_update`
 * decides whether an entry may be used at all. Version comparison is lenient and turns odd text
 * into numbers, so `version_fits_file_name` is a separate, strict test to pass before a version
 * goes into a file name.
 */
#include "core/updates/manifest.hpp"

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/net/https.hpp"

namespace vorn::updates {

inline auto json_form(json::For<PlatformUpdate>) {
  using P = PlatformUpdate;
  // `url` and `signature` have no default. A missing `size` stays unset, which `platform_update`
  // accepts.
  return json::record<P>("PlatformUpdate", json::field("url", &P::url), json::field("signature", &P::signature),
                         json::field("size", &P::size).or_default());
}

inline auto json_form(json::For<Manifest>) {
  using M = Manifest;
  return json::record<M>("Manifest", json::field("version", &M::version), json::field("notes", &M::notes).or_default(),
                         json::field("url", &M::url).or_default(),
                         json::field("platforms", &M::platforms).or_default());
}

namespace {

constexpr std::size_t kLongestVersion = 40;
constexpr std::string_view kPackageExtension = ".deb";

}  // namespace

Result<Manifest> parse_update_manifest(std::string_view body) {
  auto manifest = json::read_text<Manifest>(body);
  if (!manifest)
    return std::unexpected(message_error("The update information is damaged (" + manifest.error().text() + ")."));
  // The signature is over the version with the white space around it taken off, so that is the version: the file
  // name, the comparisons and what the page shows all use it so.
  manifest->version = std::string(trim_unicode_space(manifest->version));
  return std::move(*manifest);
}

std::optional<PlatformUpdate> platform_update(const Manifest& manifest, std::string_view platform_key,
                                              std::string_view site_authority) {
  const auto found = manifest.platforms.find(std::string(platform_key));
  if (found == manifest.platforms.end()) return std::nullopt;
  const PlatformUpdate& entry = found->second;
  const auto authority = net::https_authority(entry.url);
  if (!authority) return std::nullopt;
  if (*authority != site_authority && *authority != "www." + std::string(site_authority)) return std::nullopt;
  // The address names the package itself, not a page: its path ends in ".deb", with nothing after.
  if (!entry.url.ends_with(kPackageExtension) || entry.url.find_first_of("?#") != std::string::npos)
    return std::nullopt;
  // An absent size passes, but a stated one must be from 1 to `kMaxUpdateBytes`.
  if (entry.size && (*entry.size == 0 || *entry.size > kMaxUpdateBytes)) return std::nullopt;
  // Only the signature's presence is tested here; `install_update` has the downloaded file
  // verified later.
  if (entry.signature.empty()) return std::nullopt;
  return entry;
}

// "v1.2.3-beta+5" gives 1, 2, 3. An empty or non-numeric piece counts as 0, so "1..x" gives 1, 0,
// 0 and empty text gives a single 0.
std::vector<std::uint64_t> parse_version(std::string_view text) {
  std::string_view rest = trim_unicode_space(text);
  while (rest.starts_with('v')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("-+"));
  std::vector<std::uint64_t> numbers;
  for (;;) {
    const auto dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    std::uint64_t value = 0;
    bool ok = !piece.empty();
    for (const char c : piece) {
      // Tests for overflow before multiplying: at 1844674407370955161 a further 5 still fits in 64
      // bits, while a 6 makes the whole piece count as 0.
      if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    numbers.push_back(ok ? value : 0);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return numbers;
}

// Missing pieces count as 0, so "1.2" and "1.2.0" are equal and neither is newer. Pieces compare
// as numbers, which puts "1.10" above "1.9", and a suffix such as "-beta" plays no part.
bool version_is_newer(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0;
    const std::uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

// Slashes, white space, "-" and "+" are refused, so "2.0-beta" can be compared but not installed.
// Barring a leading dot rules out hidden names and "..".
bool version_fits_file_name(std::string_view version) {
  if (version.empty() || version.size() > kLongestVersion || version.front() == '.') return false;
  for (const char c : version) {
    const bool fits = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
    if (!fits) return false;
  }
  return true;
}

}  // namespace vorn::updates
