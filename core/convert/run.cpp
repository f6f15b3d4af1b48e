#include "core/convert/run.hpp"

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/audio/waveform.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"

namespace vorn::convert {

namespace {

namespace fs = std::filesystem;

// The working folder with everything in it, removed when dropped unless it was renamed into place.
class WorkingFolder {
 public:
  explicit WorkingFolder(fs::path path) : path_(std::move(path)) {}
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    if (!kept_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

CoreError changed_since_scan(const audio::ConvertItem& item) {
  return message_error(fmt::format(
      "{} has changed since the folder was scanned. Nothing was written: scan the folder again, then convert.",
      item.source_rel));
}

// Whether the source now holds another number of frames than the scan found, which a conversion that came out
// at another length is then told by: the copy is right for the file as it is now, the plan for the file as it was.
bool length_changed_since_scan(const audio::ConvertItem& item) {
  if (item.frames == 0 || !audio::is_native_pcm(item.source_container)) return false;
  const auto header = audio::read_pcm_header(item.source_path, item.source_container);
  if (!header || header->sample_rate == 0) return false;
  const std::uint64_t now = audio::resampled_length(header->frames(), header->sample_rate, item.rate);
  return (now > item.frames ? now - item.frames : item.frames - now) > 1;
}

Result<void> verify(const audio::ConvertItem& item, const fs::path& working) {
  if (std::holds_alternative<audio::convert_action::Copy>(item.action)) {
    auto written = VORN_TRY(os::file_blake3_hex(working / item.file));
    auto source = VORN_TRY(os::file_blake3_hex(item.source_path));
    if (written != source) {
      return std::unexpected(
          message_error(fmt::format("{} didn't copy exactly. Nothing was written.", item.source_rel)));
    }
    // A copy was chosen from the scan's facts, so a source saved again since then is copied as it is now: its
    // format is held to the plan as a conversion's is, or it would go out under the folder's name for another.
    const auto copied = audio::check_converted_wav(item, working, item.rate, item.format);
    if (!copied || copied->channels != item.channels) return std::unexpected(changed_since_scan(item));
    return {};
  }
  if (auto converted = audio::check_converted_wav(item, working, item.rate, item.format); !converted) {
    if (length_changed_since_scan(item)) return std::unexpected(changed_since_scan(item));
    return std::unexpected(converted.error());
  }
  return {};
}

constexpr std::string_view kWorkingFolderGone =
    "The folder the converted files were going into was moved or deleted while converting. Nothing was kept: "
    "convert again.";

}  // namespace

fs::path convert_working_folder(const fs::path& out_dir) {
  fs::path parent = out_dir.parent_path();
  if (parent.empty()) parent = ".";
  return parent / fmt::format("{}{}", os::kConvertWorkingPrefix, os::current_process_id());
}

Result<ConvertSummary> run_conversions(const fs::path& root, std::span<const scan::Asset> assets,
                                       const ConvertRequest& request, const std::atomic<bool>& cancel,
                                       const ConvertProgress& progress) {
  auto plan = VORN_TRY(plan_conversions(root, assets, request));
  if (plan.space_short) return std::unexpected(message_error("Not enough free space where the converted files go."));

  // A folder of this name can only be left over by an earlier run of this same process; those a killed run of
  // another process left beside it are swept once they have lain untouched a while.
  WorkingFolder working(convert_working_folder(plan.out_dir));
  os::sweep_stale_partials(working.path().parent_path());
  std::error_code ec;
  fs::remove_all(working.path(), ec);
  fs::create_directories(working.path(), ec);
  if (ec) return std::unexpected(io_error_errno(working.path(), ec.value()));

  const std::uint64_t total = plan.items.size();
  std::uint64_t verified = 0;
  for (std::size_t index = 0; index < plan.items.size(); ++index) {
    const audio::ConvertItem& item = plan.items[index];
    progress(progress::convert_event::File{index, total, item.source_rel});
    if (cancel.load()) return std::unexpected(cancelled());

    // Made again, the working folder would hold only what came after it went: the run fails instead.
    if (!fs::is_directory(working.path(), ec)) return std::unexpected(message_error(std::string(kWorkingFolderGone)));
    const fs::path output = working.path() / item.file;
    fs::create_directories(output.parent_path(), ec);
    if (ec) return std::unexpected(io_error_errno(output.parent_path(), ec.value()));
    // Among a folder of files the reader's sentence alone doesn't say which one it is about.
    auto converted = audio::convert_file_to_wav(item, working.path(), item.rate, item.format, cancel);
    if (!converted) return std::unexpected(error_with_context(std::move(converted.error()), item.source_rel));
    const auto& written = *converted;
    // A clipped conversion is refused as a fix refuses it, and the working folder goes with the failure.
    if (written.clipped > 0) {
      return std::unexpected(message_error(fmt::format(
          "{}: {} sample{} would go over full scale as {}-bit, so it would be clipped. Nothing was written: lower "
          "its level first, or choose 32-bit float.",
          item.source_rel, grouped_digits(written.clipped), written.clipped == 1 ? "" : "s",
          audio::sample_format_bits(item.format))));
    }
    VORN_TRY(verify(item, working.path()));
    ++verified;
  }
  progress(progress::convert_event::File::finished(total));
  for (const audio::ConvertItem& item : plan.items) {
    if (!fs::is_regular_file(working.path() / item.file, ec)) {
      return std::unexpected(message_error(std::string(kWorkingFolderGone)));
    }
  }

  fs::path planned_dir = plan.out_dir;
  if (something_at(planned_dir)) planned_dir = os::unique_path(plan.out_dir.parent_path(), plan.folder_name).second;
  // From here on a failure keeps the written files under the working folder's hidden name.
  working.keep();
  // Nothing inside names the folder, so when another run takes the name first the next free one will do.
  const fs::path final_dir =
      VORN_TRY(os::rename_to_free_name(working.path(), planned_dir, plan.out_dir.parent_path(), plan.folder_name));
  ConvertSummary summary{final_dir, total, plan.converts, verified, {}};
  for (const audio::ConvertItem& item : plan.items) {
    if (std::holds_alternative<audio::convert_action::Copy>(item.action)) continue;
    summary.outputs.push_back({item.asset_id, item.source_rel, item.source_path, final_dir / item.file});
  }
  return summary;
}

}  // namespace vorn::convert
