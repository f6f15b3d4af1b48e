#pragma once

// Looking at a track's edits and listening to them on the Cutdowns screen. Each folder is a full path the page was
// granted; each command works on the folder's analysed track, kept between them (app/state/cutdown_analysis.hpp).
//
//   cutdown_preview {folder, lengths?}                      → the track map with the candidates of each length
//                                                             (60, 30 and 15 s unless lengths are given) (task)
//   cutdown_audition {folder, choice, mixType, stemsKey?}   → {path, made}: one chosen edit written as a WAV (task)
//   cutdown_another {folder, ask, mixType, stemsKey?}       → {path, tried}: another edit of a length, written as a
//                                                             WAV when one is found; path null when none is (task)
//
// Finding edits may analyse the folder afresh when its stems changed; an audition or another edit refuses instead,
// so that a screen made from other stems is never heard as if it were this one. A preview and another edit stop at
// `cutdown_cancel`; an audition can't be stopped. Auditions go to the `audition` folder of the cutdowns cache
// folder, which the page is granted so that its player may open them.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_cutdown_preview_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
