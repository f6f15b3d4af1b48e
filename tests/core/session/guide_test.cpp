/*
 * Checks the wording of the read-me that tells how to open a session. The tests start from a small
 * two-stem plan, set the parts that matter and compare what session_report_text writes, or what
 * the functions for single sections return. Those sections are HTML with bold tags and escaped
 * names, while the report carries their sentences as plain text. Parts a plan leaves unset, such
 * as tempo, AAF, picture or MIDI, take their sentences out. Many checks pin exact text, so a
 * changed word in the guide has to change here too.
 */
#include "core/session/guide.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reports/html.hpp"
#include "core/session/report.hpp"
#include "tests/support/small_session.hpp"

namespace vorn::session {
namespace {

using test::session_item;

// Both stems start at the same point, and the session file, AAF, picture, MIDI and template stay
// unset until a test adds them. Without a tempo the guide has no tempo sentence.
daw::BuildPlan plan_for(daw::Daw daw, daw::SessionKind session, std::optional<float> tempo = std::nullopt) {
  daw::BuildPlan plan;
  plan.folder_name = "Song (Vorn Audio)";
  plan.daw = daw;
  plan.session = session;
  plan.sample_rate = 48000;
  plan.format = audio::SampleFormat::I24;
  plan.tempo = tempo;
  plan.items = {session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 48000, "Audio/01 Kick.wav"),
                session_item("Bass", lexicon::TrackGroup::Bass, 2, 0, 48000, "Audio/02 Bass.wav")};
  return plan;
}

// The name "Keys" gives the file MIDI/Keys.mid, so a numbered file needs its number in the name,
// as in "03 Keys".
daw::BuildMidi midi_file(std::string name) {
  daw::BuildMidi midi;
  midi.name = name;
  midi.file = "MIDI/" + name + ".mid";
  return midi;
}

TEST(SessionGuide, WritesTheOpeningAndByHandStepsAsPlainText) {
  daw::BuildPlan plan = plan_for(daw::Daw::StudioOne, daw::SessionKind::DawProject, 120.0f);
  plan.session_file = "Song.dawproject";
  const auto guide = session_report_text(plan);
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->name, "How to open in Studio One.txt");
  // Numbering starts again at 1 in the second section. Two paragraphs stay unnumbered: the line on
  // saving and the introduction to the by-hand steps. The underlines are as long as their
  // headings.
  EXPECT_EQ(guide->text,
            "HOW TO OPEN THIS SESSION IN STUDIO ONE\n"
            "======================================\n"
            "\n"
            "1. In Studio One 6.5 or later, choose File › Open and pick Song.dawproject (or drag it onto the Start "
            "page). Tracks arrive named, coloured and in folders by part.\n"
            "\n"
            "2. The audio is inside the .dawproject file: when you save, Studio One copies it into the song's Media "
            "folder.\n"
            "\n"
            "Once it's open, save it: from then on it's a normal project in your DAW.\n"
            "\n"
            "\n"
            "ON STUDIO ONE 6 OR EARLIER\n"
            "--------------------------\n"
            "\n"
            "These versions can't open DAWproject, so bring the audio in directly.\n"
            "\n"
            "1. Create a new, empty Studio One project at 48 kHz. Set the tempo to 120 BPM.\n"
            "\n"
            "2. Open the Audio folder, select every file and drag them into the empty area below the tracks at bar 1, "
            "so each file gets its own track. The numbers keep them in order.\n"
            "\n"
            "3. Every stem starts at the very beginning, so they all line up.\n"
            "\n"
            "\n"
            "Tracks: 2 · Sample rate: 48 kHz · Prepared with Vorn Audio\n");
}

TEST(SessionGuide, IsLeftOutForReaperOnly) {
  EXPECT_FALSE(session_report_text(plan_for(daw::Daw::Reaper, daw::SessionKind::Rpp)));
  for (const daw::Daw daw : {daw::Daw::Bitwig, daw::Daw::StudioOne, daw::Daw::Cubase, daw::Daw::Logic,
                             daw::Daw::ProTools, daw::Daw::Ableton, daw::Daw::FlStudio, daw::Daw::Other}) {
    const auto guide = session_report_text(plan_for(daw, daw::SessionKind::StemsFolder));
    ASSERT_TRUE(guide) << daw::daw_display_name(daw);
    EXPECT_EQ(guide->name, fmt::format("How to open in {}.txt", daw::daw_display_name(daw)));
    EXPECT_TRUE(guide->text.ends_with(" · Prepared with Vorn Audio\n")) << guide->text;
  }
}

TEST(SessionGuide, AnotherDawGetsTheImportStepsAndNoByHandSection) {
  daw::BuildPlan plan = plan_for(daw::Daw::Other, daw::SessionKind::StemsFolder);
  plan.sample_rate = 44100;
  plan.format = audio::SampleFormat::I16;
  // With no stems the steps are still written in full and the count reads 0. One blank line stands
  // before the closing line here, where the text with a by-hand section has two.
  plan.items.clear();
  const auto guide = session_report_text(plan);
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->name, "How to open in another DAW.txt");
  EXPECT_EQ(guide->text,
            "HOW TO OPEN THIS SESSION IN ANOTHER DAW\n"
            "=======================================\n"
            "\n"
            "1. Create a session at 44.1 kHz, 16-bit.\n"
            "\n"
            "2. Import every file in the Audio folder as new tracks, all starting at the very beginning. The numbers "
            "give the track order.\n"
            "\n"
            "Once it's open, save it: from then on it's a normal project in your DAW.\n"
            "\n"
            "Tracks: 0 · Sample rate: 44.1 kHz · Prepared with Vorn Audio\n");
}

TEST(SessionGuide, NamesThePictureMidiAndAafWithTheirNamesUnescaped) {
  daw::BuildPlan plan = plan_for(daw::Daw::Cubase, daw::SessionKind::DawProject);
  plan.session_file = "Song.dawproject";
  // Taken for a tag, the bracketed word would vanish from the plain text, so the name has to be
  // escaped on its way into the HTML and decoded after the tags are dropped.
  plan.aaf_file = "Song <cut>.aaf";
  plan.video = daw::BuildVideo{};
  plan.video->file = "Video/Tom & Jerry.mov";
  plan.midi = {midi_file("Keys"), midi_file("Pads")};

  EXPECT_EQ(video_open_text(plan),
            "The picture, <b>Video/Tom &amp; Jerry.mov</b>, is on a video track. If it doesn't appear, import it from "
            "the Video folder (File › Import › Video File).");
  const auto guide = session_report_text(plan);
  ASSERT_TRUE(guide);
  // The leading line break and number pin the order: two opening paragraphs, then the picture, the
  // MIDI and the AAF.
  EXPECT_NE(guide->text.find("\n3. The picture, Video/Tom & Jerry.mov, is on a video track."), std::string::npos)
      << guide->text;
  EXPECT_NE(guide->text.find("\n4. The MIDI is on their own tracks with its notes."), std::string::npos);
  EXPECT_NE(guide->text.find("\n5. Also here: Song <cut>.aaf, the same session as an AAF for Cubase Pro 13"),
            std::string::npos);
  // With an AAF in the plan the by-hand steps name the file; without one they say "the .aaf", as
  // ByHandStepsPerDaw expects.
  EXPECT_NE(guide->text.find("In Cubase Pro 13 or earlier, use the AAF beside it instead: File › Import › AAF File, "
                             "pick Song <cut>.aaf, then Select All Tracks."),
            std::string::npos);
}

TEST(SessionGuide, OpeningParagraphsFollowRateTempoAndTiming) {
  daw::BuildPlan pro_tools = plan_for(daw::Daw::ProTools, daw::SessionKind::Aaf, 120.0f);
  pro_tools.session_file = "Song.aaf";
  auto paragraphs = open_session_text(pro_tools);
  ASSERT_EQ(paragraphs.size(), 4u);
  EXPECT_TRUE(paragraphs[0].ends_with("each clip at its position, at 48 kHz.")) << paragraphs[0];
  EXPECT_EQ(paragraphs[2], "AAF carries no tempo or colours. Set the tempo to 120 BPM.");
  // Clearing the tempo drops its sentence but keeps the paragraph at the same index.
  pro_tools.tempo.reset();
  EXPECT_EQ(open_session_text(pro_tools)[2], "AAF carries no tempo or colours.");

  // 128.25 is exact in binary and so a tie at one decimal: plain one-decimal formatting would give
  // 128.2, while the expected 128.3 needs the tie to go up. A whole tempo such as 120 shows no
  // decimal.
  daw::BuildPlan logic = plan_for(daw::Daw::Logic, daw::SessionKind::Fcpxml, 128.25f);
  logic.sample_rate = 44100;
  EXPECT_EQ(open_session_text(logic).at(1),
            "If Logic asks about the sample rate, choose 44.1 kHz. Set the tempo to 128.3 BPM.");
  // This plan has no session file, so the place of its name between the bold tags is empty.
  EXPECT_EQ(open_session_text(logic).at(0),
            "In Logic Pro, choose File › Import › Final Cut Pro XML and pick <b></b>. Each stem arrives on its own "
            "track, in order, at its position.");

  daw::BuildPlan fl = plan_for(daw::Daw::FlStudio, daw::SessionKind::StemsFolder);
  EXPECT_EQ(open_session_text(fl).at(2), "Every stem starts at the very beginning, so they all line up.");
  // Moving one stem by half a second is enough: the two now start at different points, and the
  // sentence that they line up would be false.
  fl.items[1].position_secs = 0.5;
  EXPECT_TRUE(open_session_text(fl).at(2).starts_with("These stems don't all start at the same point"));
}

TEST(SessionGuide, ByHandStepsPerDaw) {
  daw::BuildPlan cubase = plan_for(daw::Daw::Cubase, daw::SessionKind::DawProject);
  cubase.sample_rate = 96000;
  auto steps = import_audio_text(cubase);
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->heading, "Cubase 13 or earlier");
  ASSERT_EQ(steps->steps.size(), 8u);
  EXPECT_NE(steps->steps[0].find("pick <b>the .aaf</b>"), std::string::npos);
  // The step joins several facts of the plan: 96000 reads as 96 kHz, I24 as 24-bit, and a tempo,
  // once set, adds a sentence at the end.
  EXPECT_EQ(steps->steps[3],
            "Open Project › Project Setup (Shift+S) and set Sample Rate to 96 kHz and Bit Depth to 24-bit.");
  cubase.tempo = 90.0f;
  EXPECT_TRUE(import_audio_text(cubase)->steps[3].ends_with("24-bit. Set the tempo to 90 BPM."));

  daw::BuildPlan pro_tools = plan_for(daw::Daw::ProTools, daw::SessionKind::Aaf);
  EXPECT_TRUE(import_audio_text(pro_tools)->steps[2].ends_with("location <b>Session Start</b>."));
  // Placed at the session start, a stem that begins at 2 seconds would lose its position, so the
  // step changes to placing by time stamp.
  pro_tools.items[0].position_secs = 2;
  EXPECT_TRUE(import_audio_text(pro_tools)->steps[2].ends_with("<b>Spot</b>, then Original Time Stamp."));

  // Ties this DAW to the shared list of steps: the rate as text, an empty tempo because the plan
  // has none, and true because its files are numbered.
  EXPECT_EQ(import_audio_text(plan_for(daw::Daw::Bitwig, daw::SessionKind::DawProject))->steps,
            older_daw_import_steps("Bitwig", "48 kHz", "", true));
  for (const daw::Daw daw : {daw::Daw::Reaper, daw::Daw::FlStudio, daw::Daw::Other}) {
    EXPECT_FALSE(import_audio_text(plan_for(daw, daw::SessionKind::StemsFolder))) << daw::daw_display_name(daw);
  }
}

TEST(SessionGuide, OlderDawStepsEndTheRateStepWithTheTempoSentenceOrNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Create a new, empty Bitwig project at 44.1 kHz."},
      {" Set the tempo to 92.5 BPM.", "Create a new, empty Bitwig project at 44.1 kHz. Set the tempo to 92.5 BPM."},
  };
  for (const auto& [tempo, step] : cases) {
    // The tempo text brings its own leading space, so an empty one leaves the rate step ending at
    // its full stop. The first of the four entries is the introduction, which the read-me prints
    // without a number, so its step 1 is index 1 here.
    const auto steps = older_daw_import_steps("Bitwig", "44.1 kHz", tempo, true);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], "These versions can't open DAWproject, so bring the audio in directly.");
    EXPECT_EQ(steps[1], step);
    EXPECT_EQ(steps[3], "Every stem starts at the very beginning, so they all line up.");
  }
}

// Dragged in without numbers, files come in by name: the read-me must not tell of numbers the files don't have.
TEST(SessionGuide, SpeaksOfTheFilesNumbersOnlyWhenTheyHaveThem) {
  struct Case {
    daw::Daw daw;
    daw::SessionKind session;
    std::size_t numbered_mentions;  // with numbered files: the by-hand steps, the opening and the MIDI sentence
  };
  // For Other the two mentions are "The numbers give the track order" in the opening and "The
  // numbers keep the order" in the MIDI sentence. With a DawProject the single one is in the
  // by-hand step on dragging the files in, as that kind's MIDI sentence has none.
  const std::vector<Case> cases = {
      {daw::Daw::Bitwig, daw::SessionKind::DawProject, 1}, {daw::Daw::StudioOne, daw::SessionKind::DawProject, 1},
      {daw::Daw::ProTools, daw::SessionKind::Aaf, 2},      {daw::Daw::Logic, daw::SessionKind::Fcpxml, 1},
      {daw::Daw::Other, daw::SessionKind::StemsFolder, 2},
  };
  const auto mentions = [](const std::string& text) {
    std::size_t count = 0;
    // The search is case-sensitive and counts this wording alone; a sentence that spoke of numbers
    // in other words would go unnoticed.
    for (auto at = text.find("The numbers"); at != std::string::npos; at = text.find("The numbers", at + 1)) ++count;
    return count;
  };
  for (const auto& c : cases) {
    daw::BuildPlan plan = plan_for(c.daw, c.session);
    plan.midi.push_back(midi_file("03 Keys"));
    const auto numbered = session_report_text(plan);
    ASSERT_TRUE(numbered);
    EXPECT_EQ(mentions(numbered->text), c.numbered_mentions) << numbered->text;

    plan.numbered_files = false;
    plan.items[0].file = "Audio/Kick.wav";
    plan.items[1].file = "Audio/Bass.wav";
    plan.midi[0] = midi_file("Keys");
    const auto plain = session_report_text(plan);
    ASSERT_TRUE(plain);
    EXPECT_EQ(mentions(plain->text), 0u) << plain->text;
  }
  // The steps of an older DAW keep their count and end each sentence whole.
  EXPECT_EQ(older_daw_import_steps("Bitwig", "48 kHz", "", false)[2],
            "Open the Audio folder, select every file and drag them into the empty area below the tracks at bar 1, so "
            "each file gets its own track.");
}

TEST(SessionGuide, MidiSentenceFollowsTheSessionKind) {
  struct Case {
    daw::SessionKind session;
    bool user_template;
    std::size_t files;
    std::optional<std::string> sentence;
  };
  // The session kind picks the sentence and the file count its singular or plural: 1 gives "the
  // file", 2 gives "the files". A user's template turns the Als sentence into dragging by hand,
  // and no MIDI files give no sentence at all.
  const std::vector<Case> cases = {
      {daw::SessionKind::DawProject, false, 1,
       "The MIDI is on its own track with its notes. MIDI holds the notes, not the sound: load an instrument on each."},
      {daw::SessionKind::Als, false, 2,
       "The MIDI is on their own MIDI tracks at bar 1 with its notes, with no instrument yet: load one on each."},
      {daw::SessionKind::Als, true, 1,
       "Drag the file from the MIDI folder into Arrangement View at bar 1 (hold Cmd or Ctrl so each gets its own "
       "track), then add an instrument to each."},
      {daw::SessionKind::StemsFolder, false, 2,
       "Drag the files from the MIDI folder onto new instrument tracks at bar 1, then load an instrument on each. The "
       "numbers keep the order."},
      {daw::SessionKind::Rpp, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // The DAW stays the same for every kind, so the differences between the sentences can't come
    // from it.
    daw::BuildPlan plan = plan_for(daw::Daw::Ableton, c.session);
    for (std::size_t i = 0; i < c.files; ++i) plan.midi.push_back(midi_file("M" + std::to_string(i)));
    // An empty PlannedTemplate is enough here: that one is present is what changes the sentence.
    if (c.user_template) plan.template_record = daw::PlannedTemplate{};
    EXPECT_EQ(midi_text(plan), c.sentence) << static_cast<int>(c.session);
  }
}

TEST(SessionGuide, AafParagraphNamesTheWayInAndTheAudioFolder) {
  daw::BuildPlan plan = plan_for(daw::Daw::ProTools, daw::SessionKind::Aaf);
  // A session of kind Aaf doesn't bring this paragraph by itself; it takes aaf_file, the AAF that
  // lies beside the session.
  EXPECT_FALSE(video_editors_text(plan));
  plan.aaf_file = "Song.aaf";
  const auto text = video_editors_text(plan);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Also here: <b>Song.aaf</b>, the same session as an AAF for video editors: ")) << *text;
  EXPECT_NE(text->find("To open it: <b>Premiere Pro</b> File › Import; <b>DaVinci Resolve</b> File › Import › "
                       "Timeline; <b>Media Composer</b> File › Import. It links to the files in the Audio Files "
                       "folder"),
            std::string::npos)
      << *text;
}

TEST(HtmlToText, DropsTagsAndDecodesEachEntityOnce) {
  // Tags have to go before entities are decoded, or the escaped b in the second case would be
  // dropped as a tag. Decoding runs once, so &amp;lt; ends as &lt; and no further. A stray closing
  // bracket is dropped and leaves two spaces, and an opening one without an end takes the rest of
  // the text with it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<b>Pro Tools</b> &amp;lt;", "Pro Tools &lt;"},
      {"a &lt;b&gt; &quot;c&quot; &#39;d&#39; &amp; e", "a <b> \"c\" 'd' & e"},
      {"stray > closes nothing", "stray  closes nothing"},
      {"cut <here and after", "cut "},
      {reports::html_escape("a<b & \"c\""), "a<b & \"c\""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(reports::html_to_text(html), text) << html;
}

}  // namespace
}  // namespace vorn::session
