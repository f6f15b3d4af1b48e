/*
 * Builds the label, instrument list and vocals hint that a cutdown's mix or stem file is tagged
 * with, leaving the label's wording to `metadata::cutdown_version_label`.
 */
#include "core/cutdown_delivery/version_tags.hpp"

#include <string>
#include <vector>

#include "core/base/text.hpp"

namespace vorn::cutdown_delivery {

metadata::DerivedVersion mix_version_tags(std::optional<double> length, cutdown::MixType mix) {
  return metadata::DerivedVersion{
      .label = metadata::cutdown_version_label(length, cutdown::mix_type_word(mix)),
      .instruments = std::nullopt,
      .vocals = mix == cutdown::MixType::Full ? metadata::VocalsHint::KeepSource : metadata::VocalsHint::NoVocals};
}

metadata::DerivedVersion stem_version_tags(double length, std::string_view stem_name, std::string_view role) {
  // Roles are matched exactly, in lower case. A role outside these five leaves an empty list,
  // which is still a list, unlike the `nullopt` a mix passes.
  std::vector<std::string> instruments;
  if (role == "drums") instruments = {"Drums"};
  if (role == "bass") instruments = {"Bass"};
  if (role == "guitar") instruments = {"Guitars"};
  if (role == "keys") instruments = {"Keys"};
  if (role == "vocal") instruments = {"Vocals"};
  metadata::VocalsHint vocals = metadata::VocalsHint::NoVocals;
  if (role == "vocal") vocals = metadata::VocalsHint::HasVocals;
  // These two roles settle nothing about singing, so the default of no vocals would claim too
  // much.
  if (role == "fx" || role == "other") vocals = metadata::VocalsHint::NotKnown;
  // The stem's name is no mix word, so the label keeps it as it is: "30 s · Stem · Lead Vox".
  return metadata::DerivedVersion{
      .label = metadata::cutdown_version_label(length, "Stem \u00b7 " + std::string(trim_unicode_space(stem_name))),
      .instruments = std::move(instruments),
      .vocals = vocals};
}

}  // namespace vorn::cutdown_delivery
