#pragma once
// Fixed-copy plans made by hand over small generated deliveries, for the tests of the writer, the re-check, the
// undo and the run, without the planner.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fix/records.hpp"
#include "core/fix/writer.hpp"
#include "core/progress/fix.hpp"

namespace vorn::test {

// A planned file copied byte for byte from the delivery.
inline fix::PlannedFile copied_file(std::string out, std::string rel) {
  fix::PlannedFile file;
  file.out = std::move(out);
  file.source = fix::source::File{std::move(rel)};
  return file;
}

// A planned file made again at `rate` in `format`.
inline fix::PlannedFile converted_file(std::string out, std::string rel, std::uint32_t rate, audio::SampleFormat format,
                                       std::optional<double> gain_db = std::nullopt) {
  auto file = copied_file(std::move(out), std::move(rel));
  file.convert = fix::Conversion{rate, format};
  file.gain_db = gain_db;
  return file;
}

// A planned sum of other planned files, at 48 kHz in 24-bit unless `convert` says otherwise.
inline fix::PlannedFile summed_file(std::string out, std::vector<std::string> inputs, std::uint16_t channels = 2,
                                    std::optional<std::string> length_of = std::nullopt) {
  fix::PlannedFile file;
  file.out = std::move(out);
  file.source = fix::source::Sum{std::move(inputs), std::move(length_of), channels};
  return file;
}

// A plan over the delivery at `root` whose copy is planned as "{name} (fixed)" beside it, with one step.
inline fix::FixPlan plan_over(const std::filesystem::path& root, std::vector<fix::PlannedFile> files,
                              std::vector<std::string> extras = {}) {
  fix::FixPlan plan;
  plan.root = root;
  plan.folder_name = root.filename().string() + " (fixed)";
  plan.out_dir = root.parent_path() / plan.folder_name;
  plan.spec_name = "Broadcast";
  plan.spec_revision = 2;
  plan.files = std::move(files);
  plan.extras = std::move(extras);
  plan.steps.push_back(fix::FixStep{fix::FixStepKind::Convert, std::nullopt, "", "Made the files 48 kHz 24-bit."});
  return plan;
}

// The progress a run sent, in order, with a check run at every message.
struct KeptFixEvents {
  std::mutex mutex;
  std::vector<progress::FixEvent> events;
  std::function<void(const progress::FixEvent&)> at_each;

  fix::FixEventSink sink() {
    return [this](const progress::FixEvent& event) {
      if (at_each) at_each(event);
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
  }
};

}  // namespace vorn::test
