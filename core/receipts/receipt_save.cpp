#include "core/receipts/receipt_save.hpp"

#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/check/check.hpp"
#include "core/os/file.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnotherFolder =
    "This check was made on another folder. Check this folder, then save its receipt.";

// What the file system says of a plain file without reading it (its size, last-write time and number): enough to
// tell that it was written to meanwhile. Read from the file system itself: the standard library's clock ends in
// 2262, and a file dated later (an archive's or a drive's bogus date) would read as changed on every save.
std::optional<os::FileStamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const os::FileStamp stamp = os::file_stamp(path);
  if (!stamp.modified_unix || !stamp.bytes) return std::nullopt;
  return stamp;
}

std::vector<std::optional<os::FileStamp>> stamps_of(const std::vector<FingerprintFile>& files) {
  std::vector<std::optional<os::FileStamp>> stamps;
  stamps.reserve(files.size());
  for (const auto& file : files) stamps.push_back(stamp_of(file.full));
  return stamps;
}

bool is_same_folder(const fs::path& checked, const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(checked, ec);
  return !ec && resolved == folder;
}

// The first file of the fresh check that the user's check didn't see, or that came out otherwise in it; none when
// the two checks agree on every file and every result.
std::optional<std::string> first_difference(const DeliveryReport& seen, const DeliveryReport& fresh) {
  std::map<std::string_view, const FileFacts*> seen_files;
  for (const auto& file : seen.files) seen_files.emplace(file.rel_path, &file);
  for (const auto& file : fresh.files) {
    if (!seen_files.contains(file.rel_path)) {
      return fmt::format("{} was added to the folder after the check. Check the folder again, then save its receipt.",
                         file.rel_path);
    }
  }
  std::map<std::string_view, const FileFacts*> fresh_files;
  for (const auto& file : fresh.files) fresh_files.emplace(file.rel_path, &file);
  const auto changed = [](std::string_view what) {
    return fmt::format("{} changed after the check. Check the folder again, then save its receipt.", what);
  };
  for (const auto& file : seen.files) {
    const auto found = fresh_files.find(file.rel_path);
    if (found == fresh_files.end()) {
      return fmt::format(
          "{} was removed from the folder after the check. Check the folder again, then save its receipt.",
          file.rel_path);
    }
    // Measured twice from the same bytes, a file's facts come out the same; compared as written, so a reading that
    // isn't a number compares like any other.
    const auto now = json::write_compact(*found->second);
    const auto then = json::write_compact(file);
    if (!now || !then || *now != *then) return changed(file.rel_path);
  }
  // Outcomes are thresholds over the measurements, so a file whose audio was changed shows here even when its
  // format and length stayed.
  const auto key = [](const RuleResult& r) { return std::tuple(r.rule, std::string_view(r.subject), r.outcome); };
  const std::size_t common = std::min(seen.results.size(), fresh.results.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (key(seen.results[i]) != key(fresh.results[i])) return changed(fresh.results[i].subject);
  }
  if (seen.results.size() != fresh.results.size()) {
    const auto& longer = seen.results.size() > fresh.results.size() ? seen.results : fresh.results;
    return changed(longer[common].subject);
  }
  return std::nullopt;
}

}  // namespace

Result<SavedReceipt> save_receipt_of_check(const DeliveryReport& report, const fs::path& folder,
                                           std::string vorn_version, std::string checked,
                                           const std::atomic<bool>& cancel, const std::optional<fs::path>& into) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(not_a_folder(folder));
  if (into && !fs::is_directory(*into, ec)) return std::unexpected(not_a_folder(*into));
  if (!is_same_folder(report.root, folder)) return std::unexpected(message_error(std::string(kAnotherFolder)));

  // The stamps are taken around both readings, so a file written to while it was hashed or checked is caught.
  const auto listed = VORN_TRY(list_fingerprint_files(folder, cancel));
  const auto before = stamps_of(listed);
  auto files = VORN_TRY(hash_fingerprint_files(listed, cancel));
  const DeliveryReport fresh = VORN_TRY(run_delivery_check(folder, report.spec, {}, cancel));
  if (auto difference = first_difference(report, fresh)) return std::unexpected(message_error(std::move(*difference)));
  if (const auto again = VORN_TRY(list_fingerprint_files(folder, cancel)); again != listed) {
    return std::unexpected(
        message_error("The folder changed while its receipt was being made. Save the receipt again once nothing is "
                      "writing into it."));
  }
  const auto after = stamps_of(listed);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!before[i] || before[i] != after[i]) {
      return std::unexpected(message_error(
          fmt::format("{} changed while its receipt was being made. Save the receipt again once nothing is writing "
                      "into the folder.",
                      files[i].path)));
    }
  }
  return save_receipt(into.value_or(folder),
                      build_receipt(fresh, std::move(files), std::move(vorn_version), std::move(checked)));
}

}  // namespace vorn::delivery
