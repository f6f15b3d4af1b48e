#include "core/cutdown_delivery/cutdown_run.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/cutdown_wav.hpp"
#include "core/cutdown/frames.hpp"
#include "core/cutdown/mix_type.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/delivery.hpp"
#include "core/cutdown_delivery/version_tags.hpp"
#include "core/metadata/derived_tags.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"
#include "core/progress/cutdown.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;
using cutdown::MixType;

constexpr std::string_view kSideFolder = ".vorn";
constexpr std::string_view kStemsFolder = "Stems";

void send(const progress::ProgressChannel& channel, progress::CutdownEvent event) {
  progress::send_progress(channel, event);
}

// What one run writes from: the track, its prepared mixes, the asked options and what has been written so far.
struct FolderJob {
  const edits::CutdownPlanner& planner;
  const cutdown::PreparedStems& prepared;
  const CutdownOptions& options;
  const std::vector<MixType>& mixes;
  const std::atomic<bool>& cancel;
  const progress::ProgressChannel& channel;
  std::string title;
  fs::path work;
  std::uint32_t rate = 0;

  std::vector<std::string> files;
  std::vector<std::string> notes;
  std::set<std::string> used;
  // Each written audio file (its path in the folder) and what it is, for its tags.
  std::vector<std::pair<std::string, metadata::DerivedVersion>> tag_list;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

std::span<const float> interleaved(const std::vector<structure::StereoFrame>& frames) {
  static_assert(sizeof(structure::StereoFrame) == 2 * sizeof(float));
  return {reinterpret_cast<const float*>(frames.data()), frames.size() * 2};
}

// Writes one mix file of the folder and answers its name; a render over full scale comes out as 32-bit float,
// with a note.
Result<std::string> write_mix_file(FolderJob& job, std::optional<double> length, MixType mix,
                                   std::span<const float> frames, const std::string& description) {
  const std::string base = cutdown::cutdown_file_stem(job.options.pattern, job.title, length, mix, job.planner.map());
  const std::string file = cutdown::unique_name(job.used, base) + ".wav";
  const auto written =
      VORN_TRY(cutdown::write_cutdown_wav(job.work / file, frames, job.rate, job.options.format, description));
  if (written != job.options.format) {
    job.notes.push_back(file +
                        ": the stems add up to over full scale here, so it is written as 32-bit float (not "
                        "turned down).");
  }
  job.files.push_back(file);
  job.tag_list.emplace_back(file, mix_version_tags(length, mix));
  job.done += 1;
  send(job.channel, progress::cutdown_event::Writing{.done = job.done, .total = job.total});
  return file;
}

Result<void> write_cut_stems(FolderJob& job, double length, const std::string& cut, const edits::MadeRender& full) {
  const fs::path folder = job.work / kStemsFolder / cut;
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return std::unexpected(io_error_errno(job.work, made.value()));
  const auto& stems = job.planner.stems().stems;
  // Keyed as the disk would see them: "Bass" and "BASS" are one file on Windows and macOS.
  std::set<std::string> names;
  for (const auto& render : full.stems) {
    const auto& stem = stems.at(render.index);
    std::string name = safe_file_name(stem.name);
    while (!names.insert(file_name_key(name)).second) name += "_";
    const std::string rel = std::string(kStemsFolder) + "/" + cut + "/" + name + ".wav";
    const auto written = VORN_TRY(
        cutdown::write_cutdown_wav(job.work / fs::path(rel), render.frames, job.rate, job.options.format, stem.name));
    if (written != job.options.format) {
      job.notes.push_back(rel +
                          ": this stem's edit goes over full scale, so it is written as 32-bit float (not "
                          "turned down).");
    }
    job.files.push_back(rel);
    job.tag_list.emplace_back(rel, stem_version_tags(length, stem.name, stem.role));
  }
  return {};
}

// The source's tags written into every audio file of the folder, each as the version it is. A file whose audio the
// retag would change stays as it was and ends the run with its sentence.
Result<void> tag_written_files(const FolderJob& job) {
  if (!job.options.tags || job.options.tags->empty()) return {};
  for (const auto& [file, version] : job.tag_list) {
    if (job.cancel.load()) return std::unexpected(cancelled());
    VORN_TRY(
        metadata::tag_derived_file(job.work / fs::path(file), metadata::tags_for_version(*job.options.tags, version)));
  }
  return {};
}

// "Nothing was made." and the reasons, each a sentence of its own: the refused lengths', then `notes`.
CoreError nothing_made(std::span<const Refusal> refused, std::span<const std::string> notes) {
  std::string sentence = "Nothing was made.";
  for (const auto& refusal : refused) sentence += " " + refusal.why;
  for (const auto& note : notes) sentence += " " + note;
  return message_error(std::move(sentence));
}

Result<CutdownRunResult> write_cutdown_folder(FolderJob& job, std::span<const edits::MadeCutdown> delivered,
                                              std::span<const Refusal> refused) {
  const bool asked_full = std::find(job.mixes.begin(), job.mixes.end(), MixType::Full) != job.mixes.end();
  // A file a mix of each cut, and of the whole track when asked; a mix that turns out not to be made is taken off
  // again, so that the last message says every file was written.
  job.total = (delivered.size() + (job.options.full_length ? 1 : 0)) * job.mixes.size();
  const auto not_written = [&job] { job.total -= std::min<std::uint64_t>(job.total, 1); };
  // Every file is made at the first stem's rate; a stem at another rate changes what the user gets, so it's said.
  if (const auto& resampled = job.planner.stems().resampled; !resampled.empty()) {
    std::vector<std::string> named;
    for (const auto& [name, rate] : resampled) named.push_back(fmt::format("{} ({} Hz)", name, grouped_digits(rate)));
    job.notes.push_back(fmt::format(
        "Every file: the stems aren't all at one sample rate, so everything is made at {} Hz, the first stem's, and "
        "these were converted to it: {}.",
        grouped_digits(job.rate), fmt::join(named, ", ")));
  }
  if (job.options.stems && !asked_full) {
    job.notes.emplace_back(
        "Every stem: the stems are cut with the Full mix, so none were written (Full wasn't ticked).");
  }
  std::vector<delivery::EditRecord> edits;
  for (const auto& made : delivered) {
    if (!made.candidate) return std::unexpected(internal_error("made with no edit"));
    const double length = made.length;
    std::vector<std::string> own;
    for (const MixType mix : job.mixes) {
      const std::string_view word = cutdown::mix_type_word(mix);
      const auto& renders = *made.renders;
      const auto render = std::find_if(renders.begin(), renders.end(), [&](const auto& r) { return r.mix == word; });
      if (render == renders.end()) {
        not_written();
        if (mix == MixType::Full) continue;
        std::string reason = "no stems for it";
        for (const auto& [name, check] : made.mix_types) {
          if (name == word && check.why) reason = *check.why;
        }
        job.notes.push_back(cutdown::seconds_text(length) + " s " + std::string(word) + ": not made, " + reason + ".");
        continue;
      }
      if (job.cancel.load()) return std::unexpected(cancelled());
      const std::string file = VORN_TRY(write_mix_file(
          job, length, mix, render->audio, job.title + ": " + cutdown::seconds_text(length) + " s cutdown"));
      own.push_back(file);
      if (job.options.stems && mix == MixType::Full) {
        VORN_TRY(write_cut_stems(job, length, file.substr(0, file.size() - 4), *render));
      }
    }
    edits.push_back(edit_record_of(made, std::move(own), job.planner.map()));
  }
  if (job.options.full_length) {
    const cutdown::RenderSource source{job.prepared, job.planner.stems(), nullptr};
    const auto rendered = cutdown::mixes_to_render(source);
    for (std::size_t i = 0; i < cutdown::kMixTypes.size(); ++i) {
      const MixType mix = cutdown::kMixTypes[i];
      const auto& premix = job.prepared.mixes[i].premix;
      if (std::find(job.mixes.begin(), job.mixes.end(), mix) == job.mixes.end()) continue;
      if (std::find(rendered.begin(), rendered.end(), mix) == rendered.end() || !premix) {
        not_written();
        // As for a cut, the full mix missing says nothing; another mix says why it isn't there.
        if (mix != MixType::Full) {
          const std::string reason = edits::mix_not_made_reason(source, mix).value_or("no stems for it");
          job.notes.push_back("Full-length " + std::string(cutdown::mix_type_word(mix)) + ": not made, " + reason +
                              ".");
        }
        continue;
      }
      VORN_TRY(write_mix_file(job, std::nullopt, mix, interleaved(*premix),
                              job.title + ": " + std::string(cutdown::mix_type_word(mix))));
    }
  }
  // Records alone are no delivery: when none of the asked mixes exists for this track, the run says so and why.
  if (job.tag_list.empty()) return std::unexpected(nothing_made(refused, job.notes));
  VORN_TRY(tag_written_files(job));
  VORN_TRY(write_edit_list(job.work, edits, refused));
  job.files.emplace_back(kEditListName);
  const auto prints = VORN_TRY(cutdown_fingerprints(job.work, job.files, job.cancel));
  VORN_TRY(write_run_record(job.work, job.planner.track().title, edits, delivered, refused, prints));
  job.files.emplace_back(kRunRecordPath);
  VORN_TRY(write_cutdown_build_record(job.work, job.files, job.planner.track(), job.rate, job.options.format));
  return CutdownRunResult{.out_dir = {},  // set once the folder has its name
                          .files = std::move(job.files),
                          .edits = std::move(edits),
                          .refused = std::vector<Refusal>(refused.begin(), refused.end()),
                          .notes = std::move(job.notes)};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Renames the finished folder to the first free name, trying the next while another run (a second window making
// the same track's cutdowns) takes it first. Nothing inside the folder names it, so any free name will do.
Result<fs::path> put_in_place(const fs::path& work, const fs::path& destination, std::string_view wanted) {
  constexpr int kRenameTries = 100;
  for (int attempt = 0;; ++attempt) {
    const fs::path target = cutdown::free_output_path(destination, wanted);
    auto renamed = os::rename_no_replace(work, target);
    if (renamed) return target;
    const auto* io = renamed.error().as<error::Io>();
    const bool lost_the_name = io != nullptr && io->io.kind == IoKind::AlreadyExists;
    if (!lost_the_name || attempt + 1 == kRenameTries) {
      return std::unexpected(error_named_at(std::move(renamed.error()), target));
    }
  }
}

// A title of dots and spaces alone ("..", ". .") makes no name: dots and spaces leave both ends of a file name, so
// the folder and every file would lose the title altogether.
bool names_nothing(std::string_view title) {
  for (std::size_t pos = 0; pos < title.size();) {
    const char32_t c = next_code_point(title, pos);
    if (c != U'.' && !is_unicode_space(c)) return false;
  }
  return true;
}

}  // namespace

Result<CutdownRunResult> run_cutdowns(const edits::CutdownPlanner& planner, const CutdownOptions& options,
                                      const RunChoices& choices, const fs::path& destination,
                                      const std::atomic<bool>& cancel, const progress::ProgressChannel& channel) {
  if (choices.lengths.empty()) return std::unexpected(message_error("Choose at least one length."));
  std::string title(trim_unicode_space(options.title.value_or("")));
  if (names_nothing(title)) title = std::string(trim_unicode_space(planner.track().title));

  const std::vector<MixType> mixes = cutdown::mixes_named(options.mix_types);
  if (mixes.empty()) {
    return std::unexpected(message_error("Choose at least one mix: Full, Instrumental or Underscore."));
  }
  const auto& prepared = planner.prepared(cutdown::spectral_shape_measures());

  std::vector<edits::MadeCutdown> delivered;
  std::vector<Refusal> refused;
  const std::uint64_t total = choices.lengths.size();
  for (std::size_t i = 0; i < choices.lengths.size(); ++i) {
    const double length = choices.lengths[i];
    if (cancel.load()) return std::unexpected(cancelled());
    send(channel, progress::cutdown_event::Rendering{.length = length, .done = i, .total = total});
    auto made = choices.deliver(i);
    if (!made) {
      if (const auto* message = made.error().as<error::Message>()) {
        refused.push_back(Refusal{length, message->text});
        continue;
      }
      return std::unexpected(std::move(made.error()));
    }
    if (cancel.load()) return std::unexpected(cancelled());
    if (!made->renders) {
      refused.push_back(Refusal{made->length, refusal_sentence(*made)});
      continue;
    }
    auto& renders = *made->renders;
    std::erase_if(renders, [&](const edits::MadeRender& render) {
      const auto mix = cutdown::mix_type_from_word(render.mix);
      return !mix || std::find(mixes.begin(), mixes.end(), *mix) == mixes.end();
    });
    std::stable_sort(renders.begin(), renders.end(), [](const auto& a, const auto& b) {
      return cutdown::mix_type_from_word(a.mix) < cutdown::mix_type_from_word(b.mix);
    });
    for (auto& render : renders) {
      if (!(options.stems && render.mix == cutdown::mix_type_word(MixType::Full))) render.stems.clear();
    }
    delivered.push_back(std::move(*made));
  }
  const bool other_than_full = std::any_of(mixes.begin(), mixes.end(), [](MixType m) { return m != MixType::Full; });
  if (delivered.empty() && !(options.full_length && other_than_full)) return std::unexpected(nothing_made(refused, {}));

  const std::string wanted = safe_file_name(title + " Cutdowns");
  const fs::path final_path = cutdown::free_output_path(destination, wanted);
  std::string name = final_path.filename().empty() ? wanted : utf8_lossy(final_path.filename().string());
  // Another run of this track into this destination may be writing its folder now: each has a work folder of its
  // own, and the rename below gives the second the next free name.
  const fs::path work = os::own_partial_path_for(destination, name);
  remove_quietly(work);
  std::error_code made_side;
  fs::create_directories(work / kSideFolder, made_side);
  // Told under the folder's own name: the work folder is hidden and this run's alone.
  if (made_side) return std::unexpected(io_error_errno(destination / name, made_side.value()));

  FolderJob job{.planner = planner,
                .prepared = prepared,
                .options = options,
                .mixes = mixes,
                .cancel = cancel,
                .channel = channel,
                .title = title,
                .work = work,
                .rate = planner.stems().rate,
                .files = {},
                .notes = {},
                .used = {},
                .tag_list = {}};
  auto result = write_cutdown_folder(job, delivered, refused);
  if (!result) {
    remove_quietly(work);
    return std::unexpected(std::move(result.error()));
  }
  auto placed = put_in_place(work, destination, wanted);
  if (!placed) {
    remove_quietly(work);
    return std::unexpected(std::move(placed.error()));
  }
  result->out_dir = *placed;
  os::hide_path(*placed / kSideFolder);
  return result;
}

}  // namespace vorn::cutdown_delivery
