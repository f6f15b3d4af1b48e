/*
 * Names sections in song order by comparing each one with the first section of every letter opened
 * so far. That first section stays the letter's only reference, so a chain of gradual variations
 * can't drift away from it. Intro and quiet sections are settled beforehand and never become
 * references.
 */
#include "core/structure/section_labels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::structure {
namespace {

constexpr double kSameMaterial = 0.86;
constexpr std::size_t kLargestSlide = 4;
// Letters run through the printable ASCII characters other than the space, starting at "A".
constexpr unsigned kFirstPrintable = '!';
constexpr unsigned kPrintableCount = '~' - '!' + 1;
constexpr unsigned kFirstLetterOffset = 'A' - '!';

}  // namespace

std::string section_letter(std::size_t k) {
  // Worked on offsets from "!": k = 0 gives 32, which is "A"; k = 61 gives 93, "~"; k = 62 wraps
  // to 0, "!".
  const std::size_t step = (kFirstLetterOffset + k % kPrintableCount) % kPrintableCount;
  return std::string(1, static_cast<char>(kFirstPrintable + step));
}

double span_similarity(SectionSpan current, SectionSpan earlier, std::span<const std::vector<double>> similarity) {
  const std::size_t la = current.end - current.start;
  const std::size_t lr = earlier.end - earlier.start;
  const std::size_t m = std::min(la, lr);
  if (m == 0) return 0.0;
  // Spans of 8 and 11 bars are tried at 4 positions, slides 0 to 3. Never sliding past the length
  // difference keeps every index inside the longer span.
  const std::size_t slides = std::min(la > lr ? la - lr : lr - la, kLargestSlide);
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k <= slides; ++k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      // The slide is applied to whichever span is longer; rows belong to the current section and
      // columns to the earlier one.
      sum += la < lr ? similarity[current.start + i][earlier.start + k + i]
                     : similarity[current.start + k + i][earlier.start + i];
    }
    const double value = sum / static_cast<double>(m);
    if (value > best) best = value;
  }
  return std::max(-1.0, best);
}

std::vector<std::string> label_sections(std::span<const SectionSpan> spans, std::uint64_t intro_bar, double floor_db,
                                        std::span<const double> bar_db,
                                        std::span<const std::vector<double>> similarity) {
  std::vector<std::string> labels;
  labels.reserve(spans.size());
  std::vector<SectionSpan> representatives;
  for (const SectionSpan& span : spans) {
    if (span.start < intro_bar) {
      labels.emplace_back("intro");
      continue;
    }
    double loudest = -std::numeric_limits<double>::infinity();
    for (std::size_t b = span.start; b < span.end && b < bar_db.size(); ++b) {
      if (bar_db[b] > loudest) loudest = bar_db[b];
    }
    // A section with only NaN levels keeps minus infinity here and is quiet under any finite
    // floor.
    if (floor_db > loudest) {
      labels.emplace_back("quiet");
      continue;
    }
    double best = -std::numeric_limits<double>::infinity();
    std::size_t match = representatives.size();
    for (std::size_t k = 0; k < representatives.size(); ++k) {
      const double s = span_similarity(span, representatives[k], similarity);
      // Strictly greater, so equally good matches go to the letter opened first.
      if (s > best) {
        best = s;
        match = k;
      }
    }
    if (match < representatives.size() && best >= kSameMaterial) {
      labels.push_back(section_letter(match));
    } else {
      // The number of references doubles as the index of the next letter, so this must run before
      // the push.
      labels.push_back(section_letter(representatives.size()));
      representatives.push_back(span);
    }
  }
  return labels;
}

}  // namespace vorn::structure
