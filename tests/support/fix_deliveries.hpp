#pragma once

// Deliveries for the planner's tests: a delivery folder in a temporary folder and its check report built in code.
// The planner trusts the report's facts and measurements, so a file needs to exist only where the planner reads
// it (tags, the clip check).

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/check/versions.hpp"
#include "core/fix/planner.hpp"
#include "core/verdict/report.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

// The facts the check gives a 48 kHz 24-bit stereo WAV mix at -14 LUFS and -2 dBTP, with the version guess the
// check would make from its name; a file in a folder whose name says stems is taken for a stem and gets none.
inline delivery::FileFacts wav_facts(std::string rel_path) {
  delivery::FileFacts facts;
  const auto slash = rel_path.rfind('/');
  facts.file_name = slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
  facts.rel_path = std::move(rel_path);
  facts.format = delivery::DeliveryFormat::Wav;
  facts.format_label = "WAV";
  facts.sample_rate = 48000;
  facts.bit_depth = 24;
  facts.channels = 2;
  facts.duration_secs = 180.0;
  facts.lufs = -14.0;
  facts.true_peak_dbtp = -2.0;
  facts.is_stem = delivery::is_stem_path(facts.rel_path);
  if (!facts.is_stem) facts.version = delivery::guess_version(facts.file_name, facts.duration_secs);
  return facts;
}

// The same facts taken for a stem wherever it lies.
inline delivery::FileFacts stem_facts(std::string rel_path) {
  auto facts = wav_facts(std::move(rel_path));
  facts.is_stem = true;
  facts.version.reset();
  return facts;
}

// A failed result of `rule` for `subject`.
inline delivery::RuleResult failed(delivery::RuleId rule, std::string subject) {
  return result_of(rule, delivery::Outcome::Fail, std::move(subject));
}

// A delivery folder "Mixes" (or another name) with an empty report rooted at it and a spec named "Label spec".
class FixDelivery {
 public:
  explicit FixDelivery(std::string name = "Mixes") : root_(temp_ / name) {
    std::filesystem::create_directories(root_);
    report.root = root_;
    report.spec.name = "Label spec";
    report.spec.revision = 4;
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& parent() const { return temp_.path(); }

  delivery::FileFacts& add(delivery::FileFacts facts) {
    report.files.push_back(std::move(facts));
    return report.files.back();
  }

  // The plan with the given options and no cutdowns; a failed plan fails the test.
  fix::FixPlan plan(const fix::FixOptions& options = {}) const {
    auto plan = fix::plan_fixes(report, options, fix::no_cutdowns());
    EXPECT_TRUE(plan) << (plan ? std::string{} : core_error_message(plan.error()));
    return plan ? std::move(*plan) : fix::FixPlan{};
  }

  delivery::DeliveryReport report;

 private:
  TempDir temp_;
  std::filesystem::path root_;
};

// The steps the per-file passes planned: every step but the bext stamp, which the closing pass adds to a plan that
// fixes something when the spec has a loudness or true-peak rule.
inline std::vector<fix::FixStep> file_steps(const fix::FixPlan& plan) {
  std::vector<fix::FixStep> steps;
  for (const auto& step : plan.steps) {
    if (step.kind != fix::FixStepKind::Bext) steps.push_back(step);
  }
  return steps;
}

// The manual fixes whose subject is `subject`: what the plan tells the user about one file.
inline std::vector<fix::ManualFix> fixes_about(const fix::FixPlan& plan, std::string_view subject) {
  std::vector<fix::ManualFix> fixes;
  for (const auto& fix : plan.manual) {
    if (fix.subject == subject) fixes.push_back(fix);
  }
  return fixes;
}

// The manual fixes but the closing pass's generic ones, which explain every failure no pass answered.
inline std::vector<fix::ManualFix> specific_fixes(const fix::FixPlan& plan) {
  std::vector<fix::ManualFix> fixes;
  for (const auto& fix : plan.manual) {
    if (fix.why != "Vorn can't fix this one on its own: see the check's advice for this rule.") fixes.push_back(fix);
  }
  return fixes;
}

// One line per step, manual fix or planned file, for messages of failed expectations.
inline std::string lines(const std::vector<fix::FixStep>& steps) {
  std::string text;
  for (const auto& step : steps) {
    text += fmt::format("\n  [{} {}] {}: {}", static_cast<int>(step.kind),
                        step.rule ? delivery::display_name(*step.rule) : "no rule", step.file, step.what);
  }
  return text;
}
inline std::string lines(const std::vector<fix::ManualFix>& manual) {
  std::string text;
  for (const auto& fix : manual) {
    text += fmt::format("\n  [{}] {}: {} / {}", fix.rule ? delivery::display_name(*fix.rule) : "no rule", fix.subject,
                        fix.what, fix.why);
  }
  return text;
}
inline std::string lines(const std::vector<fix::PlannedFile>& files) {
  std::string text;
  for (const auto& file : files) {
    text += fmt::format("\n  {} convert={} gain={}", file.out, file.convert.has_value(), file.gain_db.value_or(0));
  }
  return text;
}

// Masters whose samples lie under full scale while what they stand for may not, as a resampled copy shows.
//
// A tone at a quarter of the rate sampled halfway between its crests, which lie 3 dB above its samples: taking it
// from 44.1 kHz to 48 kHz puts new samples near them.
inline std::vector<float> tone_between_crests(std::size_t frames, float sample_level) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = (i % 4) < 2 ? sample_level : -sample_level;
  return samples;
}

// A square wave 16 samples a period: taken from 96 kHz to 48 kHz it keeps only its first two harmonics, which
// together swing about 1 dB wider than the wave itself.
inline std::vector<float> square_wave(std::size_t frames, float level) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = (i % 16) < 8 ? level : -level;
  return samples;
}

}  // namespace vorn::test
