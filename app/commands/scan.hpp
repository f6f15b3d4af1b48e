#pragma once

// `scan_folder` and the two stop commands of the scan and build families.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch/call.hpp"
#include "app/state/app_state.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::app {

// What `scan_folder` answers.
struct ScanSummary {
  std::string root;
  std::uint64_t files = 0;  // measured or reused; the sum of the five kinds
  std::uint64_t audio = 0;
  std::uint64_t video = 0;
  std::uint64_t midi = 0;
  std::uint64_t archives = 0;
  std::uint64_t unknown = 0;
  std::uint64_t skipped = 0;
  std::uint64_t reused = 0;
  bool cancelled = false;
  std::vector<std::string> recovered;  // notes from putting an interrupted tidy back

  bool operator==(const ScanSummary&) const = default;
};

inline auto json_form(json::For<ScanSummary>) {
  using S = ScanSummary;
  return json::record<S>("ScanSummary", json::field("root", &S::root), json::field("files", &S::files),
                         json::field("audio", &S::audio), json::field("video", &S::video),
                         json::field("midi", &S::midi), json::field("archives", &S::archives),
                         json::field("unknown", &S::unknown), json::field("skipped", &S::skipped),
                         json::field("reused", &S::reused), json::field("cancelled", &S::cancelled),
                         json::field("recovered", &S::recovered).or_default().left_out_when_empty());
}

struct ScanOutcome {
  ScanSummary summary;
  StoredScan assets;  // empty when cancelled
};

// Walks and measures one folder, sending its progress on `channel`; reuses the previous record of every file
// whose relative path, size, modified time and full path are unchanged.
Result<ScanOutcome> scan_folder_run(const std::filesystem::path& root, std::vector<lexicon::UserTerm> terms,
                                    const StoredScan& previous, const std::atomic<bool>& cancel,
                                    const Channel& channel);

}  // namespace vorn::app
