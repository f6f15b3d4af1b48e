#pragma once

// A stems delivery in records: what the page asks for (`StemsRequest`), what the planner makes of it
// (`StemsPlan`), and what a finished run reports (`StemsResult`). Stems and alternate mixes are made of stem
// groups, which are not the track groups of a build: they split percussion from drums and have a catch-all
// `other`, and there is no reference group.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/wav_writer.hpp"
#include "core/daw/plan.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/stems/picture.hpp"
#include "core/tags/tags.hpp"

namespace vorn::stems {

enum class StemGroup : std::uint8_t {
  Drums,
  Percussion,
  Bass,
  Keys,
  Guitars,
  Synths,
  StringsBrass,
  Vocals,
  Fx,
  Other,
};

// Every stem group in the program's order.
inline constexpr StemGroup kStemGroups[] = {
    StemGroup::Drums,  StemGroup::Percussion,   StemGroup::Bass,   StemGroup::Keys, StemGroup::Guitars,
    StemGroup::Synths, StemGroup::StringsBrass, StemGroup::Vocals, StemGroup::Fx,   StemGroup::Other};

enum class StemsMode : std::uint8_t {
  AllChannels,  // every track as its own file
  Grouped,      // one stem per layout entry, summed from the tracks of its groups
};

// One stem of a delivery's layout: its name and the groups whose tracks it holds (order and repeats kept).
struct OutStem {
  std::string name;
  std::vector<StemGroup> groups;

  bool operator==(const OutStem&) const = default;
};

// One alternate mix: the groups it sums, whether it leaves out the lead vocal (keeping the other vocals), and the
// asset id of the track it is compared with.
struct AltMix {
  std::string name;
  std::vector<StemGroup> groups;
  bool without_lead = false;
  std::optional<std::string> compare_with;

  bool operator==(const AltMix&) const = default;
};

// The built-in alternate mix a key names ("fullMix", "instrumental", "underscore", "noDrums", "noLead",
// "drumsAndBass", "rhythm", "sparse"); none for any other key. Groups left out keep the stem-group order.
std::optional<AltMix> alt_mix_for_key(std::string_view key);

// The page's description of one stems delivery, as `plan_stems` and `run_stems` read it.
struct StemsRequest {
  std::string project_name;
  std::filesystem::path destination;
  std::optional<std::uint32_t> sample_rate;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::vector<lexicon::BuildTrack> tracks;
  std::vector<std::string> set_aside;
  std::optional<float> tempo;
  std::optional<lexicon::MusicalKey> key;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  bool zip = false;
  std::string notes;
  StemsMode mode = StemsMode::AllChannels;
  std::vector<OutStem> layout;
  std::map<std::string, StemGroup> group_of;  // by asset id, taken as given
  bool write_stems = true;
  std::vector<AltMix> alternates;
  std::string alt_naming;
  std::optional<std::string> null_against;  // asset id of the mix the grouped stems are tested against
  bool keep_reference = false;
  std::optional<PictureInfo> picture;
  // The delivery spec and the tags travel as the page sent them (an object or array for the spec, an object of
  // texts for the tags); the planner reads them with their own records.
  std::optional<nlohmann::json> spec;
  std::optional<std::string> preset;
  std::optional<nlohmann::json> tags;
};

// One chosen track as it goes into the delivery.
struct StemTrack {
  std::string asset_id;
  std::string name;
  std::string source_rel;
  std::string file;  // the delivered file's name
  double lead_secs = 0;
  std::optional<std::string> changes;    // the conversion in words; none when taken unchanged
  std::optional<std::string> goes_into;  // the grouped stem it is summed into

  bool operator==(const StemTrack&) const = default;
};

// One grouped stem or alternate mix to sum.
struct StemMix {
  std::string name;
  std::string file;                         // relative to the delivery folder, normally under "Stems"
  std::vector<std::string> tracks;          // the member tracks' names
  std::optional<std::string> compare_with;  // alternates only: the bounce it is null-tested against

  // Not in the JSON form: the members and the compared track, as indices into the plan's `stems`; `compared`
  // is present exactly when `compare_with` is.
  std::vector<std::size_t> members;
  std::optional<std::size_t> compared;

  bool operator==(const StemMix&) const = default;
};

struct StemsPlan {
  std::string folder_name;
  std::filesystem::path out_dir;
  std::uint32_t sample_rate = 48000;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::optional<float> tempo;
  std::optional<std::string> tempo_source;  // "you confirmed it" or "from the files"
  std::optional<lexicon::MusicalKey> key;
  std::optional<std::string> key_source;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  double length_secs = 0;
  std::vector<StemTrack> stems;
  std::uint64_t total_bytes = 0;  // the audio left in the delivery when the run ends
  bool space_short = false;
  bool zip = false;
  std::vector<std::string> notes;
  StemsMode mode = StemsMode::AllChannels;
  std::vector<StemMix> grouped;
  std::vector<StemMix> alternates;
  std::optional<std::string> null_against;  // the mix track's name, as the page shows it
  std::optional<PictureInfo> picture;
  std::optional<std::string> spec_file;
  std::optional<std::string> preset;
  std::optional<nlohmann::json> tags;

  // Not in the JSON form: what the run follows.
  std::vector<daw::BuildItem> copies;          // the copy plan, at the plan's rate and format: one per entry of `stems`
  std::vector<std::filesystem::path> outputs;  // per track, where its per-track file goes
  std::vector<std::uint64_t> leads;            // per track, frames of silence before its audio
  std::vector<bool> has_time_reference;        // per track, the source carries a timeline position
  std::vector<std::pair<std::size_t, std::filesystem::path>> references;  // grouped: track and its "Reference" path
  std::optional<std::size_t> null_against_track;
  std::uint16_t least_sum_channels = 1;  // the fewest channels a grouped stem or mix is written with
  std::optional<nlohmann::json> spec;
  std::string sender_notes;                      // the user's own notes for the information sheet
  std::vector<std::optional<StemGroup>> groups;  // per track, its stem group; none for a reference track
  std::optional<metadata::Tags> tag_source;      // `tags` as read, the tags every delivered file is derived from
};

// The clip check of one summed file.
struct StemSum {
  std::string file;
  double peak_dbfs = 0;
  std::uint64_t over_samples = 0;
  std::vector<std::pair<double, double>> over_spans;  // start and end in seconds
  std::string said;

  bool operator==(const StemSum&) const = default;
};

// A level in dBFS as the sheets and sentences show it, to a tenth: a peak just under full scale reads "0.0", never
// "-0.0".
std::string dbfs_tenths(double dbfs);

// One null test in a sentence.
struct StemNullTest {
  std::string what;
  std::optional<double> residual_db;
  std::optional<bool> passed;
  std::string said;

  bool operator==(const StemNullTest&) const = default;
};

struct StemsResult {
  std::filesystem::path out_dir;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::filesystem::path sheet_path;
  std::optional<std::filesystem::path> zip_path;
  std::vector<StemSum> sums;
  std::vector<StemNullTest> null_tests;
  std::optional<std::filesystem::path> spec_path;
  std::vector<std::string> notes;

  bool operator==(const StemsResult&) const = default;
};

}  // namespace vorn::stems
