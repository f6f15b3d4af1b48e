/*
 * Reviews a set of stems and collects findings about single files and about the set. review_files
 * groups the files first, sets aside the group members that are not keepers, and takes the
 * session's common values from those that remain. Only then can FileChecks compare each reviewable
 * file, including those set aside, with these values. The timing check, the gap check and the mono
 * pairs use the kept files alone. Findings go into one list in that order: file by file, then
 * timing offsets, then gaps.
 */
#include "core/review/stem_set.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/lexicon/tempo_key.hpp"
#include "core/review/align.hpp"
#include "core/review/gaps.hpp"

namespace vorn::review {

namespace {

// Shorter files don't help set the typical length, so a few brief clips can't pull it down.
constexpr double kTypicalLengthFloorSecs = 30.0;
constexpr double kLengthCheckedFrom = 0.3;  // of the typical length: shorter files are different material
constexpr double kLengthTolerance = 0.01;   // of the typical length
constexpr double kLengthToleranceFloorSecs = 0.5;
constexpr float kDcOffsetLimit = 0.01f;
constexpr float kQuietPeak = 0.0316f;  // about -30 dBFS
// Stands in for a peak of zero, whose logarithm isn't finite. It makes -120 dBFS the lowest level
// the message can show.
constexpr float kQuietFloor = 0.000001f;
constexpr double kLateStartSecs = 1.0;
constexpr std::uint64_t kCriticalClippedRuns = 10;
constexpr float kTempoRatioTolerance = 0.03f;
constexpr std::array<float, 5> kRelatedTempoRatios = {0.5f, 1.0f, 2.0f, 1.5f, 0.6666667f};
constexpr float kNamedTempoTolerance = 0.021479707f;  // log2(1.015): octaves within 1.5 % agree

// Later steps read `audio` without testing it and rely on this filter having been applied.
bool reviewable(const scan::Asset& a) { return a.kind == scan::AssetKind::Audio && a.audio.has_value(); }

bool is_group(const scan::Asset& a, std::initializer_list<lexicon::TrackGroup> groups) {
  return std::ranges::find(groups, a.label.group) != groups.end();
}

std::string one_decimal_or_whole(double value) {
  if (value == std::trunc(value)) return fmt::format("{:.0f}", value);
  return fmt::format("{:.1f}", value);
}

std::string key_text(const lexicon::MusicalKey& key) {
  return fmt::format("{} {}", key.tonic, key.mode == lexicon::KeyMode::Major ? "major" : "minor");
}

// A key and its relative minor or major share their notes, so they agree.
bool keys_agree(int file_pc, lexicon::KeyMode file_mode, int session_pc, lexicon::KeyMode session_mode) {
  // C major against A minor: (0 + 9) % 12 = 9, so they agree. When the file is the minor one, the
  // 9 is added on the session's side, because the step always goes from the major key to its
  // relative minor.
  if (file_mode == session_mode) return file_pc == session_pc;
  if (file_mode == lexicon::KeyMode::Major) return session_pc == (file_pc + 9) % 12;
  return file_pc == (session_pc + 9) % 12;
}

// The most common bit depth of the files that aren't compressed, or nothing when none states one.
std::optional<std::uint16_t> majority_bit_depth(const std::vector<const scan::Asset*>& kept) {
  std::unordered_map<std::uint16_t, std::size_t> counts;
  for (const scan::Asset* a : kept) {
    if (a->audio->sample_format == audio::SampleFormatKind::Compressed || !a->audio->bits_per_sample) continue;
    ++counts[*a->audio->bits_per_sample];
  }
  std::optional<std::uint16_t> best;
  std::size_t best_count = 0;
  for (const auto& [bits, count] : counts) {
    // An unordered map has no fixed order, so ties are settled here: two files at 16 bits and two
    // at 24 always give 24.
    if (count > best_count || (count == best_count && best && bits > *best)) {
      best = bits;
      best_count = count;
    }
  }
  return best;
}

// The median length, which one very long or short stem hardly moves. Effects and references are
// left out, as they are in the length check itself.
std::optional<double> typical_length(const std::vector<const scan::Asset*>& kept) {
  std::vector<double> lengths;
  for (const scan::Asset* a : kept) {
    if (is_group(*a, {lexicon::TrackGroup::Fx, lexicon::TrackGroup::Reference}) || !a->audio->duration_secs) continue;
    if (*a->audio->duration_secs >= kTypicalLengthFloorSecs) lengths.push_back(*a->audio->duration_secs);
  }
  if (lengths.empty()) return std::nullopt;
  std::ranges::sort(lengths);
  return lengths[lengths.size() / 2];  // the upper middle value when the count is even
}

// The values each file is compared with. An empty one means that no kept file could supply it, and
// the comparison that needs it is skipped.
struct SessionValues {
  std::optional<std::uint32_t> rate;
  std::optional<float> tempo;
  std::optional<lexicon::MusicalKey> key;
  std::optional<std::uint16_t> bit_depth;
  std::optional<double> typical_length;
};

// Checks one file and appends what it finds to `out`. It holds only references, so the file, the
// session values and the list must outlive it. The constructor reads `file.audio`, so the file
// must have passed reviewable().
class FileChecks {
 public:
  FileChecks(const scan::Asset& file, const SessionValues& session, std::vector<Finding>& out)
      : a_(file), info_(*file.audio), session_(session), out_(out) {}

  void run() {
    rate();
    depth();
    length();
    // Rate, depth and length are checked before this, so a silent file still gets those findings.
    // Without statistics silence can't be known, and the checks below go ahead.
    if (a_.stats) {
      if (a_.stats->silent) {
        add("silent", scan::Severity::Warning, true, "Silent for its whole length.");
        return;  // nothing else about a silent file is worth saying
      }
      statistics();
    }
    tempo();
    key();
    sound_against_name();
  }

 private:
  // `measured` is true for findings read from the audio data or its format, and false for those
  // that rest on a name or on an estimate of tempo, key or instrument.
  void add(std::string_view code, scan::Severity severity, bool measured, std::string message,
           FindingArea area = FindingArea::Check) {
    out_.push_back(Finding{.asset_id = a_.id,
                           .code = std::string(code),
                           .area = area,
                           .severity = severity,
                           .measured = measured,
                           .message = std::move(message)});
  }

  void rate() {
    if (!info_.sample_rate || !session_.rate || *info_.sample_rate == *session_.rate) return;
    add("sample-rate", scan::Severity::Warning, true,
        fmt::format("Recorded at {}, while most files are {}. A session runs at one rate, so this file will need "
                    "converting.",
                    rate_text(*info_.sample_rate), rate_text(*session_.rate)));
  }

  void depth() {
    const bool compressed = info_.sample_format == audio::SampleFormatKind::Compressed;
    // A compressed file's depth isn't compared; it gets the remark about its format instead, even
    // when the session has no common depth. A reference is exempt from that remark.
    if (compressed || !info_.bits_per_sample || !session_.bit_depth) {
      if (compressed && a_.label.group != lexicon::TrackGroup::Reference) {
        add("lossy", scan::Severity::Info, true,
            fmt::format("A compressed {} file. Ask for a WAV or AIFF if this is meant to be a stem.", info_.codec));
      }
      return;
    }
    if (*info_.bits_per_sample != *session_.bit_depth) {
      add("bit-depth", scan::Severity::Info, true,
          fmt::format("{}-bit, while most files are {}-bit.", *info_.bits_per_sample, *session_.bit_depth));
    }
  }

  void length() {
    if (!info_.duration_secs || !session_.typical_length) return;
    if (is_group(a_, {lexicon::TrackGroup::Fx, lexicon::TrackGroup::Reference})) return;
    const double d = *info_.duration_secs;
    const double typical = *session_.typical_length;
    // With a typical length of 200 s, files under 60 s are not judged at all.
    if (d < kLengthCheckedFrom * typical) return;
    const double diff = d - typical;
    // The tolerance is 1 % but at least half a second. For a typical 200 s it is 2 s, so 198.5 s
    // passes and 197 s is reported as 3.0 s shorter; for a typical 40 s the 0.5 s floor applies
    // instead of 0.4 s.
    if (!(std::abs(diff) > std::max(kLengthTolerance * typical, kLengthToleranceFloorSecs))) return;
    add("length", scan::Severity::Warning, true,
        fmt::format("{} {} than most stems ({}). It may have been exported from a different range.",
                    duration_text(std::abs(diff)), diff < 0 ? "shorter" : "longer", duration_text(typical)));
  }

  void statistics() {
    const audio::AudioStats& s = *a_.stats;
    if (s.clipped_runs > 0) {
      // Nine clipped runs are a warning and ten are critical.
      add("clipping", s.clipped_runs >= kCriticalClippedRuns ? scan::Severity::Critical : scan::Severity::Warning, true,
          fmt::format("Clips in {} {}.", s.clipped_runs, s.clipped_runs == 1 ? "place" : "places"));
    }
    if (s.float_overs > 0) {
      add("over-full-scale", scan::Severity::Info, true,
          "Goes above full scale. It's a 32-bit float file, so nothing is lost: turn it down before processing.");
    }
    if (s.dc_offset > kDcOffsetLimit) {
      add("dc-offset", scan::Severity::Warning, true,
          fmt::format("DC offset of {:.1f}%: the waveform sits off-centre, which wastes headroom.",
                      static_cast<double>(s.dc_offset) * 100.0));
    }
    if (s.peak < kQuietPeak) {
      add("quiet", scan::Severity::Info, true,
          fmt::format("Very quiet: it peaks at {:.0f} dBFS.", 20.0 * std::log10(std::max(s.peak, kQuietFloor))));
    }
    if (s.identical_channels) {
      add("fake-stereo", scan::Severity::Info, true,
          "Fake stereo: the left and right channels are identical. A mono copy would do the same job.",
          FindingArea::Clean);
    }
    if (s.one_sided) {
      add("one-sided", scan::Severity::Warning, true,
          "All the audio is on one side. A mono copy of that side would usually be what you want.", FindingArea::Clean);
    }
    // A rate of zero would make the division below meaningless. At 48000 Hz, 48000 silent frames
    // are exactly 1 s and are reported, while 44100 are 0.92 s and are not.
    if (info_.sample_rate && *info_.sample_rate != 0) {
      const double lead = static_cast<double>(s.lead_silence_frames) / *info_.sample_rate;
      if (lead >= kLateStartSecs) {
        add("late-start", scan::Severity::Info, true,
            fmt::format("Starts after {} of silence. That's usually intentional, so it lines up with the song.",
                        duration_text(lead)));
      }
    }
  }

  void tempo() {
    if (!session_.tempo) return;
    const float session_tempo = *session_.tempo;
    // Without a tempo in the name, the sound is used only when its estimate is of high confidence,
    // and a mismatch is mere information. A tempo in the name is held to octaves alone and gives a
    // warning.
    if (!a_.tempo_bpm) {
      if (!a_.features || !a_.features->tempo || a_.features->tempo->confidence != lexicon::Confidence::High) return;
      const float heard = a_.features->tempo->bpm;
      const float ratio = heard / session_tempo;
      // Half, double and the dotted and triplet feels are the same song's tempo heard another way.
      const bool related = std::ranges::any_of(
          kRelatedTempoRatios, [&](float m) { return std::abs(ratio / m - 1.0f) < kTempoRatioTolerance; });
      // In a session at 120, hearing 80 or 180 is related (two thirds and one and a half), while
      // hearing 90 gives a ratio of 0.75, which is not within 3 % of any listed one.
      if (!related) {
        add("tempo-mismatch", scan::Severity::Info, false,
            fmt::format("Sounds like {:.0f} BPM, while the session is {:.0f} BPM.", heard, session_tempo));
      }
      return;
    }
    const float named = *a_.tempo_bpm;
    // Settled before the logarithm, which has no usable value for zero or negative tempos; such a
    // pair counts as disagreeing.
    bool disagrees = session_tempo <= 0.0f || named <= 0.0f;
    if (!disagrees) {
      const float octaves = std::log2(named / session_tempo);
      // In a session at 120, a name saying 60 is exactly one octave away and agrees. One saying 80
      // is 0.415 from the nearest octave and disagrees, though the same tempo heard in the sound
      // would be accepted.
      disagrees = std::abs(octaves - std::round(octaves)) > kNamedTempoTolerance;
    }
    if (disagrees) {
      add("tempo-disagrees", scan::Severity::Warning, false,
          fmt::format("Its name says {} BPM, while the session is {} BPM. It may be from another song or another "
                      "version.",
                      one_decimal_or_whole(named), one_decimal_or_whole(session_tempo)));
    }
  }

  void key() {
    if (!session_.key) return;
    std::optional<lexicon::MusicalKey> file_key;
    bool from_name = false;
    // The name's key is taken first and the sound is then not consulted, so a file gets at most
    // one finding about its key.
    if (a_.key) {
      file_key = a_.key;
      from_name = true;
    } else if (a_.features && a_.features->key && a_.features->key->confidence == lexicon::Confidence::High &&
               !is_group(a_, {lexicon::TrackGroup::Drums, lexicon::TrackGroup::Fx, lexicon::TrackGroup::Unknown})) {
      file_key = a_.features->key->key;
    }
    if (!file_key) return;
    const auto file_pc = parse_pitch_class(file_key->tonic);
    const auto session_pc = parse_pitch_class(session_.key->tonic);
    // A tonic that can't be read as a note gives nothing to compare, so no finding is made.
    if (!file_pc || !session_pc) return;
    if (keys_agree(*file_pc, file_key->mode, *session_pc, session_.key->mode)) return;
    add("key-disagrees", from_name ? scan::Severity::Warning : scan::Severity::Info, false,
        fmt::format("{} {}, while the session is in {}.", from_name ? "Its name says" : "It sounds like",
                    key_text(*file_key), key_text(*session_.key)));
  }

  void sound_against_name() {
    const lexicon::Classification& named = a_.label;
    // Only a label taken from the file name with high confidence is questioned, and only by a
    // guess of at least medium confidence.
    if (named.source != lexicon::LabelSource::Filename || named.confidence != lexicon::Confidence::High) return;
    if (!a_.features || !a_.features->guess || a_.features->guess->confidence == lexicon::Confidence::Low) return;
    const lexicon::Classification& heard = *a_.features->guess;
    // Groups are compared and not instruments, so two different instruments of one group never
    // lead to a finding.
    if (heard.group == named.group) return;
    // Effects are often built from drum hits, so hearing drums in a file named as an effect is expected; a whole
    // mix holds every instrument, so hearing one of them in it is too.
    if (named.group == lexicon::TrackGroup::Fx && heard.group == lexicon::TrackGroup::Drums) return;
    if (named.group == lexicon::TrackGroup::Reference) return;
    add("sounds-different", scan::Severity::Info, false,
        fmt::format("Named like {}, but it sounds more like {}. Worth a listen.",
                    named.instrument.value_or("something else"), heard.instrument.value_or("something else")));
  }

  const scan::Asset& a_;
  const audio::AudioInfo& info_;
  const SessionValues& session_;
  std::vector<Finding>& out_;
};

void add_offsets(const std::vector<const scan::Asset*>& kept, std::vector<Finding>& out) {
  // A time reference of zero doesn't count as an own start. One file with another value isn't
  // enough to skip the timing check; two are.
  const auto with_own_start = std::ranges::count_if(
      kept, [](const scan::Asset* a) { return a->audio->time_reference && *a->audio->time_reference != 0; });
  if (with_own_start >= 2) return;  // such files carry their own positions; their starts differ on purpose

  std::vector<StemEnvelope> stems;
  for (const scan::Asset* a : kept) {
    // A file without onsets has no rhythm to line up with the others, and effects take no part.
    if (a->label.group == lexicon::TrackGroup::Fx || !a->features || a->features->onsets.empty()) continue;
    stems.push_back(StemEnvelope{a->id, a->features->onsets, a->label.group == lexicon::TrackGroup::Drums});
  }
  // The sign is put into words and the amount shown without it: -0.5 reads "about 0.5 s ahead of",
  // and a positive offset reads "behind".
  for (const auto& offset : stem_timing_offsets(stems)) {
    out.push_back(Finding{
        .asset_id = offset.id,
        .code = "offset",
        .area = FindingArea::Check,
        .severity = scan::Severity::Warning,
        .measured = false,
        .message = fmt::format(
            "Its timing seems about {:.1f} s {} the other stems. If it was exported from a different start point, it "
            "won't line up.",
            std::abs(offset.offset_secs), offset.offset_secs > 0 ? "behind" : "ahead of")});
  }
}

void add_gaps(const std::vector<const scan::Asset*>& kept, std::vector<Finding>& out) {
  std::vector<GapFile> files;
  for (const scan::Asset* a : kept) {
    if (a->label.group != lexicon::TrackGroup::Reference) files.push_back(GapFile{a->id, a->file_name});
  }
  for (auto& note : find_gaps(files)) {
    // The finding is about a file that isn't there, so it is attached to the first file the note
    // names. A note that names none has nothing to attach to and is dropped.
    if (note.ids.empty()) continue;
    out.push_back(Finding{.asset_id = note.ids.front(),
                          .code = "missing-stem",
                          .area = FindingArea::Check,
                          .severity = scan::Severity::Warning,
                          .measured = false,
                          .message = std::move(note.message)});
  }
}

}  // namespace

// 44100 reads "44.1 kHz" and 48000 reads "48 kHz".
std::string rate_text(std::uint32_t hertz) {
  const double khz = hertz / 1000.0;
  return one_decimal_or_whole(khz) + " kHz";
}

std::string duration_text(double seconds) {
  // Rounded to the tenth first, so 59.97 s reads "1:00.0" rather than "60.0 s" or "0:60.0".
  const double tenths = std::round(seconds * 10.0) / 10.0;
  if (tenths < 60.0) return fmt::format("{:.1f} s", tenths);
  // The seconds are padded to four characters: 65.2 s reads "1:05.2". There are no hours, so 3600
  // s reads "60:00.0".
  const double minutes = std::floor(tenths / 60.0);
  return fmt::format("{:.0f}:{:04.1f}", minutes, tenths - 60.0 * minutes);
}

SessionReview review_files(std::span<const scan::Asset> assets) {
  SessionReview review;
  review.groups = find_review_groups(assets);

  // A file that is a member of any group without being that group's keeper is set aside, even if
  // another group keeps it.
  std::unordered_set<std::string> set_aside;
  for (const auto& g : review.groups) {
    for (const auto& id : g.members) {
      if (id != g.keeper) set_aside.insert(id);
    }
  }
  std::vector<const scan::Asset*> kept;
  // `kept` points into the caller's records, which stay in place during the call. session_facts
  // needs the records side by side, so these are copies in the same order.
  std::vector<scan::Asset> kept_records;
  for (const scan::Asset& a : assets) {
    if (reviewable(a) && !set_aside.contains(a.id)) {
      kept.push_back(&a);
      kept_records.push_back(a);
    }
  }

  // Uses the kept files only, since a duplicate would otherwise vote a second time for the same
  // tempo, key and rate.
  review.session = session_facts(kept_records);
  SessionValues session;
  session.rate = review.session.sample_rate;
  if (review.session.tempo) session.tempo = review.session.tempo->value;
  if (review.session.key) session.key = review.session.key->value;
  session.bit_depth = majority_bit_depth(kept);
  session.typical_length = typical_length(kept);

  // Goes through all the files and not just the kept ones, so a file that was set aside still gets
  // its own findings.
  for (const scan::Asset& a : assets) {
    if (reviewable(a)) FileChecks(a, session, review.findings).run();
  }
  add_offsets(kept, review.findings);
  add_gaps(kept, review.findings);
  review.pairs = find_mono_pairs(kept_records);
  return review;
}

}  // namespace vorn::review
