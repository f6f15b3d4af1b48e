#include "core/samples/library_scan.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/progress/thinning.hpp"
#include "core/samples/analyse.hpp"
#include "core/samples/corrections.hpp"
#include "core/samples/names.hpp"
#include "core/scan/folder.hpp"
#include "core/tidy/undo.hpp"

namespace vorn::samples {

namespace fs = std::filesystem;
namespace event = scan::sample_scan_event;

namespace {

std::string_view file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

// One-shots by their names first, then the lower-case paths; the key is made once per file.
void sort_for_reading(std::vector<scan::WalkedFile>& files) {
  std::vector<std::pair<std::pair<bool, std::string>, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    keys.push_back({{!name_marks_one_shot(file_name_of(files[i].rel_path)), unicode_lower(files[i].rel_path)}, i});
  }
  std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<scan::WalkedFile> sorted;
  sorted.reserve(files.size());
  for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
  files = std::move(sorted);
}

// A sound whose audio couldn't be read then is read again whatever its facts: what made it unreadable (a
// permission, a drive that dropped out) may be put right without changing its size or time.
bool unchanged(const SampleItem& earlier, const scan::WalkedFile& file) {
  if (earlier.problem && !earlier.duration_secs) return false;
  return earlier.size_bytes == file.size_bytes && earlier.modified_unix == file.modified_unix &&
         earlier.abs_path.lexically_normal() == file.abs_path.lexically_normal();
}

}  // namespace

std::size_t sample_scan_threads() {
  const unsigned processors = parallel_budget();
  return std::min<std::size_t>(std::clamp<std::size_t>(processors > 0 ? processors - 1 : 2, 2, 8),
                               std::max(processors, 1u));
}

Result<SampleScanOutcome> scan_sample_library(const fs::path& root, const SampleItems& previous,
                                              const std::atomic<bool>& cancel, const scan::SampleScanSink& sink) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec) return std::unexpected(io_error_errno(root, ec.value()));
  if (!fs::is_directory(status)) return std::unexpected(not_a_folder(root));

  SampleScanOutcome outcome;
  SampleScanSummary& summary = outcome.summary;
  summary.root = path_text(root);
  summary.recovered = tidy::recover_interrupted_tidy(root);
  sink(event::Stage{scan::ScanStage::Finding});

  scan::ScanOptions options;
  options.sample_mode = true;
  options.threads = static_cast<std::uint32_t>(sample_scan_threads());
  const scan::ScanSink walk_sink = [&](const scan::ScanEvent& e) {
    if (const auto* found = std::get_if<scan::scan_event::Found>(&e)) sink(event::Found{found->count});
    if (const auto* skipped = std::get_if<scan::scan_event::Skipped>(&e)) {
      sink(event::Skipped{skipped->path, skipped->reason});
    }
  };
  auto walked = VORN_TRY(scan::walk_scan_folder(root, options, cancel, walk_sink));
  summary.skipped = walked.skipped;
  if (walked.cancelled) {
    summary.cancelled = true;
    sink(event::Stage{scan::ScanStage::Done});
    return outcome;
  }
  // The walk has sent the total found already, even when it was just sent.
  const std::uint64_t total = walked.files.size();
  if (walked.files.size() > 1) sort_for_reading(walked.files);
  sink(event::Stage{scan::ScanStage::Reading});

  scan::ScanResults<SampleItem> results;
  progress::ItemBatches<SampleItem> batches;
  const auto send_items = [&](std::vector<SampleItem> items) {
    if (items.empty()) return;
    for (const SampleItem& item : items) results.store(item);
    sink(event::Items{std::move(items)});
  };
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> samples{0};
  std::atomic<std::uint64_t> reused{0};
  std::atomic<std::uint64_t> unreadable{0};
  const auto one = [&](std::size_t i) {
    if (cancel.load()) return;
    const scan::WalkedFile& file = walked.files[i];
    const auto same_size = walked.size_counts.find(file.size_bytes);
    const bool want_file_hash = file.size_bytes > 0 && same_size != walked.size_counts.end() && same_size->second > 1;
    std::optional<SampleItem> item;
    const auto earlier = previous.find(file.rel_path);
    if (earlier != previous.end() && unchanged(earlier->second, file)) {
      reused.fetch_add(1);
      item = earlier->second;
      // A sample moved in place kept the id it had where it was; here it takes its own place's, so that a new
      // file at the old place never shares it.
      item->id = scan::asset_id_of(file.rel_path);
      relearn_sample_class(*item);
      if (want_file_hash && !item->file_hash) item->file_hash = scan::short_file_hash(file.abs_path);
    } else {
      const scan::Asset asset = scan::scan_file(file, options, want_file_hash, std::nullopt, &cancel);
      // A sound whose reading the Stop cut short is passed over like those after it.
      if (cancel.load()) return;
      if (asset.kind == scan::AssetKind::Audio) item = analyse_sample(asset);
      // A file that can't even be opened (no permission, a drive that dropped out) may well be a sound: say so,
      // rather than count it among the files that aren't audio.
      if (asset.kind == scan::AssetKind::Unknown) {
        const auto issue = std::ranges::find(asset.issues, std::string_view("unreadable"), &scan::Issue::code);
        if (issue != asset.issues.end()) {
          unreadable.fetch_add(1);
          sink(event::Skipped{file.rel_path, issue->message});
        }
      }
      // A file changed while it was read keeps the facts it has now, not the walk's: were it put back as it was
      // (a restore that keeps times), the next scan would otherwise take this reading of the other content.
      if (item) {
        std::error_code size_ec;
        const std::uint64_t size_now = fs::file_size(file.abs_path, size_ec);
        const std::optional<std::int64_t> modified_now = os::file_stamp(file.abs_path).modified_unix;
        if (size_ec || size_now != file.size_bytes || modified_now != file.modified_unix) {
          item->size_bytes = size_ec ? 0 : size_now;
          item->modified_unix = modified_now;
        }
      }
    }
    if (item) {
      samples.fetch_add(1);
      if (auto batch = batches.add(std::move(*item))) send_items(std::move(*batch));
    }
    const std::uint64_t n = done.fetch_add(1) + 1;
    if (progress::kSampleFilesRead.due(n, total)) sink(event::Progress{n, total});
  };
  VORN_TRY(lease_threads(static_cast<unsigned>(options.threads)).run_each(walked.files.size(), one));
  send_items(batches.rest());

  summary.files = done.load();
  summary.samples = samples.load();
  summary.other_files = summary.files - summary.samples;
  summary.reused = reused.load();
  summary.skipped += unreadable.load();
  summary.cancelled = cancel.load();
  sink(event::Stage{scan::ScanStage::Done});
  if (!results.broken()) outcome.items = results.records();
  return outcome;
}

}  // namespace vorn::samples
