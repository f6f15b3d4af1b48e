#pragma once

// A studio's look for the reports the program writes on its behalf: its name, logo, accent colour, introduction,
// closing words and contact line, and whether the reports say they were prepared with the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/result.hpp"

namespace vorn::reports {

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

// A colour of a report, one byte a component.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  bool operator==(const Rgb&) const = default;
};

// True when the branding would change nothing in a report: name, title, intro, closing words and contact are blank
// and there is neither a logo nor an accent (an accent that is set, even to a text that isn't a colour, counts).
// The credit setting doesn't count.
bool branding_is_empty(const Branding& branding);

// A colour written as "#" and six hexadecimal digits: white space around it and every leading "#" are dropped, and
// what remains must be exactly six hexadecimal digits of either case. None for anything else.
std::optional<Rgb> parse_hex_colour(std::string_view text);

// The logo as a data URI for a web page, "data:image/png;base64,…", its type told from the decoded bytes rather than
// from `mime`, and its data encoded afresh. None when the data isn't Base64 or isn't a PNG or JPEG picture.
std::optional<std::string> logo_data_uri(const Logo& logo);

// The logo decoded for a PDF: a JPEG kept as it is, a PNG as deflated samples (the image kinds are in pdf.hpp).
struct PdfJpeg;
struct PdfPixels;
using PdfImage = std::variant<PdfJpeg, PdfPixels>;
Result<PdfImage> logo_pdf_image(const Logo& logo);

}  // namespace vorn::reports
