#include "core/fix/recheck.hpp"

#include <algorithm>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/text.hpp"
#include "core/check/check.hpp"
#include "core/documents/bext_copies.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "core/session/record.hpp"
#include "core/tags/riff.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBextExtension = "vorn-bext";

Result<void> add_manifest_file(std::vector<session::ManifestFile>& files, const fs::path& folder,
                               const std::string& relative) {
  const fs::path path = folder / fs::path(relative);
  const auto bytes = VORN_TRY(os::file_size_of(path));
  auto hash = VORN_TRY(os::file_blake3_hex(path));
  files.push_back(session::ManifestFile{relative, bytes, std::move(hash)});
  return {};
}

// A path inside the copy as the record lists it; none for one outside it.
std::optional<std::string> relative_inside(const fs::path& folder, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::string text = utf8_lossy(relative.generic_string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool plan_stamps_bext(const FixPlan& plan) {
  return std::any_of(plan.steps.begin(), plan.steps.end(),
                     [](const FixStep& step) { return step.kind == FixStepKind::Bext; });
}

// A mix the re-check couldn't read whole is left as it was checked: a stamped copy would be a whole, shorter file.
bool is_stampable_mix(const delivery::FileFacts& facts) {
  return facts.format == delivery::DeliveryFormat::Wav && !facts.is_stem && facts.lufs.has_value() && !facts.error;
}

// Stamps one file through a sibling copy that replaces it only when its audio is proved the same. A stamp that
// can't be made leaves the file as it was: the loudness in bext is a courtesy, not a rule of the copy.
bool stamp_bext(const fs::path& path, const metadata::BextLoudness& loudness) {
  fs::path stamped = path;
  stamped.replace_extension(fs::path(kBextExtension));
  // A file of that name came with the delivery: it is the user's, so the mix goes unstamped rather than over it.
  std::error_code exists_error;
  if (fs::symlink_status(stamped, exists_error).type() != fs::file_type::not_found) return false;
  const auto same_audio = [&]() -> Result<bool> {
    VORN_TRY(metadata::write_wav_bext_copy(path, stamped, loudness));
    const auto before = VORN_TRY(metadata::audio_content_hash(path));
    const auto after = VORN_TRY(metadata::audio_content_hash(stamped));
    return before == after;
  }();
  if (same_audio && *same_audio && rename_over(stamped, path)) return true;
  std::error_code ec;
  fs::remove(stamped, ec);
  return false;
}

}  // namespace

Result<void> write_fix_build_record(const std::filesystem::path& folder, const FixPlan& plan,
                                    std::span<const std::filesystem::path> extra_paths) {
  session::Manifest record;
  record.created_unix = now_unix_secs();
  record.source = plan.root;
  record.daw = daw::Daw::Other;
  const auto converted =
      std::find_if(plan.files.begin(), plan.files.end(), [](const PlannedFile& file) { return file.convert; });
  if (converted != plan.files.end()) {
    record.sample_rate = converted->convert->sample_rate;
    record.format = converted->convert->format;
  }
  for (const auto& file : plan.files) {
    if (file.keep) VORN_TRY(add_manifest_file(record.files, folder, file.out));
  }
  for (const auto& extra : plan.extras) VORN_TRY(add_manifest_file(record.files, folder, extra));
  for (const auto& path : extra_paths) {
    if (const auto relative = relative_inside(folder, path)) {
      VORN_TRY(add_manifest_file(record.files, folder, *relative));
    }
  }
  VORN_TRY(add_manifest_file(record.files, folder, std::string(kMarkerPath)));

  const auto text = VORN_TRY(session::serialize_manifest_pretty(record));
  // Written whole under a staged name and renamed over the last one, so the record is never half there.
  const fs::path target = folder / fs::path(kBuildRecordPath);
  const fs::path staged = os::staged_file_path(target.parent_path(), path_text(target.filename()));
  auto written = os::write_whole_file(staged, text);
  if (written) written = os::rename_replacing(staged, target);
  if (!written) {
    std::error_code ec;
    fs::remove(staged, ec);
    const auto* io = written.error().as<error::Io>();
    if (io != nullptr) return std::unexpected(io_error(target, io->io));
    return written;
  }
  return {};
}

Result<delivery::SavedReceipt> save_fixed_receipt(const RecheckInputs& inputs, const delivery::DeliveryReport& report,
                                                  const FixPlan& plan, const std::atomic<bool>& cancel,
                                                  const std::optional<delivery::SavedReceipt>& replacing) {
  if (replacing) {
    for (const fs::path& file : {replacing->receipt, replacing->text}) VORN_TRY(os::remove_entry(file));
  }
  auto fingerprints = VORN_TRY(delivery::fingerprint_delivery(inputs.folder, cancel));
  auto receipt = delivery::build_receipt(report, std::move(fingerprints), inputs.version_text, inputs.checked_text);
  receipt.fixed = fix_record_from_plan(plan);
  const auto saved = VORN_TRY(delivery::save_receipt(inputs.folder, receipt));
  const std::vector<fs::path> receipt_files{saved.receipt, saved.text};
  VORN_TRY(write_fix_build_record(inputs.folder, plan, receipt_files));
  return saved;
}

Result<FixRunResult> recheck_fixed_copy(const RecheckInputs& inputs, const FixPlan& plan, const FixEventSink& events,
                                        const delivery::DeliverySpec& spec, const std::atomic<bool>& cancel,
                                        delivery::SavedReceipt* saved) {
  const fs::path& folder = inputs.folder;
  // Written before the check, so that a copy whose check fails can be taken back through its record.
  VORN_TRY(write_fix_build_record(folder, plan, {}));
  if (events) events(progress::fix_event::Checking{});
  auto report = VORN_TRY(delivery::run_delivery_check(folder, spec, {}, cancel));

  std::uint64_t stamped = 0;
  if (plan_stamps_bext(plan)) {
    for (const auto& facts : report.files) {
      if (!is_stampable_mix(facts)) continue;
      if (stamp_bext(folder / fs::path(facts.rel_path), delivery::bext_loudness_of(facts))) ++stamped;
    }
    VORN_TRY(write_fix_build_record(folder, plan, {}));
  }

  report.root = inputs.final_name;
  if (events) events(progress::fix_event::Receipt{});
  const delivery::SavedReceipt receipt_files = VORN_TRY(save_fixed_receipt(inputs, report, plan, cancel));
  if (saved != nullptr) *saved = receipt_files;

  FixRunResult result;
  result.out_dir = inputs.final_name;
  for (const auto& rule : report.results) {
    if (rule.outcome == delivery::Outcome::Fail && rule.severity == delivery::RuleSeverity::MustPass) {
      result.still_failing.push_back(rule);
    }
  }
  result.written =
      plan.extras.size() + static_cast<std::uint64_t>(std::count_if(plan.files.begin(), plan.files.end(),
                                                                    [](const PlannedFile& file) { return file.keep; }));
  result.receipt = inputs.final_name / receipt_files.receipt.filename();
  result.bext = stamped;
  result.report = std::move(report);
  return result;
}

}  // namespace vorn::fix
