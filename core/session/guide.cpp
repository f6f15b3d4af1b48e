/*
 * Turns a build plan into the words that tell a user how to open the finished session. One set of
 * functions gives steps for opening the session file, another the picture, the MIDI and the AAF,
 * and a third the way in by hand for DAW versions that can't read the session file. The pieces are
 * built as HTML, with bold tags and escaped file names. `opening_steps` joins the main steps in
 * reading order, and `session_report_text` strips them to plain text for the read-me that
 * `build_run` writes into the folder. Nothing here touches the disk or keeps state: the plan alone
 * decides the wording.
 */
#include "core/session/guide.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"
#include "core/reports/html.hpp"
#include "core/review/stem_set.hpp"
#include "core/session/report.hpp"

namespace vorn::session {

using reports::html_escape;
using reports::html_to_text;

namespace {

// The name is escaped before the tags go round it, so a file called "Kick & Snare" can't break the
// markup. The result is HTML: put it into a step as it is, since escaping it again would show the
// tags as text.
std::string bold_name(std::string_view file) { return fmt::format("<b>{}</b>", html_escape(file)); }

// The tempo to a tenth, rounded in single precision as the session writers keep it: 120, 92.5, 128.3.
std::string tempo_value(float tempo) { return fmt::format("{}", std::round(tempo * 10.0f) / 10.0f); }

// Has no blank at either end, for use as a sentence of its own. Without a tempo it is empty, so a
// blank the caller puts beside it is left over; `plain_step` trims that for the text file.
std::string tempo_sentence(const daw::BuildPlan& plan) {
  return plan.tempo ? fmt::format("Set the tempo to {} BPM.", tempo_value(*plan.tempo)) : std::string();
}

// Same words as `tempo_sentence` with a leading blank, to be glued straight after a full stop, as
// in "{}.{}". Without a tempo it adds nothing at all, so the sentence before it ends cleanly.
std::string tempo_clause(const daw::BuildPlan& plan) {
  return plan.tempo ? fmt::format(" Set the tempo to {} BPM.", tempo_value(*plan.tempo)) : std::string();
}

// One track placed after zero is enough: positions 0, 0 and 2.5 give true. A plan with no tracks
// gives false, which selects the wording for stems that all start together.
bool starts_late(const daw::BuildPlan& plan) {
  return std::ranges::any_of(plan.items, [](const daw::BuildItem& item) { return item.position_secs > 0; });
}

// Every step passes through here on its way into the text file, so a step may carry tags and
// entities. The trim comes last and takes off the blank that an absent tempo leaves at the start
// or end of a step.
std::string plain_step(std::string_view html) { return lexicon::trim_white_space(html_to_text(html)); }

// Numbers start at 1 on each call, so every section of the read-me counts afresh. An empty list
// adds nothing.
void append_numbered(std::string& out, const std::vector<std::string>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) out += fmt::format("{}. {}\n\n", i + 1, plain_step(steps[i]));
}

}  // namespace

// Returns one entry per step; the text file gives each its own number, so splitting or joining
// entries changes the numbering the user sees. Steps are HTML. Each DAW returns from inside the
// switch, and only `Other` reaches the general steps below it.
std::vector<std::string> open_session_text(const daw::BuildPlan& plan) {
  // FL Studio and the general steps never use this name, so a plan without a session file still
  // gets complete wording there.
  const std::string name = bold_name(plan.session_file.value_or(""));
  const std::string rate = review::rate_text(plan.sample_rate);
  switch (plan.daw) {
    case daw::Daw::Reaper:
      return {
          fmt::format("Open {} in REAPER (double-click it). Tracks, colours, folders, tempo and clip positions are "
                      "all set.",
                      name)};
    case daw::Daw::Bitwig:
      return {fmt::format("In Bitwig Studio 5.0.9 or later, choose File › Open and pick {}. Tracks arrive named, "
                          "coloured and grouped by part.",
                          name),
              "The audio is inside the .dawproject file: when you save, Bitwig copies it into the project's own "
              "folder."};
    case daw::Daw::StudioOne:
      return {fmt::format("In Studio One 6.5 or later, choose File › Open and pick {} (or drag it onto the Start "
                          "page). Tracks arrive named, coloured and in folders by part.",
                          name),
              "The audio is inside the .dawproject file: when you save, Studio One copies it into the song's Media "
              "folder."};
    case daw::Daw::Cubase:
      return {fmt::format("In Cubase 14 or later (or Nuendo 14 or later), choose File › Import › DAWproject and pick "
                          "{}. Tracks arrive named, coloured and in folders by part, each clip at its position.",
                          name),
              "The audio is inside the .dawproject file, and Cubase copies it into the new project's own Audio "
              "folder. Cubase's .cpr format is closed to other apps, so DAWproject is how a session comes in from "
              "outside."};
    case daw::Daw::Logic:
      return {fmt::format("In Logic Pro, choose File › Import › Final Cut Pro XML and pick {}. Each stem arrives on "
                          "its own track, in order, at its position.",
                          name),
              fmt::format("If Logic asks about the sample rate, choose {}. {}", rate, tempo_sentence(plan)),
              "Keep the session folder where it is until the import is done: the XML points to the files in the "
              "Audio folder."};
    // The folder named here, Audio Files, differs from the Audio folder most other cases mention.
    // The same name appears again in `import_audio_text` and `video_editors_text`, so all three
    // must change together.
    case daw::Daw::ProTools:
      // The name and the rate fill the two places in that order: the AAF to pick first, then the
      // rate at which the tracks arrive.
      return {fmt::format("In Pro Tools, choose File › Open Session and pick {}. Pro Tools makes a new session from "
                          "it: choose where to save it, and choose to copy the audio when asked. The tracks arrive "
                          "named and in order, each clip at its position, at {}.",
                          name, rate),
              "If Pro Tools asks where the audio is, point it at the Audio Files folder beside the AAF. To add the "
              "tracks to a session that's already open, use File › Import › Session Data and pick the AAF instead.",
              lexicon::trim_white_space(fmt::format("AAF carries no tempo or colours. {}", tempo_sentence(plan))),
              "Pro Tools Intro has 8 audio tracks, and Artist also has a limit: if this session has more, import the "
              "parts you need. Vorn's Build in Pro Tools needs an edition that allows scripting; if it can't connect, "
              "open this AAF instead."};
    case daw::Daw::Ableton:
      return {fmt::format("Open {} in Ableton Live 12 or later (double-click it). Tracks arrive named, coloured and "
                          "grouped by part, each clip at its position, unwarped, at the session tempo.",
                          name),
              "The folder is a Live Project with the audio in Samples › Imported, so Live finds every sample wherever "
              "you move or copy the folder. Keep the folder together."};
    // No session file is opened here: the steps have the user drag the stems in. The tempo goes
    // first so that it is set before the files land, and the last step depends on `starts_late`,
    // because dragging loses each clip's position.
    case daw::Daw::FlStudio:
      return {fmt::format("{} Select every file in the Audio folder and drag them into the Playlist at bar 1: each "
                          "lands on its own track, in order.",
                          tempo_sentence(plan)),
              "Turn off stretching in each clip's settings if you don't want them to follow the tempo.",
              starts_late(plan) ? "These stems don't all start at the same point, and FL Studio puts every dragged "
                                  "file at bar 1. For files that line up there, make them with Deliver › Send stems "
                                  "instead: every stem starts at bar 1."
                                : "Every stem starts at the very beginning, so they all line up."};
    case daw::Daw::Other: break;
  }
  // The general steps, for a DAW without wording of its own. They name no menus, and the note
  // about numbers appears only when the files really carry them.
  return {fmt::format("Create a session at {}, {}. {}", rate, audio::sample_format_words(plan.format),
                      tempo_sentence(plan)),
          fmt::format("Import every file in the Audio folder as new tracks, all starting at the very beginning.{}",
                      plan.numbered_files ? " The numbers give the track order." : "")};
}

// Shared by the Bitwig and Studio One cases. Inside this function the parameter `tempo_sentence`
// hides the function of that name, and it must hold what `tempo_clause` returns: the text is set
// right after a full stop, so its leading blank is needed.
std::vector<std::string> older_daw_import_steps(std::string_view daw_name, std::string_view rate,
                                                std::string_view tempo_sentence, bool numbered) {
  // The first entry is an introduction, not an action. `session_report_text` prints it without a
  // number, so these five entries become one sentence and steps 1 to 4.
  return {"These versions can't open DAWproject, so bring the audio in directly.",
          fmt::format("Create a new, empty {} project at {}.{}", daw_name, rate, tempo_sentence),
          fmt::format("Open the Audio folder, select every file and drag them into the empty area below the tracks at "
                      "bar 1, so each file gets its own track.{}",
                      numbered ? " The numbers keep them in order." : ""),
          "Every stem starts at the very beginning, so they all line up."};
}

// Gives the way in for versions the session file doesn't serve, or none for REAPER, FL Studio and
// `Other`. In each result the first step must be an introduction, because `session_report_text`
// prints it unnumbered above the rest. The heading is plain text: it is put in capitals and
// printed without going through `plain_step`.
std::optional<ImportByHand> import_audio_text(const daw::BuildPlan& plan) {
  const std::string rate = review::rate_text(plan.sample_rate);
  const std::string tempo = tempo_clause(plan);
  switch (plan.daw) {
    case daw::Daw::Bitwig:
      return ImportByHand{"Bitwig Studio 5.0.8 or earlier",
                          older_daw_import_steps("Bitwig", rate, tempo, plan.numbered_files)};
    case daw::Daw::StudioOne:
      return ImportByHand{"Studio One 6 or earlier",
                          older_daw_import_steps("Studio One", rate, tempo, plan.numbered_files)};
    case daw::Daw::Cubase:
      // The introduction carries the AAF route for Cubase Pro, and the other seven entries,
      // numbered 1 to 7, are the route without it. If the plan has no AAF, the words "the .aaf"
      // stand where its name would be.
      return ImportByHand{
          "Cubase 13 or earlier",
          {fmt::format("These versions can't import DAWproject. In Cubase Pro 13 or earlier, use the AAF beside it "
                       "instead: File › Import › AAF File, pick {}, then Select All Tracks. Tracks arrive named, in "
                       "order and in place, each stereo stem on one stereo track.",
                       bold_name(plan.aaf_file.value_or("the .aaf"))),
           "Cubase Elements and Artist don't read AAF: bring the audio in directly.",
           "Choose File › New Project, pick Empty and choose where to save it.",
           fmt::format("Open Project › Project Setup (Shift+S) and set Sample Rate to {} and Bit Depth to {}.{}", rate,
                       audio::sample_format_words(plan.format), tempo),
           "Put the cursor at the very start of the project.",
           "Choose File › Import › Audio File, open the Audio folder, select every file (Cmd+A on Mac, Ctrl+A on "
           "Windows) and click Open.",
           "Tick Copy Files to Working Directory. When asked where to place them, choose Different Tracks: one track "
           "per stem, in order.",
           "To group them, select a part's tracks, right-click and choose Move Selected Tracks to New Folder."}};
    case daw::Daw::Logic:
      return ImportByHand{
          "If the import doesn't work on your Logic version",
          {"Older versions of Logic may not read the file, so bring the audio in directly.",
           fmt::format("Create a new, empty project at {}.{}", rate, tempo),
           "Open the Audio folder, select every file and drag them into the empty area below the tracks, at bar 1.",
           "Choose Create new tracks. Each stem gets its own track, in order, all starting together."}};
    // The braces are needed: `by_hand` is initialised inside this case, and C++ doesn't allow a
    // jump past it to the later labels of the same scope.
    case daw::Daw::ProTools: {
      // The import step has two forms. Stems that start late are placed by Spot and Original Time
      // Stamp, which uses the position stored in each file; otherwise Session Start puts them all
      // at the beginning.
      ImportByHand by_hand{
          "If the AAF doesn't open on your Pro Tools version",
          {"Bring the audio in directly instead.",
           fmt::format("Choose File › New Session: {}, {}, file type WAV.{}", rate,
                       audio::sample_format_words(plan.format), tempo),
           starts_late(plan) ? "Choose File › Import › Audio, select every file in the Audio Files folder, click "
                               "<b>Copy All</b>, then Done. Choose <b>New Track</b> and location <b>Spot</b>, then "
                               "Original Time Stamp."
                             : "Choose File › Import › Audio, select every file in the Audio Files folder, click "
                               "<b>Copy All</b>, then Done. Choose <b>New Track</b> and location <b>Session "
                               "Start</b>."}};
      // Added as a step of its own, so it takes the last number in the list instead of trailing
      // the import step.
      if (plan.numbered_files) by_hand.steps.emplace_back("The numbers keep the tracks in order.");
      return by_hand;
    }
    case daw::Daw::Ableton:
      return ImportByHand{
          "Live 11 or earlier",
          {"These versions can't open Live 12 sets, so bring the audio in directly.",
           fmt::format("Create a new Live Set.{}", tempo),
           "In Settings › Record, Warp & Launch, turn off Auto-Warp Long Samples so the stems play untouched.",
           "Open Samples › Imported, select every file and drag them into Arrangement View at bar 1 while holding Cmd "
           "(Mac) or Ctrl (Windows): each file gets its own track, in order."}};
    case daw::Daw::Reaper:
    case daw::Daw::FlStudio:
    case daw::Daw::Other: break;
  }
  // An empty result makes `session_report_text` leave the whole "ON ..." section out.
  return std::nullopt;
}

// None when the plan has no picture. Otherwise there is always a sentence, since a DAW that leaves
// the switch gets the general one at the end.
std::optional<std::string> video_open_text(const daw::BuildPlan& plan) {
  if (!plan.video) return std::nullopt;
  const std::string name = bold_name(plan.video->file);
  // Studio One and Cubase share this pattern, with the file name first and the way to import it
  // second. It is passed through `fmt::runtime`, so the compiler doesn't check it: a third place
  // added without a third argument would throw when the text is made.
  constexpr std::string_view kVideoTrack =
      "The picture, {}, is on a video track. If it doesn't appear, import it from the Video folder ({}).";
  switch (plan.daw) {
    case daw::Daw::Reaper: return fmt::format("The picture, {}, is on the Video track at the top.", name);
    case daw::Daw::Bitwig:
      return fmt::format("Bitwig doesn't play video. Open {} in a separate player to watch along.", name);
    case daw::Daw::StudioOne: return fmt::format(fmt::runtime(kVideoTrack), name, "drag it into the Video Player");
    case daw::Daw::Cubase: return fmt::format(fmt::runtime(kVideoTrack), name, "File › Import › Video File");
    case daw::Daw::Logic: return fmt::format("Choose File › Movie › Open Movie and pick {}.", name);
    case daw::Daw::ProTools:
      return fmt::format("Choose File › Import › Video, pick {} and place it at Session Start.", name);
    case daw::Daw::Ableton:
      return fmt::format("Drag {} into Arrangement View at bar 1; it plays in its own window.", name);
    case daw::Daw::FlStudio: return fmt::format("Add Fruity Video Player 2 and load {}.", name);
    case daw::Daw::Other: break;
  }
  return fmt::format("Import {} as the session's video, starting at zero.", name);
}

// Describes the AAF written beside the session, and returns none when the plan has no such file.
// It starts from the wording for video editors, and each case replaces only the parts that differ
// for its DAW.
std::optional<std::string> video_editors_text(const daw::BuildPlan& plan) {
  if (!plan.aaf_file) return std::nullopt;
  constexpr std::string_view kEditorsWayIn =
      "<b>Premiere Pro</b> File › Import; <b>DaVinci Resolve</b> File › Import › Timeline; <b>Media Composer</b> "
      "File › Import";
  // These three defaults must read well together, because a case may change just one. Ableton and
  // Pro Tools change only the folder and keep the video editors' wording; Studio One, Cubase and
  // Logic change the audience and the way in and keep "Audio".
  std::string_view audience = "for video editors";
  std::string_view way_in = kEditorsWayIn;
  std::string_view audio_folder = "Audio";
  switch (plan.daw) {
    case daw::Daw::StudioOne:
      audience = "for Studio One Pro";
      way_in = "drag the .aaf in";
      break;
    case daw::Daw::Cubase:
      audience = "for Cubase Pro 13 and older, and Nuendo (Cubase 14 and later open the .dawproject)";
      way_in =
          "File › Import › AAF File, then Select All Tracks (Cubase lists them unticked; Import all Media Files only "
          "fills the Pool)";
      break;
    case daw::Daw::Logic:
      audience = "for Logic";
      way_in = "turn on Enable Complete Features in Logic's settings, then File › Import › AAF";
      break;
    case daw::Daw::Ableton: audio_folder = "Samples/Imported"; break;
    case daw::Daw::ProTools: audio_folder = "Audio Files"; break;
    // Listed although they change nothing: with no default label, a compiler that warns about
    // unhandled enum values can point here when a DAW is added.
    case daw::Daw::Reaper:
    case daw::Daw::Bitwig:
    case daw::Daw::FlStudio:
    case daw::Daw::Other: break;
  }
  return fmt::format(
      "Also here: {}, the same session as an AAF {}: tracks named, in order and in place, at 00:00:00:00, stereo "
      "stems laid out the way this app reads them. To open it: {}. It links to the files in the {} folder, so keep "
      "them together; if the app asks where the audio is, point it there. For another app, bounce again for that "
      "app: each one gets its own AAF.",
      bold_name(*plan.aaf_file), audience, way_in, audio_folder);
}

// Chooses by the kind of session file rather than by DAW, because that decides whether the notes
// are already on tracks or still have to be dragged from the MIDI folder. None when the plan has
// no MIDI.
std::optional<std::string> midi_text(const daw::BuildPlan& plan) {
  if (plan.midi.empty()) return std::nullopt;
  const bool one = plan.midi.size() == 1;
  switch (plan.session) {
    case daw::SessionKind::Rpp:
    case daw::SessionKind::DawProject:
      return fmt::format(
          "The MIDI is on {} with its notes. MIDI holds the notes, not the sound: load an instrument on "
          "each.",
          one ? "its own track" : "their own tracks");
    case daw::SessionKind::Als:
      // A Live set made without a template has the MIDI on its tracks. One made from a template
      // gets the dragging steps below instead, so this test must agree with what the two Live
      // writers put in the set.
      if (!plan.template_record) {
        return fmt::format("The MIDI is on {} at bar 1 with its notes, with no instrument yet: load one on each.",
                           one ? "its own MIDI track" : "their own MIDI tracks");
      }
      return fmt::format(
          "Drag {} from the MIDI folder into Arrangement View at bar 1 (hold Cmd or Ctrl so each gets "
          "its own track), then add an instrument to each.",
          one ? "the file" : "the files");
    case daw::SessionKind::Fcpxml:
    case daw::SessionKind::Aaf:
    case daw::SessionKind::StemsFolder: break;
  }
  return fmt::format(
      "Drag {} from the MIDI folder onto new instrument tracks at bar 1, then load an instrument on "
      "each.{}",
      one ? "the file" : "the files", plan.numbered_files ? " The numbers keep the order." : "");
}

// The order is the order the user works in: open the session, then see to the picture, then the
// MIDI, and last the AAF as another way in. Missing parts leave no gap, since numbers are given
// later: three opening steps and an AAF sentence alone come out as 1 to 4.
std::vector<std::string> opening_steps(const daw::BuildPlan& plan) {
  std::vector<std::string> steps = open_session_text(plan);
  for (auto&& extra : {video_open_text(plan), midi_text(plan), video_editors_text(plan)}) {
    if (extra) steps.push_back(*extra);
  }
  return steps;
}

// Builds the whole read-me as plain text. `build_run` writes the result under the returned name
// and adds it to the build record.
std::optional<ReadMeFile> session_report_text(const daw::BuildPlan& plan) {
  // For REAPER there is no read-me, and `build_run` skips the empty result.
  if (plan.daw == daw::Daw::Reaper) return std::nullopt;
  // From here on `daw` alone means the display name, while `daw::` still finds the namespace,
  // because a name before `::` is never looked up as a variable.
  const std::string_view daw = daw::daw_display_name(plan.daw);
  const std::vector<std::string> steps = opening_steps(plan);

  const std::string heading = fmt::format("HOW TO OPEN THIS SESSION IN {}", unicode_upper(daw));
  // The underline is counted in code points, not bytes, so a heading with letters outside ASCII
  // doesn't get a line longer than itself.
  std::string text = fmt::format("{}\n{}\n\n", heading, std::string(code_point_count(heading), '='));
  append_numbered(text, steps);
  text += "Once it's open, save it: from then on it's a normal project in your DAW.\n";
  if (const auto by_hand = import_audio_text(plan)) {
    // "Cubase 13 or earlier" becomes "ON CUBASE 13 OR EARLIER", with 23 dashes under it.
    const std::string line = fmt::format("ON {}", unicode_upper(by_hand->heading));
    text += fmt::format("\n\n{}\n{}\n\n", line, std::string(code_point_count(line), '-'));
    if (!by_hand->steps.empty()) {
      text += fmt::format("{}\n\n", plain_step(by_hand->steps.front()));
      // The range skips the introduction printed just above, so the second entry becomes step 1.
      // With a single entry the range is empty and nothing is numbered.
      append_numbered(text, {by_hand->steps.begin() + 1, by_hand->steps.end()});
    } else {
      text += "\n\n";
    }
  }
  text += fmt::format("\nTracks: {} · Sample rate: {} · Prepared with Vorn Audio\n", plan.items.size(),
                      review::rate_text(plan.sample_rate));
  // `build_run` joins this name to the session folder as a relative path, so a display name with a
  // slash in it would point into a subfolder.
  return ReadMeFile{fmt::format("How to open in {}.txt", daw), std::move(text)};
}

}  // namespace vorn::session
