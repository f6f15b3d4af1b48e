/*
 * Turns a stems request into a finished folder on disk. `send_stems` plans, checks the destination
 * and prepares a work folder, and `stems_run` fills that folder and renames it to its final name
 * near the end. Each track is first copied or converted, then laid out to one common length, and a
 * grouped run sums those files into stems and alternates. The order is fixed, because the common
 * length is known once the copies exist and the sums read the laid-out files. The plan's `stems`,
 * `copies`, `leads` and `outputs` share one index per track. A failure before the rename costs the
 * work folder, while a failed zip afterwards is just a note.
 */
#include "core/stems/run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/audio/null_test.hpp"
#include "core/audio/pcm.hpp"
#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"
#include "core/os/whole_file.hpp"
#include "core/progress/stems.hpp"
#include "core/session/build.hpp"
#include "core/session/record.hpp"
#include "core/spec/spec_file.hpp"
#include "core/stems/audio.hpp"
#include "core/stems/null.hpp"
#include "core/stems/plan.hpp"
#include "core/stems/sheet.hpp"
#include "core/stems/stem_tags.hpp"
#include "core/stems/zip.hpp"

namespace vorn::stems {

namespace {

namespace fs = std::filesystem;

// Made for every run and removed at the end if it is empty, which it is once each copy has been
// renamed away or padded and deleted.
constexpr std::string_view kPartsFolder = ".vorn/parts";
// Made for grouped runs only, and removed with its contents once the sums, null tests and
// references have been dealt with.
constexpr std::string_view kTracksFolder = ".vorn/tracks";
// Parent of the two folders above. It stays in the delivery and is hidden after the final rename.
constexpr std::string_view kSideFolder = ".vorn";
constexpr std::string_view kStemsFolder = "Stems";
constexpr std::string_view kReferenceFolder = "Reference";
constexpr std::string_view kSheetText = "Info sheet.txt";
constexpr std::string_view kSheetPdf = "Info sheet.pdf";

// `relative` must really be relative: with an absolute path on the right, `/` drops `folder` and
// the result lies outside the work folder.
fs::path inside(const fs::path& folder, const fs::path& relative) { return folder / relative; }

// Forward slashes on every platform, so a record reads the same wherever it was written.
std::string record_path(const fs::path& relative) { return relative.generic_string(); }

// Size and digest of a finished file, as the build record lists it.
Result<session::ManifestFile> measured(const fs::path& work, const fs::path& relative) {
  // Call this once the file has its final content. Tags written afterwards would change both the
  // size and the digest, and the record would no longer match.
  const fs::path path = inside(work, relative);
  auto bytes = VORN_TRY(os::file_size_of(path));
  auto hash = VORN_TRY(os::file_blake3_hex(path));
  return session::ManifestFile{record_path(relative), bytes, std::move(hash)};
}

// A Stop passes as it is; anything else is said with where it happened.
CoreError in_context(CoreError error, std::string_view context) {
  return error_with_context(std::move(error), context);
}

// Runs one step's items on the run's pool and gives the first failure in item order, every item having run.
template <class T, class Work>
Result<std::vector<T>> run_step(std::size_t count, unsigned threads, Work&& work) {
  // One slot per item lets the workers store results without a lock and keeps the output in item
  // order whatever finishes first. If items 2 and 5 both fail, the error of item 2 is given even
  // when 5 failed sooner.
  std::vector<std::optional<Result<T>>> results(count);
  VORN_TRY(lease_threads(threads).run_each(count, [&](std::size_t i) {
    // An exception is turned into that item's own error, so the other items still run and it is
    // reported like any other failure.
    try {
      results[i] = work(i);
    } catch (const std::exception& e) {
      results[i] = std::unexpected(internal_error(e.what()));
    }
  }));
  std::vector<T> ordered;
  ordered.reserve(count);
  for (auto& result : results) {
    // Dereferencing the slot relies on `run_each` having run every index once it reports success.
    if (!*result) return std::unexpected(result->error());
    ordered.push_back(std::move(**result));
  }
  return ordered;
}

// Seconds to frames, rounded to the nearest: 2.5 s at 48000 gives 120000.
std::uint64_t saturated_frames(double secs, std::uint32_t rate) {
  const double frames = std::round(static_cast<double>(rate) * secs);
  // Written as a negated test so that NaN lands here too, along with zero and negative lengths.
  if (!(frames > 0)) return 0;
  // The literal becomes 2^64 as a double, the first value that doesn't fit. Casting it or anything
  // above it would be undefined, so the result stops at the maximum.
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

std::string samples_text(std::uint64_t count) {
  return fmt::format("{} sample{}", grouped_digits(count), count == 1 ? "" : "s");
}

// A track that goes over full scale on its own is clipped in its 16- or 24-bit file.
std::string clipped_track_note(std::string_view name, std::uint64_t clipped, audio::SampleFormat format) {
  return fmt::format(
      "{} goes over full scale in {}, so it's clipped in its {} file. Turn it down a little, or choose 32-bit "
      "float, and send again.",
      name, samples_text(clipped), audio::sample_format_words(format));
}

// A sum is made from its members' files, so the clipping they took on their way to the file's depth is out of the
// meter's sight: it is added to the sum's report here, or the report would call a clipped stem clean.
void add_clipped_members(StemSum& sum, const StemMix& mix, const StemsPlan& plan, std::span<const StemCopy> copies) {
  // `mix.members` holds track indexes valid for both `copies` and `plan.stems`. Members with
  // clipped counts of 3, 0 and 5 give two names and 8 samples.
  std::vector<std::string> clipping;
  std::uint64_t clipped = 0;
  for (const std::size_t member : mix.members) {
    if (copies[member].clipped == 0) continue;
    clipping.push_back(plan.stems[member].name);
    clipped += copies[member].clipped;
  }
  if (clipping.empty()) return;
  const std::string names = joined_with_and(clipping);
  const bool one = clipping.size() == 1;
  const std::string members =
      fmt::format("{} {} over full scale on {} own ({}), so {} holds {} clipped.", names, one ? "goes" : "go",
                  one ? "its" : "their", samples_text(clipped), mix.name, one ? "it" : "them");
  // A sum that is over by itself keeps its sentence and gains the one about its members. Otherwise
  // the old sentence is replaced, and the advice on what to do is added here.
  sum.said = sum.over_samples > 0
                 ? fmt::format("{} {}", sum.said, members)
                 : members + " Turn those tracks down a little, or choose 32-bit float, and send again.";
  // Has to follow the choice of wording above. `clipped` is above zero at this point, so adding it
  // first would make every sum look over by itself.
  sum.over_samples += clipped;
}

// A missing folder is fine: `is_empty` then reports through `ec` and nothing is removed. Errors
// are dropped because a leftover empty folder doesn't spoil the delivery.
void remove_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace

// Expects `run.partial` to hold the folders the plan's paths lead into, as `send_stems` makes
// them. On an error the half-filled folder is left behind for the caller to remove.
Result<StemsResult> stems_run(const StemsPlan& plan, const session::StagedRun& run) {
  const fs::path& work = run.partial;
  const std::size_t total = plan.copies.size();
  const bool grouped = plan.mode == StemsMode::Grouped;
  progress::send_progress(run.progress, progress::StemsEvent{progress::stems_event::Started{total}});
  const unsigned threads = session::build_pool_threads(parallel_budget());

  // Every track copied or converted and proved.
  auto copies = VORN_TRY(run_step<StemCopy>(total, threads, [&](std::size_t i) -> Result<StemCopy> {
    // `run_step` still visits every item after a Stop, so this check is what lets the remaining
    // ones return at once.
    if (run.cancel.load()) return std::unexpected(cancelled());
    auto copy = copy_stem_track(plan.copies[i], plan.sample_rate, plan.format, work, run.cancel);
    if (!copy) return std::unexpected(in_context(copy.error(), plan.stems[i].source_rel));
    return copy;
  }));

  // One common length: the end of the last track, or the picture's end when that is later. Audio is never cut to
  // the picture.
  std::uint64_t end = 0;
  // At 48000, a track of 96000 frames with a lead of 48000 ends at 144000, later than one of
  // 120000 frames with no lead.
  for (std::size_t i = 0; i < total; ++i) end = std::max(end, plan.leads[i] + (copies)[i].frames);
  std::uint64_t picture_frames = 0;
  if (plan.picture && plan.picture->length_secs)
    picture_frames = saturated_frames(*plan.picture->length_secs, plan.sample_rate);
  // With that end of 144000, a picture of 160000 frames stretches every file to 160000. A picture
  // of 100000 leaves the target at 144000 and adds a note of 0.92 s.
  const std::uint64_t target_frames = std::max(end, picture_frames);
  std::vector<std::string> notes;
  if (picture_frames > 0 && picture_frames < end) {
    notes.push_back(
        fmt::format("The audio runs {:.2f} s past the picture: nothing was cut. Check the last cue ends "
                    "where it should.",
                    static_cast<double>(end - picture_frames) / plan.sample_rate));
  }

  // A track delivered as its own file says so when it was clipped; a grouped stem's sum says it for its members.
  const auto delivered_alone = [&](std::size_t track) {
    return !grouped || std::any_of(plan.references.begin(), plan.references.end(),
                                   [track](const auto& reference) { return reference.first == track; });
  };
  for (std::size_t i = 0; i < total; ++i) {
    if (copies[i].clipped > 0 && delivered_alone(i))
      notes.push_back(clipped_track_note(plan.stems[i].name, copies[i].clipped, plan.format));
  }

  // Every track laid out from bar 1 to the common length.
  std::atomic<std::uint64_t> finished{0};
  auto track_files = VORN_TRY(run_step<
                              session::
                                  ManifestFile>(total, threads, [&](std::size_t i) -> Result<session::ManifestFile> {
    if (run.cancel.load()) return std::unexpected(cancelled());
    const StemTrack& track = plan.stems[i];
    const fs::path copy = inside(work, plan.copies[i].file);
    const fs::path target = inside(work, plan.outputs[i]);
    const StemCopy& made = (copies)[i];
    const auto fail = [&](CoreError error) { return std::unexpected(in_context(std::move(error), track.source_rel)); };
    // A copy that already starts at bar 1, has the common length and carries no time reference
    // needs no change, so it is moved instead of written again. If one of the three conditions
    // fails, the file is rewritten.
    if (plan.leads[i] == 0 && made.frames == target_frames && !plan.has_time_reference[i]) {
      std::error_code ec;
      fs::rename(copy, target, ec);
      if (ec) return fail(io_error_errno(target, ec.value()));
    } else {
      const StemOutput padded{.channels = std::max<std::uint16_t>(made.channels, 1),
                              .rate = plan.sample_rate,
                              .format = plan.format,
                              .name = track.name,
                              .frames = target_frames};
      if (auto ok = pad_track_part(copy, target, plan.leads[i], padded, run.cancel); !ok) {
        return fail(ok.error());
      }
      // Deleting each copy as soon as its padded file exists limits the extra disk space and
      // leaves the parts folder empty for the cleanup at the end.
      std::error_code ec;
      fs::remove(copy, ec);
      if (ec) return fail(io_error_errno(copy, ec.value()));
    }
    // Read back from disk for both branches, so a renamed copy gets the same check as a padded
    // one. The sums and the info sheet rely on this length and rate.
    auto header = audio::read_pcm_header(target, audio::AudioContainer::Wav);
    if (!header) return fail(header.error());
    if (header->frames() != target_frames || header->sample_rate != plan.sample_rate ||
        header->bits_per_sample != audio::sample_format_bits(plan.format)) {
      return fail(message_error(fmt::format("{} didn't come out as expected", track.file)));
    }
    // Grouped per-track files are only summed; the delivered files get their tags below.
    if (!grouped) {
      // `groups` may be shorter than `stems`; a track beyond its end is tagged without a group.
      const auto group = i < plan.groups.size() ? plan.groups[i] : std::nullopt;
      if (auto tagged = write_stem_tags(plan, target, stem_track_tags(track.name, group)); !tagged) {
        return fail(tagged.error());
      }
    }
    // The atomic increment gives each track its own number, but events from different workers may
    // still arrive out of order.
    const std::uint64_t done = ++finished;
    progress::send_progress(run.progress, progress::StemsEvent{progress::stems_event::File{done, total, track.name}});
    // Comes after the tags, which change the file's bytes. For a grouped run this entry describes
    // an intermediate file and is filtered out further down.
    auto record = measured(work, plan.outputs[i]);
    if (!record) return fail(record.error());
    return record;
  }));
  std::vector<session::ManifestFile> files = std::move(track_files);
  // Catches a Stop that came too late for any track to notice, before the sums begin.
  if (run.cancel.load()) return std::unexpected(cancelled());

  std::vector<StemSum> sums;
  std::vector<StemNullTest> null_tests;
  if (grouped) {
    // Grouped stems, then alternate mixes, each summed clean from the per-track files.
    for (const auto kind : {SummedFile::GroupedStem, SummedFile::AlternateMix}) {
      const auto* list = kind == SummedFile::GroupedStem ? &plan.grouped : &plan.alternates;
      struct Summed {
        StemSum sum;
        session::ManifestFile file;
      };
      auto summed = VORN_TRY(run_step<Summed>(list->size(), threads, [&](std::size_t m) -> Result<Summed> {
        const StemMix& mix = (*list)[m];
        std::vector<fs::path> inputs;
        // The widest member sets the channel count, with the plan's minimum as the floor: a mono
        // and a stereo member give a stereo sum.
        std::uint16_t channels = plan.least_sum_channels;
        for (const std::size_t member : mix.members) {
          // These are the laid-out files, all checked to have `target_frames` frames, so they line
          // up from the first sample.
          inputs.push_back(inside(work, plan.outputs[member]));
          channels = std::max(channels, (copies)[member].channels);
        }
        const StemOutput mix_output{.channels = channels,
                                    .rate = plan.sample_rate,
                                    .format = plan.format,
                                    .name = mix.name,
                                    .frames = target_frames};
        auto sum = render_stem_mix(inputs, inside(work, mix.file), mix_output, run.cancel);
        if (!sum) return std::unexpected(in_context(sum.error(), mix.file));
        sum->file = mix.file;
        // Needs the finished sum report, since it reads and extends what `render_stem_mix` said.
        add_clipped_members(*sum, mix, plan, copies);
        if (auto tagged = write_stem_tags(plan, inside(work, mix.file), stem_mix_tags(plan, mix, kind)); !tagged) {
          return std::unexpected(in_context(tagged.error(), mix.file));
        }
        // The tracks have already brought the count to `total`, so mixes are announced by name
        // with the count held there.
        progress::send_progress(run.progress,
                                progress::StemsEvent{progress::stems_event::File{total, total, mix.name}});
        auto record = measured(work, fs::path(mix.file));
        if (!record) return std::unexpected(record.error());
        return Summed{std::move(*sum), std::move(*record)};
      }));
      // Appending after each pass puts the grouped stems ahead of the alternates in `sums`, and
      // keeps each list in plan order.
      for (auto& entry : summed) {
        sums.push_back(std::move(entry.sum));
        files.push_back(std::move(entry.file));
      }
    }

    // The grouped stems against the full mix, and each alternate against the bounce it should match.
    const double limit =
        plan.spec ? spec_null_limit(*plan.spec).value_or(audio::kDefaultNullLimitDb) : audio::kDefaultNullLimitDb;
    // The null tests read the per-track files through `plan.outputs`, so they must run before the
    // references are moved and the tracks folder is deleted.
    if (!plan.grouped.empty() && plan.null_against_track) {
      std::vector<fs::path> stems;
      for (const auto& mix : plan.grouped) stems.push_back(inside(work, mix.file));
      auto result = audio::run_null_test(inside(work, plan.outputs[*plan.null_against_track]), stems, limit,
                                         audio::kNullTimelinePoints, run.cancel);
      if (!result) return std::unexpected(result.error());
      null_tests.push_back(describe_null_test(*result, "The grouped stems", plan.stems[*plan.null_against_track].name,
                                              NullTestWording::GroupedStems));
    }
    for (const auto& mix : plan.alternates) {
      // An alternate with no bounce to match is delivered without a null test.
      if (!mix.compared) continue;
      auto result = VORN_TRY(audio::run_null_test(inside(work, plan.outputs[*mix.compared]),
                                                  std::vector<fs::path>{inside(work, mix.file)}, limit,
                                                  audio::kNullTimelinePoints, run.cancel));
      null_tests.push_back(describe_null_test(result, fmt::format("Vorn's {}", mix.name),
                                              plan.stems[*mix.compared].name, NullTestWording::AlternateAgainstBounce));
    }

    // The reference tracks, moved into place; then the intermediate tracks go.
    for (const auto& [track, path] : plan.references) {
      // A reference is the per-track file itself, moved and not copied. Its earlier entry in
      // `files` still names the old place, so a new one is added under the new path.
      const fs::path destination = inside(work, path);
      std::error_code ec;
      fs::rename(inside(work, plan.outputs[track]), destination, ec);
      if (ec) return std::unexpected(io_error_errno(destination, ec.value()));
      // Tagged here because the track step skips tags in a grouped run. The size and digest are
      // taken afterwards so that they include the tags.
      VORN_TRY(write_stem_tags(plan, destination, stem_track_tags(plan.stems[track].name, std::nullopt)));
      auto size = VORN_TRY(os::file_size_of(destination));
      auto hash = VORN_TRY(os::file_blake3_hex(destination));
      files.push_back(session::ManifestFile{record_path(path), size, std::move(hash)});
    }
    std::error_code ignored;
    // Has to wait until the references are out, since they lay among the files the plan put in
    // `outputs`.
    fs::remove_all(inside(work, kTracksFolder), ignored);
    if (plan.grouped.empty() || plan.alternates.empty()) remove_if_empty(inside(work, kStemsFolder));
    remove_if_empty(inside(work, kReferenceFolder));
  }

  progress::send_progress(run.progress, progress::StemsEvent{progress::stems_event::Finishing{}});
  remove_if_empty(inside(work, kPartsFolder));

  // Only what is in the delivery when the run ends goes in the record: the per-track files of a grouped run were
  // summed and removed, and a reference moved away from its intermediate place.
  std::vector<session::ManifestFile> record_files;
  std::uint64_t bytes = 0;
  for (auto& file : files) {
    std::error_code ec;
    // The check is against the disk, so moved or deleted files drop out by themselves. With 8
    // tracks, 2 grouped stems and 1 reference, `files` has 11 entries and 3 remain.
    if (fs::symlink_status(inside(work, file.path), ec).type() != fs::file_type::regular) continue;
    bytes += file.bytes;
    record_files.push_back(std::move(file));
  }
  // Counted before the spec and the sheets join `record_files`, so the answer speaks of audio
  // files alone.
  const std::uint64_t audio_files = record_files.size();

  std::optional<fs::path> spec_path;
  if (plan.spec && plan.spec_file) {
    const fs::path path = inside(work, *plan.spec_file);
    if (auto ok = delivery::save_spec(*plan.spec, path); !ok) return std::unexpected(ok.error());
    record_files.push_back(VORN_TRY(measured(work, *plan.spec_file)));
    // Kept relative, because the final folder name isn't settled yet; it is joined on when the
    // result is filled.
    spec_path = *plan.spec_file;
  }

  const double length_secs = static_cast<double>(target_frames) / plan.sample_rate;
  // Both sheets take the null tests, sums and notes as they stand now, so a note added later
  // reaches the result but not the sheets.
  const std::string sheet_text = info_sheet_text(plan, length_secs, null_tests, sums, notes);
  const std::string sheet_pdf = info_sheet_pdf(plan, length_secs, null_tests, sums, notes);
  for (const auto& [name, content] : {std::pair{kSheetText, &sheet_text}, std::pair{kSheetPdf, &sheet_pdf}}) {
    VORN_TRY(os::write_whole_file(inside(work, name), *content));
    record_files.push_back(VORN_TRY(measured(work, name)));
  }

  // Built last among the files, since it lists the size and digest of the others. It doesn't list
  // itself.
  session::Manifest record;
  record.created_unix = now_unix_secs();
  record.source = run.root;
  record.daw = daw::Daw::Other;
  record.sample_rate = plan.sample_rate;
  record.format = plan.format;
  record.genre = plan.genre;
  record.mood = plan.mood;
  record.files = std::move(record_files);
  auto record_text = VORN_TRY(session::serialize_manifest_pretty(record));
  VORN_TRY(os::write_whole_file(inside(work, session::kBuildRecordPath), record_text));

  std::error_code ec;
  // `symlink_status` doesn't follow links, so even a link that leads nowhere counts as taken. Any
  // answer other than "not found" falls back to the next free name beside it.
  const bool out_dir_free = fs::symlink_status(plan.out_dir, ec).type() == fs::file_type::not_found;
  const fs::path planned_folder = out_dir_free ? plan.out_dir : os::unique_path(run.parent, plan.folder_name).second;
  // Nothing inside names the folder, so when another run takes the name first the next free one will do.
  const fs::path final_folder = VORN_TRY(os::rename_to_free_name(work, planned_folder, run.parent, plan.folder_name));
  // The delivery now stands under its final name, and nothing below returns an error. That matters
  // because the caller answers an error by deleting `work`, which no longer exists under that
  // name.
  ignore_failure(os::sync_file(run.parent), "a folder that can't be flushed only loses the rename's durability");
  os::hide_path(inside(final_folder, kSideFolder));

  StemsResult result;
  result.out_dir = final_folder;
  result.files = audio_files;
  result.bytes = bytes;
  result.sheet_path = inside(final_folder, kSheetPdf);
  result.sums = std::move(sums);
  result.null_tests = std::move(null_tests);
  if (spec_path) result.spec_path = final_folder / *spec_path;
  result.notes = std::move(notes);
  return result;
}

// Every check on the request and the destination comes before the first change on disk, so a
// refusal there leaves the folder untouched. The caller gets a result whenever the folder was
// delivered, even if the zip was not.
Result<StemsResult> send_stems(const StemsRequest& request, std::span<const scan::Asset> assets, const fs::path& root,
                               const std::atomic<bool>& cancel, const progress::ProgressChannel& progress) {
  auto planned = VORN_TRY(stems_plan(request, assets));
  const StemsPlan& plan = planned;
  if (plan.stems.empty()) {
    return std::unexpected(message_error("There are no audio tracks to send. Add some on the Arrange screen."));
  }
  // `parent_path` is empty when the planned folder is a bare name, which would otherwise mean the
  // current directory.
  const fs::path parent = plan.out_dir.parent_path();
  if (parent.empty()) return std::unexpected(message_error("Choose a folder to save the stems in."));
  std::error_code ec;
  if (fs::symlink_status(parent, ec).type() != fs::file_type::directory) return std::unexpected(not_a_folder(parent));
  if (plan.space_short) {
    return std::unexpected(message_error("Not enough space to save the stems there. Nothing was written."));
  }

  const fs::path work = os::partial_path_for(parent, plan.folder_name);
  // Anything left under this name by an earlier run is cleared first, so old files can't end up in
  // the new delivery.
  if (fs::symlink_status(work, ec).type() != fs::file_type::not_found) {
    fs::remove_all(work, ec);
    if (ec) return std::unexpected(io_error_errno(work, ec.value()));
  }
  std::vector<std::string_view> folders{kPartsFolder};
  // The `Stems` and `Reference` folders are made before it is known whether they will be filled;
  // `stems_run` tidies up the empty ones.
  if (plan.mode == StemsMode::Grouped) folders.insert(folders.end(), {kTracksFolder, kStemsFolder, kReferenceFolder});
  for (const auto folder : folders) {
    fs::create_directories(inside(work, folder), ec);
    if (ec) {
      // Saved before the cleanup, whose own outcome is dropped, so the message gives the reason
      // the folder couldn't be made.
      const int code = ec.value();
      std::error_code ignored;
      fs::remove_all(work, ignored);
      return std::unexpected(io_error_errno(work, code));
    }
  }

  auto result =
      stems_run(plan, {.root = root, .partial = work, .parent = parent, .cancel = cancel, .progress = progress});
  // A Stop comes through here as well. Failing to clean up is ignored so that the run's own error
  // is the one reported.
  if (!result) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return result;
  }
  if (plan.zip) {
    // The delivery is in place by now, so a zip that fails or is stopped must not hide it: the folder is still
    // answered (for its record, its undo and the page), and the zip's own sentence goes into the notes.
    std::atomic<std::uint64_t> reported{0};
    // Zips `out_dir` from the result, not from the plan, since the folder may have been given
    // another free name.
    auto zip = zip_delivery(result->out_dir, cancel, reported, progress);
    if (zip) {
      result->zip_path = std::move(*zip);
    } else {
      result->notes.push_back(zip_not_made_note(zip.error()));
    }
  }
  return result;
}

}  // namespace vorn::stems
