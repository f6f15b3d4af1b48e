#pragma once

// A studio's look for the reports the program writes on its behalf: its name, logo, accent colour, introduction,
// closing words and contact line, and whether the reports say they were prepared with the program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/colour.hpp"
#include "core/base/result.hpp"

namespace vorn::reports {

// The PDF writer's picture records, declared again (the same type) because pdf.hpp includes this header for `Rgb`;
// include pdf.hpp to look inside one.
struct PdfJpeg;
struct PdfPixels;
using PdfImage = std::variant<PdfJpeg, PdfPixels>;

// The largest logo file taken, and the most any logo's picture may hold, wherever the logo comes from.
inline constexpr std::uint64_t kMaxLogoBytes = 2'097'152;
// The longest name, title, intro, closing words and contact line a branding may have, in characters.
inline constexpr std::size_t kMaxBrandingText = 600;

// A logo image as the page holds it.
struct Logo {
  std::string mime;       // "image/png" or "image/jpeg", as recognised when it was loaded
  std::string data;       // the image file's bytes as Base64
  std::string file_name;  // where it came from, for display

  bool operator==(const Logo&) const = default;
};

struct Branding {
  std::string name;
  std::optional<Logo> logo;
  std::optional<std::string> accent;  // "#RRGGBB", kept as given
  std::string title;                  // empty: the report keeps its own title
  std::string intro;
  std::string footer;  // closing words
  std::string contact;
  bool credit_vorn = true;

  bool operator==(const Branding&) const = default;
};

// True when the branding would change nothing in a report: name, title, intro, closing words and contact are blank
// and there is neither a logo nor an accent (an accent that is set, even to a text that isn't a colour, counts).
// The credit setting doesn't count.
bool branding_is_empty(const Branding& branding);

// What is wrong with a branding, as sentences for the user in this order: an accent that isn't a colour, each text
// longer than 600 characters (name, title, intro, closing words, contact line), then why the logo can't be drawn.
// Empty when it is fine.
std::vector<std::string> check_branding(const Branding& branding);

// A logo from a picture file's bytes: a PNG or a JPEG, told by its first bytes, that can be drawn in a report and
// holds at most 2 MiB. Anything else is refused with a sentence saying why, so an accepted logo always draws.
Result<Logo> sniff_logo(std::string_view bytes, std::string file_name);

// The logo in the file at `path` (already resolved), as `sniff_logo` takes it, named after the file. A file over
// 2 MiB is refused before it is read; a file that can't be read is the I/O error for the path.
Result<Logo> load_brand_logo(const std::filesystem::path& path);

// The logo as a picture for the PDF writer, its type told from the decoded bytes rather than from `mime`: a JPEG as
// it is, a PNG decoded. A sentence for the user when its data isn't Base64, is over 2 MiB, or isn't a picture the
// readers take.
Result<PdfImage> logo_pdf_image(const Logo& logo);

// The logo as a data URI for a web page, "data:image/png;base64,…", its type told from the decoded bytes rather than
// from `mime`, and its data encoded afresh. None when the data isn't Base64, is over 2 MiB or isn't a PNG or JPEG
// picture.
std::optional<std::string> logo_data_uri(const Logo& logo);

}  // namespace vorn::reports
