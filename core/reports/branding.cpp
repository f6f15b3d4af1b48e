#include "core/reports/branding.hpp"

#include "core/base/base64.hpp"
#include "core/base/text.hpp"

namespace vorn::reports {

namespace {

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

}  // namespace

bool branding_is_empty(const Branding& branding) {
  return blank(branding.name) && blank(branding.title) && blank(branding.intro) && blank(branding.footer) &&
         blank(branding.contact) && !branding.logo && !branding.accent;
}

std::optional<Rgb> parse_hex_colour(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

std::optional<std::string> logo_data_uri(const Logo& logo) {
  const auto bytes = base64_decode(logo.data);
  if (!bytes) return std::nullopt;
  std::string_view mime;
  if (bytes->starts_with(kPngSignature)) {
    mime = "image/png";
  } else if (bytes->starts_with(kJpegStart)) {
    mime = "image/jpeg";
  } else {
    return std::nullopt;
  }
  return "data:" + std::string(mime) + ";base64," + base64_encode(*bytes);
}

}  // namespace vorn::reports
