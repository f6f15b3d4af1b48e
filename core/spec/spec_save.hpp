#pragma once

// Saving an edited delivery spec against the spec it was opened as: the revision goes up when the edit changed
// anything that counts, the origin records the first edit, the change log gains one entry in words, and every spec
// leaves with an id. Nothing here fails or touches a file; `save_spec` writes the result.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The change log keeps the newest entries up to this many once a save has added one.
inline constexpr std::size_t kMaxChangeLogEntries = 50;

// The spec to save. With the spec it was opened as (`original`, null for a new spec) the two are compared as
// `compare_specs` does; a new spec only gets an id when it has none. `date` is the user's local date, YYYY-MM-DD.
DeliverySpec prepare_spec_for_save(const DeliverySpec* original, DeliverySpec edited, std::string_view date);

// `edited` made ready to save as the next revision of `base`: a changed spec gets at least the base revision plus
// one (a revision already at the largest number stays there), its origin marked as changed by the user on the
// first edit, and a change-log entry for the new revision listing the changes in words, replacing any earlier entry
// for that revision. An id, an origin or a longer change log missing from the edited spec comes from the base.
DeliverySpec compare_specs(const DeliverySpec& base, DeliverySpec edited, std::string_view date);

// A new spec id, "spec-" and 16 lower-case hexadecimal digits, different for every call in every process: a hash
// of the name, the time in nanoseconds, the process id and a count of the ids made in this process.
std::string new_spec_id(std::string_view name);

}  // namespace vorn::delivery
