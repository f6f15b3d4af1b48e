// The planner's frame: where the copy goes and what it is called, the state every pass shares, the decisions
// taken for each delivered file before its level and format are looked at, and the order of the passes.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/fix/plan_state.hpp"
#include "core/os/partial_files.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNowhereToGo = "Choose where the fixed copy goes.";
constexpr std::string_view kInsideDelivery = "Choose a folder outside the delivery: Vorn never writes into it.";
constexpr std::string_view kUnsafePath = "not a path inside the delivery";
constexpr std::string_view kDefaultFolderName = "Delivery";
constexpr std::string_view kStemsFolder = "Stems";

// A folder's path without "." and ".." and without a separator at its end, so that its last component is the
// folder's own name and its components compare with another path's one by one.
fs::path folder_path(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::is_directory(status);
}

bool begins_with(const fs::path& path, const fs::path& prefix) {
  const auto [prefix_end, path_at] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  return prefix_end == prefix.end();
}

// Whether the destination is the delivery or lies in it, by its path as given or by where its links lead: the
// copy must never be written into the folder it is made from.
bool inside_delivery(const fs::path& destination, const fs::path& delivery) {
  if (begins_with(folder_path(destination), folder_path(delivery))) return true;
  std::error_code ec;
  const auto real_destination = fs::weakly_canonical(destination, ec);
  if (ec) return false;
  const auto real_delivery = fs::weakly_canonical(delivery, ec);
  if (ec) return false;
  return begins_with(folder_path(real_destination), folder_path(real_delivery));
}

std::string_view folder_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
}

std::string_view name_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// A mix of a track with stems keeps its level when the spec holds the stems to it (they must still add up).
bool level_may_change(const delivery::DeliveryReport& report, const FilePlan& file) {
  if (file.track == nullptr) return true;
  const bool relaxed = spec_is_relaxed(report.spec);
  const auto& stems = file.track->stems;
  if (std::find(stems.begin(), stems.end(), file.facts.rel_path) != stems.end()) return relaxed;
  return stems.empty() || relaxed;
}

// A stem outside any folder named for stems moves into one, so the copy's own check reads it as a stem.
void place_stem(const delivery::DeliveryReport& report, FilePlan& file) {
  const auto& rel = file.facts.rel_path;
  if (unicode_lower(folder_of(rel)).find("stem") != std::string::npos) return;
  std::string folder(kStemsFolder);
  if (file.track != nullptr && report.tracks.size() >= 2) {
    folder = fmt::format("{}/{}", kStemsFolder, safe_file_name(file.track->track));
  }
  file.out = fmt::format("{}/{}", folder, name_of(rel));
  file.steps.push_back(FixStep{FixStepKind::Layout,
                               std::nullopt,
                               {},
                               fmt::format("Moved into {} so it's read as a stem (was {})", folder, rel)});
}

// The WAV an unconverted file already is, when the copy holds it in a format the writer knows.
std::optional<audio::SampleFormat> own_wav_format(const delivery::FileFacts& facts) {
  if (facts.format != delivery::DeliveryFormat::Wav || !facts.bit_depth) return std::nullopt;
  if (facts.is_float) {
    return *facts.bit_depth == 32 ? std::optional{audio::SampleFormat::F32} : std::nullopt;
  }
  if (*facts.bit_depth == 16) return audio::SampleFormat::I16;
  if (*facts.bit_depth == 24) return audio::SampleFormat::I24;
  return std::nullopt;
}

void close_file(PlanState& state, FilePlan& file) {
  const auto& facts = file.facts;
  if (file.steps.empty()) ++state.unchanged;
  for (auto& step : file.steps) {
    step.file = file.out;
    state.steps.push_back(std::move(step));
  }
  state.planned_out[facts.rel_path] = file.out;
  const std::uint16_t channels = facts.channels.value_or(2);
  if (file.convert) {
    state.output_formats[file.out] = OutputFormat{file.convert->sample_rate, file.convert->format, channels};
  } else if (const auto format = own_wav_format(facts)) {
    state.output_formats[file.out] = OutputFormat{facts.sample_rate.value_or(48000), *format, channels};
  }
  state.files.push_back(PlannedFile{.out = file.out,
                                    .source = source::File{facts.rel_path},
                                    .convert = file.convert,
                                    .gain_db = file.convert ? file.gain_db : std::nullopt,
                                    .tags = std::nullopt,
                                    .keep = true});
}

// The file's plan up to its name in the copy, none when it is left out; its output path is claimed afterwards.
std::optional<FilePlan> plan_delivered_file(PlanState& state, const delivery::FileFacts& facts) {
  if (!is_plain_relative_path(facts.rel_path)) {
    // The report comes from the page: a path that leaves the delivery is never read, planned or copied. Nor is a
    // name that another system would read as a folder or a drive, lest the copy mean something else there.
    state.left_out.emplace_back(facts.rel_path,
                                std::string(stays_inside(facts.rel_path) ? kNameOtherSystemsMisread : kUnsafePath));
    // Nor is it explained as a failure of the delivery: the file isn't in it.
    for (const auto& result : state.report.results) {
      if (result.subject == facts.rel_path) state.handled.emplace(result.rule, result.subject);
    }
    return std::nullopt;
  }
  if (facts.error) {
    state.left_out.emplace_back(facts.rel_path, fmt::format("can't be read ({})", *facts.error));
    if (!facts.sample_rate) {
      add_manual_fix(state.manual, state.handled, delivery::RuleId::Readable, facts.rel_path, "The file can't be read",
                     "Vorn can't read this file, so it can't fix it: bounce or export it again.");
      return std::nullopt;
    }
  }
  FilePlan file{.facts = facts, .out = facts.rel_path};
  file.track = track_of(state.report, facts.rel_path);
  file.level_may_change = level_may_change(state.report, file);
  if (facts.is_stem) place_stem(state.report, file);
  // A file the check read only part of goes into the copy byte for byte, never converted or turned: a converted
  // copy of what could be read would be whole and pass the re-check, and so would a copy without the file. Carried
  // as it is, it fails the re-check as it failed the check, and the copy is never called ready without it.
  if (!facts.error) {
    plan_gain(state, file);
    plan_format(state, file);
  }
  plan_name(state, file);
  return file;
}

bool keeps_its_name(const FilePlan& file) { return unicode_lower(file.out) == unicode_lower(file.facts.rel_path); }

// Every delivered file's output path, claimed first by the files that keep their own names (copied, or converted
// in place of themselves): a file converted or renamed to a name already delivered must not take it from the file
// that has it, or a preview converted from MP3 would stand in the copy under the master's name.
void plan_delivered_files(PlanState& state) {
  std::vector<FilePlan> files;
  files.reserve(state.report.files.size());
  for (const auto& facts : state.report.files) {
    if (auto file = plan_delivered_file(state, facts)) files.push_back(std::move(*file));
  }
  std::vector<bool> keeps(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keeps[i] = keeps_its_name(files[i]);
  for (const bool first : {true, false}) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (keeps[i] == first) claim_file_output(state, files[i]);
    }
  }
  for (auto& file : files) close_file(state, file);
}

}  // namespace

std::filesystem::path path_in(const std::filesystem::path& root, const std::string& rel) {
  return root / std::filesystem::path(std::u8string(rel.begin(), rel.end()));
}

CutdownMaker no_cutdowns() {
  return CutdownMaker{
      .make_cutdown = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<PlannedFile> {
        return std::nullopt;
      },
      .cutdown_refusal = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<std::string> {
        return std::nullopt;
      },
  };
}

const delivery::TrackVersions* track_of(const delivery::DeliveryReport& report, std::string_view rel_path) {
  for (const auto& track : report.tracks) {
    if (std::find(track.stems.begin(), track.stems.end(), rel_path) != track.stems.end()) return &track;
    for (const auto& version : track.found) {
      if (std::find(version.files.begin(), version.files.end(), rel_path) != version.files.end()) return &track;
    }
  }
  return nullptr;
}

bool spec_is_relaxed(const delivery::DeliverySpec& spec) { return !spec.require_stems && !spec.null_test; }

Result<FixPlan> plan_fixes(const delivery::DeliveryReport& report, const FixOptions& options,
                           const CutdownMaker& cutdowns) {
  const auto& root = report.root;
  if (!is_folder(root)) return std::unexpected(not_a_folder(root));
  const auto delivery_folder = folder_path(root);
  fs::path destination;
  if (options.destination) {
    destination = *options.destination;
  } else {
    if (!delivery_folder.has_relative_path()) return std::unexpected(message_error(std::string(kNowhereToGo)));
    destination = delivery_folder.parent_path();
  }
  if (inside_delivery(destination, root)) return std::unexpected(message_error(std::string(kInsideDelivery)));
  if (!is_folder(destination)) return std::unexpected(not_a_folder(destination));

  const auto name = delivery_folder.filename();
  const auto folder_name = name.empty() ? std::string(kDefaultFolderName) : path_text(name);
  auto [free_name, out_dir] = os::unique_path(destination, name_and_suffix_within_bytes(folder_name, " (fixed)"));

  PlanState state{.report = report, .options = options, .cutdowns = cutdowns};
  if (const auto& naming = report.spec.naming) {
    auto compiled = delivery::compile_naming_pattern(naming->pattern);
    if (compiled) {
      state.naming = std::move(*compiled);
    } else {
      add_manual_fix(state.manual, state.handled, delivery::RuleId::Naming, "The spec", std::move(compiled.error()),
                     "Vorn can't rename files to a pattern it can't read: ask for a corrected spec.");
    }
  }
  for (const auto& facts : report.files) {
    if (facts.error || !is_plain_relative_path(facts.rel_path)) continue;
    // Tags that can't be read leave the file without an entry: the tag pass treats it as having none.
    if (auto read = metadata::read_tags(path_in(root, facts.rel_path))) {
      state.current_tags[facts.rel_path] = std::move(read->tags);
    }
  }

  plan_delivered_files(state);

  plan_tags(state);
  plan_versions(state);
  plan_track_details(state);
  plan_failures_left(state);
  plan_clip_checks(state);
  plan_sum_clip_checks(state);
  VORN_TRY(plan_copy_list(state));

  return FixPlan{
      .root = root,
      .out_dir = std::move(out_dir),
      .folder_name = std::move(free_name),
      .spec_name = report.spec.name,
      .spec_revision = report.spec.revision,
      .files = std::move(state.files),
      .steps = std::move(state.steps),
      .manual = std::move(state.manual),
      .coming = std::move(state.coming),
      .extras = std::move(state.extras),
      .left_out = std::move(state.left_out),
      .unchanged = state.unchanged,
  };
}

}  // namespace vorn::fix
