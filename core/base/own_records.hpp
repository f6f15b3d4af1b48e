#pragma once

// The records the program leaves inside the folders it writes, by their place inside the folder. The jobs write
// and read them under these names, and the folder walk knows a folder the program wrote by them.

#include <array>
#include <string_view>

namespace vorn {

// The hidden folder the records sit in.
inline constexpr std::string_view kOwnRecordFolder = ".vorn";

// A built session's record, or a stems delivery's or a fixed copy's; the legacy place is read, never written.
inline constexpr std::string_view kOwnBuildRecord = ".vorn/build.json";
inline constexpr std::string_view kOwnLegacyBuildRecord = "kelm-build.json";
// A sample library's record.
inline constexpr std::string_view kOwnSamplesRecord = ".vorn/samples.json";
// The record of a tag write into copies, by its name in the record folder and by its place.
inline constexpr std::string_view kOwnCopiesRecordName = "Vorn Audio metadata.json";
inline constexpr std::string_view kOwnCopiesRecord = ".vorn/Vorn Audio metadata.json";
// The marker of a fixed copy made by "Make it pass": its build record describes the copy, not a session's bounce.
inline constexpr std::string_view kOwnMakeItPassRecord = ".vorn/Make it pass.json";
// The record of a cutdowns run, which also marks its folder: its build record describes the cutdowns, not a bounce.
inline constexpr std::string_view kOwnCutdownsRecord = ".vorn/Vorn Cutdowns.json";

static_assert(kOwnCopiesRecord.starts_with(kOwnRecordFolder) && kOwnCopiesRecord.ends_with(kOwnCopiesRecordName) &&
              kOwnCopiesRecord.size() == kOwnRecordFolder.size() + 1 + kOwnCopiesRecordName.size());

// The records that make a folder one the program wrote (a session, a stems delivery, a sample library, tagged
// copies): the folder walk leaves such a folder out when it sits inside a source beside other things.
inline constexpr std::array<std::string_view, 4> kOwnFolderMarkers = {kOwnBuildRecord, kOwnLegacyBuildRecord,
                                                                      kOwnSamplesRecord, kOwnCopiesRecord};

}  // namespace vorn
