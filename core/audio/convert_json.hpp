/*
 * Describes a planned item and its two possible actions for JSON; the item's record nests the
 * action's tagged form.
 */
#pragma once

// The JSON form of what happens to one file of a conversion or a build.

#include "core/audio/convert.hpp"
#include "core/audio/wav_writer_json.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

namespace convert_action {
inline auto json_form(json::For<Copy>) { return json::struct_variant<Copy>("FileAction::Copy"); }
inline auto json_form(json::For<Convert>) {
  return json::struct_variant<Convert>("FileAction::Convert", json::field("changes", &Convert::changes));
}
// ConvertAction is only an alias of std::variant, so argument-dependent lookup gets here through
// Copy and Convert, whose namespace this overload must share.
inline auto json_form(json::For<ConvertAction>) {
  return json::internally_tagged<ConvertAction>("FileAction", "type", json::tag<Copy>("copy"),
                                                json::tag<Convert>("convert"));
}
}  // namespace convert_action

inline auto json_form(json::For<ConvertItem>) {
  using I = ConvertItem;
  // Channels, frames, duration and the filesystem paths are left out; a member added to the struct
  // stays out too until listed here.
  return json::record<I>("ConvertItem", json::field("assetId", &I::asset_id), json::field("sourceRel", &I::source_rel),
                         json::field("file", &I::file), json::field("action", &I::action),
                         json::field("rate", &I::rate), json::field("format", &I::format),
                         json::field("bytes", &I::bytes));
}

}  // namespace vorn::audio
