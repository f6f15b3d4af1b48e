/*
 * Renders build plans to Live set XML, reads the result back and compares what a reader of the set
 * would see: tracks, folders, clips, notes, colours and ids. Plans go through live_set_xml or a
 * single track writer, then the parser, and the helpers at the top pick out values; outline folds
 * a whole set into a few lines for one string comparison. Other tests check the steps underneath,
 * such as placeholder filling, id renumbering and escaping, and the last one writes a real gzip
 * file.
 */
#include "core/daw/als.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/daw/als_texts.hpp"
#include "core/formats/xml.hpp"
#include "tests/support/channel_mix.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/small_session.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::daw {
namespace {

namespace fs = std::filesystem;

// Names whose Id the writer renumbers. AutomationTarget must match in full, so AutomationTargetX
// is left out, while the suffix test takes in both ModulationTarget and VolumeModulationTarget.
// Keep this in step with renumber_pointee_ids: a name known to one side only would upset the id
// ranges and the uniqueness check.
bool pointee_like(std::string_view name) {
  return name == "Pointee" || name == "AutomationTarget" || name.ends_with("ModulationTarget") ||
         name.starts_with("ControllerTargets.");
}

// The renumbered ids inside an element, in document order.
std::vector<std::uint64_t> pointee_ids(const formats::XmlElement& element) {
  std::vector<std::uint64_t> ids;
  for (const formats::XmlElement& inner : formats::xml_descendants(element)) {
    if (pointee_like(inner.name)) ids.push_back(std::stoull(*inner.attribute("Id")));
  }
  return ids;
}

// Follows child names down from the element and returns the Value attribute at the end. A broken
// path or an absent attribute gives a marker text instead of a crash, so the mismatch shows up in
// the comparison.
std::string value_at(const formats::XmlElement& element, std::initializer_list<std::string_view> path) {
  const formats::XmlElement* at = &element;
  for (const auto name : path) {
    at = at->child(name);
    if (at == nullptr) return "<missing>";
  }
  const std::string* value = at->attribute("Value");
  return value ? *value : "<no value>";
}

// Null if no element has the name. The pointer leads into the caller's tree, so that tree has to
// be kept in a variable for as long as the result is used.
const formats::XmlElement* first_descendant(const formats::XmlElement& element, std::string_view name) {
  for (const formats::XmlElement& inner : formats::xml_descendants(element)) {
    if (inner.name == name) return &inner;
  }
  return nullptr;
}

// One line per track and clip: what Live reads of each, with the range of ids the track took.
std::string outline(const formats::XmlElement& root) {
  std::string out = fmt::format("next {}\n", value_at(*root.child("LiveSet"), {"NextPointeeId"}));
  for (const auto& track : root.child("LiveSet")->child("Tracks")->children) {
    // Only the first and last id are printed. As the writer hands out ids in document order, these
    // two give the track's whole range, and the next written track must start one higher.
    const auto ids = pointee_ids(track);
    const formats::XmlElement* out_routing = first_descendant(track, "AudioOutputRouting");
    out += fmt::format("{} {} {} colour {} group {} out {} ids {}-{}\n", track.name, *track.attribute("Id"),
                       value_at(track, {"Name", "EffectiveName"}), value_at(track, {"Color"}),
                       value_at(track, {"TrackGroupId"}), value_at(*out_routing, {"Target"}),
                       ids.empty() ? 0 : ids.front(), ids.empty() ? 0 : ids.back());
    if (const formats::XmlElement* clip = first_descendant(track, "AudioClip")) {
      const formats::XmlElement* markers = clip->child("WarpMarkers");
      out += fmt::format("  clip {} at {} to {} loop {} warp {}/{} file {} | {} size {} samples {} rate {} colour {}\n",
                         value_at(*clip, {"Name"}), *clip->attribute("Time"), value_at(*clip, {"CurrentEnd"}),
                         value_at(*clip, {"Loop", "LoopEnd"}), *markers->children[1].attribute("SecTime"),
                         *markers->children[1].attribute("BeatTime"),
                         value_at(*clip, {"SampleRef", "FileRef", "RelativePath"}),
                         value_at(*clip, {"SampleRef", "FileRef", "Path"}),
                         value_at(*clip, {"SampleRef", "FileRef", "OriginalFileSize"}),
                         value_at(*clip, {"SampleRef", "DefaultDuration"}),
                         value_at(*clip, {"SampleRef", "DefaultSampleRate"}), value_at(*clip, {"Color"}));
    }
    if (const formats::XmlElement* clip = first_descendant(track, "MidiClip")) {
      out += fmt::format("  midi {} to {} next {}\n", value_at(*clip, {"Name"}), value_at(*clip, {"CurrentEnd"}),
                         value_at(*clip, {"Notes", "NoteIdGenerator", "NextId"}));
      for (const auto& key : clip->child("Notes")->child("KeyTracks")->children) {
        out += fmt::format("    key {} pitch {}:", *key.attribute("Id"), value_at(key, {"MidiKey"}));
        for (const auto& note : key.child("Notes")->children) {
          out += fmt::format(" {}+{} v{} #{}", *note.attribute("Time"), *note.attribute("Duration"),
                             *note.attribute("Velocity"), *note.attribute("NoteId"));
        }
        out += '\n';
      }
    }
  }
  return out;
}

// The tempo is 92.5, so 2 s of audio is 2 * 92.5 / 60 = 3.0833 beats and, at 48000, 96000 samples.
// Bass starts at 1.5 s, beat 2.3125, and ends at 2.3125 + 3.0833 = 5.3958. Ids run from 22476: 26
// for the folder, 36 for each of the five audio tracks and 159 for the MIDI track, which leads to
// 22841. The return tracks keep fixed low ids.
constexpr std::string_view kSmallSessionOutline =
    "next 22841\n"
    "GroupTrack 100 Drums colour 14 group -1 out AudioOut/Main ids 22476-22501\n"
    "AudioTrack 101 Kick colour 14 group 100 out AudioOut/GroupTrack ids 22502-22537\n"
    "  clip Kick at 0 to 3.0833333333333335 loop 2 warp 2/3.0833333333333335 file Audio/Kick.wav | "
    "/music/Song (Vorn Audio)/Audio/Kick.wav size 10 samples 96000 rate 48000 colour 14\n"
    "AudioTrack 102 Snare colour 14 group 100 out AudioOut/GroupTrack ids 22538-22573\n"
    "  clip Snare at 0 to 3.0833333333333335 loop 2 warp 2/3.0833333333333335 file Audio/Snare.wav | "
    "/music/Song (Vorn Audio)/Audio/Snare.wav size 0 samples 96000 rate 48000 colour 14\n"
    // The bass's studio colour #00ff00 lies nearest the keys' built-in colour, so Live draws it in the keys' 18.
    "AudioTrack 103 Bass colour 18 group -1 out AudioOut/Main ids 22574-22609\n"
    "  clip Bass at 2.3125 to 5.395833333333334 loop 2 warp 2/3.0833333333333335 file Audio/Bass.wav | "
    "/music/Song (Vorn Audio)/Audio/Bass.wav size 0 samples 96000 rate 48000 colour 18\n"
    "AudioTrack 104 Lead \"Vox\" colour 24 group -1 out AudioOut/Main ids 22610-22645\n"
    "  clip Lead \"Vox\" at 0.3854166666666667 to 3.083333333333333 loop 1.75 warp 1.75/2.6979166666666665 file "
    "Audio/Lead Vox.wav | /music/Song (Vorn Audio)/Audio/Lead Vox.wav size 0 samples 84000 rate 48000 colour 24\n"
    "AudioTrack 105 Mix.Final colour 27 group -1 out AudioOut/Main ids 22646-22681\n"
    "  clip Mix.Final at 0 to 5.395833333333333 loop 3.5 warp 3.5/5.395833333333333 file Audio/Mix.Final.wav | "
    "/music/Song (Vorn Audio)/Audio/Mix.Final.wav size 0 samples 168000 rate 48000 colour 27\n"
    "MidiTrack 106 Keys colour 18 group -1 out AudioOut/Main ids 22682-22840\n"
    "  midi Keys to 4 next 4\n"
    "    key 0 pitch 60: 0+1 v100 #1\n"
    "    key 1 pitch 62: 1+0.0010416666666666667 v90 #2\n"
    "    key 2 pitch 64: 2+2 v127 #3\n"
    "ReturnTrack 2 A-Reverb colour 4 group -1 out AudioOut/Main ids 11-38\n"
    "ReturnTrack 3 B-Delay colour 6 group -1 out AudioOut/Main ids 39-66\n";

// At the default tempo one second is two beats, which keeps expected positions easy to work out.
// An empty optional stands for a session without a tempo.
BuildPlan tracks_of(std::vector<BuildItem> items, std::optional<float> tempo = 120.0f) {
  BuildPlan session;
  session.sample_rate = 48000;
  session.tempo = tempo;
  session.items = std::move(items);
  return session;
}

formats::XmlElement parsed(const std::string& text) {
  auto root = formats::parse_xml(text);
  // googletest evaluates the streamed text only when the check fails, so error() is not touched on
  // success. A failure is recorded but does not stop the test; the caller goes on with an empty
  // element.
  EXPECT_TRUE(root.has_value()) << root.error().text;
  return root ? std::move(*root) : formats::XmlElement{};
}

TEST(AlsWriter, WritesTheSmallSessionAsThisSet) {
  test::TempDir folder;
  fs::create_directories(folder / "Audio");
  // Ten bytes, which the outline reports as Kick's size; the other audio files do not exist here
  // and count as 0.
  folder.write("Audio/Kick.wav", "0123456789");
  // The second argument is the folder written into the clip paths, the third the folder where file
  // sizes are looked up. They differ here, so mixing up the two would change the outline.
  const std::string text = live_set_xml(test::small_session(), "/music/Song (Vorn Audio)", folder.path());
  EXPECT_EQ(outline(parsed(text)), kSmallSessionOutline);
  // The counter in the header is one past the last id given to a track, although the header stands
  // before the tracks in the text.
  EXPECT_TRUE(text.starts_with(fill_placeholders(als_header_text(), {{"{{NEXT_POINTEE}}", "22841"}})));
  EXPECT_TRUE(text.ends_with(fill_placeholders(als_tail_text(), {{"{{TEMPO}}", "92.5"}})));
  EXPECT_TRUE(text.ends_with("</Ableton>\r\n"));
}

TEST(AlsColours, AStudioColourTakesTheIndexOfTheNearestBuiltInGroupColour) {
  using G = lexicon::TrackGroup;
  lexicon::GroupStyle style;
  // Covers the ways to an index: a readable colour goes to the nearest built-in one even if that
  // belongs to another group, an unreadable one falls back to the group's own, and so does a group
  // the style does not list, here Synths.
  style.colours = {{G::Drums, "#1F6FEB"}, {G::Bass, "#FF9F43"}, {G::Keys, "not a colour"}, {G::Fx, "#9A6CFA"}};
  EXPECT_EQ(live_colour_index(style, G::Drums), live_colour_index(G::StringsBrass));
  EXPECT_EQ(live_colour_index(style, G::Bass), live_colour_index(G::Bass));
  EXPECT_EQ(live_colour_index(style, G::Keys), live_colour_index(G::Keys));
  EXPECT_EQ(live_colour_index(style, G::Fx), live_colour_index(G::Vocals));
  EXPECT_EQ(live_colour_index(style, G::Synths), live_colour_index(G::Synths));
}

TEST(AlsWriter, NumbersTracksAndIdsByTheFolderPlan) {
  const auto drum = [](std::string name) {
    return test::session_item(std::move(name), lexicon::TrackGroup::Drums, 2, 0, 480, "Audio/" + name + ".wav");
  };
  struct Case {
    const char* what;
    std::vector<BuildItem> items;
    std::string outline_head;
  };
  // Track ids count from 100, and a folder takes its number before its members. A lone track gets
  // no folder. The pointee ids add up the same way: 22476 + 36 = 22512 for one track, and 22476 +
  // 26 + 4 * 36 = 22646 for a folder, its three drums and a bass.
  const std::vector<Case> cases = {
      {"empty", {}, "next 22476\nReturnTrack 2"},
      {"one lone track",
       {drum("A")},
       "next 22512\nAudioTrack 100 A colour 14 group -1 out AudioOut/Main ids 22476-22511\n"},
      {"three drums and a bass",
       {drum("A"), drum("B"), drum("C"),
        test::session_item("Bass", lexicon::TrackGroup::Bass, 2, 0, 480, "Audio/Bass.wav")},
       "next 22646\nGroupTrack 100 Drums colour 14 group -1 out AudioOut/Main ids 22476-22501\n"
       "AudioTrack 101 A colour 14 group 100 out AudioOut/GroupTrack ids 22502-22537\n"},
  };
  for (const auto& c : cases) {
    const std::string text = outline(parsed(live_set_xml(tracks_of(c.items), "/s", "/nowhere")));
    EXPECT_TRUE(text.starts_with(c.outline_head)) << c.what << "\n" << text;
  }
  const std::string four = outline(parsed(live_set_xml(tracks_of(cases[2].items), "/s", "/nowhere")));
  EXPECT_NE(four.find("AudioTrack 103 C colour 14 group 100 out AudioOut/GroupTrack ids 22574-22609\n"),
            std::string::npos);
  EXPECT_NE(four.find("AudioTrack 104 Bass colour 15 group -1 out AudioOut/Main"), std::string::npos);

  // One track per group, so no folder: the two audio tracks use 2 * 36 ids up to 22547, and the
  // MIDI track comes after them with 159 from 22548.
  BuildPlan with_midi =
      tracks_of({drum("A"), test::session_item("B", lexicon::TrackGroup::Bass, 2, 0, 480, "Audio/B.wav")});
  with_midi.midi.push_back(BuildMidi{});
  with_midi.midi.back().name = "M";
  EXPECT_NE(outline(parsed(live_set_xml(with_midi, "/s", "/nowhere")))
                .find("MidiTrack 102 M colour 13 group -1 out "
                      "AudioOut/Main ids 22548-22706\n"),
            std::string::npos);
}

TEST(AlsWriter, EveryIdOfAWrittenSetIsUniqueAndTheTailsStayBelowTheCounter) {
  const formats::XmlElement root = parsed(live_set_xml(test::small_session(), "/s", "/nowhere"));
  const auto ids = pointee_ids(root);
  EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), ids.size());
  // With no pairs the placeholders stay as plain attribute text, and header plus tail form a
  // complete document without tracks. The ids left in it are the fixed ones, which must lie below
  // the first one given out or a track could collide with them.
  const formats::XmlElement tail_root = parsed(std::string(als_header_text()) + fill_placeholders(als_tail_text(), {}));
  for (const auto id : pointee_ids(tail_root)) EXPECT_LT(id, kAlsFirstPointeeId);
  // The main track's envelopes point at its time signature and tempo.
  const formats::XmlElement* main = root.child("LiveSet")->child("MainTrack");
  ASSERT_NE(main, nullptr);
  const formats::XmlElement* mixer = main->child("DeviceChain")->child("Mixer");
  EXPECT_EQ(*mixer->child("Tempo")->child("AutomationTarget")->attribute("Id"), "8");
  EXPECT_EQ(*mixer->child("TimeSignature")->child("AutomationTarget")->attribute("Id"), "10");
  const auto& envelopes = main->child("AutomationEnvelopes")->child("Envelopes")->children;
  ASSERT_EQ(envelopes.size(), 2u);
  EXPECT_EQ(value_at(envelopes[0], {"EnvelopeTarget", "PointeeId"}), "10");
  EXPECT_EQ(value_at(envelopes[1], {"EnvelopeTarget", "PointeeId"}), "8");
  EXPECT_EQ(root.child("LiveSet")->child("SendsPre")->children.size(), 2u);
  EXPECT_EQ(root.child("LiveSet")->child("Scenes")->children.size(), 8u);
}

TEST(AlsWriter, TempoIsHeldToLivesRangeAndRounded) {
  struct Case {
    std::optional<float> tempo;
    std::string text;
  };
  // No tempo gives 120, values outside 20 to 999 go to the nearer limit, and the rest is rounded
  // to three decimals.
  for (const auto& c :
       std::vector<Case>{{std::nullopt, "120"}, {10.0f, "20"}, {1000.0f, "999"}, {97.12345f, "97.123"}}) {
    const std::string text = live_set_xml(tracks_of({}, c.tempo), "/s", "/nowhere");
    const formats::XmlElement root = parsed(text);
    const formats::XmlElement* main = root.child("LiveSet")->child("MainTrack");
    EXPECT_EQ(value_at(*first_descendant(*main->child("DeviceChain"), "Tempo"), {"Manual"}), c.text);
    // The tempo stands in the set twice, as the control's manual value and as an event in an
    // envelope; both have to carry the same text.
    EXPECT_EQ(*first_descendant(*main, "FloatEvent")->attribute("Value"), c.text);
    EXPECT_EQ(als_number(als_tempo(c.tempo)), c.text);
  }
}

TEST(AlsWriter, ClipsArePlacedInBeatsAndTrimmedInSeconds) {
  auto item = test::session_item("T", lexicon::TrackGroup::Keys, 2, 2, 192000, "Audio\\T.wav");
  const formats::XmlElement track = parsed(als_track_xml({.item = item,
                                                          .track_id = 7,
                                                          .tempo = 120,
                                                          .session_folder = "C:\\Songs\\Set",
                                                          .sample_rate = 48000,
                                                          .file_size = 5}));
  const formats::XmlElement* clip = first_descendant(track, "AudioClip");
  // At 120 a second is two beats. The start at 2 s becomes beat 4, and 192000 samples at 48000 are
  // 4 s, thus 8 beats, which puts the end at 4 + 8 = 12. LoopEnd stays in seconds, hence 4 rather
  // than 8.
  EXPECT_EQ(*clip->attribute("Time"), "4");
  EXPECT_EQ(value_at(*clip, {"CurrentEnd"}), "12");
  EXPECT_EQ(value_at(*clip, {"Loop", "LoopEnd"}), "4");
  EXPECT_EQ(*clip->child("WarpMarkers")->children[1].attribute("BeatTime"), "8");
  EXPECT_EQ(value_at(*clip, {"SampleRef", "DefaultDuration"}), "192000");
  EXPECT_EQ(value_at(*clip, {"SampleRef", "FileRef", "RelativePath"}), "Audio/T.wav");
  const std::string path = value_at(*clip, {"SampleRef", "FileRef", "Path"});
  EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  EXPECT_TRUE(path.starts_with("C:/Songs/Set")) << path;

  // A length of zero is raised to 0.001 s, so the loop is not empty. The duration follows the
  // raised length, 0.001 * 48000 = 48, and not the item's 192000 samples.
  item.length_secs = 0;
  const formats::XmlElement zero = parsed(als_track_xml(
      {.item = item, .track_id = 7, .tempo = 120, .session_folder = "/s", .sample_rate = 48000, .file_size = 0}));
  EXPECT_EQ(value_at(*first_descendant(zero, "AudioClip"), {"Loop", "LoopEnd"}), "0.001");
  EXPECT_EQ(value_at(*first_descendant(zero, "AudioClip"), {"SampleRef", "DefaultDuration"}), "48");
}

TEST(AlsWriter, NamesAreEscapedAndLoseControlCharacters) {
  EXPECT_EQ(als_escape("Bass & Keys"), "Bass &amp; Keys");
  // Tab, line feed, carriage return and the control character U+0085 vanish without leaving a
  // space. In UTF-8 U+0085 is two bytes, and both have to go or the rest would be invalid text.
  EXPECT_EQ(als_escape("a\tb\nc\r\"<'>\u0085"), "abc&quot;&lt;&apos;&gt;");
  const auto item = test::session_item("Bass & <Keys>", lexicon::TrackGroup::Keys, 2, 0, 480, "Audio/B & K.wav");
  const formats::XmlElement track = parsed(als_track_xml(
      {.item = item, .track_id = 1, .tempo = 120, .session_folder = "/s", .sample_rate = 48000, .file_size = 0}));
  // Escaping must happen exactly once: the parser undoes one level, and a second would leave
  // entity text in the name.
  EXPECT_EQ(value_at(track, {"Name", "UserName"}), "Bass & <Keys>");
  EXPECT_EQ(value_at(*first_descendant(track, "AudioClip"), {"SampleRef", "FileRef", "RelativePath"}),
            "Audio/B & K.wav");
}

TEST(AlsPlaceholders, AreFilledInOnePassOverTheTemplate) {
  struct Case {
    std::string text;
    AlsPlaceholders pairs;
    std::string filled;
  };
  // A placeholder may occur more than once and gets its value each time. A pair with an empty key
  // has no effect; taken literally, an empty key would match at every position.
  const std::vector<Case> cases = {
      {"<{{A}}|{{B}}|{{A}}>", {{"{{A}}", "1"}, {"{{B}}", "2"}}, "<1|2|1>"},
      // A value holding a later placeholder, or its own, stays as it was given.
      {"<{{A}}|{{B}}>", {{"{{A}}", "{{B}}"}, {"{{B}}", "2"}}, "<{{B}}|2>"},
      {"<{{A}}|{{B}}>", {{"{{A}}", "1"}, {"{{B}}", "{{A}}{{B}}"}}, "<1|{{A}}{{B}}>"},
      {"<{{A}}>", {{"", "x"}, {"{{A}}", "1"}}, "<1>"},
      {"no placeholder", {{"{{A}}", "1"}}, "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.pairs), c.filled) << c.text;
}

TEST(AlsWriter, ATrackNamedLikeAPlaceholderKeepsItsNameAndTheSetStillReads) {
  const std::vector<std::string> names = {"{{CLIPS}}", "{{VOLUME}}", "{{NAME}} {{COLOR}}", "{{TEMPO}}"};
  for (const auto& name : names) {
    const BuildPlan session =
        tracks_of({test::session_item(name, lexicon::TrackGroup::Drums, 2, 0, 480, "Audio/A.wav"),
                   test::session_item(name, lexicon::TrackGroup::Drums, 2, 0, 480, "Audio/B.wav"),
                   test::session_item(name, lexicon::TrackGroup::Bass, 2, 0, 480, "Audio/C.wav")});
    const auto root = formats::parse_xml(live_set_xml(session, "/s", "/nowhere"));
    ASSERT_TRUE(root) << name << ": " << root.error().text;
    std::size_t tracks = 0;
    for (const formats::XmlElement& element : formats::xml_descendants(*root)) {
      if (element.name != "AudioTrack") continue;
      ++tracks;
      EXPECT_EQ(value_at(element, {"Name", "UserName"}), name);
      std::size_t clips = 0;
      // Filling the finished text a second time would turn a track named {{CLIPS}} into another
      // copy of its clip, so exactly one clip per track is expected.
      for (const formats::XmlElement& inner : formats::xml_descendants(element)) clips += inner.name == "AudioClip";
      EXPECT_EQ(clips, 1u) << name;
    }
    EXPECT_EQ(tracks, 3u) << name;
  }
}

TEST(AlsWriter, MixerValuesFollowTheChannel) {
  struct Case {
    std::optional<review::ChannelMix> channel;
    std::string volume, pan, speaker;
  };
  const auto channel = [](std::optional<float> db, std::optional<float> pan, bool mute) {
    review::ChannelMix c;
    c.volume_db = db;
    c.pan = pan;
    c.mute = mute;
    return c;
  };
  // Decibels become a linear factor, 10^(dB / 20), with six decimals: -6 gives 0.501187. The +12
  // case comes out as 1.995262, the factor for +6, so the level is held there. At -100 the formula
  // would give 0.000010; the expected 0.000000 shows that so low a level counts as silence.
  // Speaker is the opposite of mute, and absent values mean unity and centre.
  const std::vector<Case> cases = {
      {std::nullopt, "1.000000", "0.0000", "true"},
      {channel(0, -0.25f, false), "1.000000", "-0.2500", "true"},
      {channel(-6, std::nullopt, true), "0.501187", "0.0000", "false"},
      {channel(12, 1.5f, false), "1.995262", "1.5000", "true"},
      {channel(-100, std::nullopt, false), "0.000000", "0.0000", "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(als_mixer_values(c.channel),
              (AlsPlaceholders{{"{{VOLUME}}", c.volume}, {"{{PAN}}", c.pan}, {"{{SPEAKER}}", c.speaker}}));
  }
  auto item = test::session_item("T", lexicon::TrackGroup::Keys, 2, 0, 480, "Audio/T.wav");
  item.mix = review::TrackMix{};
  item.mix->channel = channel(-6, -0.25f, true);
  const formats::XmlElement track = parsed(als_track_xml(
      {.item = item, .track_id = 1, .tempo = 120, .session_folder = "/s", .sample_rate = 48000, .file_size = 0}));
  const formats::XmlElement* mixer = track.child("DeviceChain")->child("Mixer");
  EXPECT_EQ(value_at(*mixer, {"Volume", "Manual"}), "0.501187");
  EXPECT_EQ(value_at(*mixer, {"Pan", "Manual"}), "-0.2500");
  EXPECT_EQ(value_at(*mixer, {"Speaker", "Manual"}), "false");
}

TEST(AlsWriter, ATrackWithoutMixerSettingsPlaysAtUnityCentredAndHeard) {
  const auto item = test::session_item("T", lexicon::TrackGroup::Keys, 2, 0, 480, "Audio/T.wav");
  const std::string text = als_track_xml(
      {.item = item, .track_id = 1, .tempo = 120, .session_folder = "/s", .sample_rate = 48000, .file_size = 0});
  EXPECT_EQ(text.find("{{"), std::string::npos);
  const formats::XmlElement track = parsed(text);
  const formats::XmlElement* mixer = track.child("DeviceChain")->child("Mixer");
  EXPECT_EQ(value_at(*mixer, {"Volume", "Manual"}), "1.000000");
  EXPECT_EQ(value_at(*mixer, {"Pan", "Manual"}), "0.0000");
  EXPECT_EQ(value_at(*mixer, {"Speaker", "Manual"}), "true");
}

TEST(AlsWriter, AFolderForASubmixBusTakesTheBussChannel) {
  BuildPlan session = tracks_of({test::session_item("A", lexicon::TrackGroup::Drums, 2, 0, 480, "Audio/A.wav"),
                                 test::session_item("B", lexicon::TrackGroup::Bass, 2, 0, 480, "Audio/B.wav")});
  session.session_mix = review::Mix{};
  session.session_mix->buses.push_back(
      review::BusMix{"b1", "Rhythm", std::nullopt, "submix", test::channel_with([](review::ChannelMix& c) {
                       c.volume_db = -6;
                       c.mute = true;
                     })});
  // Both tracks play into bus b1. They are of different groups, so it is the bus and not the group
  // that brings them into one folder, which takes the bus's name, level and mute.
  for (auto& item : session.items) {
    item.mix = review::TrackMix{};
    item.mix->channel.output = "b1";
  }
  formats::XmlElement root = parsed(live_set_xml(session, "/s", "/nowhere"));
  const formats::XmlElement& group = root.child("LiveSet")->child("Tracks")->children.front();
  EXPECT_EQ(value_at(group, {"Name", "EffectiveName"}), "Rhythm");
  EXPECT_EQ(value_at(*group.child("DeviceChain")->child("Mixer"), {"Volume", "Manual"}), "0.501187");
  EXPECT_EQ(value_at(*group.child("DeviceChain")->child("Mixer"), {"Speaker", "Manual"}), "false");

  // The bus's id no longer among the mix's buses: not a folder any more, the tracks go alone.
  session.session_mix->buses[0].id = "gone";
  // Assigning root replaces the tree that group refers to, so group must not be read from here on.
  root = parsed(live_set_xml(session, "/s", "/nowhere"));
  EXPECT_EQ(root.child("LiveSet")->child("Tracks")->children.front().name, "AudioTrack");
}

TEST(AlsWriter, MidiNotesGoByPitchThenStart) {
  BuildMidi midi;
  midi.name = "M";
  // Notes are sorted by pitch, then start, and numbered from 1 in that order, so the first one
  // given ends up as number 3. A start of -1 moves to 0 with the length kept at 2, a length of 0
  // becomes 1/960 of a beat (0.00104), and velocity 0 becomes 1, because in MIDI a note-on with
  // velocity 0 means note-off.
  midi.notes = {{1, 1, 64, 100, 0}, {0, 1, 60, 0, 3}, {0.5, 0, 64, 80, 0}, {-1, 2, 67, 90, 0}};
  const formats::XmlElement track = parsed(als_midi_track_xml(midi, 5));
  const formats::XmlElement* clip = first_descendant(track, "MidiClip");
  EXPECT_EQ(value_at(*clip, {"CurrentEnd"}), "4");  // no length: 4 beats
  EXPECT_EQ(value_at(*clip, {"Notes", "NoteIdGenerator", "NextId"}), "5");
  const auto& keys = clip->child("Notes")->child("KeyTracks")->children;
  ASSERT_EQ(keys.size(), 3u);
  const auto note = [&](std::size_t key, std::size_t i) {
    const auto& n = keys[key].child("Notes")->children[i];
    return fmt::format("{} {} {} {}", *n.attribute("Time"), *n.attribute("Duration"), *n.attribute("Velocity"),
                       *n.attribute("NoteId"));
  };
  EXPECT_EQ(value_at(keys[0], {"MidiKey"}), "60");
  EXPECT_EQ(note(0, 0), "0 1 1 1");
  EXPECT_EQ(value_at(keys[1], {"MidiKey"}), "64");
  EXPECT_EQ(note(1, 0), "0.5 0.0010416666666666667 80 2");
  EXPECT_EQ(note(1, 1), "1 1 100 3");
  EXPECT_EQ(note(2, 0), "0 2 90 4");

  // A clip without notes keeps an empty KeyTracks element, and its next note id is 1, the first
  // one a note would get.
  const std::string empty = als_midi_track_xml(BuildMidi{}, 5);
  EXPECT_NE(empty.find("<KeyTracks>\n\t\t\t\t\t\t\t\t\t\t\t</KeyTracks>"), std::string::npos);
  EXPECT_NE(empty.find("<NextId Value=\"1\" />"), std::string::npos);
}

TEST(AlsTexts, HoldTheirPlaceholdersAndIds) {
  EXPECT_EQ(als_header_text().size(), 366u);
  // With "0" in every renumbered id and CR LF line ends; a dropped element, a lost CR or a changed value moves it.
  EXPECT_EQ(als_audio_track_text().size(), 16034u);
  EXPECT_EQ(als_midi_track_text().size(), 29413u);
  EXPECT_EQ(als_group_track_text().size(), 10635u);
  std::uint64_t counter = 0;
  struct Case {
    std::string_view text;
    std::uint64_t ids;
  };
  for (const auto& c :
       {Case{als_audio_track_text(), 36}, Case{als_midi_track_text(), 159}, Case{als_group_track_text(), 26}}) {
    counter = 0;
    // Only the counter matters: starting from 0, it ends at the number of ids replaced. The spans
    // in the outlines above rest on these counts, so a template that gains or loses a target
    // shifts them too.
    renumber_pointee_ids(c.text, counter);
    EXPECT_EQ(counter, c.ids);
    EXPECT_TRUE(c.text.starts_with("\t\t\t<")) << c.text.substr(0, 20);
    EXPECT_TRUE(c.text.ends_with(">\r\n"));
    EXPECT_NE(c.text.find("ViewStateSesstionTrackWidth"), std::string_view::npos);
    EXPECT_EQ(std::count(c.text.begin(), c.text.end(), '\n'), std::count(c.text.begin(), c.text.end(), '\r'));
  }
  const std::string tail(als_tail_text());
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), std::count(tail.begin(), tail.end(), '\r'));
  // Two tempo placeholders of nine characters each, and nothing else changes.
  EXPECT_EQ(fill_placeholders(tail, {{"{{TEMPO}}", "97.123"}}).size(), tail.size() - 6);
  EXPECT_EQ(fill_placeholders(tail, {{"{{TEMPO}}", "97.123"}}).find("{{"), std::string::npos);
}

TEST(AlsWriter, RenumbersOnlyTargetsAndPointees) {
  std::uint64_t counter = 500;
  // Five elements qualify and take 500 to 504, whatever number they had, +3 included. Left alone
  // are elements that are no targets, AutomationTargetX, which only begins like one, and the
  // Pointee with two spaces before Id, as the tag is matched as text. The stray less-than sign
  // passes through unchanged.
  const std::string text =
      "<AutomationTarget Id=\"7\"><ModulationTarget Id=\"+3\" /><VolumeModulationTarget Id=\"1\">"
      "<Pointee Id=\"9\" /><ControllerTargets.0 Id=\"4\"><ClipSlot Id=\"2\"><TrackSendHolder Id=\"1\">"
      "<AutomationLane Id=\"0\"><AudioClip Id=\"0\" Time=\"1\"><AudioTrack Id=\"100\"><AutomationTargetX Id=\"5\">"
      "<Pointee  Id=\"6\"> a < b";
  EXPECT_EQ(
      renumber_pointee_ids(text, counter),
      "<AutomationTarget Id=\"500\"><ModulationTarget Id=\"501\" /><VolumeModulationTarget Id=\"502\">"
      "<Pointee Id=\"503\" /><ControllerTargets.0 Id=\"504\"><ClipSlot Id=\"2\"><TrackSendHolder Id=\"1\">"
      "<AutomationLane Id=\"0\"><AudioClip Id=\"0\" Time=\"1\"><AudioTrack Id=\"100\"><AutomationTargetX Id=\"5\">"
      "<Pointee  Id=\"6\"> a < b");
  EXPECT_EQ(counter, 505u);
}

TEST(AlsWriter, ReadsTheNumberBeforeAQuote) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> number;
  };
  // The number ends at a quote or at the end of the text; a leading plus is allowed, a minus or a
  // letter is not. 18446744073709551615 is the largest 64-bit value, and one more is refused
  // rather than wrapped round to 0.
  for (const auto& c : std::vector<Case>{{"123\" rest", 123},
                                         {"+123", 123},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"12a", std::nullopt},
                                         {"-1", std::nullopt},
                                         {"18446744073709551615\"", std::numeric_limits<std::uint64_t>::max()},
                                         {"18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(number_before_quote(c.text), c.number) << c.text;
  }
}

TEST(AlsWriter, WritesOneGzipMemberThatReadsAsXml) {
  test::TempDir dir;
  fs::create_directories(dir / "Song" / "Audio");
  // This size turns up in the set because sizes are looked up in the folder that holds the .als
  // file, while the clip paths are written for Final.
  dir.write("Song/Audio/Kick.wav", std::string(1234, 'x'));
  const fs::path path = dir / "Song" / "Song.als";
  ASSERT_TRUE(write_als(test::small_session(), dir / "Final", path));
  const std::string packed = test::slurp(path);
  ASSERT_GE(packed.size(), 10u);
  // The length is passed because the literal holds a zero byte, at which the string would
  // otherwise end. That fourth byte holds the gzip flags; zero means no optional fields.
  EXPECT_EQ(packed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));  // no name, no comment
  EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0'));                // no time
  const std::string text = test::gunzip(packed);
  EXPECT_EQ(text, live_set_xml(test::small_session(), dir / "Final", dir / "Song"));
  EXPECT_NE(text.find("<OriginalFileSize Value=\"1234\" />"), std::string::npos);
  dir.write("set.xml", text);
  test::tool_output("xmllint", {"--noout", "--nonet", (dir / "set.xml").string()});

  // The parent folder does not exist and is not created: the write reports an Io error that names
  // the target file.
  const auto refused = write_als(test::small_session(), dir / "Final", dir / "missing" / "Song.als");
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<error::Io>());
  EXPECT_EQ(refused.error().as<error::Io>()->path, dir / "missing" / "Song.als");
}

}  // namespace
}  // namespace vorn::daw
