#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::scan {

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Critical = 2 };

std::string_view severity_name(Severity severity);  // "info", "warning", "critical"

// One problem found on a file.
struct Issue {
  std::string code;  // a fixed kebab-case word
  std::string message;
  Severity severity = Severity::Info;
  bool measured = true;  // true for every issue the scan finds

  bool operator==(const Issue&) const = default;
};

inline Issue measured_issue(std::string code, Severity severity, std::string message) {
  return Issue{std::move(code), std::move(message), severity, true};
}

// Integrated loudness and true peak of a file, each to one decimal.
struct Loudness {
  std::optional<double> integrated_lufs;
  std::optional<double> true_peak_dbtp;

  bool operator==(const Loudness&) const = default;
};

}  // namespace vorn::scan
