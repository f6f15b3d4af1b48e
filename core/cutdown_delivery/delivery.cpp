#include "core/cutdown_delivery/delivery.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/base/error.hpp"

namespace vorn::cutdown_delivery {

namespace {

constexpr std::string_view kEveryCandidateFailed = "every candidate failed its join checks";

}  // namespace

Result<double> delivered_length(double length) {
  if (!std::isfinite(length) || length < kShortestCutdown || length > kLongestCutdown) {
    return std::unexpected(message_error(std::string(kLengthOutOfRange)));
  }
  return std::round(length * 1000.0) / 1000.0;
}

std::string refusal_sentence(const edits::MadeCutdown& made) {
  // fmt writes a double in its shortest round-trip form, a whole number without a fraction.
  const std::string length = fmt::format("{}", made.length);
  if (!made.refused) return fmt::format("No {} s cutdown.", length);
  if (*made.refused == kEveryCandidateFailed) {
    return fmt::format("No {} s edit passed every join check (clicks, level, tone, chopped words), so none was made.",
                       length);
  }
  return fmt::format("No {} s cutdown: {}.", length, *made.refused);
}

}  // namespace vorn::cutdown_delivery
