#pragma once

// A studio's look for the reports the program writes on its behalf.

#include <optional>
#include <string>

namespace vorn::daw {

// A logo image as the page holds it.
struct Logo {
  std::string mime;       // "image/png" or "image/jpeg"
  std::string data;       // the image file's bytes as base64
  std::string file_name;  // where it came from

  bool operator==(const Logo&) const = default;
};

struct Branding {
  std::string name;
  std::optional<Logo> logo;
  std::optional<std::string> accent;  // "#RRGGBB", passed on as given
  std::string title;                  // empty: the report keeps its own title
  std::string intro;
  std::string footer;
  std::string contact;
  bool credit_vorn = true;

  bool operator==(const Branding&) const = default;
};

// True when the branding would change a report: a text that isn't blank, a logo or an accent.
bool branding_has_content(const Branding& branding);

}  // namespace vorn::daw
