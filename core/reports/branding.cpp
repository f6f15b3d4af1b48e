#include "core/reports/branding.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/base/base64.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/reports/images.hpp"

namespace vorn::reports {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kJpegStart{"\xFF\xD8\xFF", 3};
constexpr std::string_view kPngMime = "image/png";
constexpr std::string_view kJpegMime = "image/jpeg";

constexpr std::string_view kTooBig =
    "That logo is over 2 MB. Save a smaller copy (a few hundred pixels wide is plenty) and try again.";
constexpr std::string_view kNotAPicture = "The logo has to be a PNG or JPEG image.";
constexpr std::string_view kDamaged = "The logo's data is damaged. Add it again.";

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// The picture type of a file's bytes, from its first bytes alone; none for anything but a PNG or a JPEG.
std::optional<std::string_view> picture_mime(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return kPngMime;
  if (bytes.starts_with(kJpegStart)) return kJpegMime;
  return std::nullopt;
}

// A logo's picture bytes, when its data is Base64 of at most 2 MiB.
std::optional<std::string> logo_bytes(const Logo& logo) {
  auto bytes = base64_decode(logo.data);
  if (!bytes || bytes->size() > kMaxLogoBytes) return std::nullopt;
  return bytes;
}

}  // namespace

bool branding_is_empty(const Branding& branding) {
  return blank(branding.name) && blank(branding.title) && blank(branding.intro) && blank(branding.footer) &&
         blank(branding.contact) && !branding.logo && !branding.accent;
}

std::vector<std::string> check_branding(const Branding& branding) {
  std::vector<std::string> problems;
  if (branding.accent && !parse_hex_colour(*branding.accent)) {
    problems.push_back(fmt::format("The colour \"{}\" isn't a colour like #1F6FEB.", *branding.accent));
  }
  // Counted as stored, white space included: the limit is on what the record holds.
  const std::array<std::pair<std::string_view, const std::string*>, 5> texts = {{
      {"name", &branding.name},
      {"title", &branding.title},
      {"intro", &branding.intro},
      {"closing words", &branding.footer},
      {"contact line", &branding.contact},
  }};
  for (const auto& [label, text] : texts) {
    if (code_point_count(*text) > kMaxBrandingText) {
      problems.push_back(fmt::format("The {} is longer than {} characters.", label, kMaxBrandingText));
    }
  }
  if (branding.logo) {
    if (auto image = logo_pdf_image(*branding.logo); !image) problems.push_back(core_error_message(image.error()));
  }
  return problems;
}

Result<Logo> sniff_logo(std::string_view bytes, std::string file_name) {
  if (bytes.size() > kMaxLogoBytes) return std::unexpected(message_error(std::string(kTooBig)));
  const auto mime = picture_mime(bytes);
  if (!mime) return std::unexpected(message_error(std::string(kNotAPicture)));
  Logo logo{std::string(*mime), base64_encode(bytes), std::move(file_name)};
  // Only a logo that can be drawn is handed out, so nothing half-readable reaches a profile or a report.
  VORN_TRY(logo_pdf_image(logo));
  return logo;
}

Result<Logo> load_brand_logo(const std::filesystem::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  const std::uint64_t length = VORN_TRY(file.length());
  if (length > kMaxLogoBytes) return std::unexpected(message_error(std::string(kTooBig)));
  // One byte more than is taken, so a file that grew since it was measured is refused by `sniff_logo` as too big.
  const std::string bytes = VORN_TRY(os::read_whole_file(file, kMaxLogoBytes + 1));
  return sniff_logo(bytes, path_text(path.filename()));
}

Result<PdfImage> logo_pdf_image(const Logo& logo) {
  const auto bytes = base64_decode(logo.data);
  if (!bytes) return std::unexpected(message_error(std::string(kDamaged)));
  if (bytes->size() > kMaxLogoBytes) return std::unexpected(message_error(std::string(kTooBig)));
  const auto mime = picture_mime(*bytes);
  if (mime == kPngMime) return read_png(*bytes);
  if (mime == kJpegMime) return read_jpeg_size(*bytes);
  return std::unexpected(message_error(std::string(kNotAPicture)));
}

std::optional<std::string> logo_data_uri(const Logo& logo) {
  const auto bytes = logo_bytes(logo);
  if (!bytes) return std::nullopt;
  const auto mime = picture_mime(*bytes);
  if (!mime) return std::nullopt;
  return fmt::format("data:{};base64,{}", *mime, base64_encode(*bytes));
}

}  // namespace vorn::reports
