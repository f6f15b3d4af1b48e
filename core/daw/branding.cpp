/*
 * Decides whether a branding record holds anything to show; one text with a non-space code point,
 * a logo or an accent is enough.
 */
#include "core/daw/branding.hpp"

#include "core/base/text.hpp"

namespace vorn::daw {

namespace {

// An empty text is blank too, as the loop never runs.
bool blank(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_unicode_space(next_code_point(text, pos))) return false;
  }
  return true;
}

}  // namespace

bool branding_has_content(const Branding& branding) {
  return !blank(branding.name) || !blank(branding.title) || !blank(branding.intro) || !blank(branding.footer) ||
         !blank(branding.contact) || branding.logo.has_value() || branding.accent.has_value();
}

}  // namespace vorn::daw
