/*
 * Builds the whole document as one string and writes it in a single call. A first pass over the
 * items finds the session's length, a second lists each file as an asset, and a third places a
 * clip for each asset inside one gap as long as the session. Assets and clips are tied together by
 * the item's index plus 1, so both loops must number alike.
 */
#include "core/daw/fcpxml.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/base/text.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::daw {

namespace {

constexpr std::string_view kExtension = ".fcpxml";

// k samples as a rational number of seconds, not reduced: "72000/48000s".
std::string time_text(std::uint64_t samples, std::uint32_t rate) {
  return samples == 0 ? std::string("0s") : fmt::format("{}/{}s", samples, rate);
}

// Used for the sequence, which names its rate; assets carry the plain number. 48000 and any rate
// not listed give "48k", while times are still counted in the plan's own rate.
std::string_view audio_rate_text(std::uint32_t rate) {
  switch (rate) {
    case 32000: return "32k";
    case 44100: return "44.1k";
    case 88200: return "88.2k";
    case 96000: return "96k";
    case 176400: return "176.4k";
    case 192000: return "192k";
    default: return "48k";
  }
}

// Full stops become hyphens, since a role name can't hold them; a blank name becomes "Track".
std::string role_text(std::string_view name) {
  std::string role(name);
  // The full stop separates the main role from the subrole in "music.Name", so "Kick.In" has to
  // become "music.Kick-In".
  std::replace(role.begin(), role.end(), '.', '-');
  if (lexicon::trim_white_space(role).empty()) role = "Track";
  return xml_escape(role);
}

std::string file_url(const std::filesystem::path& session_folder, std::string_view file) {
  // The qualified name reaches the one-argument helper, which this function would otherwise hide.
  return xml_escape(vorn::daw::file_url(session_folder / std::filesystem::path(file)));
}

}  // namespace

std::string fcpxml_text(const BuildPlan& session, const std::filesystem::path& session_folder) {
  const std::uint32_t rate = session.sample_rate;
  // Starting at 1 keeps the sequence and its gap from having zero length when the plan is empty.
  std::uint64_t session_length = 1;
  for (const auto& item : session.items) {
    const std::uint64_t start = samples_at(item.position_secs, rate);
    // The room left above the start is compared before adding, so a huge frame count stops at the
    // largest value instead of wrapping round to a short session.
    const std::uint64_t end = item.frames > std::numeric_limits<std::uint64_t>::max() - start
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : start + item.frames;
    session_length = std::max(session_length, end);
  }

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.8\">\n  <resources>\n"
      "    <format id=\"r0\" name=\"FFVideoFormat1080p25\" frameDuration=\"1/25s\" width=\"1920\" height=\"1080\"/>\n";
  for (std::size_t i = 0; i < session.items.size(); ++i) {
    const BuildItem& item = session.items[i];
    fmt::format_to(std::back_inserter(out),
                   "    <asset id=\"a{}\" name=\"{}\" src=\"{}\" start=\"0s\" duration=\"{}\" hasAudio=\"1\" "
                   "audioSources=\"1\" audioChannels=\"{}\" audioRate=\"{}\"/>\n",
                   i + 1, xml_escape(item.name), file_url(session_folder, item.file), time_text(item.frames, rate),
                   item.channels, rate);
  }
  const std::string length = time_text(session_length, rate);
  fmt::format_to(
      std::back_inserter(out),
      "  </resources>\n  <library>\n    <event name=\"Vorn\">\n      <project name=\"{}\">\n"
      "        <sequence format=\"r0\" duration=\"{}\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" "
      "audioRate=\"{}\">\n          <spine>\n"
      "            <gap name=\"Gap\" offset=\"0s\" start=\"0s\" duration=\"{}\">\n",
      xml_escape(session_title(session, kExtension)), length, audio_rate_text(rate), length);
  for (std::size_t i = 0; i < session.items.size(); ++i) {
    const BuildItem& item = session.items[i];
    // Lanes run -1, -2 and so on, one per item, so overlapping clips never share a lane. The gap
    // starts at 0, so a clip's offset equals its session time: 1.5 seconds at 48000 is
    // "72000/48000s".
    fmt::format_to(std::back_inserter(out),
                   "              <asset-clip ref=\"a{}\" lane=\"-{}\" offset=\"{}\" name=\"{}\" start=\"0s\" "
                   "duration=\"{}\" audioRole=\"music.{}\"/>\n",
                   i + 1, i + 1, time_text(samples_at(item.position_secs, rate), rate), xml_escape(item.name),
                   time_text(item.frames, rate), role_text(item.name));
  }
  out +=
      "            </gap>\n          </spine>\n        </sequence>\n      </project>\n    </event>\n  </library>\n"
      "</fcpxml>\n";
  return out;
}

Result<void> write_fcpxml(const BuildPlan& session, const std::filesystem::path& session_folder,
                          const std::filesystem::path& path) {
  return os::write_whole_file(path, fcpxml_text(session, session_folder));
}

}  // namespace vorn::daw
