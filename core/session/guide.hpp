#pragma once

// How to open a built session in its DAW, in words: the opening steps, the steps for DAW versions too old to open
// it, and where the picture, the AAF and the MIDI went. Steps are small markup snippets (file names escaped and
// in <b>); the web report shows them as they are, the plain-text guide beside the session turns them into text.
// All are pure functions of the plan.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/daw/plan.hpp"

namespace vorn::session {

// A text file the build writes beside the session.
struct ReadMeFile {
  std::string name;
  std::string text;  // UTF-8, "\n" line ends, ending with one

  bool operator==(const ReadMeFile&) const = default;
};

// Steps to bring the audio in by hand, under a heading naming the DAW versions they are for.
struct ImportByHand {
  std::string heading;
  std::vector<std::string> steps;  // the first is the lead, the rest are numbered

  bool operator==(const ImportByHand&) const = default;
};

// How to open the session in the plan's DAW: one to four paragraphs.
std::vector<std::string> open_session_text(const daw::BuildPlan& plan);

// For versions of the DAW that can't open what was written; none for REAPER, FL Studio and other DAWs.
std::optional<ImportByHand> import_audio_text(const daw::BuildPlan& plan);

// The four steps for a DAW version that can't open a DAWproject file, for the DAW's short name ("Bitwig",
// "Studio One") and the session's rate text. `tempo_sentence` follows the rate's full stop as it is
// (" Set the tempo to 120 BPM." or empty); `numbered` says whether the files' numbers give the track order.
std::vector<std::string> older_daw_import_steps(std::string_view daw_name, std::string_view rate,
                                                std::string_view tempo_sentence, bool numbered);

// How to put the picture into the DAW; none without a picture.
std::optional<std::string> video_open_text(const daw::BuildPlan& plan);

// The paragraph about the AAF written beside the session; none without one.
std::optional<std::string> video_editors_text(const daw::BuildPlan& plan);

// Where the MIDI files went; none without MIDI files.
std::optional<std::string> midi_text(const daw::BuildPlan& plan);

// Every step of opening the session, in the order each report form lists them: the opening paragraphs, then the
// picture, the MIDI and the AAF beside the session, each when the plan has it.
std::vector<std::string> opening_steps(const daw::BuildPlan& plan);

// "How to open in {DAW}.txt": the opening steps as numbered plain text, the by-hand steps and a closing line.
// None for REAPER, whose project opens directly.
std::optional<ReadMeFile> session_report_text(const daw::BuildPlan& plan);

}  // namespace vorn::session
