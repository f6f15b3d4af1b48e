// The studio-profile reader over any bytes, and the scrubbing of report texts over the same bytes. A profile that
// reads must be written, cleaned as a save cleans it, and read back from its text to the same text; its check and
// summary must answer. A scrubbed text is never longer than its limit and holds no control character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/text.hpp"
#include "core/crash/scrub.hpp"
#include "core/profiles/profile_check.hpp"
#include "core/profiles/profile_file.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

constexpr std::size_t kLimit = 120;

void check_scrubbed(std::string_view text) {
  const std::string scrubbed = crash::scrub_report_text(text, kLimit, "/home/fuzz");
  fuzz::require(code_point_count(scrubbed) <= kLimit, "a scrubbed text is longer than its limit");
  for (const char c : scrubbed) {
    fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a scrubbed text holds a control character");
  }
  (void)crash::scrub_problem_text(text, kLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_scrubbed(text);
  const auto profile = profiles::parse_studio_profile(text);
  if (!profile) return 0;
  (void)profiles::profile_summary(*profile);
  (void)profiles::check_profile(*profile);
  const auto written = profiles::studio_profile_json(profiles::normalise_profile(*profile));
  fuzz::require(written.has_value(), "a profile that reads can't be written");
  const auto again = profiles::parse_studio_profile(*written);
  fuzz::require(again.has_value(), "a written profile doesn't read back");
  const auto twice = profiles::studio_profile_json(profiles::normalise_profile(*again));
  fuzz::require(twice.has_value() && *twice == *written, "a profile's text changed when written again");
  return 0;
}
