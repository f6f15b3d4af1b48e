#pragma once

// Specs someone gave the user. The latest revision seen of each spec is kept in a folder of its own (the caller's
// "Seen specs"), so that opening a spec again can tell whether it is a newer revision, and what changed since, or
// an older one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The changes of a newer revision when no rule differs from the older one.
inline constexpr std::string_view kNoRuleChanged = "No rule changed between them (only the name, notes or origin).";

// What is new about a spec compared with the copy kept of it; at most one of the two is set.
struct GivenSpecNews {
  std::optional<RevisionGap> newer;         // a later revision than the kept copy: what changed since
  std::optional<std::uint32_t> older_than;  // an earlier revision: the kept copy's revision

  bool operator==(const GivenSpecNews&) const = default;
};

// Whether two specs are one spec, whatever their revisions: by id when both have one (exactly), else by name,
// trimmed of white space, ASCII letters compared without regard to case.
bool is_same_spec(const DeliverySpec& a, const DeliverySpec& b);

// What changed from `older` to `newer`, present only when they are one spec and `newer` has the higher revision:
// the changes in words (`kNoRuleChanged` when none) and the entries of newer's change log after older's revision.
std::optional<RevisionGap> revision_gap(const DeliverySpec& older, const DeliverySpec& newer);

// The name of the file that keeps a spec in the folder: its id's letters, digits and hyphens (at most 64), or
// "name-" and a hash of its trimmed lower-case name when it has no id. Where that stem could stand for another
// spec (characters dropped or cut from the id, a name whose case the hash folds beyond ASCII), "_" and a hash of
// the spec's identity follow, so two specs never share a file. Ends in ".vornspec".
std::string given_spec_file_name(const DeliverySpec& spec);

// Keeps `spec` in `folder` (made when missing) unless the copy kept there is a later revision, and says what is new
// about it. A kept copy that can't be read or is another spec counts as none. An error when the folder can't be
// made or the spec can't be written; the copy kept before stays whole.
Result<GivenSpecNews> remember_given_spec(const std::filesystem::path& folder, const DeliverySpec& spec);

}  // namespace vorn::delivery
