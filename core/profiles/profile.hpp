#pragma once

// A studio's house settings as one record: how delivered files are named, what the track groups are called and
// which colours they get, the studio's naming terms, the delivery specs it works to, the branding of its reports
// and its default build settings. Users keep and exchange it as a `.vornprofile` file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/daw/daw.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels.hpp"
#include "core/reports/branding.hpp"
#include "core/spec/spec.hpp"

namespace vorn::profiles {

// The only format a profile file is written in; a larger number is a profile from a newer Vorn.
inline constexpr std::uint32_t kProfileFormat = 1;
// The longest file a reader accepts.
inline constexpr std::uint64_t kMaxProfileBytes = 4 * 1024 * 1024;
inline constexpr std::string_view kProfileExtension = "vornprofile";

struct NamingRules {
  bool number_files = true;   // delivered files are numbered
  bool group_folders = true;  // a folder per group when tidying
  std::string name_prefix;    // what delivered names start with

  bool operator==(const NamingRules&) const = default;
};

struct BuildDefaults {
  daw::Daw daw = daw::Daw::Reaper;
  std::optional<std::uint32_t> sample_rate;  // hertz; none keeps each file's own rate
  audio::SampleFormat format = audio::SampleFormat::I24;
  bool aaf = false;  // the build also writes an AAF

  bool operator==(const BuildDefaults&) const = default;
};

struct StudioProfile {
  std::uint32_t vornprofile = kProfileFormat;
  std::string name;
  std::uint32_t revision = 1;
  std::string author;
  std::string notes;
  NamingRules naming;
  std::optional<BuildDefaults> build;
  lexicon::GroupStyle style;
  std::vector<lexicon::UserTerm> lexicon;  // in the order given
  std::vector<delivery::DeliverySpec> specs;
  std::optional<reports::Branding> branding;
};

}  // namespace vorn::profiles
