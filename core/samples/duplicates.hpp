#pragma once

// Duplicate sounds of a sample library: items that are one file (the same file hash) or carry one audio (the same
// audio hash at the same rate and channel count), joined through any chain of shared keys.

#include <span>
#include <vector>

#include "core/samples/sample.hpp"

namespace vorn::samples {

// Copies set aside by an earlier organise last; then fewer folders first, then the lower-case relative paths byte by
// byte (a prefix first).
[[nodiscard]] bool sample_path_before(const SampleItem& a, const SampleItem& b);

// The group of two or more members (in the order they were gathered), with the one to keep first; none for fewer.
[[nodiscard]] std::optional<SampleDuplicateGroup> build_duplicate_group(std::vector<const SampleItem*> members);

// Every group of the items without a problem and with a known length above 0, the largest `spare_bytes` first,
// equal ones by id. One pass with two hash maps and a union-find; nothing is compared pairwise.
[[nodiscard]] std::vector<SampleDuplicateGroup> find_sample_duplicates(std::span<const SampleItem> items);

}  // namespace vorn::samples
