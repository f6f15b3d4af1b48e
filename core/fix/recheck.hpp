#pragma once

// Proving what was made: the copy's build record, a check against the same spec, measured loudness stamped into
// the bext chunk of its WAV mixes when the plan asks, and a receipt that carries the plan's summary.

#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/fix/records.hpp"
#include "core/fix/writer.hpp"
#include "core/receipts/receipt.hpp"
#include "core/spec/spec.hpp"

namespace vorn::fix {

struct RecheckInputs {
  std::filesystem::path folder;      // where the copy lies now
  std::filesystem::path final_name;  // the folder it will be known by: the report's root and the receipt's
  std::string version_text;          // the program's version, for the receipt
  std::string checked_text;          // the local date and time of the check, for the receipt
};

// Writes the build record, sends `checking`, checks the copy, stamps bext when the plan has a bext step, rewrites
// the build record, sends `receipt`, fingerprints the copy, saves the receipt with the plan's `FixRecord`, and
// writes the build record a last time. The report's root is `final_name`.
// `saved`, when given, is told the receipt's two files.
Result<FixRunResult> recheck_fixed_copy(const RecheckInputs& inputs, const FixPlan& plan, const FixEventSink& events,
                                        const delivery::DeliverySpec& spec, const std::atomic<bool>& cancel,
                                        delivery::SavedReceipt* saved = nullptr);

// Fingerprints the copy in `inputs.folder` and saves its receipt of `report` (whose root names the folder the copy
// will be known by) with the plan's `FixRecord`, then writes the build record with the receipt in it. The files of
// `replacing`, an earlier receipt of the same copy, go first, so the new one takes their names.
Result<delivery::SavedReceipt> save_fixed_receipt(
    const RecheckInputs& inputs, const delivery::DeliveryReport& report, const FixPlan& plan,
    const std::atomic<bool>& cancel, const std::optional<delivery::SavedReceipt>& replacing = std::nullopt);

// ".vorn/build.json" of the copy, written whole through a partial name: each kept planned file, each extra, the
// `extra_paths` that lie inside the copy, and the marker last, each with its size and BLAKE3.
Result<void> write_fix_build_record(const std::filesystem::path& folder, const FixPlan& plan,
                                    std::span<const std::filesystem::path> extra_paths);

}  // namespace vorn::fix
