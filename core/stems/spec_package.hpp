#pragma once

// The package a user hands to the people who deliver against one of their specs: a folder holding the spec file, a
// read-me and the message to send, and a zip of that folder beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/spec/spec.hpp"

namespace vorn::stems {

inline constexpr std::string_view kSpecReadMeName = "Read me first.txt";
inline constexpr std::string_view kSpecMessageName = "Message for your composer guide.txt";

struct SpecPackage {
  std::filesystem::path folder;              // the package folder
  std::optional<std::filesystem::path> zip;  // its zip, beside it; none when the zip couldn't be made
  std::vector<std::filesystem::path> files;  // the spec file, the read-me, the message; in the order written
  std::string message;                       // the message file's text
  std::vector<std::string> notes;            // why there is no zip, when there isn't
};

inline auto json_form(json::For<SpecPackage>) {
  using P = SpecPackage;
  return json::record<P>("SpecPackage", json::field("folder", &P::folder), json::field("zip", &P::zip),
                         json::field("files", &P::files), json::field("message", &P::message),
                         json::field("notes", &P::notes));
}

// The spec's name as the package names its folder and spec file: characters Windows forbids become "-", control
// characters spaces, spaces and dots go from both ends, a Windows device name gets "_" after it, at most 80
// characters are kept, and "Delivery spec" stands in for a name with nothing left.
std::string spec_package_name(std::string_view spec_name);

// The read-me's text: the spec's name, revision, id and author ("us" when it names none), its rules in words, its
// notes and origin, and what each file of the package is.
std::string spec_read_me_text(const delivery::DeliverySpec& spec, std::string_view spec_file_name);

// Makes, inside `folder` (a folder, not a link to one), the package folder "NAME (revision N) for senders" (" 2",
// " 3", … added while that folder or its zip exists) holding "NAME.vornspec", the read-me and the message for the
// senders, which ends with `download_page`. The folder is built under a partial name and renamed when its three
// files are written; a failure before then leaves nothing. Then zips it beside it, as every zip is made (the
// space check, a staged file renamed when complete); a failed zip leaves no zip, and the package is answered
// all the same, without `zip` and with `zip_not_made_note`.
Result<SpecPackage> write_spec_package(const delivery::DeliverySpec& spec, const std::filesystem::path& folder,
                                       std::string_view download_page);

}  // namespace vorn::stems
