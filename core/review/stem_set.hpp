#pragma once

// The review of a set of stems before a session is built: which files are copies or versions of each other, what
// tempo, key and rate the session has, what is wrong with each file, which stems seem missing and which mono
// files make stereo pairs. It reads only the scanned records; no file is opened.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/review/groups.hpp"
#include "core/review/pairs.hpp"
#include "core/review/session_facts.hpp"
#include "core/scan/asset.hpp"
#include "core/scan/issue.hpp"

namespace vorn::review {

// Where the page lists a finding: most under the checks, the two whose remedy is a mono copy under clean-up.
enum class FindingArea : std::uint8_t { Check = 0, Clean = 1 };

// One finding about one file.
struct Finding {
  std::string asset_id;
  std::string code;  // "sample-rate", "clipping", "missing-stem", …
  FindingArea area = FindingArea::Check;
  scan::Severity severity = scan::Severity::Info;
  bool measured = false;  // rests on the file's measured facts, not on names, estimates or labels
  std::string message;

  bool operator==(const Finding&) const = default;
};

struct SessionReview {
  std::vector<ReviewGroup> groups;
  std::vector<Finding> findings;  // file by file in input order, then timing offsets, then missing stems
  SessionFacts session;
  std::vector<MonoPair> pairs;

  bool operator==(const SessionReview&) const = default;
};

// Reviews the files in the order given (callers sort by relPath). Copies that the groups set aside still get
// their own findings but take no part in the session facts, the typical length, the timing, gaps or pairs.
// Never fails: a missing fact switches off the checks that need it.
SessionReview review_files(std::span<const scan::Asset> assets);

// A rate as messages write it: "48 kHz", "44.1 kHz".
std::string rate_text(std::uint32_t hertz);

// A length as messages write it: "2.5 s" below a minute, "3:05.2" from a minute on.
std::string duration_text(double seconds);

}  // namespace vorn::review
