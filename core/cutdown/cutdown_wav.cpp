/*
 * Names the files of a cutdown and writes its audio. A name is built from title, version and
 * length, through the user's pattern when that can be filled, and is then kept distinct within the
 * run by a set the caller owns, or within a folder by looking there. Writing first scans all
 * samples to settle the format, then writes blocks to a staged file and publishes it last.
 */
#include "core/cutdown/cutdown_wav.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_names.hpp"
#include "core/cutdown/frames.hpp"
#include "core/fix/planner.hpp"
#include "core/os/partial_files.hpp"
#include "core/spec/version_kind.hpp"

namespace vorn::cutdown {
namespace {

// "Am" for "A minor", "C" for "C major"; nothing for any other form.
std::optional<std::string> key_text(std::string_view key) {
  // Splits at the first space: "F# minor" gives "F#m", while "A harmonic minor" leaves "harmonic
  // minor" as the mode and gives nothing.
  const auto space = key.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view word = key.substr(0, space);
  const std::string_view mode = key.substr(space + 1);
  // The word ends at the first space, so only a tab can still be found here.
  if (word.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  if (mode == "minor") return std::string(word) + "m";
  if (mode == "major") return std::string(word);
  return std::nullopt;
}

}  // namespace

std::string cutdown_file_stem(std::optional<std::string_view> pattern, std::string_view title,
                              std::optional<double> length, MixType mix, const structure::StructureMap& map) {
  std::vector<delivery::VersionKind> kinds;
  if (mix == MixType::Instrumental) kinds.push_back(delivery::VersionKind::Instrumental);
  if (mix == MixType::Underscore) kinds.push_back(delivery::VersionKind::Underscore);
  std::optional<std::string> length_words;
  if (length) {
    // Compared exactly: 30.0 is a library cut, but 29.97 is written out as seconds.
    if (*length == 60.0) {
      kinds.push_back(delivery::VersionKind::Cut60);
    } else if (*length == 30.0) {
      kinds.push_back(delivery::VersionKind::Cut30);
    } else if (*length == 15.0) {
      kinds.push_back(delivery::VersionKind::Cut15);
    } else {
      length_words = seconds_text(*length) + "s";
    }
  }
  std::string version = fix::version_pattern_text(kinds).value_or("");
  if (length_words) version = version.empty() ? *length_words : version + " " + *length_words;
  // Reached with nothing to say about mix or length, as for a full mix at full length.
  if (version.empty()) version = "Full Mix";

  if (pattern) {
    fix::NameValues values;
    values.title = std::string(title);
    values.version = version;
    // Left unset unless the map has both a grid and a tempo. In the default rounding mode halves
    // go to the even number: 92.5 gives 92 and 93.5 gives 94.
    if (map.grid && map.tempo) values.bpm = fmt::format("{:.0f}", std::nearbyint(*map.tempo));
    values.key = key_text(map.key);
    // A pattern that can't be filled isn't an error; the plain name below is used instead.
    if (auto filled = fix::fill_naming_pattern(*pattern, values)) return std::move(*filled);
  }
  return safe_file_name(title, " " + version);
}

std::string unique_name(std::set<std::string>& used, std::string_view name) {
  std::string candidate(name);
  // With "Theme 30" and "Theme 30 2" used, the next is "Theme 30 3". Names compare exactly, so a
  // difference in case counts as a different name.
  for (std::uint64_t n = 2; used.contains(candidate); ++n) candidate = fmt::format("{} {}", name, n);
  used.insert(candidate);
  return candidate;
}

std::filesystem::path free_output_path(const std::filesystem::path& folder, std::string_view name) {
  return os::unique_path(folder, name).second;
}

Result<audio::SampleFormat> write_cutdown_wav(const std::filesystem::path& path, std::span<const float> frames,
                                              std::uint32_t rate, audio::SampleFormat asked,
                                              std::string_view description) {
  float peak = 0.0f;
  for (const float s : frames) {
    const float a = std::fabs(s);
    if (a > peak) peak = a;  // NaN never compares greater, so it is passed over
  }
  // A peak of exactly 1.0 keeps the asked format, as does empty input, whose peak stays 0.
  const audio::SampleFormat format = peak > 1.0f ? audio::SampleFormat::F32 : asked;

  // Declared before the writer, so on an early return the writer is destroyed first.
  os::StagedFile staged(path);
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = 2;
  spec.format = format;
  spec.dither = format != audio::SampleFormat::F32;
  spec.description = std::string(description);
  auto writer = audio::WavWriter::create(staged.path(), spec);
  if (!writer) return std::unexpected(staged.named(std::move(writer.error())));
  // A trailing half frame is dropped: 7 samples are written as 6.
  const std::size_t samples = frames.size() - frames.size() % 2;
  // Steps by whole frames, 131,072 samples at a time: 300,000 samples go out as two full blocks
  // and one of 37,856.
  for (std::size_t at = 0; at < samples; at += 2 * kCutdownWavBlockFrames) {
    const std::size_t count = std::min(2 * kCutdownWavBlockFrames, samples - at);
    if (auto wrote = writer->write(frames.subspan(at, count)); !wrote) {
      return std::unexpected(staged.named(std::move(wrote.error())));
    }
  }
  // Must come before publishing, so that the final name is only given to a finished file.
  if (auto finished = std::move(*writer).finish(); !finished) {
    return std::unexpected(staged.named(std::move(finished.error())));
  }
  if (auto published = staged.publish(); !published) return std::unexpected(std::move(published.error()));
  return format;
}

}  // namespace vorn::cutdown
