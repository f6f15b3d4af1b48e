/*
 * Turns a build request and the scanned files into a plan: what is copied or converted, under
 * which name and where in time, and what the user is told about it. plan_session sorts the tracks
 * into audio and MIDI, settles rate, placement and names, then tempo, picture, disk space, session
 * files, key and template. build_plan runs it first and lays an imported mix over the result. The
 * steps share one plan and one set of names, and several read what an earlier one stored, so their
 * order matters. The notes appear in the order the steps add them, except the space warning, which
 * goes first.
 */
#include "core/session/planner.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/audio/convert.hpp"
#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/daw/dawproject.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/track_number.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/reports/branding.hpp"
#include "core/session/mix_notes.hpp"
#include "core/template/load.hpp"

namespace vorn::session {

namespace {

namespace fs = std::filesystem;
// The 128-bit type holds a 64-bit count times a 32-bit rate without overflow. __extension__ keeps
// GCC and Clang from warning about a non-standard type in pedantic builds.
__extension__ typedef unsigned __int128 u128;

constexpr std::uint32_t kDefaultRate = 48000;
// Added once to each item's sample bytes, as room for what a WAV file holds besides its samples.
constexpr std::uint64_t kWavHeaderAllowance = 1024;
constexpr double kLongestSpreadSecs = 86'400;  // clips further apart than a day are not one recording session
constexpr float kLowestTempo = 20;
constexpr float kHighestTempo = 999;
// In BPM. The comparison is strict, so a MIDI file at 120.5 in a session at 120 gets no note.
constexpr double kMidiTempoTolerance = 0.5;
constexpr std::uint64_t kHeadroomDivisor = 50;
constexpr std::uint64_t kHeadroomBytes = 67'108'864;
// Used only when the broken length is the sole reason to convert; any other change is named in its
// place.
constexpr std::string_view kTruncatedChange = "rewritten with a correct header";

// A tempo a session can be set to, as a user may type it: one a file names outside that (a DAWproject's negative
// tempo, a MIDI file's tempo of a microsecond a beat) would go into the session and its report as it stands.
std::optional<float> session_tempo(std::optional<double> bpm) {
  // The range test is written as a negation so that NaN is refused too: both comparisons are false
  // for it. The limits themselves are allowed.
  if (!bpm || !(*bpm >= kLowestTempo && *bpm <= kHighestTempo)) return std::nullopt;
  return static_cast<float>(*bpm);
}

// Clamps instead of wrapping. A size too large for 64 bits then stays huge and fails the space
// check, where a wrapped one could look small enough to fit.
std::uint64_t saturating(u128 value) {
  return value > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return saturating(u128{a} + b); }

// A count at another rate, rounded half up: the length the resampler gives for the same pair of rates.
std::uint64_t at_rate(std::uint64_t count, std::uint32_t from, std::uint32_t to) {
  // `from` must not be zero. 1000 frames from 44100 to 48000 give (48,000,000 + 22,050) / 44,100,
  // which is 1088; 3 frames from 96000 to 48000 are exactly 1.5 and give 2.
  return saturating((u128{count} * to + from / 2) / from);
}

// "1 file", "3 files", "2 MIDI files".
std::string count_phrase(std::uint64_t n, std::string_view noun) {
  // Adds a plain "s", so it suits only nouns that form their plural that way.
  return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

std::string_view has_or_have(std::uint64_t n) { return n == 1 ? "has" : "have"; }

// One decimal, halves away from zero, in the shortest form: 120, 92.5.
std::string one_decimal(double value) { return fmt::format("{}", std::round(value * 10) / 10); }

// Decides the wording for MIDI as well: add_midi_notes uses it to say that the notes go onto MIDI
// tracks. A DAW added here changes both notes.
bool places_video_on_a_track(daw::Daw daw) {
  return daw == daw::Daw::Reaper || daw == daw::Daw::Bitwig || daw == daw::Daw::StudioOne || daw == daw::Daw::Cubase;
}

// The kind chosen here decides the session file's extension, the space the build needs and how
// much of a mix can come along. The return after the switch serves a value outside the
// enumerators.
daw::SessionKind session_kind_for(daw::Daw daw) {
  switch (daw) {
    case daw::Daw::Reaper: return daw::SessionKind::Rpp;
    case daw::Daw::Bitwig:
    case daw::Daw::StudioOne:
    case daw::Daw::Cubase: return daw::SessionKind::DawProject;
    case daw::Daw::Logic: return daw::SessionKind::Fcpxml;
    case daw::Daw::ProTools: return daw::SessionKind::Aaf;
    case daw::Daw::Ableton: return daw::SessionKind::Als;
    case daw::Daw::FlStudio:
    case daw::Daw::Other: return daw::SessionKind::StemsFolder;
  }
  return daw::SessionKind::StemsFolder;
}

// The extension includes its dot. None means that the session is just a folder of audio, and the
// plan then names no session file.
std::optional<std::string_view> session_extension(daw::SessionKind kind) {
  switch (kind) {
    case daw::SessionKind::Rpp: return ".RPP";
    case daw::SessionKind::DawProject: return ".dawproject";
    case daw::SessionKind::Fcpxml: return ".fcpxml";
    case daw::SessionKind::Als: return ".als";
    case daw::SessionKind::Aaf: return ".aaf";
    case daw::SessionKind::StemsFolder: return std::nullopt;
  }
  return std::nullopt;
}

// Who the AAF beside the session is for, when one comes with it.
std::optional<std::string_view> aaf_made_for(const BuildProfile& profile) {
  // Studio One, Cubase and Logic get an AAF whatever the profile says; its `aaf` choice counts for
  // Other alone. Pro Tools falls under the default because its session file is itself an AAF.
  switch (profile.daw) {
    case daw::Daw::StudioOne: return "Studio One Pro";
    case daw::Daw::Cubase: return "Cubase Pro 13 and older, and Nuendo";
    case daw::Daw::Logic: return "Logic Pro";
    case daw::Daw::Other:
      if (profile.aaf) return "video editors: Premiere Pro, DaVinci Resolve and Media Composer";
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool has_issue(const scan::Asset& asset, std::string_view code) {
  return std::any_of(asset.issues.begin(), asset.issues.end(), [&](const scan::Issue& i) { return i.code == code; });
}

// The frames a file holds as the planner counts them: decoded frames first for a compressed file (its header may
// not know), the header's count first for anything else.
std::uint64_t source_frames(const scan::Asset& asset) {
  // The asset must have audio information, which plan_session checks before it lists a file as an
  // audio track. A result of 0 means that neither the header nor the scan knows a length.
  const audio::AudioInfo& audio = *asset.audio;
  const bool compressed = audio.sample_format == audio::SampleFormatKind::Compressed;
  if (compressed) {
    if (asset.stats && asset.stats->frames_read > 0) return asset.stats->frames_read;
    return audio.frames.value_or(0);
  }
  if (audio.frames) return *audio.frames;
  return asset.stats ? asset.stats->frames_read : 0;
}

// Where a file's own time stamp puts it, in seconds; none without a stamp or a rate.
std::optional<double> start_of(const scan::Asset& asset) {
  const audio::AudioInfo& audio = *asset.audio;
  if (!audio.time_reference || !audio.sample_rate || *audio.sample_rate == 0) return std::nullopt;
  // The stamp counts samples at the file's own rate, so it is divided by that rate and not by the
  // session's: 172,800,000 at 48000 is 3600 seconds. Files of different rates can then be
  // compared.
  return static_cast<double>(*audio.time_reference) / *audio.sample_rate;
}

// Names unique across the audio and the MIDI files, compared without regard to case.
class NameSet {
 public:
  // Returns a file name not given out before and records it. A taken name gets a number from 2
  // upwards: after "Kick", a track "kick" becomes "kick 2" and the next one "kick 3". The number
  // is always added to the first form, so suffixes don't pile up. `n` is used only when the files
  // are numbered.
  std::string claim(std::string_view track_name, std::size_t n, bool numbered) {
    const std::string base = safe_file_name(track_name);
    const std::string first = numbered ? lexicon::numbered_name(base, n) : base;
    std::string candidate = first;
    for (std::uint64_t k = 2; !used_.insert(file_name_key(candidate)).second; ++k) {
      candidate = fmt::format("{} {}", first, k);
    }
    return candidate;
  }

 private:
  // Holds the comparison keys, not the names as they are written.
  std::unordered_set<std::string> used_;
};

// Counts files, not changes. plan_item fills the first three and plan_session the last. A file
// that changes both rate and depth is in both counts, so the counts can add up to more than the
// number of files.
struct Counts {
  std::uint64_t rate_conversions = 0;
  std::uint64_t depth_changes = 0;
  std::uint64_t no_audio = 0;
  std::uint64_t unreadable = 0;
};

// `earliest` has a meaning only while `by_time_stamps` is set.
struct Placement {
  bool by_time_stamps = false;
  double earliest = 0;
};

// Decides for the whole session whether time stamps place the clips. It needs all the audio files
// at once, because each position is measured from the earliest stamp among them.
Placement placement_of(const std::vector<const scan::Asset*>& audio_tracks) {
  std::optional<double> earliest;
  std::optional<double> latest;
  std::size_t starts = 0;
  for (const scan::Asset* asset : audio_tracks) {
    const auto start = start_of(*asset);
    // A file without a stamp is passed over and doesn't stop the others from being placed by
    // theirs.
    if (!start) continue;
    ++starts;
    earliest = earliest ? std::min(*earliest, *start) : *start;
    latest = latest ? std::max(*latest, *start) : *start;
  }
  Placement placement;
  // At least two stamps that differ are needed: equal ones say nothing about the order. Stamps at
  // 3600 and 3605.5 seconds qualify and give positions 0 and 5.5.
  if (starts >= 2 && *latest > *earliest && *latest - *earliest < kLongestSpreadSecs) {
    placement.by_time_stamps = true;
    placement.earliest = *earliest;
  }
  return placement;
}

// What planning every audio track's item shares: the plan so far, the names already given and the counts the
// plan's notes report.
struct ItemPlanning {
  const std::unordered_map<std::string, const scan::Asset*>& by_id;  // every asset, for the partner of a pair
  const daw::BuildPlan& plan;
  const BuildProfile& profile;
  const Placement& placement;
  NameSet& names;
  Counts& counts;
};

// The item one audio track becomes; none when it holds no audio.
std::optional<daw::BuildItem> plan_item(const lexicon::BuildTrack& track, const scan::Asset& asset,
                                        const ItemPlanning& planning) {
  // The plan is const here: the caller appends the item afterwards, so plan.items.size() is the
  // number of items accepted so far. The names and the counts are references and do change.
  const auto& [by_id, plan, profile, placement, names, counts] = planning;
  const audio::AudioInfo& audio = *asset.audio;
  const bool compressed = audio.sample_format == audio::SampleFormatKind::Compressed;
  // A file with no known rate is taken to be at the session's rate and so isn't resampled. The
  // lower limit of 1 keeps at_rate from dividing by zero.
  const std::uint32_t source_rate = std::max<std::uint32_t>(audio.sample_rate.value_or(plan.sample_rate), 1);

  const scan::Asset* partner = nullptr;
  if (track.pair_with) {
    if (const auto found = by_id.find(*track.pair_with); found != by_id.end() && found->second->audio) {
      const audio::AudioInfo& right = *found->second->audio;
      const bool same_rate = audio.sample_rate == right.sample_rate;
      // Two files become one stereo file only when both are known to be mono and their rates
      // agree. Otherwise the pairing is ignored and the track is planned from its own file alone.
      if (same_rate && audio.channels == std::uint16_t{1} && right.channels == std::uint16_t{1}) {
        partner = found->second;
      }
    }
  }
  const bool joined = partner != nullptr;

  const std::uint64_t own_frames = source_frames(asset);
  // A compressed file with no known length stays in the plan with zero frames, since its header
  // may simply not say. Any other file without frames is left out here, before it takes a number
  // or a name.
  if (own_frames == 0 && !compressed) {
    ++counts.no_audio;
    return std::nullopt;
  }
  std::uint64_t frames = own_frames;
  // The longer side sets the length, so neither channel is counted short.
  if (joined && partner->audio->frames) frames = std::max(frames, *partner->audio->frames);

  daw::BuildItem item;
  item.asset_id = asset.id;
  item.name = track.name;
  item.group = track.group;
  // A mix or reference played with its own stems would double them: it comes in muted, ready to compare against.
  // An imported session's own settings for the track take its place (build_plan).
  if (item.group == lexicon::TrackGroup::Reference) {
    review::TrackMix muted;
    muted.name = track.name;
    muted.channel.mute = true;
    item.mix = std::move(muted);
  }
  item.source_rel = asset.rel_path;
  item.source_path = asset.abs_path;
  item.container = asset.container;
  item.joined = joined;
  if (joined) item.paired_source = daw::PairedSource{partner->abs_path, partner->container};
  // An unknown channel count is planned as stereo, and a count of zero is raised to one.
  item.channels =
      joined ? std::uint16_t{2} : (audio.channels ? std::max<std::uint16_t>(*audio.channels, 1) : std::uint16_t{2});
  item.source_rate = source_rate;
  // From here on the length is in frames at the session's rate; the byte count and the seconds
  // below rely on that.
  item.frames = at_rate(frames, source_rate, plan.sample_rate);
  // The number is the item's place in the plan, the same one the manifest and the mix notes give
  // it. Files left out above leave no gap.
  item.file = fmt::format("{}/{}.wav", audio_folder_for(plan.daw),
                          names.claim(track.name, plan.items.size() + 1, profile.number_files));

  const bool is_float = audio.sample_format == audio::SampleFormatKind::Float;
  const bool truncated = has_issue(asset, "truncated");
  const bool rate_changes = source_rate != plan.sample_rate;
  // An unknown bit depth compares as different, so such a file is converted and not copied. Float
  // and integer samples are told apart as well as widths, because a 32-bit file can hold either.
  const bool depth_changes = compressed || is_float != (plan.format == audio::SampleFormat::F32) ||
                             audio.bits_per_sample != audio::sample_format_bits(plan.format);
  const bool wav = asset.container == audio::AudioContainer::Wav;
  // Asked only for a lone WAV file whose depth already matches. For the others the conversion is
  // settled anyway, and its reason is worded differently.
  const auto other_words =
      wav && !depth_changes && !joined ? audio::other_word_bits(asset.abs_path, plan.format) : std::nullopt;
  // A file is copied only when nothing about it would change. Each condition has its counterpart
  // in the wording below, so a new reason to convert needs a text there too.
  const bool copy = !truncated && !rate_changes && !depth_changes && wav && !joined && !other_words;
  if (copy) {
    item.action = audio::convert_action::Copy{};
  } else {
    // The reasons are gathered in a fixed order (joining, rate, depth) and end up as one line with
    // commas between them. The two counts grow here, so files that are copied don't enter the
    // notes about conversion.
    std::vector<std::string> changes;
    if (joined) changes.emplace_back("left + right joined into stereo");
    if (rate_changes) {
      ++counts.rate_conversions;
      changes.push_back(fmt::format("{} → {}", review::rate_text(source_rate), review::rate_text(plan.sample_rate)));
    }
    if (depth_changes) {
      ++counts.depth_changes;
      const std::string from = compressed ? audio.codec
                               : is_float ? fmt::format("{}-bit float", audio.bits_per_sample.value_or(32))
                                          : fmt::format("{}-bit", audio.bits_per_sample.value_or(0));
      changes.push_back(fmt::format("{} → {}", from, audio::sample_format_words(plan.format)));
    } else if (other_words) {
      changes.push_back(fmt::format("{} in {}-bit words → {}", audio::sample_format_words(plan.format), *other_words,
                                    audio::sample_format_words(plan.format)));
    }
    // Two reasons can be left at this point: a truncated file or a container other than WAV. If
    // both hold, the truncation is named.
    if (changes.empty()) {
      changes.push_back(truncated ? std::string(kTruncatedChange)
                                  : fmt::format("{} → WAV", audio::container_display_name(asset.container)));
    }
    item.action = audio::convert_action::Convert{fmt::format("{}", fmt::join(changes, ", "))};
  }

  if (placement.by_time_stamps) {
    // A file without a stamp among stamped ones keeps the item's default position.
    if (const auto start = start_of(asset)) item.position_secs = *start - placement.earliest;
  }
  // The stamp is rescaled so that it still means the same moment: 172,800,000 at 48000 becomes
  // 345,600,000 in a session at 96000. This doesn't depend on whether stamps place the clips.
  if (audio.time_reference) item.time_reference = at_rate(*audio.time_reference, source_rate, plan.sample_rate);
  // The first factor is already 128 bits wide, so the whole product is computed that wide and
  // clamped only at the end. One second of stereo at 48000 with three bytes a sample is 288,000
  // bytes, or 289,024 with the allowance.
  const u128 sample_bytes = u128{item.channels} * audio::sample_format_bytes(plan.format) * item.frames;
  item.bytes = saturating(sample_bytes + kWavHeaderAllowance);
  item.length_secs = static_cast<double>(item.frames) / plan.sample_rate;
  return item;
}

// Why a MIDI file can't come along: the system's own words for a failed read, or the reader's refusal.
std::string midi_failure_reason(const CoreError& error) {
  if (const auto* io = error.as<error::Io>()) return io->io.text;
  return core_error_message(error);
}

void add_rate_and_depth_notes(daw::BuildPlan& plan, const Counts& counts) {
  if (counts.rate_conversions > 0) {
    plan.notes.push_back(
        fmt::format("{} will be converted to {}. Vorn uses a high-quality converter; the originals are untouched.",
                    count_phrase(counts.rate_conversions, "file"), review::rate_text(plan.sample_rate)));
  }
  if (counts.depth_changes > 0) {
    plan.notes.push_back(fmt::format("{} will be written as {} WAV.", count_phrase(counts.depth_changes, "file"),
                                     audio::sample_format_words(plan.format)));
  }
}

void add_placement_note(daw::BuildPlan& plan, const Placement& placement) {
  // Placement is decided before the DAW is looked at. FL Studio gets advice instead of a promise,
  // since files dragged into it don't keep their positions.
  if (!placement.by_time_stamps) return;
  if (plan.daw == daw::Daw::FlStudio) {
    plan.notes.emplace_back(
        "These stems start at different times, and FL Studio puts every dragged file at bar 1. Send stems makes "
        "files that all start at bar 1, which line up in FL.");
  } else {
    plan.notes.emplace_back("Clips are placed by their time stamps, so they line up as recorded.");
  }
}

void add_left_out_notes(daw::BuildPlan& plan, const Counts& counts) {
  if (counts.no_audio > 0) {
    plan.notes.push_back(fmt::format("{} {} no audio and will be left out.", count_phrase(counts.no_audio, "file"),
                                     has_or_have(counts.no_audio)));
  }
  if (counts.unreadable > 0) {
    plan.notes.push_back(
        fmt::format("{} can't be read and will be left out.", count_phrase(counts.unreadable, "file")));
  }
}

// The findings that concern the built files: the review's about the items, then every scan issue of each audio
// track of the request (those left out for having no audio included), in the request's order.
void gather_findings(daw::BuildPlan& plan, const review::SessionReview& review,
                     const std::vector<const scan::Asset*>& audio_tracks) {
  // The review covered the files that weren't set aside, whether or not they are tracks of this
  // request. Its findings are therefore filtered down to the files that became items.
  std::unordered_set<std::string> item_ids;
  for (const auto& item : plan.items) item_ids.insert(item.asset_id);
  for (const auto& finding : review.findings) {
    if (item_ids.contains(finding.asset_id)) plan.findings.push_back(finding);
  }
  for (const scan::Asset* asset : audio_tracks) {
    for (const auto& issue : asset->issues) {
      plan.findings.push_back(review::Finding{.asset_id = asset->id,
                                              .code = issue.code,
                                              .area = review::FindingArea::Check,
                                              .severity = issue.severity,
                                              .measured = issue.measured,
                                              .message = issue.message});
    }
  }
  // A set of ids, so that a file with two critical findings counts as one file in the note.
  std::unordered_set<std::string> critical;
  for (const auto& finding : plan.findings) {
    if (finding.severity == scan::Severity::Critical) critical.insert(finding.asset_id);
  }
  if (!critical.empty()) {
    plan.notes.push_back(fmt::format("{} still {} a serious problem (see Check). You can build anyway.",
                                     count_phrase(critical.size(), "file"), has_or_have(critical.size())));
  }
}

// Needs the MIDI list and the session's tempo in their settled form, so plan_session calls it
// after both. The two lists of names come from reading the files there.
void add_midi_notes(daw::BuildPlan& plan, const std::vector<std::string>& unreadable_midi,
                    const std::vector<std::string>& tempo_changes) {
  if (!plan.midi.empty()) {
    const std::uint64_t n = plan.midi.size();
    plan.notes.push_back(fmt::format(
        "{} {} in the MIDI folder{}. MIDI holds the notes, not the sound: choose an instrument for each track.",
        count_phrase(n, "MIDI file"), n == 1 ? "goes" : "go",
        places_video_on_a_track(plan.daw) ? " and on MIDI tracks with their notes" : ""));
  }
  // Without a session tempo there is nothing to compare with. In a session at 120, a file at 120.4
  // passes and one at 121 is listed with its own tempo.
  if (plan.tempo) {
    const double session = static_cast<double>(*plan.tempo);
    std::vector<std::string> others;
    for (const auto& midi : plan.midi) {
      if (midi.tempo_bpm && std::abs(*midi.tempo_bpm - session) > kMidiTempoTolerance) {
        others.push_back(fmt::format("{} ({} BPM)", midi.source_rel, one_decimal(*midi.tempo_bpm)));
      }
    }
    if (!others.empty()) {
      plan.notes.push_back(
          fmt::format("Written at a different tempo from the session ({} BPM): {}. The notes play at the session "
                      "tempo.",
                      one_decimal(session), fmt::join(others, ", ")));
    }
  }
  if (!tempo_changes.empty()) {
    plan.notes.push_back(
        fmt::format("Changes tempo part-way: {}. The session has one tempo, so the notes after the "
                    "first change won't line up with the audio.",
                    fmt::join(tempo_changes, ", ")));
  }
  if (!unreadable_midi.empty()) {
    plan.notes.push_back(fmt::format("Left out, can't be read as MIDI: {}.", fmt::join(unreadable_midi, ", ")));
  }
}

// An unknown id, or one that belongs to something other than a video, gives no picture and no
// note. Duration and sound are filled in only when the scan read them.
std::optional<daw::BuildVideo> plan_video(const BuildRequest& request,
                                          const std::unordered_map<std::string, const scan::Asset*>& by_id) {
  if (!request.video) return std::nullopt;
  const auto found = by_id.find(*request.video);
  if (found == by_id.end() || found->second->kind != scan::AssetKind::Video) return std::nullopt;
  const scan::Asset& asset = *found->second;
  // Only the last dot splits off the extension, so "cut.v2.mov" keeps "cut.v2" as its stem. Stem
  // and extension are each made fit for a file name before they are joined.
  const auto dot = asset.file_name.rfind('.');
  const std::string stem = dot == std::string::npos ? asset.file_name : asset.file_name.substr(0, dot);
  const std::string extension = asset.extension.value_or("mov");
  daw::BuildVideo video;
  video.asset_id = asset.id;
  video.source_rel = asset.rel_path;
  video.file = fmt::format("Video/{}.{}", safe_file_name(stem), safe_file_name(extension));
  video.bytes = asset.size_bytes;
  if (asset.video) {
    video.duration_secs = asset.video->duration_secs;
    video.has_audio = asset.video->has_audio;
  }
  video.source_path = asset.abs_path;
  return video;
}

// The free-space check: short when the drive is known to hold less than the planned bytes with 2 % and 64 MiB
// to spare; the warning then stands before every other note.
void check_free_space(daw::BuildPlan& plan, const fs::path& destination) {
  auto shortfall = free_space_shortfall(plan.total_bytes, destination);
  if (!shortfall) return;
  plan.space_short = true;
  plan.notes.insert(plan.notes.begin(), std::move(*shortfall));
}

// The session file and the AAF, each named only when this build of the program can write it; a note says what
// can't be made yet instead.
void plan_session_files(daw::BuildPlan& plan, const BuildProfile& profile, const std::string& safe_name) {
  // The AAF and the session file share the stem, so they stand together in the folder and differ
  // by extension. Each is decided on its own: one may be missing while the other is planned.
  const auto made_for = aaf_made_for(profile);
  if (made_for) {
    if (session_writer_available(daw::SessionKind::Aaf)) {
      plan.aaf_file = safe_name + ".aaf";
      plan.notes.push_back(fmt::format("An AAF of the session comes too ({}.aaf), made for {}.", safe_name, *made_for));
    } else {
      plan.notes.push_back(fmt::format(
          "An AAF for {} can't be made by this version of Vorn yet, so none comes with the session.", *made_for));
    }
  }
  const auto extension = session_extension(plan.session);
  if (!extension) return;
  // A session file that stays unset has effects later: build_plan then words its mix note
  // differently and lists no left-out routes.
  if (session_writer_available(plan.session)) {
    plan.session_file = safe_name + std::string(*extension);
  } else {
    plan.notes.push_back(
        fmt::format("This version of Vorn can't write the {} session file yet: the build delivers the audio, MIDI and "
                    "picture with the report, to bring into {} by hand.",
                    daw::daw_display_name(plan.daw), daw::daw_display_name(plan.daw)));
  }
}

// Loads the chosen template and routes the session's groups into it; a template that can't be used stops the
// planning with its sentence. A Pro Tools template is only checked: the plan carries it into the manifest, from
// which the Pro Tools link opens it when it builds the session.
Result<void> plan_template(daw::BuildPlan& plan, const BuildProfile& profile) {
  if (!profile.template_path) return {};
  // Each group once, in the order in which the items first use it.
  std::vector<lexicon::TrackGroup> groups;
  for (const auto& item : plan.items) {
    if (std::find(groups.begin(), groups.end(), item.group) == groups.end()) groups.push_back(item.group);
  }
  auto loaded = VORN_TRY(templates::load_template(plan.daw, *profile.template_path, groups, plan.style.names));
  plan.notes.push_back(templates::template_summary(loaded, plan.daw));
  plan.template_record = std::move(loaded);
  return {};
}

}  // namespace

// Gives the warning text, or none when there is room or the free space can't be found out. For
// 10,000,000,000 bytes it asks for 200,000,000 more as the 2 % and 67,108,864 on top,
// 10,267,108,864 in all. The additions saturate, so a huge plan can't wrap round to a small need.
std::optional<std::string> free_space_shortfall(std::uint64_t bytes, const fs::path& destination) {
  const auto free = os::available_space_at(destination);
  if (!free) return std::nullopt;
  const std::uint64_t need = saturating_add(saturating_add(bytes, bytes / kHeadroomDivisor), kHeadroomBytes);
  if (need <= *free) return std::nullopt;
  return fmt::format(
      "Not enough space: this needs about {}, and the drive has {} free. Choose another place to "
      "save, or free some space.",
      format_size(need), format_size(*free));
}

// The folder's name becomes part of each item's path in the plan, with forward slashes, also where
// it has two levels as for Ableton.
std::string_view audio_folder_for(daw::Daw daw) {
  switch (daw) {
    case daw::Daw::ProTools: return "Audio Files";
    case daw::Daw::Ableton: return "Samples/Imported";
    default: return "Audio";
  }
}

bool session_writer_available(daw::SessionKind kind) {
  // A folder of stems needs no writer.
  switch (kind) {
    // A kind has to be named here before plan_session_files puts its file into the plan.
    case daw::SessionKind::StemsFolder:
    case daw::SessionKind::Rpp:
    case daw::SessionKind::DawProject:
    case daw::SessionKind::Fcpxml:
    case daw::SessionKind::Als:
    case daw::SessionKind::Aaf: return true;
    default: return false;
  }
}

// Plans the build without a mix. It fails when there are no tracks, when the destination isn't a
// folder or when the template can't be used. A track whose file can't be used doesn't stop it: the
// track is left out and a note says so.
Result<daw::BuildPlan> plan_session(const BuildRequest& request, std::span<const scan::Asset> assets) {
  if (request.tracks.empty()) {
    return std::unexpected(message_error("There are no tracks to build. Add some on the Arrange screen."));
  }
  std::error_code ec;
  // The error code keeps the status call from throwing. A path that can't be looked up isn't a
  // directory either, so it ends in the same error.
  if (!fs::is_directory(fs::status(request.destination, ec))) return std::unexpected(not_a_folder(request.destination));

  std::unordered_map<std::string, const scan::Asset*> by_id;
  // Points into the caller's assets, which must stay in place during planning. If an id comes
  // twice, the first asset keeps it.
  for (const auto& asset : assets) by_id.emplace(asset.id, &asset);
  const std::unordered_set<std::string> set_aside(request.set_aside.begin(), request.set_aside.end());
  // Files set aside are removed before the review, so they can't influence the rate, tempo or key
  // that the plan takes from it.
  std::vector<scan::Asset> reviewed;
  for (const auto& asset : assets) {
    if (!set_aside.contains(asset.id)) reviewed.push_back(asset);
  }
  const review::SessionReview review = review::review_files(reviewed);

  daw::BuildPlan plan;
  const std::string safe_name = safe_file_name(request.project_name);
  auto [folder_name, out_dir] = os::unique_path(request.destination, safe_name + " (Vorn Audio)");
  plan.folder_name = std::move(folder_name);
  plan.out_dir = std::move(out_dir);
  const BuildProfile& profile = request.profile;
  // The profile's rate wins, then the one the review found, then the default. A zero from either
  // is replaced, because lengths are divided by this rate later.
  plan.sample_rate = profile.sample_rate && *profile.sample_rate > 0
                         ? *profile.sample_rate
                         : review.session.sample_rate.value_or(kDefaultRate);
  if (plan.sample_rate == 0) plan.sample_rate = kDefaultRate;
  plan.format = profile.format;
  plan.numbered_files = profile.number_files;
  plan.daw = profile.daw;
  plan.session = session_kind_for(profile.daw);

  std::vector<std::pair<const lexicon::BuildTrack*, const scan::Asset*>> audio_tracks;
  std::vector<std::pair<const lexicon::BuildTrack*, const scan::Asset*>> midi_tracks;
  Counts counts;
  for (const auto& track : request.tracks) {
    const auto found = by_id.find(track.asset_id);
    // An audio file must also have its audio information, since planning an item reads it without
    // a further check. An unknown id, or a file of another kind, counts as unreadable. Both lists
    // keep the request's order.
    if (found != by_id.end() && found->second->kind == scan::AssetKind::Audio && found->second->audio) {
      audio_tracks.emplace_back(&track, found->second);
    } else if (found != by_id.end() && found->second->kind == scan::AssetKind::Midi) {
      midi_tracks.emplace_back(&track, found->second);
    } else {
      ++counts.unreadable;
    }
  }
  std::vector<const scan::Asset*> audio_assets;
  for (const auto& [track, asset] : audio_tracks) audio_assets.push_back(asset);
  const Placement placement = placement_of(audio_assets);

  // One set of names serves the audio and the MIDI. With unnumbered files, a MIDI track "Kick"
  // becomes "Kick 2" beside an audio track "Kick", although the two lie in different folders.
  NameSet names;
  const ItemPlanning planning{
      .by_id = by_id, .plan = plan, .profile = profile, .placement = placement, .names = names, .counts = counts};
  for (const auto& [track, asset] : audio_tracks) {
    if (auto item = plan_item(*track, *asset, planning)) plan.items.push_back(std::move(*item));
  }

  std::vector<std::string> unreadable_midi;
  std::vector<std::string> tempo_changes;
  // MIDI files are read in full already at this stage, because the plan carries their notes. One
  // that fails goes into its own list with the reason and not into the count of unreadable files.
  for (const auto& [track, asset] : midi_tracks) {
    auto bytes = os::read_whole_file(asset->abs_path, std::numeric_limits<std::uint64_t>::max());
    Result<formats::MidiFile> midi =
        bytes ? formats::read_midi(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()))
              : std::unexpected(bytes.error());
    if (!midi) {
      unreadable_midi.push_back(fmt::format("{} ({})", asset->rel_path, midi_failure_reason(midi.error())));
      continue;
    }
    daw::BuildMidi entry;
    entry.asset_id = asset->id;
    entry.name = track->name;
    entry.group = track->group;
    entry.source_rel = asset->rel_path;
    // Numbers continue after the audio: with 12 audio items the first MIDI file gets 13. A file
    // that failed above takes no number.
    entry.file = fmt::format("MIDI/{}.mid",
                             names.claim(track->name, plan.items.size() + plan.midi.size() + 1, profile.number_files));
    entry.bytes = asset->size_bytes;
    // The count has to be taken before the notes are moved into the entry below.
    entry.note_count = midi->notes.size();
    entry.length_beats = midi->length_beats;
    entry.tempo_bpm = midi->tempo_bpm;
    if (midi->tempo_changes) tempo_changes.push_back(asset->rel_path);
    entry.source_path = asset->abs_path;
    entry.notes = std::move(midi->notes);
    plan.midi.push_back(std::move(entry));
  }

  std::uint64_t audio_bytes = 0;
  for (const auto& item : plan.items) {
    if (std::holds_alternative<audio::convert_action::Copy>(item.action)) ++plan.copies;
    audio_bytes = saturating_add(audio_bytes, item.bytes);
  }
  // What isn't copied is converted, so the two numbers add up to the items.
  plan.conversions = plan.items.size() - plan.copies;
  std::uint64_t midi_bytes = 0;
  for (const auto& midi : plan.midi) midi_bytes = saturating_add(midi_bytes, midi.bytes);

  add_rate_and_depth_notes(plan, counts);
  add_placement_note(plan, placement);
  add_left_out_notes(plan, counts);
  gather_findings(plan, review, audio_assets);

  // The tempo comes from the first usable source: the one typed in, the review's, then the first
  // MIDI file that has one. A value outside the limits counts as missing, so a typed 1000 falls
  // through to the next source.
  const auto scanned = review.session.tempo ? session_tempo(review.session.tempo->value) : std::nullopt;
  if (const auto typed = session_tempo(request.tempo)) {
    plan.tempo = typed;
  } else if (scanned) {
    plan.tempo = scanned;
  } else {
    for (const auto& midi : plan.midi) {
      if (const auto tempo = session_tempo(midi.tempo_bpm)) {
        plan.tempo = tempo;
        break;
      }
    }
  }
  // Confirmed means that the plan uses the very tempo the user typed. One that was refused for its
  // range leaves this false, even if another source filled the gap.
  plan.tempo_confirmed = request.tempo && plan.tempo && *plan.tempo == *request.tempo;

  add_midi_notes(plan, unreadable_midi, tempo_changes);

  plan.video = plan_video(request, by_id);
  if (plan.video) {
    plan.notes.push_back(fmt::format("The picture, {}, is copied into the Video folder unchanged{}.",
                                     plan.video->source_rel,
                                     places_video_on_a_track(plan.daw) ? " and placed on a video track" : ""));
  }

  // The sum behind the space check, which therefore comes after the audio, MIDI and picture are
  // known.
  plan.total_bytes = saturating_add(saturating_add(audio_bytes, midi_bytes), plan.video ? plan.video->bytes : 0);
  // A DAWproject file carries a second copy of every audio file inside its archive, beside the session's own.
  if (plan.session == daw::SessionKind::DawProject) plan.total_bytes = saturating_add(plan.total_bytes, audio_bytes);
  check_free_space(plan, request.destination);

  // Ids with no matching asset are skipped; the others are listed by their relative path for the
  // manifest.
  for (const auto& id : request.set_aside) {
    if (const auto found = by_id.find(id); found != by_id.end()) plan.set_aside.push_back(found->second->rel_path);
  }

  plan_session_files(plan, profile, safe_name);

  if (request.key) {
    plan.key = request.key;
    // Only a key from the request counts as confirmed; one found by the review is used without
    // that mark.
    plan.key_confirmed = true;
  } else if (review.session.key) {
    plan.key = review.session.key->value;
  }
  plan.genre = clean_short_text(request.genre);
  plan.mood = clean_short_text(request.mood);
  // The style must be in place before the template is loaded, because plan_template passes its
  // names on.
  plan.style = lexicon::prune_default_style(request.style);
  VORN_TRY(plan_template(plan, profile));
  // Branding with nothing filled in is treated as none.
  if (request.branding && !reports::branding_is_empty(*request.branding)) plan.branding = request.branding;
  return plan;
}

// Plans the session, then gives each item the settings of the mix track that played its file. A
// failed plan is returned as it is, and so is a plan for which there is no mix.
Result<daw::BuildPlan> build_plan(const BuildRequest& request, std::span<const scan::Asset> assets,
                                  const std::optional<review::Mix>& mix) {
  auto plan = plan_session(request, assets);
  if (!plan || !mix) return plan;

  std::uint64_t matched = 0;
  std::unordered_set<const review::TrackMix*> used;
  for (std::size_t i = 0; i < plan->items.size(); ++i) {
    auto& item = plan->items[i];
    if (const review::TrackMix* track = review::match_mix_files(*mix, item.source_rel)) {
      // Takes the place of the mute a reference was given in plan_item. The settings are copied,
      // so the new ids below change this item's devices and not the mix.
      item.mix = *track;
      ++matched;
      // Two files played by one mix track both carry its devices; the second copy's ids are made its own, or
      // the session would define the same id twice.
      if (!used.insert(track).second) {
        // The prefix is the item's number, which no other item shares: a repeat at index 4 gets
        // "t5_" before its ids.
        for (auto& device : item.mix->channel.devices)
          device.raw = daw::prefixed_ids(device.raw, fmt::format("t{}_", i + 1));
      }
    }
  }
  // If no file matches, the plan stays without a session mix, so it gets no mix notes and no
  // remark about the mix.
  if (matched == 0) return plan;

  // The mix's tempo is the last resort, under the same limits as the others.
  if (!plan->tempo) plan->tempo = session_tempo(mix->tempo);
  const std::string source = mix->source.empty() ? std::string("the imported session") : mix->source;
  if (plan->session_file) {
    plan->notes.push_back(fmt::format(
        "The mix from {} comes along for {} of {} tracks: levels, pan, mutes and buses{}. Mix notes list every "
        "setting.",
        source, matched, plan->items.size(),
        plan->session == daw::SessionKind::DawProject ? ", plugins with their settings, and sends" : ""));
  } else {
    // The mix only travels inside a session file; say so rather than promise it.
    plan->notes.push_back(fmt::format(
        "The mix from {} matches {} of {} tracks, but it only comes along inside a session file, which this "
        "version of Vorn can't write yet.",
        source, matched, plan->items.size()));
  }
  if (plan->session_file && plan->session == daw::SessionKind::DawProject && !plan->template_record) {
    // Plug-in states travel inside the package, but only from inside the source folder.
    std::vector<std::string> outside;
    // The note names the settings files whose paths lead out of the source folder, so the user
    // knows which plugins come without them.
    for (const auto& state : daw::mix_state_files(*mix)) {
      if (!daw::state_path_stays_inside(state)) outside.push_back(state);
    }
    if (!outside.empty()) {
      plan->notes.push_back(
          fmt::format("Plugin settings files that lie outside the source folder are left out of the session: {}.",
                      fmt::join(outside, ", ")));
    }
  }
  plan->mix_source = source;
  // Must be stored before the routes are asked for: mix_routes_left_out reads the mix from the
  // plan and returns nothing without it.
  plan->session_mix = *mix;
  if (plan->session_file) {
    if (const auto routes = mix_routes_left_out(*plan); !routes.empty()) {
      plan->notes.push_back(fmt::format("The session can't carry {} of the mix: {}. Mix notes list {} to set by hand.",
                                        count_phrase(routes.size(), "route"), fmt::join(routes, "; "),
                                        routes.size() == 1 ? "it" : "them"));
    }
  }
  return plan;
}

}  // namespace vorn::session
