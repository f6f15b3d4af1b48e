#pragma once

// The rules judged per track once every file is measured and grouped: which versions the track comes in
// (`versions`), whether it has stems (`stems`), whether its stems line up (`stemsTogether`) and whether its
// versions are as long as they should be (`lengthVariance`); and the warning for a stem that belongs to no track.
//
// Nothing here reads audio: every figure comes from the files' facts, found by their exact relative path. What
// can't be measured is `notChecked` or passed over, never a pass.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// Records one track's results, in this order: a `versions` result for each kind the spec asks (in the spec's
// order, repeats included), the `stems` result when stems are required, a `stemsTogether` result per group of
// stems that share a cutdown folder, then `lengthVariance` for each version file against its nominal or the full
// mix's length, and one `notChecked` result when alternates have no full mix to be held against.
void check_version_set(const DeliverySpec& spec, const TrackVersions& track, std::span<const FileFacts> files,
                       ResultRecorder& recorder);

// What one stem timing test is about.
struct StemTimingSubject {
  std::string track;    // the track's display name
  std::string subject;  // the track's name, or "Song (Song 30s)" for a cutdown folder's stems
};

// Records one `stemsTogether` result: the stems' lengths in frames, and their BWF time stamps when every stem has
// one, agree within `tolerance_frames`.
void check_stems_start_together(std::uint64_t tolerance_frames, const StemTimingSubject& about,
                                std::span<const std::string> stems, std::span<const FileFacts> files,
                                ResultRecorder& recorder);

// Records the warning for a stem whose path and name mention no track of the delivery.
void record_loose_stem(ResultRecorder& recorder, std::string_view rel_path);

}  // namespace vorn::delivery
