#include "core/session/build.hpp"
#include "core/session/manifest.hpp"
#include "core/session/planner.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <thread>
#include <vector>

#include "core/audio/waveform.hpp"
#include "core/base/clock.hpp"
#include "core/base/parallel.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/convert/plan.hpp"
#include "core/daw/aaf.hpp"
#include "core/daw/als.hpp"
#include "core/daw/dawproject.hpp"
#include "core/daw/fcpxml.hpp"
#include "core/daw/rpp.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"
#include "core/os/whole_file.hpp"
#include "core/progress/build.hpp"
#include "core/session/guide.hpp"
#include "core/session/mix_notes.hpp"
#include "core/session/report.hpp"
#include "core/template/als.hpp"
#include "core/template/dawproject.hpp"
#include "core/template/rpp.hpp"

namespace vorn::session {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSideFolder = ".vorn";
constexpr std::string_view kReportHtml = ".vorn/Vorn Audio report.html";
constexpr std::string_view kReportPdf = ".vorn/Vorn Audio report.pdf";
constexpr std::string_view kManifestJson = ".vorn/Vorn Audio manifest.json";
constexpr std::string_view kManifestCsv = ".vorn/Vorn Audio manifest.csv";
constexpr unsigned kMostBuildThreads = 8;

fs::path inside(const fs::path& folder, std::string_view relative) { return folder / fs::path(std::string(relative)); }

audio::ConvertItem convert_item_of(const daw::BuildItem& track, std::uint32_t rate, audio::SampleFormat format) {
  audio::ConvertItem item;
  item.asset_id = track.asset_id;
  item.source_rel = track.source_rel;
  item.file = track.file;
  item.action = track.action;
  item.rate = rate;
  item.format = format;
  item.bytes = track.bytes;
  item.channels = track.channels;
  item.frames = track.frames;
  item.duration_secs = track.length_secs;
  item.source_path = track.source_path;
  item.source_container = track.container;
  if (track.paired_source) {
    item.pair_path = track.paired_source->path;
    item.pair_container = track.paired_source->container;
  }
  item.source_rate = track.source_rate;
  item.time_reference = track.time_reference;
  item.file_name = path_text(track.source_path.filename());
  return item;
}

// Collects the build record's list as the run goes. Every file is fingerprinted, so an undo never removes a file
// the user changed after the build, whatever kind of file it is.
class FileList {
 public:
  explicit FileList(fs::path partial) : partial_(std::move(partial)) {}

  Result<void> add(std::string_view relative) {
    const fs::path path = inside(partial_, relative);
    auto bytes = VORN_TRY(os::file_size_of(path));
    auto hash = VORN_TRY(os::file_blake3_hex(path));
    add_known(relative, bytes, std::move(hash));
    return {};
  }
  void add_known(std::string_view relative, std::uint64_t bytes, std::string hash) {
    files_.push_back(ManifestFile{std::string(relative), bytes, std::move(hash)});
    total_ += bytes;
  }
  // Measures a listed file again once it was written anew, keeping its place in the list.
  Result<void> refresh(std::string_view relative) {
    const auto listed =
        std::find_if(files_.begin(), files_.end(), [&](const ManifestFile& f) { return f.path == relative; });
    if (listed == files_.end()) return add(relative);
    const fs::path path = inside(partial_, relative);
    auto bytes = VORN_TRY(os::file_size_of(path));
    auto hash = VORN_TRY(os::file_blake3_hex(path));
    total_ = total_ - listed->bytes + bytes;
    listed->bytes = bytes;
    listed->hash = std::move(hash);
    return {};
  }

  std::vector<ManifestFile> files() const { return files_; }
  std::uint64_t total_bytes() const { return total_; }

 private:
  fs::path partial_;
  std::vector<ManifestFile> files_;
  std::uint64_t total_ = 0;
};

// The picture or a MIDI file, copied as it is into the partial folder.
struct FileCopy {
  std::string_view subfolder;
  const fs::path& source;
  std::string_view source_rel;
  std::string_view file;  // inside the partial folder
  std::string_view what;  // "picture", "MIDI file": what a mismatch names
};

// Copies the picture or a MIDI file into the partial folder and proves the copy by digest against its source. A
// picture can take long to copy and read twice: a Stop is heeded before and all through each of those passes, and
// what was copied goes with the partial folder.
Result<void> copy_and_compare(const fs::path& partial, const FileCopy& wanted, FileList& list,
                              const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(cancelled());
  std::error_code ec;
  fs::create_directories(inside(partial, wanted.subfolder), ec);
  if (ec) return std::unexpected(io_error_errno(partial, ec.value()));
  const fs::path copy = inside(partial, wanted.file);
  auto copied = os::copy_whole_file(wanted.source, copy, os::Links::Follow, &cancel);
  if (!copied) return std::unexpected(error_with_context(copied.error(), wanted.source_rel));
  if (cancel.load()) return std::unexpected(cancelled());
  auto copy_hash = VORN_TRY(os::file_blake3_hex(copy, &cancel));
  if (cancel.load()) return std::unexpected(cancelled());
  auto source_hash = VORN_TRY(os::file_blake3_hex(wanted.source, &cancel));
  if (copy_hash != source_hash) {
    return std::unexpected(error_with_context(
        message_error(fmt::format("the copy of the {} doesn't match the original", wanted.what)), wanted.source_rel));
  }
  list.add_known(wanted.file, *copied, std::move(copy_hash));
  return {};
}

// The DAW session file (or the AAF beside it), written at `path` inside the partial folder; `session_folder` is
// where that folder will finally be, for writers that name files by absolute location. A DAWproject package
// copies every track once more, so its writer heeds a Stop as it goes. The planner names no session file without
// a writer; a plan that names one anyway can't be carried out.
Result<void> write_session_file(const daw::BuildPlan& plan, daw::SessionKind kind, const fs::path& path,
                                const fs::path& session_folder, const std::atomic<bool>& cancel) {
  switch (kind) {
    case daw::SessionKind::Rpp:
      if (plan.template_record) return templates::write_rpp_from_template(plan, plan.template_record->path, path);
      return daw::write_rpp(plan, path);
    case daw::SessionKind::Fcpxml: return daw::write_fcpxml(plan, session_folder, path);
    case daw::SessionKind::DawProject:
      if (plan.template_record)
        return templates::write_dawproject_from_template(plan, plan.template_record->path, path, &cancel);
      return daw::write_dawproject(plan, path, &cancel);
    case daw::SessionKind::Als:
      if (plan.template_record)
        return templates::write_als_from_template(plan, plan.template_record->path, session_folder, path);
      return daw::write_als(plan, session_folder, path);
    case daw::SessionKind::Aaf:
      if (!session_writer_available(kind)) break;
      return daw::write_aaf(plan, path.parent_path(), session_folder, path);
    default: break;
  }
  if (!session_writer_available(kind)) {
    return std::unexpected(message_error(
        fmt::format("This version of Vorn can't write {} session files yet.", daw::daw_display_name(plan.daw))));
  }
  return std::unexpected(internal_error("no writer for this session kind"));
}

// Whether a session file of this kind names the tracks by where the folder finally is, and so must be written
// again when the folder ends under another name; the other kinds name them relative to themselves.
bool names_its_folder(daw::SessionKind kind) {
  return kind == daw::SessionKind::Fcpxml || kind == daw::SessionKind::Als || kind == daw::SessionKind::Aaf;
}

// Forces every folder of the tree to the disk, so the renamed folder can't come back without its entries.
Result<void> sync_folders(const fs::path& root) {
  if (auto ok = os::sync_file(root); !ok) return ok;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    if (auto ok = os::sync_file(it->path()); !ok) return ok;
  }
  if (ec) return std::unexpected(io_error_errno(root, ec.value()));
  return {};
}

// Runs every track on the build's lease of processors and gives the results in plan order.
Result<std::vector<Result<TrackFile>>> bounce_all(const daw::BuildPlan& plan, const fs::path& partial,
                                                  const std::atomic<bool>& cancel,
                                                  const progress::ProgressChannel& progress) {
  const std::size_t count = plan.items.size();
  std::vector<std::optional<Result<TrackFile>>> results(count);
  std::atomic<std::uint64_t> finished{0};
  const BounceJob job{.partial = partial,
                      .sample_rate = plan.sample_rate,
                      .format = plan.format,
                      .cancel = cancel,
                      .finished = finished,
                      .total = count,
                      .progress = progress};
  VORN_TRY(lease_threads(build_pool_threads(parallel_budget())).run_each(count, [&](std::size_t i) {
    // A fault inside one track fails that track, not the whole program.
    try {
      results[i] = bounce_item(plan.items[i], job);
    } catch (const std::exception& e) {
      results[i] = std::unexpected(internal_error(e.what()));
    }
  }));

  std::vector<Result<TrackFile>> ordered;
  ordered.reserve(count);
  for (auto& result : results) ordered.push_back(std::move(*result));
  return ordered;
}

}  // namespace

unsigned build_pool_threads(unsigned processors) {
  if (processors == 0) processors = 2;
  if (processors == 1) return 1;
  return std::min(processors - 1, kMostBuildThreads);
}

std::optional<SourceFacts> source_facts(const fs::path& path) {
  const os::FileStamp stamp = os::file_stamp(path);
  if (!stamp.modified_unix || !stamp.bytes) return std::nullopt;
  return SourceFacts{*stamp.modified_unix, stamp.modified_nanos, *stamp.bytes};
}

Result<void> check_source_unchanged(const std::optional<SourceFacts>& before, const fs::path& path) {
  if (source_facts(path) != before) {
    return std::unexpected(
        message_error("the original changed while it was being read. Try again once it's finished saving"));
  }
  return {};
}

Result<TrackFile> write_track_file(const daw::BuildItem& track, const fs::path& folder, std::uint32_t sample_rate,
                                   audio::SampleFormat format, const std::atomic<bool>& cancel) {
  const auto before = source_facts(track.source_path);
  const audio::ConvertItem item = convert_item_of(track, sample_rate, format);
  auto converted = VORN_TRY(audio::convert_file_to_wav(item, folder, sample_rate, format, cancel));
  auto written = VORN_TRY(audio::check_converted_wav(item, folder, sample_rate, format));
  TrackFile made{converted.bytes, written.frames, written.channels, std::nullopt, converted.clipped};
  if (std::holds_alternative<audio::convert_action::Copy>(track.action)) {
    auto hash = VORN_TRY(os::file_blake3_hex(inside(folder, track.file)));
    auto source_hash = VORN_TRY(os::file_blake3_hex(track.source_path));
    if (source_hash != hash) return std::unexpected(message_error("the copy doesn't match the original"));
    made.hash = std::move(hash);
  }
  if (auto unchanged = check_source_unchanged(before, track.source_path); !unchanged) {
    return std::unexpected(unchanged.error());
  }
  return made;
}

Result<TrackFile> bounce_item(const daw::BuildItem& track, const BounceJob& job) {
  if (job.cancel.load()) return std::unexpected(cancelled());
  const auto in_context = [&](CoreError error) {
    return std::unexpected(error_with_context(std::move(error), track.source_rel));
  };

  auto made = write_track_file(track, job.partial, job.sample_rate, job.format, job.cancel);
  if (!made) return in_context(made.error());
  // A session whose track is clipped would be handed over as if it held what the stem holds.
  if (made->clipped > 0) {
    return in_context(message_error(fmt::format(
        "{} sample{} would go over full scale as {}-bit, so it would be clipped. Nothing was written: lower its level "
        "first, or choose 32-bit float.",
        grouped_digits(made->clipped), made->clipped == 1 ? "" : "s", audio::sample_format_bits(job.format))));
  }
  if (!made->hash) {
    auto hash = os::file_blake3_hex(inside(job.partial, track.file));
    if (!hash) return in_context(hash.error());
    made->hash = std::move(*hash);
  }

  const std::uint64_t done = ++job.finished;
  progress::send_progress(job.progress, progress::BuildEvent{progress::build_event::File{done, job.total, track.name}});
  return std::move(*made);
}

Result<BuildOutcome> build_run(const daw::BuildPlan& source_plan, const StagedRun& run) {
  progress::send_progress(run.progress, progress::BuildEvent{progress::build_event::Started{source_plan.items.size()}});
  auto results = VORN_TRY(bounce_all(source_plan, run.partial, run.cancel, run.progress));

  daw::BuildPlan plan = source_plan;
  // The session mix was read from the scanned root; its plug-in states are looked up there.
  if (plan.session_mix && plan.mix_folder.empty()) plan.mix_folder = run.root;
  FileList list(run.partial);
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    auto& result = (results)[i];
    if (!result) return std::unexpected(result.error());
    daw::BuildItem& item = plan.items[i];
    item.frames = result->frames;
    item.channels = result->channels;
    item.length_secs = static_cast<double>(result->frames) / plan.sample_rate;
    item.hash = result->hash;
    item.verified = true;
    list.add_known(item.file, result->bytes, *result->hash);
  }
  if (run.cancel.load()) return std::unexpected(cancelled());
  progress::send_progress(run.progress, progress::BuildEvent{progress::build_event::Finishing{}});

  if (plan.video) {
    const daw::BuildVideo& video = *plan.video;
    const FileCopy picture{.subfolder = "Video",
                           .source = video.source_path,
                           .source_rel = video.source_rel,
                           .file = video.file,
                           .what = "picture"};
    if (auto ok = copy_and_compare(run.partial, picture, list, run.cancel); !ok) return std::unexpected(ok.error());
  }
  for (const auto& midi : plan.midi) {
    const FileCopy midi_file{.subfolder = "MIDI",
                             .source = midi.source_path,
                             .source_rel = midi.source_rel,
                             .file = midi.file,
                             .what = "MIDI file"};
    if (auto ok = copy_and_compare(run.partial, midi_file, list, run.cancel); !ok) return std::unexpected(ok.error());
  }
  if (run.cancel.load()) return std::unexpected(cancelled());

  std::error_code ec;
  const bool out_dir_free = fs::symlink_status(plan.out_dir, ec).type() == fs::file_type::not_found || ec;
  const fs::path planned_folder = out_dir_free ? plan.out_dir : os::unique_path(run.parent, plan.folder_name).second;

  if (plan.session_file) {
    if (auto ok =
            write_session_file(plan, plan.session, inside(run.partial, *plan.session_file), planned_folder, run.cancel);
        !ok) {
      return std::unexpected(ok.error());
    }
    // The last point a Stop is heeded, before a package is read whole for its fingerprint: what follows is quick,
    // and then the folder is in place.
    if (run.cancel.load()) return std::unexpected(cancelled());
    VORN_TRY(list.add(*plan.session_file));
  }
  if (plan.aaf_file) {
    VORN_TRY(write_session_file(plan, daw::SessionKind::Aaf, inside(run.partial, *plan.aaf_file), planned_folder,
                                run.cancel));
    VORN_TRY(list.add(*plan.aaf_file));
  }
  for (const auto& read_me : {session_report_text(plan), mix_settings_text(plan)}) {
    if (!read_me) continue;
    VORN_TRY(os::write_whole_file(inside(run.partial, read_me->name), read_me->text));
    VORN_TRY(list.add(read_me->name));
  }

  fs::create_directories(inside(run.partial, kSideFolder), ec);
  if (ec) return std::unexpected(io_error_errno(inside(run.partial, kSideFolder), ec.value()));
  VORN_TRY(os::write_whole_file(inside(run.partial, kReportHtml), session_report_html(plan, run.root)));
  VORN_TRY(os::write_whole_file(inside(run.partial, kReportPdf), session_report_pdf(plan, run.root)));
  VORN_TRY(list.add(kReportPdf));
  VORN_TRY(list.add(kReportHtml));
  VORN_TRY(os::write_whole_file(inside(run.partial, kManifestJson), manifest_json(plan, run.root)));
  VORN_TRY(list.add(kManifestJson));
  VORN_TRY(os::write_whole_file(inside(run.partial, kManifestCsv), manifest_csv(plan)));
  VORN_TRY(list.add(kManifestCsv));

  Manifest record;
  record.created_unix = now_unix_secs();
  record.source = run.root;
  record.daw = plan.daw;
  record.sample_rate = plan.sample_rate;
  record.format = plan.format;
  record.genre = plan.genre;
  record.mood = plan.mood;
  const auto write_record = [&]() -> Result<void> {
    record.files = list.files();
    auto record_text = VORN_TRY(serialize_manifest_pretty(record));
    return os::write_whole_file(inside(run.partial, kBuildRecordPath), record_text);
  };
  VORN_TRY(write_record());
  VORN_TRY(sync_folders(run.partial));

  // Another build of the same project (a second window) can take the name while this one writes. This one then
  // ends under the next free name, its session and AAF written again where they name the folder, and the record
  // again for their new fingerprints.
  const auto renamed_for = [&](const fs::path& folder) -> Result<void> {
    if (plan.session_file && names_its_folder(plan.session)) {
      VORN_TRY(write_session_file(plan, plan.session, inside(run.partial, *plan.session_file), folder, run.cancel));
      VORN_TRY(list.refresh(*plan.session_file));
    }
    if (plan.aaf_file) {
      VORN_TRY(
          write_session_file(plan, daw::SessionKind::Aaf, inside(run.partial, *plan.aaf_file), folder, run.cancel));
      VORN_TRY(list.refresh(*plan.aaf_file));
    }
    VORN_TRY(write_record());
    return sync_folders(run.partial);
  };
  const fs::path final_folder =
      VORN_TRY(os::rename_to_free_name(run.partial, planned_folder, run.parent, plan.folder_name, renamed_for));
  ignore_failure(os::sync_file(run.parent), "a folder that can't be flushed only loses the rename's durability");
  os::hide_path(inside(final_folder, kSideFolder));

  BuildOutcome outcome;
  if (plan.session_file) outcome.session_path = final_folder / fs::path(*plan.session_file).filename();
  outcome.verified = static_cast<std::uint64_t>(
      std::count_if(plan.items.begin(), plan.items.end(), [](const daw::BuildItem& i) { return i.verified; }));
  outcome.out_dir = final_folder;
  outcome.report_path = inside(final_folder, kReportHtml);
  outcome.report_pdf_path = inside(final_folder, kReportPdf);
  outcome.files = plan.items.size();
  outcome.bytes = list.total_bytes();
  return outcome;
}

Result<BuildOutcome> build_session(const daw::BuildPlan& plan, const fs::path& root, const std::atomic<bool>& cancel,
                                   const progress::ProgressChannel& progress) {
  const fs::path parent = plan.out_dir.parent_path();
  if (parent.empty()) return std::unexpected(message_error("Choose a folder to save the session in."));
  std::error_code ec;
  if (!fs::is_directory(fs::status(parent, ec))) return std::unexpected(not_a_folder(parent));
  const auto free = os::available_space_at(parent);
  if (convert::space_is_short(free, plan.total_bytes)) {
    const std::uint64_t need = plan.total_bytes + plan.total_bytes / 50 + 67'108'864;
    return std::unexpected(message_error(fmt::format(
        "Not enough space to save the session: it needs about {}, and the drive has {} free. Nothing was written.",
        format_size(need), format_size(*free))));
  }

  const fs::path partial = os::partial_path_for(parent, plan.folder_name);
  if (fs::symlink_status(partial, ec).type() != fs::file_type::not_found) {
    fs::remove_all(partial, ec);
    if (ec) return std::unexpected(io_error_errno(partial, ec.value()));
  }
  fs::create_directories(inside(partial, audio_folder_for(plan.daw)), ec);
  if (!ec && plan.daw == daw::Daw::Ableton) fs::create_directories(partial / "Ableton Project Info", ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return std::unexpected(io_error_errno(partial, ec.value()));
  }

  auto outcome =
      build_run(plan, {.root = root, .partial = partial, .parent = parent, .cancel = cancel, .progress = progress});
  if (!outcome) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
  }
  return outcome;
}

}  // namespace vorn::session
