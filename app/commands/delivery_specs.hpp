#pragma once

// The delivery spec commands of the spec card and of the screen for checking a spec you were given:
//
//   delivery_presets {}                   → the eleven loudness presets, in offer order (main thread)
//   delivery_examples {}                  → the built-in example specs, in offer order (main thread)
//   delivery_open_spec {path}             → the spec in a ".vornspec" file (task)
//   delivery_save_spec {path, spec, original?, offsetMins?}
//                                         → the spec as saved at `path` (".vornspec" made its extension): the next
//                                           revision with its change-log entry when it differs from `original`
//                                           (task, in call order)
//   given_spec_open {path}                → {spec, origin, rules, cautions, news}: a spec someone gave the user, from
//                                           a ".vornspec" or inside a ".vorncheck" receipt; a spec file's spec is kept
//                                           in "Seen specs", and `news` says how it stands against the copy seen
//                                           before (task, in call order)
//   spec_share_note {spec}                → the message to send with the spec (main thread)
//   spec_share_package {spec, folder}     → {folder, zip, files, message}: the package for senders, made inside
//                                           `folder` and recorded in the audit trail (task, in call order)
//
// The commands that write run one at a time in the order they came: two saves to one place must not share the
// place where each stages its file.

#include <string_view>

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_spec_commands(Dispatcher& dispatcher);

// The text after the last dot of a file name, when that dot isn't the name's first character ("..", ".hidden" and
// "README" have none).
std::string_view extension_of(std::string_view name);

}  // namespace vorn::app
