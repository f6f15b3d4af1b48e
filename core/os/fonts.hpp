#pragma once

// Where the system keeps the fonts that draw text the PDF standard fonts can't: a Unicode sans-serif (DejaVu Sans)
// for most scripts, then a Japanese Gothic (IPA Gothic) for the CJK characters it lacks.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::os {

// The font files to try for a character, in order, regular and bold weights apart. Only files that exist are
// listed; the bold list ends with the regular fonts, for characters no bold font has.
struct UnicodeFontFiles {
  std::vector<std::filesystem::path> regular;
  std::vector<std::filesystem::path> bold;
};

// The fonts the variable VORN_UNICODE_FONTS names (paths apart by ":", for both weights; set but empty means
// none), else the usual places of the Debian, Fedora and Arch packages.
UnicodeFontFiles unicode_font_files();

// The same for the variable's value `setting` (none: the variable isn't set).
UnicodeFontFiles unicode_font_files(std::optional<std::string_view> setting);

}  // namespace vorn::os
