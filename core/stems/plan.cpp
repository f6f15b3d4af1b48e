#include "core/stems/plan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/lexicon/track_number.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/review/session_facts.hpp"
#include "core/session/planner.hpp"
#include "core/spec/spec_text.hpp"
#include "core/stems/audio.hpp"
#include "core/tags/tag_io_json.hpp"

namespace vorn::stems {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderSuffix = " Stems (Vorn Audio)";
constexpr std::string_view kPartsFolder = ".vorn/parts";
constexpr std::string_view kTracksFolder = ".vorn/tracks";
constexpr std::string_view kStemsFolder = "Stems";
constexpr std::string_view kReferenceFolder = "Reference";
constexpr std::string_view kYouConfirmed = "you confirmed it";
constexpr std::string_view kFromFiles = "from the files";
constexpr std::uint64_t kWavHeaderAllowance = 1024;
constexpr std::uint64_t kSheetAllowance = 1 << 20;  // the info sheets, the spec and the build record
constexpr std::size_t kMostRememberedSums = 64;
constexpr double kLongestPictureSecs = 86'400;  // a day

std::string key_words(const lexicon::MusicalKey& key) {
  return fmt::format("{} {}", key.tonic, lexicon::key_mode_name(key.mode));
}
std::string key_short(const lexicon::MusicalKey& key) {
  return fmt::format("{}{}", key.tonic, key.mode == lexicon::KeyMode::Minor ? "min" : "maj");
}

bool is_separator(char c) { return c == '_' || c == '-' || c == ' ' || c == '.'; }

// One entry of the delivery as the planner collects it before naming.
struct Chosen {
  const daw::BuildItem* item = nullptr;
  std::optional<StemGroup> group;  // none: a reference track, never summed
  bool lead_vocal = false;
};

// Names unique inside one folder of the delivery, compared without regard to case.
class FolderNames {
 public:
  std::string claim(const std::string& folder, const std::string& stem) {
    std::string candidate = stem;
    for (std::uint64_t k = 2; !used_.insert(file_name_key(folder + "/" + candidate)).second; ++k) {
      candidate = fmt::format("{} {}", stem, k);
    }
    return folder.empty() ? candidate + ".wav" : fmt::format("{}/{}.wav", folder, candidate);
  }

 private:
  std::unordered_set<std::string> used_;
};

// Measuring a sum decodes every member; the page plans again on every change of a setting, so the sums of
// unchanged inputs are remembered for the life of the process.
class SumMemory {
 public:
  std::optional<StemSum> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = sums_.find(key);
    if (found == sums_.end()) return std::nullopt;
    return found->second;
  }
  void keep(const std::string& key, const StemSum& sum) {
    std::lock_guard lock(mutex_);
    if (sums_.size() >= kMostRememberedSums) sums_.clear();
    sums_.emplace(key, sum);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, StemSum> sums_;
};

SumMemory& sum_memory() {
  static SumMemory memory;
  return memory;
}

// What identifies a measured sum: each member's file, size, last change and place, the rate, the channels and
// the length.
std::string sum_key(std::span<const StemSource> sources, std::uint32_t rate, std::uint16_t channels,
                    std::uint64_t frames) {
  std::string key = fmt::format("{}|{}|{}", rate, channels, frames);
  for (const auto& source : sources) {
    // Read from the file system: the standard library's clock ends in 2262 and would give a later file no time.
    const os::FileStamp stamp = os::file_stamp(source.path);
    key += fmt::format("|{}:{}:{}.{}:{}:{}", path_text(source.path), stamp.bytes.value_or(0),
                       stamp.modified_unix.value_or(0), stamp.modified_nanos, source.lead_frames, source.gain);
  }
  return key;
}

// The clip check of one planned sum; none when it can't be measured now (the run reports why).
std::optional<StemSum> measure_planned_sum(const StemsPlan& plan, const StemMix& mix, std::uint64_t target_frames) {
  std::vector<StemSource> sources;
  std::uint16_t channels = plan.least_sum_channels;
  for (const std::size_t member : mix.members) {
    const daw::BuildItem& item = plan.copies[member];
    // A joined left/right pair is two files; the run measures it once it is one.
    if (item.joined) return std::nullopt;
    sources.push_back(StemSource{item.source_path, plan.leads[member]});
    channels = std::max(channels, item.channels);
  }
  const std::string key = sum_key(sources, plan.sample_rate, channels, target_frames);
  if (auto known = sum_memory().find(key)) return known;
  const std::atomic<bool> never{false};
  const StemOutput mix_output{
      .channels = channels, .rate = plan.sample_rate, .format = plan.format, .name = mix.name, .frames = target_frames};
  auto sum = measure_stem_sum(sources, mix_output, never);
  if (!sum) return std::nullopt;
  sum_memory().keep(key, *sum);
  return *sum;
}

std::string clip_note(const StemMix& mix, const StemSum& sum, audio::SampleFormat format) {
  const std::string samples = sum.over_samples == 1 ? "1 sample" : fmt::format("{} samples", sum.over_samples);
  if (format == audio::SampleFormat::F32) {
    return fmt::format(
        "{} goes over full scale when its tracks are summed (peak {:+.1f} dBFS, {} over): the "
        "32-bit float file keeps it, but turn those tracks down before using it.",
        mix.name, sum.peak_dbfs, samples);
  }
  return fmt::format(
      "{} goes over full scale when its tracks are summed (peak {:+.1f} dBFS, {} over) and would "
      "clip. Turn those tracks down a little, or choose 32-bit float.",
      mix.name, sum.peak_dbfs, samples);
}

// The tracks of the stem groups a stem or mix holds, in track order, leaving out the mixes the sums are
// compared with and, for a mix without the lead, the lead vocal.
std::vector<std::size_t> members_of(const std::vector<Chosen>& chosen, const std::vector<StemGroup>& groups,
                                    const std::vector<bool>& summable, bool without_lead) {
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!summable[i] || !chosen[i].group) continue;
    if (std::find(groups.begin(), groups.end(), *chosen[i].group) == groups.end()) continue;
    if (without_lead && chosen[i].lead_vocal) continue;
    members.push_back(i);
  }
  return members;
}

std::vector<std::string> member_names(const StemsPlan& plan, const std::vector<std::size_t>& members) {
  std::vector<std::string> names;
  for (const std::size_t i : members) names.push_back(plan.stems[i].name);
  return names;
}

std::string count_of(std::size_t n, std::string_view noun) {
  return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

const nlohmann::json* spec_value(const nlohmann::json& spec, std::string_view key, std::size_t position) {
  if (spec.is_object()) {
    const auto found = spec.find(std::string(key));
    return found == spec.end() ? nullptr : &*found;
  }
  if (spec.is_array() && position < spec.size()) return &spec[position];
  return nullptr;
}

// The numbers one list of a spec's audio rule allows ("sampleRates", "bitDepths", "channels"; `position` is the
// list's place in the rule's array form); empty when the spec takes any.
std::vector<std::uint32_t> spec_audio_values(const nlohmann::json& spec, std::string_view key, std::size_t position) {
  std::vector<std::uint32_t> values;
  const nlohmann::json* audio = spec_value(spec, "audio", 5);
  if (!audio) return values;
  const nlohmann::json* list = nullptr;
  if (audio->is_object()) {
    const auto found = audio->find(std::string(key));
    if (found != audio->end()) list = &*found;
  } else if (audio->is_array() && position < audio->size()) {
    list = &(*audio)[position];
  }
  if (!list || !list->is_array()) return values;
  for (const auto& value : *list) {
    if (!value.is_number_integer()) continue;
    const std::int64_t number = value.get<std::int64_t>();
    if (number > 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
      values.push_back(static_cast<std::uint32_t>(number));
    }
  }
  return values;
}

template <class Words>
std::string allowed_words(std::span<const std::uint32_t> values, Words words) {
  std::vector<std::string> texts;
  for (const std::uint32_t value : values) texts.push_back(words(value));
  return delivery::join_with_or(texts);
}

bool allows(std::span<const std::uint32_t> values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The spec that goes with a delivery is the check the user is sent to once it is written, so what of its audio rule
// the planned files would fail (the rate, the depth, a file's channels) is said now, before anything is written.
void note_spec_misses(StemsPlan& plan) {
  if (!plan.spec) return;
  const auto rates = spec_audio_values(*plan.spec, "sampleRates", 0);
  if (!rates.empty() && !allows(rates, plan.sample_rate)) {
    plan.notes.push_back(fmt::format(
        "The delivery spec takes {}, and these files will be at {}, so they won't pass its check: choose a rate it "
        "takes.",
        allowed_words(rates, delivery::kilohertz), delivery::kilohertz(plan.sample_rate)));
  }
  const auto depths = spec_audio_values(*plan.spec, "bitDepths", 1);
  if (!depths.empty() && !allows(depths, audio::sample_format_bits(plan.format))) {
    plan.notes.push_back(fmt::format(
        "The delivery spec takes {} files, and these will be {}, so they won't pass its check: choose a depth it "
        "takes.",
        allowed_words(depths, [](std::uint32_t bits) { return fmt::format("{}-bit", bits); }),
        audio::sample_format_words(plan.format)));
  }
  const auto widths = spec_audio_values(*plan.spec, "channels", 3);
  if (widths.empty()) return;
  const std::string allowed = allowed_words(widths, delivery::channel_words);
  const auto width_of = [&](std::size_t track) { return std::max<std::uint16_t>(plan.copies[track].channels, 1); };
  // One note for each width the spec doesn't take, in the order the files come: the files of that width, and in
  // grouped mode the tracks that make them so wide.
  std::vector<std::uint16_t> missed;
  std::map<std::uint16_t, std::vector<std::string>> files;
  std::map<std::uint16_t, std::vector<std::string>> tracks;
  const auto miss = [&](std::uint16_t width, std::string file) {
    if (!files.contains(width)) missed.push_back(width);
    files[width].push_back(std::move(file));
  };
  if (plan.mode == StemsMode::AllChannels) {
    for (std::size_t i = 0; i < plan.stems.size(); ++i) {
      if (!allows(widths, width_of(i))) miss(width_of(i), plan.stems[i].name);
    }
  } else {
    for (const auto* list : {&plan.grouped, &plan.alternates}) {
      for (const auto& mix : *list) {
        std::uint16_t width = plan.least_sum_channels;
        for (const std::size_t i : mix.members) width = std::max(width, width_of(i));
        if (allows(widths, width)) continue;
        miss(width, mix.name);
        auto& wide = tracks[width];
        for (const std::size_t i : mix.members) {
          const std::string& name = plan.stems[i].name;
          if (width_of(i) == width && std::find(wide.begin(), wide.end(), name) == wide.end()) wide.push_back(name);
        }
      }
    }
  }
  for (const std::uint16_t width : missed) {
    const auto& named = files[width];
    const std::string will = fmt::format("{} will be {}", joined_with_and(named), delivery::channel_words(width));
    const std::string check = named.size() == 1 ? "it won't pass its check" : "they won't pass its check";
    const auto& wide = tracks[width];
    if (wide.empty()) {
      plan.notes.push_back(
          fmt::format("{}, and the delivery spec takes {}, so {}: export {} again as {}, or leave {} out.", will,
                      allowed, check, named.size() == 1 ? "it" : "them", allowed, named.size() == 1 ? "it" : "them"));
    } else {
      const bool one = wide.size() == 1;
      plan.notes.push_back(
          fmt::format("{}, as {} {}, and the delivery spec takes {}, so {}: export {} again as {}, or leave {} out.",
                      will, joined_with_and(wide), one ? "is" : "are", allowed, check, joined_with_and(wide), allowed,
                      one ? "it" : "them"));
    }
  }
}

}  // namespace

std::optional<StemGroup> stem_group_for(lexicon::TrackGroup group, std::string_view name) {
  switch (group) {
    case lexicon::TrackGroup::Drums: return names_percussion(name) ? StemGroup::Percussion : StemGroup::Drums;
    case lexicon::TrackGroup::Bass: return StemGroup::Bass;
    case lexicon::TrackGroup::Guitars: return StemGroup::Guitars;
    case lexicon::TrackGroup::Keys: return StemGroup::Keys;
    case lexicon::TrackGroup::Synths: return StemGroup::Synths;
    case lexicon::TrackGroup::StringsBrass: return StemGroup::StringsBrass;
    case lexicon::TrackGroup::Vocals: return StemGroup::Vocals;
    case lexicon::TrackGroup::Fx: return StemGroup::Fx;
    case lexicon::TrackGroup::Reference: return std::nullopt;
    case lexicon::TrackGroup::Unknown: return names_percussion(name) ? StemGroup::Percussion : StemGroup::Other;
  }
  return StemGroup::Other;
}

std::string_view stem_group_display_name(StemGroup group) {
  switch (group) {
    case StemGroup::Drums: return "Drums";
    case StemGroup::Percussion: return "Percussion";
    case StemGroup::Bass: return "Bass";
    case StemGroup::Keys: return "Keys";
    case StemGroup::Guitars: return "Guitars";
    case StemGroup::Synths: return "Synths";
    case StemGroup::StringsBrass: return lexicon::track_group_display_name(lexicon::TrackGroup::StringsBrass);
    case StemGroup::Vocals: return "Vocals";
    case StemGroup::Fx: return "FX";
    case StemGroup::Other: return "Other";
  }
  return "Other";
}

namespace {

// The name a stem's parts give, with `title` for the title: the one field a long name may shorten.
std::string filled_stem_name(const StemNameParts& parts, std::string_view title, std::string_view pattern) {
  if (pattern.empty()) {
    std::vector<std::string> pieces;
    std::string first;
    if (title.empty()) {
      first = parts.number ? lexicon::numbered_name(parts.part, *parts.number) : parts.part;
    } else {
      first = fmt::format("{} - {}", title, parts.part);
      if (parts.number) first = fmt::format("{:02} {}", *parts.number, first);
    }
    pieces.push_back(std::move(first));
    if (parts.tempo) pieces.push_back(fmt::format("{} BPM", review::tempo_text(*parts.tempo)));
    if (parts.key) pieces.push_back(key_words(*parts.key));
    return fmt::format("{}", fmt::join(pieces, " - "));
  }
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) {
      out += pattern.substr(at);
      break;
    }
    out += pattern.substr(at, open - at);
    const std::string field = unicode_lower(pattern.substr(open + 1, close - open - 1));
    std::optional<std::string> value;
    bool known = true;
    if (field == "title") {
      value = title.empty() ? std::nullopt : std::optional(std::string(title));
    } else if (field == "mix") {
      value = parts.part;
    } else if (field == "bpm") {
      if (parts.tempo) value = review::tempo_text(*parts.tempo);
    } else if (field == "key") {
      if (parts.key) value = key_short(*parts.key);
    } else if (field == "n") {
      if (parts.number) value = fmt::format("{:02}", *parts.number);
    } else {
      known = false;
    }
    if (!known) {
      out += pattern.substr(open, close - open + 1);
    } else if (value) {
      out += *value;
    } else {
      // A field without a value takes its separator with it: "{title}_{mix}_{bpm}" without a tempo ends at the mix.
      while (!out.empty() && is_separator(out.back())) out.pop_back();
    }
    at = close + 1;
  }
  while (!out.empty() && is_separator(out.front())) out.erase(out.begin());
  return out;
}

}  // namespace

std::string stem_file_name(const StemNameParts& parts, std::string_view pattern) {
  // A long title gives way, so the stem's part, tempo and key that tell the files apart stay in the name.
  if (parts.title.empty()) return safe_file_name(filled_stem_name(parts, parts.title, pattern));
  return safe_file_name_around(parts.title,
                               [&](std::string_view title) { return filled_stem_name(parts, title, pattern); });
}

std::string spec_file_name(const nlohmann::json& spec) {
  const nlohmann::json* name = spec_value(spec, "name", 1);
  const std::string text = name && name->is_string() ? name->get<std::string>() : std::string();
  const std::string safe =
      lexicon::trim_white_space(text).empty() ? std::string("Delivery spec") : safe_file_name(text);
  return safe + ".vornspec";
}

std::optional<double> spec_null_limit(const nlohmann::json& spec) {
  const nlohmann::json* rule = spec_value(spec, "nullTest", 13);
  if (!rule) return std::nullopt;
  const nlohmann::json* limit = rule->is_object()
                                    ? (rule->contains("maxResidualDb") ? &(*rule)["maxResidualDb"] : nullptr)
                                : rule->is_array() && !rule->empty() ? &(*rule)[0]
                                                                     : nullptr;
  if (!limit || !limit->is_number()) return std::nullopt;
  const double value = limit->get<double>();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::uint16_t spec_least_sum_channels(const nlohmann::json& spec) {
  const nlohmann::json* audio = spec_value(spec, "audio", 5);
  if (!audio) return 1;
  const nlohmann::json* counts = audio->is_object() ? (audio->contains("channels") ? &(*audio)["channels"] : nullptr)
                                 : audio->is_array() && audio->size() > 3 ? &(*audio)[3]
                                                                          : nullptr;
  if (!counts || !counts->is_array() || counts->empty()) return 1;
  const auto allows = [&](int n) {
    return std::any_of(counts->begin(), counts->end(),
                       [n](const nlohmann::json& c) { return c.is_number_integer() && c.get<int>() == n; });
  };
  return allows(2) && !allows(1) ? 2 : 1;
}

Result<StemsPlan> stems_plan(const StemsRequest& request, std::span<const scan::Asset> assets) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(request.destination, ec))) return std::unexpected(not_a_folder(request.destination));

  std::unordered_map<std::string, const scan::Asset*> by_id;
  for (const auto& asset : assets) by_id.emplace(asset.id, &asset);
  const std::unordered_set<std::string> set_aside(request.set_aside.begin(), request.set_aside.end());

  // The copy plan is a session plan of the audio tracks: the same rate, format, tempo, key and placement rules,
  // and the same notes on conversions.
  session::BuildRequest session;
  session.project_name = request.project_name;
  session.destination = request.destination;
  session.profile.daw = daw::Daw::Other;
  session.profile.sample_rate = request.sample_rate;
  session.profile.format = request.format;
  session.set_aside = request.set_aside;
  session.tempo = request.tempo;
  session.key = request.key;
  session.genre = request.genre;
  session.mood = request.mood;
  std::size_t not_audio = 0;
  for (const auto& track : request.tracks) {
    if (set_aside.contains(track.asset_id)) continue;
    const auto found = by_id.find(track.asset_id);
    if (found != by_id.end() && found->second->kind == scan::AssetKind::Audio && found->second->audio) {
      session.tracks.push_back(track);
    } else {
      ++not_audio;
    }
  }

  StemsPlan plan;
  auto [folder_name, out_dir] =
      os::unique_path(request.destination, safe_file_name(request.project_name) + std::string(kFolderSuffix));
  plan.folder_name = std::move(folder_name);
  plan.out_dir = std::move(out_dir);
  plan.format = request.format;
  plan.zip = request.zip;
  plan.mode = request.mode;
  plan.picture = request.picture;
  // A picture's length sets how long every file is: one that can't be a real picture is left out rather than
  // turned into days of silence.
  if (plan.picture && plan.picture->length_secs &&
      !(std::isfinite(*plan.picture->length_secs) && *plan.picture->length_secs > 0 &&
        *plan.picture->length_secs <= kLongestPictureSecs)) {
    plan.notes.push_back(
        fmt::format("The picture's length ({} s) isn't one Vorn can use, so the files end with the audio.",
                    *plan.picture->length_secs));
    plan.picture->length_secs.reset();
  }
  plan.preset = request.preset;
  plan.genre = clean_short_text(request.genre);
  plan.mood = clean_short_text(request.mood);
  plan.sender_notes = request.notes;
  if (request.spec) {
    plan.spec = request.spec;
    plan.spec_file = spec_file_name(*request.spec);
    plan.least_sum_channels = spec_least_sum_channels(*request.spec);
  }
  if (not_audio > 0) {
    plan.notes.push_back(fmt::format("{} {} no audio and {} left out.", count_of(not_audio, "track"),
                                     not_audio == 1 ? "has" : "have", not_audio == 1 ? "is" : "are"));
  }

  daw::BuildPlan copies;
  if (!session.tracks.empty()) {
    auto planned = VORN_TRY(session::plan_session(session, assets));
    copies = std::move(planned);
  } else {
    copies.sample_rate = request.sample_rate && *request.sample_rate > 0 ? *request.sample_rate : 48000;
    copies.tempo = request.tempo;
    copies.tempo_confirmed = request.tempo.has_value();
    copies.key = request.key;
    copies.key_confirmed = request.key.has_value();
  }
  plan.sample_rate = copies.sample_rate;
  plan.tempo = copies.tempo;
  if (plan.tempo) plan.tempo_source = std::string(copies.tempo_confirmed ? kYouConfirmed : kFromFiles);
  plan.key = copies.key;
  if (plan.key) plan.key_source = std::string(copies.key_confirmed ? kYouConfirmed : kFromFiles);
  for (auto& note : copies.notes) {
    // The session planner's space check counts a session's files; the delivery's is made below.
    if (!note.starts_with("Not enough space")) plan.notes.push_back(std::move(note));
  }

  // Every track with its stem group: the one the user chose, else the one its group and name give.
  std::vector<Chosen> chosen;
  for (const auto& item : copies.items) {
    Chosen entry{&item, std::nullopt, false};
    if (const auto given = request.group_of.find(item.asset_id); given != request.group_of.end()) {
      entry.group = given->second;
    } else {
      entry.group = stem_group_for(item.group, item.name);
    }
    if (entry.group == StemGroup::Vocals) {
      const auto label = lexicon::label_from_name(item.name, {});
      entry.lead_vocal = label.instrument == std::optional<std::string>("Lead Vocal");
    }
    chosen.push_back(entry);
  }

  const auto index_of = [&](const std::string& asset_id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (chosen[i].item->asset_id == asset_id) return i;
    }
    return std::nullopt;
  };

  // The mixes the sums are compared with are never summed themselves.
  std::vector<bool> summable(chosen.size(), true);
  std::optional<std::size_t> null_against;
  const bool grouped = request.mode == StemsMode::Grouped;
  if (grouped) {
    if (request.null_against) {
      null_against = index_of(*request.null_against);
      if (!null_against) {
        plan.notes.emplace_back(
            "The mix to check the stems against isn't among the tracks sent, so the stems "
            "aren't null-tested.");
      }
    } else {
      for (std::size_t i = 0; i < chosen.size() && !null_against; ++i) {
        if (!chosen[i].group) null_against = i;
      }
    }
    if (null_against) summable[*null_against] = false;
    for (const auto& alt : request.alternates) {
      if (!alt.compare_with) continue;
      if (const auto compared = index_of(*alt.compare_with)) summable[*compared] = false;
    }
  }

  // Which tracks the delivery needs: all of them with every channel; in grouped mode those summed into a stem or
  // a mix, the mixes they are compared with and the references kept.
  std::vector<StemMix> grouped_stems;
  std::vector<StemMix> alternates;
  std::vector<bool> needed(chosen.size(), !grouped);
  if (grouped) {
    std::vector<OutStem> layout = request.layout;
    if (layout.empty()) {
      for (const StemGroup group : kStemGroups)
        layout.push_back(OutStem{std::string(stem_group_display_name(group)), {group}});
    }
    if (request.write_stems) {
      for (const auto& stem : layout) {
        StemMix mix;
        mix.name = stem.name;
        mix.members = members_of(chosen, stem.groups, summable, false);
        if (mix.members.empty()) {
          if (!request.layout.empty()) {
            plan.notes.push_back(fmt::format("No track goes into the {} stem, so it's left out.", stem.name));
          }
          continue;
        }
        grouped_stems.push_back(std::move(mix));
      }
      std::vector<std::string> outside;
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!summable[i] || !chosen[i].group) continue;
        const bool in_a_stem = std::any_of(grouped_stems.begin(), grouped_stems.end(), [&](const StemMix& m) {
          return std::find(m.members.begin(), m.members.end(), i) != m.members.end();
        });
        if (!in_a_stem) outside.push_back(chosen[i].item->name);
      }
      if (!outside.empty()) {
        plan.notes.push_back(
            fmt::format("{} in no stem of the layout: {}.",
                        outside.size() == 1 ? "1 track is" : fmt::format("{} tracks are", outside.size()),
                        fmt::join(outside, ", ")));
      }
    }
    for (const auto& alt : request.alternates) {
      StemMix mix;
      mix.name = alt.name;
      mix.members = members_of(chosen, alt.groups, summable, alt.without_lead);
      if (mix.members.empty()) {
        plan.notes.push_back(fmt::format("No track goes into {}, so it's left out.", alt.name));
        continue;
      }
      if (alt.without_lead &&
          std::none_of(chosen.begin(), chosen.end(), [](const Chosen& c) { return c.lead_vocal; })) {
        plan.notes.push_back(fmt::format("No track reads as the lead vocal, so {} keeps every vocal.", alt.name));
      }
      if (alt.compare_with) {
        mix.compared = index_of(*alt.compare_with);
        if (!mix.compared) {
          plan.notes.push_back(fmt::format(
              "The bounce to compare {} with isn't among the tracks sent, so it isn't compared.", alt.name));
        }
      }
      alternates.push_back(std::move(mix));
    }
    for (const auto* list : {&grouped_stems, &alternates}) {
      for (const auto& mix : *list) {
        for (const std::size_t i : mix.members) needed[i] = true;
        if (mix.compared) needed[*mix.compared] = true;
      }
    }
    if (null_against && !grouped_stems.empty()) needed[*null_against] = true;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (!chosen[i].group && request.keep_reference) needed[i] = true;
    }
  }

  // The tracks in the delivery, renumbered; indices below are into `plan.stems`.
  std::vector<std::size_t> renumbered(chosen.size(), std::numeric_limits<std::size_t>::max());
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!needed[i]) continue;
    renumbered[i] = kept.size();
    kept.push_back(i);
  }
  const std::size_t left_unused = chosen.size() - kept.size();
  if (grouped && left_unused > 0) {
    plan.notes.push_back(
        fmt::format("{} in no stem or mix and {} left out.",
                    left_unused == 1 ? std::string("1 track is") : fmt::format("{} tracks are", left_unused),
                    left_unused == 1 ? "is" : "are"));
  }
  for (auto* list : {&grouped_stems, &alternates}) {
    for (auto& mix : *list) {
      for (auto& member : mix.members) member = renumbered[member];
      if (mix.compared) mix.compared = renumbered[*mix.compared];
    }
  }
  if (null_against) null_against = needed[*null_against] ? std::optional(renumbered[*null_against]) : std::nullopt;

  // The copy plan, the leads and the common length.
  std::uint64_t end = 0;
  for (const std::size_t i : kept) {
    daw::BuildItem copy = *chosen[i].item;
    const std::uint64_t lead = daw::samples_at(copy.position_secs, plan.sample_rate);
    // A stamp of zero is no position: every file the program writes carries one.
    plan.has_time_reference.push_back(copy.time_reference.value_or(0) > 0);
    copy.time_reference.reset();
    copy.position_secs = 0;
    copy.file = fmt::format("{}/{:03}.wav", kPartsFolder, plan.copies.size() + 1);
    end = std::max(end, lead + copy.frames);
    plan.leads.push_back(lead);
    plan.copies.push_back(std::move(copy));
  }
  std::uint64_t picture_frames = 0;
  if (plan.picture && plan.picture->length_secs)
    picture_frames = daw::samples_at(*plan.picture->length_secs, plan.sample_rate);
  const std::uint64_t target_frames = std::max(end, picture_frames);
  plan.length_secs = static_cast<double>(target_frames) / plan.sample_rate;

  // Names.
  FolderNames names;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Chosen& entry = chosen[kept[k]];
    plan.groups.push_back(entry.group);
    StemTrack track;
    track.asset_id = entry.item->asset_id;
    track.name = entry.item->name;
    track.source_rel = entry.item->source_rel;
    track.lead_secs = static_cast<double>(plan.leads[k]) / plan.sample_rate;
    if (const auto* convert = std::get_if<audio::convert_action::Convert>(&entry.item->action))
      track.changes = convert->changes;
    if (!grouped) {
      track.file = names.claim("", stem_file_name({"", track.name, plan.tempo, plan.key, k + 1}, ""));
      plan.outputs.emplace_back(track.file);
    } else {
      plan.outputs.emplace_back(fmt::format("{}/{:03}.wav", kTracksFolder, k + 1));
      track.file = path_text(plan.outputs.back());
      if (!entry.group && request.keep_reference) {
        track.file = names.claim(std::string(kReferenceFolder), safe_file_name(track.name));
        plan.references.emplace_back(k, track.file);
      }
    }
    plan.stems.push_back(std::move(track));
  }
  std::size_t number = 0;
  const auto name_mix = [&](StemMix& mix, std::string_view folder, const std::string& part) {
    ++number;
    const std::optional<std::size_t> place = request.alt_naming.empty() ? std::optional(number) : std::nullopt;
    mix.file =
        names.claim(std::string(folder),
                    stem_file_name({request.project_name, part, plan.tempo, plan.key, place}, request.alt_naming));
    mix.tracks = member_names(plan, mix.members);
  };
  // The mixes lie beside the Stems folder, not in it: a delivery check takes every file in a folder named for stems
  // as a stem, and finds a track by its mixes.
  for (auto& mix : alternates) {
    name_mix(mix, "", mix.name);
    if (mix.compared) mix.compare_with = plan.stems[*mix.compared].name;
  }
  for (auto& mix : grouped_stems) {
    name_mix(mix, kStemsFolder, request.alt_naming.empty() ? mix.name : mix.name + " Stem");
    for (const std::size_t i : mix.members) {
      if (!plan.stems[i].goes_into) plan.stems[i].goes_into = mix.name;
    }
  }
  plan.grouped = std::move(grouped_stems);
  plan.alternates = std::move(alternates);
  if (null_against) {
    plan.null_against_track = null_against;
    plan.null_against = plan.stems[*null_against].name;
  }
  if (grouped && !plan.grouped.empty() && !plan.null_against && !request.null_against) {
    plan.notes.emplace_back("No track is marked Reference, so the grouped stems aren't null-tested against a mix.");
  }

  // A spec that asks for stereo would fail a stem of mono tracks: such a stem carries its sound on both sides.
  if (plan.least_sum_channels > 1) {
    std::vector<std::string> mono;
    for (const auto* list : {&plan.grouped, &plan.alternates}) {
      for (const auto& mix : *list) {
        if (std::all_of(mix.members.begin(), mix.members.end(),
                        [&](std::size_t i) { return plan.copies[i].channels < plan.least_sum_channels; })) {
          mono.push_back(mix.name);
        }
      }
    }
    if (!mono.empty()) {
      const std::string listed = joined_with_and(mono);
      const bool one = mono.size() == 1;
      plan.notes.push_back(fmt::format(
          "{} {} only mono tracks, so {} written as stereo with the same sound on both sides, as the delivery spec "
          "asks for stereo.",
          listed, one ? "holds" : "hold", one ? "it's" : "they're"));
    }
  }

  note_spec_misses(plan);

  // Sums that would go over full scale, found now rather than in the delivery.
  for (const auto* list : {&plan.grouped, &plan.alternates}) {
    for (const auto& mix : *list) {
      const auto sum = measure_planned_sum(plan, mix, target_frames);
      if (sum && sum->over_samples > 0) plan.notes.push_back(clip_note(mix, *sum, plan.format));
    }
  }

  // Two sizes: the space the delivery takes while it is made (every per-track file, every sum and the sheets), and
  // the audio left in it when the run ends, which the page shows. A grouped run sums its per-track files and
  // removes them, so only its stems, mixes and kept references stay.
  const std::uint64_t sample_bytes = audio::sample_format_bytes(plan.format);
  const auto file_bytes = [&](std::uint16_t channels) {
    return static_cast<std::uint64_t>(
        std::min<long double>(static_cast<long double>(target_frames) * channels * sample_bytes + kWavHeaderAllowance,
                              static_cast<long double>(std::numeric_limits<std::uint64_t>::max() / 4)));
  };
  const auto add = [](std::uint64_t& total, std::uint64_t bytes) {
    total = bytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + bytes;
  };
  const auto track_bytes = [&](std::size_t i) {
    return file_bytes(std::max<std::uint16_t>(plan.copies[i].channels, 1));
  };
  std::uint64_t working = kSheetAllowance;
  std::uint64_t delivered = 0;
  for (std::size_t i = 0; i < plan.copies.size(); ++i) {
    add(working, track_bytes(i));
    if (!grouped) add(delivered, track_bytes(i));
  }
  for (const auto& [track, path] : plan.references) add(delivered, track_bytes(track));
  for (const auto* list : {&plan.grouped, &plan.alternates}) {
    for (const auto& mix : *list) {
      std::uint16_t channels = plan.least_sum_channels;
      for (const std::size_t i : mix.members) channels = std::max(channels, plan.copies[i].channels);
      add(working, file_bytes(channels));
      add(delivered, file_bytes(channels));
    }
  }
  plan.total_bytes = delivered;
  if (const auto shortfall = session::free_space_shortfall(working, request.destination)) {
    plan.space_short = true;
    plan.notes.insert(plan.notes.begin(), *shortfall);
  }

  if (request.tags) {
    // Read before anything is written: details that can't be read would otherwise fail the run halfway.
    auto read = json::read_tree<metadata::Tags>(*request.tags);
    if (!read) {
      return std::unexpected(message_error(
          fmt::format("The track details to write into the files can't be read: {}", read.error().message)));
    }
    plan.tags = request.tags;
    plan.tag_source = std::move(*read);
  }
  if (plan.stems.empty()) {
    plan.notes.emplace_back("There are no audio tracks to send. Add some on the Arrange screen.");
  }
  return plan;
}

}  // namespace vorn::stems
