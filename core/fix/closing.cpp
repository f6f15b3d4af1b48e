#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/check/check.hpp"
#include "core/fix/plan_state.hpp"
#include "core/receipts/fingerprint.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using delivery::RuleId;

constexpr std::string_view kSeeAdvice = "Vorn can't fix this one on its own: see the check's advice for this rule.";
constexpr std::string_view kBounceTogether =
    "Every mix and stem has to be bounced from the same start to the same end: bounce them again together from "
    "your session.";
constexpr std::string_view kLevelChoices =
    "Level and mix choices are yours: Vorn only ever turns a whole file up or down, never limits or compresses, and "
    "won't turn a mix down when its stems must still add up to it. Change the level in your session and bounce "
    "again.";
constexpr std::string_view kInTheMix =
    "This is in the recording or the mix: fix it in your session (a DC filter, a polarity or panning change) and "
    "bounce again. Vorn won't change the sound.";
constexpr std::string_view kInTheRecording =
    "This is in the recording: Vorn won't edit audio. Fix it in your editor and bounce again.";
constexpr std::string_view kAudiobook =
    "Audiobook files are fixed in your editor or encoder: Vorn doesn't change them yet.";

std::string_view why_not_fixed(RuleId rule) {
  switch (rule) {
    case RuleId::Readable: return "Vorn can't read this file, so it can't fix it: bounce or export it again.";
    case RuleId::Channels:
      return "Mono to stereo (or back) is a mix choice: bounce it with the channels the spec asks for.";
    case RuleId::Stems: return "Vorn can't make stems from a finished mix: export them from your session.";
    case RuleId::NullTest:
      return "The stems don't add up to the mix: something on the master bus (or a missing track) is in one and not "
             "the other. Bounce mix and stems again with the same processing.";
    case RuleId::MetadataCodes:
      return "Vorn won't guess a registration code: correct it in Metadata from your registration record.";
    case RuleId::MetadataConsistent:
      return "The versions disagree and Vorn won't pick a winner: make them the same in Metadata.";
    case RuleId::Format:
    case RuleId::SampleRate:
    case RuleId::BitDepth:
    case RuleId::Naming:
    case RuleId::Loudness:
    case RuleId::TruePeak:
    case RuleId::Versions:
    case RuleId::MetadataRequired: return kSeeAdvice;
    case RuleId::LengthVariance:
    case RuleId::StemsTogether: return kBounceTogether;
    case RuleId::Clipping:
    case RuleId::Headroom:
    case RuleId::Limiting:
    case RuleId::ShortTermLoudness:
    case RuleId::LoudnessRange:
    case RuleId::Rms:
    case RuleId::PeakLevel: return kLevelChoices;
    case RuleId::DcOffset:
    case RuleId::DualMono:
    case RuleId::Phase: return kInTheMix;
    case RuleId::Silence:
    case RuleId::NoiseFloor:
    case RuleId::DigitalSilence:
    case RuleId::RoomTone:
    case RuleId::Pauses: return kInTheRecording;
    case RuleId::BitRate:
    case RuleId::FileLength:
    case RuleId::FileSize:
    case RuleId::Consistency:
    case RuleId::Credits:
    case RuleId::RetailSample:
    case RuleId::ChapterNumbering:
    case RuleId::BookNaming: return kAudiobook;
  }
  return kSeeAdvice;
}

// A link is never followed, to a file or a folder, lest the copy reach outside the delivery.
constexpr std::string_view kLink = "a link: Vorn doesn't follow links, so it isn't in the copy";

// A pipe, socket or device holds no bytes of the delivery, and reading one could wait for ever or fail the copy.
constexpr std::string_view kNotAFile = "a pipe, socket or device, not a file: it holds nothing to copy";

// A name that isn't valid text (an old system's code page, say) can't be written in the plan as it stands on disk:
// what the plan would name is another file, and the copy would fail on it.
constexpr std::string_view kNameNotText = "its name isn't valid text, so Vorn can't copy it under its own name";

bool listed_as_coming(const PlanState& state, const std::string& track) {
  return std::ranges::any_of(state.coming, [&](const Coming& entry) { return entry.track == track; });
}

struct CopyWalk {
  const fs::path& root;
  std::set<std::string> checked;  // the report's relative paths
  std::vector<std::string> copied;
};

// One folder of the delivery: its entries in byte order of their names, each folder walked where it stands.
Result<void> copy_list_walk(PlanState& state, CopyWalk& walk, const fs::path& folder) {
  std::error_code listing;
  fs::directory_iterator it(folder, listing);
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; !listing && it != end; it.increment(listing)) entries.push_back(*it);
  if (listing) return std::unexpected(io_error_errno(folder, listing.value()));
  std::ranges::sort(entries, [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });

  for (const auto& entry : entries) {
    const auto name = utf8_lossy(entry.path().filename().native());
    // Left out before anything else, a folder with all it holds: nothing under it could be named in the plan.
    if (name != entry.path().filename().native()) {
      state.left_out.emplace_back(utf8_lossy(entry.path().lexically_relative(walk.root).generic_string()),
                                  std::string(kNameNotText));
      continue;
    }
    // Hidden files and folders belong to the system or a tool (.DS_Store, .git, a .vorn side folder), never to
    // the delivery.
    if (name.starts_with('.')) continue;
    // An entry whose kind can't be told is passed over; a link is named among what the copy leaves out, so that
    // what it stands for doesn't go missing without a word.
    std::error_code kind;
    const bool is_link = entry.is_symlink(kind);
    if (kind) continue;
    if (is_link) {
      state.left_out.emplace_back(utf8_lossy(entry.path().lexically_relative(walk.root).generic_string()),
                                  std::string(kLink));
      continue;
    }
    const bool is_folder = entry.is_directory(kind);
    if (kind) continue;
    if (is_folder) {
      VORN_TRY(copy_list_walk(state, walk, entry.path()));
      continue;
    }
    const bool is_file = entry.is_regular_file(kind);
    if (kind) continue;
    const auto relative = entry.path().lexically_relative(walk.root);
    if (relative.empty() || *relative.begin() == "..") continue;
    // Separators are "/" already: a backslash here is part of a name.
    auto rel = utf8_lossy(relative.generic_string());
    if (walk.checked.contains(rel)) continue;
    if (!is_plain_relative_path(rel)) {
      state.left_out.emplace_back(rel, std::string(kNameOtherSystemsMisread));
      continue;
    }
    if (!is_file) {
      state.left_out.emplace_back(rel, std::string(kNotAFile));
      continue;
    }
    if (delivery::is_receipt_file_name(rel)) {
      state.left_out.emplace_back(rel, "the old check receipt (the fixed copy gets its own)");
      continue;
    }
    auto lower = file_name_key(rel);
    // Files kept for reference go into the copy as they are, whatever a planned file is called.
    if (!delivery::in_reference_folder(rel) && state.taken_paths.contains(lower)) {
      state.left_out.emplace_back(rel, "a planned file takes its name in the fixed copy");
      continue;
    }
    state.taken_paths.insert(std::move(lower));
    walk.copied.push_back(std::move(rel));
  }
  return {};
}

}  // namespace

void plan_failures_left(PlanState& state) {
  for (const auto& path : state.report.loose_stems) {
    add_manual_fix(state.manual, state.handled, RuleId::Stems, path, "A stem that doesn't name its track",
                   "Vorn can't tell which track this stem belongs to: put the track's name in the stem's name or "
                   "folder.");
  }
  // The stamp rides along with a fix and is never one: on its own it would make a copy that passes no rule the
  // delivery failed, told as a change, where the user should hear there is nothing Vorn can fix.
  if ((state.report.spec.loudness || state.report.spec.true_peak) && !state.steps.empty()) {
    state.steps.push_back(FixStep{FixStepKind::Bext,
                                  std::nullopt,
                                  {},
                                  "Measured loudness written into bext on every WAV mix (after the re-check)"});
  }
  for (const auto& result : state.report.results) {
    // Only the outcome counts: a failed warning-only rule is explained like any other.
    if (result.outcome != delivery::Outcome::Fail) continue;
    if (state.handled.contains({result.rule, result.subject})) continue;
    if (result.rule == RuleId::Versions && listed_as_coming(state, result.subject)) continue;
    state.handled.emplace(result.rule, result.subject);
    const auto label = delivery::display_name(result.rule);
    state.manual.push_back(ManualFix{result.rule, result.subject,
                                     result.found.empty()
                                         ? std::string(label)
                                         : fmt::format("{}: {} (expected {})", label, result.found, result.expected),
                                     std::string(why_not_fixed(result.rule))});
  }
}

Result<void> plan_copy_list(PlanState& state) {
  CopyWalk walk{state.report.root, {}, {}};
  for (const auto& facts : state.report.files) walk.checked.insert(facts.rel_path);
  VORN_TRY(copy_list_walk(state, walk, state.report.root));
  std::ranges::move(walk.copied, std::back_inserter(state.extras));
  return {};
}

}  // namespace vorn::fix
