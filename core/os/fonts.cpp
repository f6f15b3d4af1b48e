/*
 * Builds the lists of font files to try, from a colon-separated setting when one is given, else
 * from fixed places where the first file found for a font wins. The overload without arguments
 * only reads the environment and passes the value on; nothing is kept between calls.
 */
#include "core/os/fonts.hpp"

#include <array>
#include <cstdlib>
#include <span>
#include <system_error>

namespace vorn::os {

namespace {

constexpr std::string_view kVariable = "VORN_UNICODE_FONTS";

// Each font's file where the distributions' packages put it (fonts-dejavu-core and fonts-ipafont-gothic on Debian).
constexpr std::array<std::string_view, 3> kSans = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
constexpr std::array<std::string_view, 3> kSansBold = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
};
constexpr std::array<std::string_view, 3> kGothic = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/ipa-gothic-fonts/ipag.ttf",
    "/usr/share/fonts/TTF/ipag.ttf",
};

bool is_font_file(const std::filesystem::path& path) {
  std::error_code ec;
  // With `ec` a place that is missing or can't be looked at gives false instead of throwing; links
  // are followed.
  return std::filesystem::is_regular_file(path, ec);
}

// The first of a font's places that holds it.
void add_first_found(std::vector<std::filesystem::path>& files, std::span<const std::string_view> places) {
  for (const auto place : places) {
    if (is_font_file(place)) {
      files.emplace_back(place);
      return;
    }
  }
}

}  // namespace

UnicodeFontFiles unicode_font_files(std::optional<std::string_view> setting) {
  UnicodeFontFiles files;
  if (setting) {
    // "a.ttf:b.ttf" (11 characters) gives parts at 0 and 6, then `start` is 12 and the loop ends.
    // A trailing ":" gives one last empty part, skipped below.
    for (std::size_t start = 0; start <= setting->size();) {
      auto end = setting->find(':', start);
      if (end == std::string_view::npos) end = setting->size();
      const std::filesystem::path path(setting->substr(start, end - start));
      if (!path.empty() && is_font_file(path)) files.regular.push_back(path);
      start = end + 1;
    }
    files.bold = files.regular;
    return files;
  }
  add_first_found(files.regular, kSans);
  add_first_found(files.regular, kGothic);
  add_first_found(files.bold, kSansBold);
  // Must come after both regular lookups, as it copies what they found.
  files.bold.insert(files.bold.end(), files.regular.begin(), files.regular.end());
  return files;
}

UnicodeFontFiles unicode_font_files() {
  // `getenv` needs a terminated string, which `data()` gives here because `kVariable` views a
  // whole literal.
  const char* setting = std::getenv(kVariable.data());
  if (setting == nullptr) return unicode_font_files(std::nullopt);
  return unicode_font_files(std::string_view(setting));
}

}  // namespace vorn::os
