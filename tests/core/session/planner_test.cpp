/*
 * Checks how a build request and a list of scanned files turn into a build plan: file names,
 * conversions, tempo, notes, the imported mix and the template. Small builders make assets, tracks
 * and a request rooted in a temporary folder. The tests then change single fields and run
 * plan_session, mostly through planned(), or build_plan when an imported mix may come along.
 * Tracks refer to assets by id, so the ids given to both must agree. PCM and MP3 assets exist in
 * memory alone, while MIDI files and templates are written to disk because the plan depends on
 * their content. User-facing sentences are compared word for word, so rewording one in the planner
 * means changing it here too.
 */
#include "core/session/planner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/daw/als.hpp"
#include "core/daw/dawproject.hpp"
#include "core/daw/rpp.hpp"
#include "core/session/manifest.hpp"
#include "core/session/planner_json.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::session {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A scanned PCM file as the scan records it; nothing is on disk.
scan::Asset pcm(std::string id, std::string rel, std::uint32_t rate, std::uint16_t bits, std::uint64_t frames,
                std::uint16_t channels = 2, audio::AudioContainer container = audio::AudioContainer::Wav) {
  scan::Asset a;
  a.id = std::move(id);
  a.rel_path = std::move(rel);
  // The root is made up and fixed. The joining test compares a paired source with "/music/Song/Gtr
  // R.wav", so changing this prefix breaks that expectation.
  a.abs_path = "/music/Song/" + a.rel_path;
  a.file_name = fs::path(a.rel_path).filename().string();
  a.kind = scan::AssetKind::Audio;
  a.container = container;
  audio::AudioInfo info;
  info.codec = std::to_string(bits) + "-bit PCM";
  info.sample_rate = rate;
  info.channels = channels;
  info.bits_per_sample = bits;
  info.sample_format = audio::SampleFormatKind::Int;
  info.frames = frames;
  a.audio = info;
  return a;
}

// Starts from a 16-bit stereo PCM asset and overrides what a compressed file has differently.
// `frames` stays optional: nullopt stands for a length the scan couldn't tell, which the planner
// treats differently from a length of zero.
scan::Asset mp3(std::string id, std::string rel, std::uint32_t rate, std::optional<std::uint64_t> frames) {
  scan::Asset a = pcm(std::move(id), std::move(rel), rate, 16, 0, 2, audio::AudioContainer::Mp3);
  a.audio->codec = "MP3";
  // Compressed audio has no bit depth of its own. With the 16 left in place the asset would claim
  // a depth that an MP3 doesn't have.
  a.audio->bits_per_sample.reset();
  a.audio->sample_format = audio::SampleFormatKind::Compressed;
  a.audio->frames = frames;
  return a;
}

// A Standard MIDI File of one note at `micros_per_beat` (500000 is 120 BPM), going on at `later` after the note.
std::string midi_bytes(std::uint32_t micros_per_beat, std::optional<std::uint32_t> later = std::nullopt) {
  // The tempo goes in as three bytes, high byte first, so a value above 16777215 would lose its
  // top bits. For example 500000 is 0x07A120 and is written as 07 A1 20.
  std::string track = {0x00,
                       static_cast<char>(0xFF),
                       0x51,
                       0x03,
                       static_cast<char>(micros_per_beat >> 16),
                       static_cast<char>(micros_per_beat >> 8),
                       static_cast<char>(micros_per_beat),
                       0x00,
                       static_cast<char>(0x90),
                       0x3C,
                       0x40,
                       static_cast<char>(0x83),
                       0x60,
                       static_cast<char>(0x80),
                       0x3C,
                       0x00};
  // A second tempo event placed after the note. Passing the same value as `micros_per_beat` gives
  // a file that repeats its tempo without changing it, which the tempo-change test relies on.
  if (later) {
    track += {0x00,
              static_cast<char>(0xFF),
              0x51,
              0x03,
              static_cast<char>(*later >> 16),
              static_cast<char>(*later >> 8),
              static_cast<char>(*later)};
  }
  // The closing event is added last, so that the optional later tempo still lies inside the track.
  track += {0x00, static_cast<char>(0xFF), 0x2F, 0x00};
  // The explicit length of 14 keeps the zero bytes inside the header. Without it the string would
  // end at the first zero, right after "MThd".
  std::string file = std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk";
  // The track length must be taken after the last event is appended, and just its low byte is
  // filled in. The track is 20 bytes long, or 27 with a later tempo; one grown past 255 bytes
  // would need the other length bytes too.
  file += {0, 0, 0, static_cast<char>(track.size())};
  return file + track;
}

// Unlike pcm(), this writes real bytes, since the planner opens MIDI files to count notes and read
// tempos. Bytes that aren't MIDI are accepted here as well, which is how a broken file is made.
scan::Asset midi_file(const TempDir& dir, std::string id, std::string rel, std::string_view bytes) {
  scan::Asset a;
  a.id = std::move(id);
  a.rel_path = std::move(rel);
  // Uses a.rel_path because `rel` has already been moved from.
  a.abs_path = dir.write(a.rel_path, bytes);
  a.file_name = a.rel_path;
  a.size_bytes = bytes.size();
  a.kind = scan::AssetKind::Midi;
  a.container = audio::AudioContainer::Midi;
  return a;
}

// `id` is the id of the asset the track plays, not an id of the track's own. Several tracks may
// name the same asset, and an id that matches no asset is allowed: the plan leaves that track out.
lexicon::BuildTrack track(std::string id, std::string name, lexicon::TrackGroup group = lexicon::TrackGroup::Drums) {
  return lexicon::BuildTrack{std::move(id), std::move(name), group, std::nullopt};
}

// The defaults are chosen so that a 48 kHz, 24-bit WAV needs no conversion. Any change text a test
// sees therefore comes from what that test altered. The destination is the temporary folder, which
// exists, so the request passes the folder check.
BuildRequest request_in(const TempDir& dir, std::vector<lexicon::BuildTrack> tracks, daw::Daw daw = daw::Daw::Reaper) {
  BuildRequest r;
  r.project_name = "My Song";
  r.destination = dir.path();
  r.profile.daw = daw;
  r.profile.sample_rate = 48000;
  r.profile.format = audio::SampleFormat::I24;
  r.tracks = std::move(tracks);
  return r;
}

// EXPECT is used because ASSERT can't be used in a function that returns a value. On failure the
// caller goes on with an empty plan, so callers check the size with ASSERT or index with at()
// before they touch an item.
daw::BuildPlan planned(const BuildRequest& request, const std::vector<scan::Asset>& assets) {
  auto plan = plan_session(request, assets);
  EXPECT_TRUE(plan) << (plan ? "" : core_error_message(plan.error()));
  return plan.value_or(daw::BuildPlan{});
}

// Gives the description of a conversion, or "copy" for any other action, so that one string
// comparison covers both the kind of action and its wording.
std::string changes_of(const daw::BuildItem& item) {
  if (const auto* c = std::get_if<audio::convert_action::Convert>(&item.action)) return c->changes;
  return "copy";
}

// Looks through the notes in any order and compares the beginning alone. Tests that care about a
// note's place use at(0) or back() instead.
bool has_note_starting(const daw::BuildPlan& plan, std::string_view start) {
  return std::any_of(plan.notes.begin(), plan.notes.end(), [&](const std::string& n) { return n.starts_with(start); });
}

TEST(SessionPlanner, RefusesARequestWithoutTracksOrWithoutADestination) {
  TempDir dir;
  // The destination is valid here, so the empty track list is the one reason left to refuse.
  const auto empty = plan_session(request_in(dir, {}), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(core_error_message(empty.error()), "There are no tracks to build. Add some on the Arrange screen.");

  // The track's asset isn't in the list either, yet the error is about the folder. An unknown
  // asset leaves a track out and doesn't make the request fail by itself.
  auto request = request_in(dir, {track("a", "Kick")});
  request.destination = dir / "missing";
  const auto missing = plan_session(request, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::NotAFolder>());
}

// One set of used names covers both the Audio and the MIDI folder, so the third "kick" becomes
// "KICK 3" although no other .mid exists. Case is ignored in the comparison but kept in the
// written name.
TEST(SessionPlanner, NamesFilesUniquelyAcrossAudioAndMidiWithoutRegardToCase) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Kick.wav", 48000, 24, 4800),
                                           pcm("b", "kick2.wav", 48000, 24, 4800),
                                           midi_file(dir, "m", "kick.mid", midi_bytes(500000))};
  auto request = request_in(dir, {track("a", "Kick"), track("b", "kick"), track("m", "KICK")});
  auto plan = planned(request, assets);
  ASSERT_EQ(plan.items.size(), 2u);
  ASSERT_EQ(plan.midi.size(), 1u);
  EXPECT_EQ(plan.items[0].file, "Audio/Kick.wav");
  EXPECT_EQ(plan.items[1].file, "Audio/kick 2.wav");
  EXPECT_EQ(plan.midi[0].file, "MIDI/KICK 3.mid");

  // The number in front already makes the names differ, so no " 2" or " 3" is appended. Numbers
  // run on from the audio files to the MIDI file instead of starting again in each folder.
  request.profile.number_files = true;
  plan = planned(request, assets);
  EXPECT_EQ(plan.items[0].file, "Audio/01 Kick.wav");
  EXPECT_EQ(plan.items[1].file, "Audio/02 kick.wav");
  EXPECT_EQ(plan.midi[0].file, "MIDI/03 KICK.mid");
  EXPECT_EQ(plan.midi[0].note_count, 1u);
  // 60000000 microseconds in a minute divided by 500000 per beat gives 120.
  EXPECT_EQ(plan.midi[0].tempo_bpm, 120.0);
}

// A name typed on a Mac carries its accents apart; on a disk that ignores the difference it is the same file.
TEST(SessionPlanner, NamesThatDifferOnlyInHowAccentsAreWrittenAreTwoFiles) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "one.wav", 48000, 24, 4800), pcm("b", "two.wav", 48000, 24, 4800)};
  // The first name holds é as one code point, the second an E followed by a combining accent, so
  // they differ in case and in form. Both differences are ignored when looking for a clash, which
  // gives the second name its " 2", while each name is written out just as it was typed.
  const auto plan = planned(request_in(dir, {track("a", "Caf\u00e9 Lead"), track("b", "CAFE\u0301 Lead")}), assets);
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].file, "Audio/Caf\u00e9 Lead.wav");
  EXPECT_EQ(plan.items[1].file, "Audio/CAFE\u0301 Lead 2.wav");
}

// An opening "01 ", "3) " or "7 - " is taken off and replaced by the track's position, so "01
// Snare" in second place becomes "02 Snare". "808 Sub" keeps its 808, because there the number
// belongs to the name.
TEST(SessionPlanner, ATrackNameThatOpensWithATrackNumberIsNotNumberedAgain) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"01 Kick", "Audio/01 Kick.wav"},    {"01 Snare", "Audio/02 Snare.wav"}, {"3) Hats", "Audio/03 Hats.wav"},
      {"808 Sub", "Audio/04 808 Sub.wav"}, {"7 - Bass", "Audio/05 Bass.wav"},  {"Keys", "Audio/06 Keys.wav"},
  };
  std::vector<scan::Asset> assets;
  std::vector<lexicon::BuildTrack> tracks;
  for (const auto& [name, file] : names) {
    // The id is the list's size before the push, so the assets are called "0", "1" and so on. The
    // track on the next line reads the id back from the asset and so can't drift from it.
    assets.push_back(pcm(std::to_string(assets.size()), name + ".wav", 48000, 24, 480));
    tracks.push_back(track(assets.back().id, name));
  }
  auto request = request_in(dir, tracks);
  request.profile.number_files = true;
  const auto plan = planned(request, assets);
  ASSERT_EQ(plan.items.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(plan.items[i].file, names[i].second);
}

TEST(SessionPlanner, CopiesOnlyWhatAlreadyHasTheWantedFormAndSaysWhatChanges) {
  struct Case {
    std::string name;
    scan::Asset asset;
    std::string changes;
  };
  // Each case departs from the wanted form in a different way. RF64 has the right samples but the
  // wrong container, so it is rewritten. The MP3 differs in rate and format, and its text names
  // the rate first, then the format.
  const std::vector<Case> cases = {
      {"24-bit WAV at the rate", pcm("a", "a.wav", 48000, 24, 480), "copy"},
      {"the same in RF64", pcm("a", "a.wav", 48000, 24, 480, 2, audio::AudioContainer::Rf64), "RF64 → WAV"},
      {"16-bit WAV", pcm("a", "a.wav", 48000, 16, 480), "16-bit → 24-bit"},
      {"MP3 at another rate", mp3("a", "a.mp3", 44100, 441), "44.1 kHz → 48 kHz, MP3 → 24-bit"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto plan = planned(request_in(dir, {track("a", "A")}), {c.asset});
    ASSERT_EQ(plan.items.size(), 1u) << c.name;
    EXPECT_EQ(changes_of(plan.items[0]), c.changes) << c.name;
  }
  // Rate, depth and container are those of the first case, which is copied. The recorded issue
  // alone turns the copy into a rewrite, since copying would carry the faulty header along.
  scan::Asset truncated = pcm("a", "a.wav", 48000, 24, 480);
  truncated.issues.push_back(scan::Issue{"truncated", "Cut short.", scan::Severity::Warning, true});
  TempDir dir;
  EXPECT_EQ(changes_of(planned(request_in(dir, {track("a", "A")}), {truncated}).items.at(0)),
            "rewritten with a correct header");
}

TEST(SessionPlanner, CountsFramesAtThePlansRateAndEstimatesBytes) {
  TempDir dir;
  // 441000 frames at 44100 Hz last 10 seconds, which makes 480000 frames at the plan's 48000 Hz.
  // Length and size must both come from the converted count, not the source's.
  const auto plan = planned(request_in(dir, {track("a", "A")}), {pcm("a", "a.wav", 44100, 24, 441000, 2)});
  const daw::BuildItem& item = plan.items.at(0);
  EXPECT_EQ(item.frames, 480000u);
  EXPECT_DOUBLE_EQ(item.length_secs, 10.0);
  // Two channels of 3 bytes over 480000 frames are 2880000 bytes, plus a fixed 1024 for the file,
  // so 2881024.
  EXPECT_EQ(item.bytes, 2u * 3 * 480000 + 1024);
  EXPECT_EQ(plan.total_bytes, item.bytes);
  EXPECT_EQ(plan.conversions, 1u);
  EXPECT_EQ(plan.notes.at(0),
            "1 file will be converted to 48 kHz. Vorn uses a high-quality converter; the originals are untouched.");
}

// A DAWproject file holds a second copy of the audio in its archive; the space counted before a build must hold
// both, or a long bounce fails on a full drive at its very end.
TEST(SessionPlanner, CountsTheAudioADawProjectFileCarriesInside) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "a.wav", 48000, 24, 480000, 2)};
  // The Reaper plan serves as the baseline, as its total is the audio files alone: 2881024 bytes
  // here. The three programs in the loop must come to twice that, 5762048.
  const auto in_reaper = planned(request_in(dir, {track("a", "A")}, daw::Daw::Reaper), assets);
  const std::uint64_t audio = in_reaper.items.at(0).bytes;
  EXPECT_EQ(in_reaper.total_bytes, audio);
  for (const auto daw : {daw::Daw::Bitwig, daw::Daw::StudioOne, daw::Daw::Cubase}) {
    EXPECT_EQ(planned(request_in(dir, {track("a", "A")}, daw), assets).total_bytes, 2 * audio);
  }
}

// A pair is joined when both files are mono and share a rate. If either condition fails, the track
// isn't dropped and the plan doesn't fail: it is built from its own file alone, still mono.
TEST(SessionPlanner, JoinsLeftAndRightMonoFilesAtTheSameRate) {
  TempDir dir;
  std::vector<scan::Asset> assets = {pcm("l", "Gtr L.wav", 48000, 24, 1000, 1),
                                     pcm("r", "Gtr R.wav", 48000, 24, 1200, 1), pcm("s", "Pad.wav", 48000, 24, 1000, 2),
                                     pcm("o", "Other.wav", 44100, 24, 1000, 1)};
  // The three tracks play the same left file, so the partner set below is what decides each
  // outcome.
  auto request = request_in(dir, {track("l", "Gtr"), track("l", "Gtr again"), track("l", "Gtr odd")});
  request.tracks[0].pair_with = "r";
  request.tracks[1].pair_with = "s";  // a stereo partner is not joined
  request.tracks[2].pair_with = "o";  // nor one at another rate
  const auto plan = planned(request, assets);
  ASSERT_EQ(plan.items.size(), 3u);
  EXPECT_TRUE(plan.items[0].joined);
  EXPECT_EQ(plan.items[0].channels, 2u);
  // The joined file lasts as long as the longer side, 1200 frames against 1000, so nothing is cut
  // from the right.
  EXPECT_EQ(plan.items[0].frames, 1200u);
  EXPECT_EQ(changes_of(plan.items[0]), "left + right joined into stereo");
  ASSERT_TRUE(plan.items[0].paired_source);
  EXPECT_EQ(plan.items[0].paired_source->path, fs::path("/music/Song/Gtr R.wav"));
  EXPECT_FALSE(plan.items[1].joined);
  EXPECT_FALSE(plan.items[2].joined);
  EXPECT_EQ(plan.items[1].channels, 1u);
}

// Five tracks cover four ways a source can fall short. A length of zero counts as no audio, while
// a video and an id without an asset both count as unreadable, which gives the "2 files" below. An
// unknown length is no reason to leave a file out.
TEST(SessionPlanner, LeavesOutTracksWithoutAudioOrThatCantBeRead) {
  TempDir dir;
  scan::Asset video;
  video.id = "v";
  video.rel_path = "clip.mov";
  video.kind = scan::AssetKind::Video;
  // Zero frames and nullopt look alike but part ways here: "a" is known to be empty and is left
  // out, while "b" may well hold sound and stays.
  const std::vector<scan::Asset> assets = {pcm("a", "a.wav", 48000, 24, 0), mp3("b", "b.mp3", 48000, std::nullopt),
                                           pcm("c", "c.wav", 48000, 24, 10), video};
  const auto plan = planned(request_in(dir, {track("a", "Empty"), track("b", "Unknown length"), track("c", "C"),
                                             track("v", "Clip"), track("x", "Nowhere")}),
                            assets);
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].asset_id, "b");
  // An unknown length is carried as 0 frames, so the size estimate falls to the fixed 1024 bytes.
  // The total is then too low for such a file.
  EXPECT_EQ(plan.items[0].frames, 0u);
  EXPECT_EQ(plan.items[0].bytes, 1024u);
  EXPECT_EQ(plan.items[1].file, "Audio/C.wav");  // the left-out track takes no number
  EXPECT_TRUE(has_note_starting(plan, "1 file has no audio and will be left out."));
  EXPECT_TRUE(has_note_starting(plan, "2 files can't be read and will be left out."));
}

// Positions count from the earliest stamp, not from midnight. Stamps are used when every clip has
// one and they lie less than a day apart; otherwise all clips start at zero.
TEST(SessionPlanner, PlacesClipsByTheirTimeStampsOnlyWithinADay) {
  struct Case {
    std::vector<std::optional<std::uint64_t>> stamps;  // in seconds, at 48 kHz
    std::vector<double> positions;
  };
  // 3600 and 3610 seconds give 0 and 10. Stamps 0 and 86400 are exactly a day apart, which is
  // already too far. In the last case one missing stamp is enough to drop the other's position as
  // well.
  const std::vector<Case> cases = {
      {{3600, 3610}, {0, 10}},
      {{0, 86400}, {0, 0}},
      {{3600, std::nullopt}, {0, 0}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<scan::Asset> assets;
    std::vector<lexicon::BuildTrack> tracks;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
      assets.push_back(pcm("a" + std::to_string(i), "a" + std::to_string(i) + ".wav", 48000, 24, 48000));
      // The stamp is stored in samples at the file's own rate, so 3610 seconds becomes 173280000.
      if (c.stamps[i]) assets.back().audio->time_reference = *c.stamps[i] * 48000;
      tracks.push_back(track(assets.back().id, assets.back().id));
    }
    const auto plan = planned(request_in(dir, tracks), assets);
    for (std::size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_DOUBLE_EQ(plan.items.at(i).position_secs, c.positions[i]);
    // The last clip is the later one whenever stamps apply, so a position above zero there tells
    // whether the note about time stamps is due. When stamps are ignored, the note must be absent.
    EXPECT_EQ(has_note_starting(plan, "Clips are placed by their time stamps"), c.positions.back() > 0);
  }
}

TEST(SessionPlanner, TakesTheRequestsTempoOnlyInRangeAndMarksItConfirmed) {
  TempDir dir;
  scan::Asset named = pcm("a", "Beat 92bpm.wav", 48000, 24, 48000);
  named.tempo_bpm = 92;
  auto request = request_in(dir, {track("a", "Beat")});
  // 1200 is out of range and is ignored, not clamped and not refused: the plan still succeeds, but
  // nothing marks its tempo as confirmed.
  request.tempo = 1200;
  auto plan = planned(request, {named});
  EXPECT_FALSE(plan.tempo_confirmed);
  // Just the rejected value is ruled out. Which tempo the planner falls back to, such as the 92
  // found for the file, is left open here.
  EXPECT_NE(plan.tempo, std::optional<float>(1200));

  // A tempo in range wins over the file's 92 and counts as confirmed, because it was given in the
  // request.
  request.tempo = 128;
  plan = planned(request, {named});
  EXPECT_EQ(plan.tempo, std::optional<float>(128));
  EXPECT_TRUE(plan.tempo_confirmed);
}

TEST(SessionPlanner, LeavesOutATempoAFileGivesOutsideWhatASessionCanBeSetTo) {
  // A DAWproject's negative tempo or a MIDI file's microsecond beat would go into the session and its report.
  TempDir dir;
  // One microsecond a beat is 60 million BPM and 4000000 microseconds is 15 BPM, so the pair lies
  // beyond both ends of the range. The tempo is left empty, not moved to the nearest limit.
  for (const std::uint32_t micros_a_beat : {1u, 4'000'000u}) {
    SCOPED_TRACE(micros_a_beat);
    const std::vector<scan::Asset> assets = {midi_file(dir, "m", "Keys.mid", midi_bytes(micros_a_beat))};
    const auto plan = planned(request_in(dir, {track("m", "Keys")}, daw::Daw::Reaper), assets);
    EXPECT_EQ(plan.tempo, std::nullopt);
  }
  const std::vector<scan::Asset> assets = {pcm("a", "Stems/Bass.wav", 48000, 24, 480)};
  const auto request = request_in(dir, {track("a", "Bass")}, daw::Daw::Reaper);
  for (const float tempo : {-120.0f, 0.0f, 19.0f, 1000.0f}) {
    SCOPED_TRACE(tempo);
    review::Mix mix;
    mix.tempo = tempo;
    // The mix track must match the asset. A mix that matches no track is dropped whole, and the
    // tempo would then be missing for that reason and not for its value.
    mix.tracks.push_back(review::TrackMix{"t0", "Bass", std::nullopt, {}, {"Stems/Bass.wav"}});
    const auto plan = build_plan(request, assets, mix);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->tempo, std::nullopt);
  }
}

// One file that can't be parsed doesn't stop the plan: it is left out, and a note names it with
// the reason. The other two are planned and counted.
TEST(SessionPlanner, WritesTheMidiNotes) {
  TempDir dir;
  // 666667 microseconds a beat is 90 BPM once rounded, and 498339 is about 120.4. Against a
  // session at 120, the note lists Keys and not Bass, so a difference this small counts as the
  // same tempo.
  const std::vector<scan::Asset> assets = {midi_file(dir, "m1", "Keys 90.mid", midi_bytes(666667)),
                                           midi_file(dir, "m2", "Bass.mid", midi_bytes(498339)),
                                           midi_file(dir, "m3", "Broken.mid", "not midi at all")};
  auto request = request_in(dir, {track("m1", "Keys"), track("m2", "Bass"), track("m3", "Broken")}, daw::Daw::Ableton);
  request.tempo = 120;
  auto plan = planned(request, assets);
  ASSERT_EQ(plan.midi.size(), 2u);
  EXPECT_TRUE(has_note_starting(
      plan,
      "2 MIDI files go in the MIDI folder. MIDI holds the notes, not the sound: choose an instrument for each "
      "track."));
  EXPECT_TRUE(has_note_starting(plan,
                                "Written at a different tempo from the session (120 BPM): Keys 90.mid (90 BPM). "
                                "The notes play at the session tempo."));
  EXPECT_TRUE(has_note_starting(plan, "Left out, can't be read as MIDI: Broken.mid (not a MIDI file)."));
  EXPECT_FALSE(has_note_starting(plan, "Changes tempo part-way"));

  // With the same files, the note changes with the program: the Reaper session gets MIDI tracks
  // holding the notes, so the advice to choose an instrument from the files in the folder gives
  // way to another sentence.
  request.profile.daw = daw::Daw::Reaper;
  plan = planned(request, assets);
  EXPECT_TRUE(has_note_starting(plan, "2 MIDI files go in the MIDI folder and on MIDI tracks with their notes."));
}

TEST(SessionPlanner, SaysWhenAMidiFileChangesTempoPartWay) {
  TempDir dir;
  // 120 BPM, then 60 once the note is over: the session's own tempo, so no other tempo note comes.
  const std::vector<scan::Asset> assets = {midi_file(dir, "m1", "Lead.mid", midi_bytes(500000, 1000000)),
                                           midi_file(dir, "m2", "Bass.mid", midi_bytes(500000, 500000))};
  // Bass.mid also holds a second tempo event, but with the same value. The note names Lead.mid
  // alone, so it is a change of value that counts, not the number of tempo events.
  auto request = request_in(dir, {track("m1", "Lead"), track("m2", "Bass")});
  request.tempo = 120;
  const auto plan = planned(request, assets);
  ASSERT_EQ(plan.midi.size(), 2u);
  EXPECT_TRUE(has_note_starting(plan,
                                "Changes tempo part-way: Lead.mid. The session has one tempo, so the notes after "
                                "the first change won't line up with the audio."));
  EXPECT_FALSE(has_note_starting(plan, "Written at a different tempo"));
}

TEST(SessionPlanner, CountsFilesWithSeriousProblemsOnce) {
  TempDir dir;
  std::vector<scan::Asset> assets = {pcm("a", "a.wav", 48000, 24, 480), pcm("b", "b.wav", 48000, 24, 480)};
  // The first asset is listed twice on purpose: it gets two critical issues and the second gets
  // one. The note counts files, so it says 2, while the findings keep all 3 issues.
  for (auto* asset : {&assets[0], &assets[0], &assets[1]}) {
    asset->issues.push_back(scan::Issue{"damaged", "Damaged.", scan::Severity::Critical, true});
  }
  const auto plan = planned(request_in(dir, {track("a", "A"), track("b", "B")}), assets);
  EXPECT_TRUE(has_note_starting(plan, "2 files still have a serious problem (see Check). You can build anyway."));
  EXPECT_EQ(plan.findings.size(), 3u);
}

TEST(SessionPlanner, NamesTheFolderAfterTheProjectAndSaysWhatCantBeWrittenYet) {
  TempDir dir;
  // The folder the plan would pick already exists, so the plan must move on to a free name with "
  // 2" and never build into an existing folder. The session file inside keeps the plain project
  // name.
  fs::create_directories(dir / "My Song (Vorn Audio)");
  const std::vector<scan::Asset> assets = {pcm("a", "a.wav", 48000, 24, 480)};
  auto plan = planned(request_in(dir, {track("a", "A")}), assets);
  EXPECT_EQ(plan.folder_name, "My Song (Vorn Audio) 2");
  EXPECT_EQ(plan.out_dir, dir / "My Song (Vorn Audio) 2");
  EXPECT_EQ(plan.session, daw::SessionKind::Rpp);
  EXPECT_EQ(plan.session_file, std::optional<std::string>("My Song.RPP"));
  EXPECT_FALSE(has_note_starting(plan, "This version of Vorn can't write"));

  // Each program gets the kind of session file planned for it, and the file's extension follows
  // from that kind.
  plan = planned(request_in(dir, {track("a", "A")}, daw::Daw::Logic), assets);
  EXPECT_EQ(plan.session, daw::SessionKind::Fcpxml);
  EXPECT_EQ(plan.session_file, std::optional<std::string>("My Song.fcpxml"));

  plan = planned(request_in(dir, {track("a", "A")}, daw::Daw::Ableton), assets);
  EXPECT_EQ(plan.session, daw::SessionKind::Als);
  EXPECT_EQ(plan.session_file, std::optional<std::string>("My Song.als"));
  EXPECT_FALSE(has_note_starting(plan, "This version of Vorn can't write"));

  // With an unnamed program there is no session file, just the folder of stems. The AAF asked for
  // in the profile is then an extra file with its own field, so session_file stays empty.
  auto request = request_in(dir, {track("a", "A")}, daw::Daw::Other);
  request.profile.aaf = true;
  plan = planned(request, assets);
  EXPECT_EQ(plan.session, daw::SessionKind::StemsFolder);
  EXPECT_FALSE(plan.session_file);
  EXPECT_EQ(plan.aaf_file, std::optional<std::string>("My Song.aaf"));
  EXPECT_TRUE(has_note_starting(plan, "An AAF of the session comes too (My Song.aaf), made for video editors:"));
  EXPECT_FALSE(has_note_starting(plan, "This version of Vorn can't write"));

  // Pro Tools takes its session as an AAF.
  plan = planned(request_in(dir, {track("a", "A")}, daw::Daw::ProTools), assets);
  EXPECT_EQ(plan.session, daw::SessionKind::Aaf);
  EXPECT_EQ(plan.session_file, std::optional<std::string>("My Song.aaf"));
  // The AAF is already the session here, so it isn't listed a second time as an extra file.
  EXPECT_FALSE(plan.aaf_file);
  EXPECT_FALSE(has_note_starting(plan, "This version of Vorn can't write"));
}

TEST(SessionPlanner, PutsTheSpaceWarningFirst) {
  TempDir dir;
  // 2^50 frames come to roughly 7 petabytes as 24-bit stereo at 48 kHz, more than a drive will
  // have free. The file also needs converting, so a second note exists and the order of the two
  // can be checked. Lack of space is a warning: the plan is still returned.
  const auto plan = planned(request_in(dir, {track("a", "A")}), {pcm("a", "a.wav", 44100, 16, 1ull << 50)});
  EXPECT_TRUE(plan.space_short);
  EXPECT_TRUE(plan.notes.at(0).starts_with("Not enough space: this needs about ")) << plan.notes.at(0);
  EXPECT_TRUE(plan.notes.at(1).starts_with("1 file will be converted"));
}

TEST(SessionPlanner, PlansSetAsideTracksButKeepsThemOutOfTheReview) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "a.wav", 44100, 24, 480), pcm("b", "Old/b.wav", 48000, 24, 480)};
  auto request = request_in(dir, {track("a", "A"), track("b", "B")});
  // With no rate in the request, the planner chooses one from the files' own rates. The files
  // disagree here, one at 44.1 kHz and one at 48 kHz, so the result shows whose rate was counted.
  request.profile.sample_rate.reset();
  // The request gives asset ids, but the plan lists relative paths. An id that matches no asset is
  // dropped without an error.
  request.set_aside = {"b", "nothing"};
  const auto plan = planned(request, assets);
  EXPECT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.sample_rate, 44100u);  // with the set-aside file voting, the tie would go to 48 kHz
  EXPECT_EQ(plan.set_aside, std::vector<std::string>{"Old/b.wav"});
}

// Follows a mix that fits some of the tracks. Bass plus Stem1 to Stem4 match, which gives the 5 of
// 8 in the notes. Tracks without a match keep an empty mix, and the mix's tempo becomes the plan's
// because the request gives none.
TEST(SessionPlanner, LaysTheImportedMixOntoTheTracksItPlays) {
  TempDir dir;
  std::vector<scan::Asset> assets;
  std::vector<lexicon::BuildTrack> tracks;
  for (int i = 0; i < 8; ++i) {
    assets.push_back(pcm("a" + std::to_string(i), "Stems/Stem" + std::to_string(i) + ".wav", 48000, 24, 480));
    tracks.push_back(track(assets.back().id, "Stem " + std::to_string(i)));
  }
  assets[0].rel_path = "Stems/Bass.wav";
  review::Mix mix;
  mix.tempo = 97;
  // The mix writes the path with a leading ".\", backslashes and other capitals, yet it must match
  // "Stems/Bass.wav". Comparing the raw strings would lose the mix of sessions saved on another
  // system.
  mix.tracks.push_back(review::TrackMix{"t0", "Bass", std::nullopt, {}, {".\\Stems\\BASS.wav"}});
  for (int i = 1; i < 5; ++i)
    mix.tracks.push_back(review::TrackMix{"t", "T", std::nullopt, {}, {"Stems/Stem" + std::to_string(i) + ".wav"}});
  // A folder of stems has no session file, so the mix can't travel.
  const auto request = request_in(dir, tracks, daw::Daw::FlStudio);

  auto plan = build_plan(request, assets, mix);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->items[0].mix->name, "Bass");
  EXPECT_FALSE(plan->items[5].mix);
  // The mix was given no source name, so this general wording takes its place in the field and in
  // the note sentences.
  EXPECT_EQ(plan->mix_source, "the imported session");
  EXPECT_EQ(plan->tempo, std::optional<float>(97));
  EXPECT_EQ(plan->notes.back(),
            "The mix from the imported session matches 5 of 8 tracks, but it only comes along inside a session file, "
            "which this version of Vorn can't write yet.");

  // The same mix with a program whose session file can be written: the count stays 5 of 8, but the
  // note now says what comes along.
  const auto in_live = build_plan(request_in(dir, tracks, daw::Daw::Ableton), assets, mix);
  ASSERT_TRUE(in_live);
  EXPECT_EQ(in_live->notes.back(),
            "The mix from the imported session comes along for 5 of 8 tracks: levels, pan, "
            "mutes and buses. Mix notes list every setting.");

  // A mix that matches nothing must leave no trace. The plan equals the one made without a mix, so
  // the source name "Other" doesn't appear in it either.
  review::Mix elsewhere;
  elsewhere.source = "Other";
  elsewhere.tracks.push_back(review::TrackMix{"t", "T", std::nullopt, {}, {"Nope.wav"}});
  EXPECT_EQ(*build_plan(request, assets, elsewhere), *plan_session(request, assets));
}

// A finished mix playing on top of its own stems would double the sound, so a track in the
// Reference group is muted unless an imported mix sets it. Three session writers are run on the
// same tracks, because each writes the mute in its own way.
TEST(SessionPlanner, AReferenceOrMixTrackArrivesMutedInEverySessionFile) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("k", "Stems/Kick.wav", 48000, 24, 480),
                                           pcm("m", "Mix_v3.wav", 48000, 24, 480)};
  const std::vector<lexicon::BuildTrack> tracks = {track("k", "Kick"),
                                                   track("m", "Mix v3", lexicon::TrackGroup::Reference)};
  const auto reaper = build_plan(request_in(dir, tracks), assets, std::nullopt);
  ASSERT_TRUE(reaper);
  ASSERT_EQ(reaper->items.size(), 2u);
  const std::string rpp = daw::rpp_project_text(*reaper);
  const auto mix_block = rpp.find("NAME \"Mix v3\"");
  ASSERT_NE(mix_block, std::string::npos);
  // The search starts at the track's name, so that a mute written for an earlier track can't
  // satisfy it.
  EXPECT_NE(rpp.find("MUTESOLO 1 0 0", mix_block), std::string::npos) << rpp;
  // The first mute in the whole text must be the one found after the mix track's name, which
  // proves that Kick, written before it, has none. The check above rules out that both searches
  // simply found nothing.
  EXPECT_EQ(rpp.find("MUTESOLO 1"), rpp.find("MUTESOLO 1", mix_block)) << "only the mix is muted";

  const auto bitwig = build_plan(request_in(dir, tracks, daw::Daw::Bitwig), assets, std::nullopt);
  ASSERT_TRUE(bitwig);
  const std::string xml = daw::dawproject_project_xml(*bitwig);
  // The number in the id follows the order of the tracks: c1 is Kick and c2 is the mix.
  EXPECT_NE(xml.find(R"(<Mute id="c1_m" value="false"/>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<Mute id="c2_m" value="true"/>)"), std::string::npos) << xml;

  const auto live = build_plan(request_in(dir, tracks, daw::Daw::Ableton), assets, std::nullopt);
  ASSERT_TRUE(live);
  const std::string set = daw::live_set_xml(*live, dir.path(), dir.path());
  // Walks from the track's name to the next Speaker element, then to its Manual element, and
  // returns the text between the quotes. This relies on Speaker coming after the name within the
  // same track. A name that isn't found gives "no track", so the failure message is clear.
  const auto speaker_of = [&](std::string_view name) {
    const auto at = set.find(fmt::format(R"(<UserName Value="{}" />)", name));
    if (at == std::string::npos) return std::string("no track");
    const std::string_view opening = R"(<Speaker>)";
    const auto speaker = set.find(opening, at);
    // Searching from Manual skips any other Value attribute in between. The 7 steps over `Value="`
    // to the first character of the value.
    const auto value = set.find("Value=\"", set.find("<Manual", speaker)) + 7;
    return set.substr(value, set.find('"', value) - value);
  };
  // Live stores whether the speaker is on, the opposite of a mute flag, so the muted track reads
  // "false".
  EXPECT_EQ(speaker_of("Kick"), "true");
  EXPECT_EQ(speaker_of("Mix v3"), "false");

  // The imported session's own setting for the track is kept.
  review::Mix imported;
  // The imported channel is left at its defaults, which are unmuted. An imported setting wins over
  // the automatic mute, so the mix track stays audible here.
  imported.tracks.push_back(review::TrackMix{"t0", "Mix", std::nullopt, {}, {"Mix_v3.wav"}});
  const auto with_mix = build_plan(request_in(dir, tracks), assets, imported);
  ASSERT_TRUE(with_mix);
  ASSERT_TRUE(with_mix->items[1].mix);
  EXPECT_FALSE(with_mix->items[1].mix->channel.mute);
}

// When no full path matches, the bare file name decides, again without regard to case or slash
// direction. That works as long as a single mix track plays a file of that name. With two
// candidates the planner takes neither, since a wrong guess would put one track's levels on
// another.
TEST(SessionPlanner, TiesMixTracksByBareFileNameWhenTheFolderMoved) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Stems/Kick.wav", 48000, 24, 480),
                                           pcm("b", "Stems/Vox.wav", 48000, 24, 480)};
  review::Mix mix;
  mix.tracks.push_back(review::TrackMix{"t0", "Kick In", std::nullopt, {}, {"Bounces\\KICK.wav"}});
  mix.tracks.push_back(review::TrackMix{"t1", "Lead", std::nullopt, {}, {"Old/vox.wav"}});
  mix.tracks.push_back(review::TrackMix{"t2", "Double", std::nullopt, {}, {"Older/vox.wav"}});

  auto plan = build_plan(request_in(dir, {track("a", "A"), track("b", "B")}, daw::Daw::Bitwig), assets, mix);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->items[0].mix);
  EXPECT_EQ(plan->items[0].mix->name, "Kick In");
  EXPECT_FALSE(plan->items[1].mix);  // two tracks play a "vox.wav": neither is taken
}

TEST(SessionPlanner, CarriesTheMixIntoADawprojectAndNamesStatesOutsideTheFolder) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Kick.wav", 48000, 24, 480)};
  review::Mix mix;
  mix.source = "Song.dawproject";
  mix.tracks.push_back(review::TrackMix{"t0", "Kick", std::nullopt, {}, {"Kick.wav"}});
  // Makes a plugin whose settings live in a separate file at `state`, the one value that differs
  // between the devices here.
  const auto device = [](std::string state) {
    return review::DeviceMix{"Vst3Plugin", "P", std::nullopt, true, std::move(state), std::nullopt, "<Vst3Plugin/>"};
  };
  // The first path stays inside the source folder, the second climbs out of it and the master's is
  // absolute. The note below names the last two and not the first, so the devices of tracks and of
  // the master are both checked. The plan itself still succeeds.
  mix.tracks[0].channel.devices = {device("plugins/a.vstpreset"), device("../b.vstpreset")};
  mix.master.devices = {device("/etc/c.vstpreset")};
  const auto plan = build_plan(request_in(dir, {track("a", "Kick")}, daw::Daw::Bitwig), assets, mix);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->session_file, std::optional<std::string>("My Song.dawproject"));
  EXPECT_TRUE(has_note_starting(plan.value(),
                                "The mix from Song.dawproject comes along for 1 of 1 tracks: levels, "
                                "pan, mutes and buses, plugins with their settings, and sends."));
  EXPECT_EQ(plan->notes.back(),
            "Plugin settings files that lie outside the source folder are left out of the session: ../b.vstpreset, "
            "/etc/c.vstpreset.");
}

TEST(SessionPlanner, SaysWhichRoutesOfTheMixTheSessionCantCarry) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("k", "Kick.wav", 48000, 24, 480), pcm("v", "Vox.wav", 48000, 24, 480)};
  review::Mix mix;
  mix.source = "Song.dawproject";
  // The routes set below run crosswise to the kinds of bus: Kick sends to the submix, and Vox has
  // its output on the effect bus. Neither can be carried by this session, so both end up in the
  // note.
  mix.buses = {{"pc", "Parallel Comp", std::nullopt, "submix", {}}, {"fx", "Vox FX", std::nullopt, "effect", {}}};
  mix.tracks = {review::TrackMix{"t0", "Kick", std::nullopt, {}, {"Kick.wav"}},
                review::TrackMix{"t1", "Vox", std::nullopt, {}, {"Vox.wav"}}};
  mix.tracks[0].channel.sends = {{"pc", -6.0f, false, true}};
  mix.tracks[1].channel.output = "fx";
  const auto plan = build_plan(request_in(dir, {track("k", "Kick"), track("v", "Vox")}, daw::Daw::Bitwig), assets, mix);
  ASSERT_TRUE(plan);
  // The tracks appear as "01 Kick" and "02 Vox" although file numbering isn't turned on in the
  // request, so these numbers come from the track order and not from the file names.
  EXPECT_EQ(plan->notes.back(),
            "The session can't carry 2 routes of the mix: 01 Kick: Send → Parallel Comp; 02 Vox: Output → Vox FX (it "
            "plays into the master). Mix notes list them to set by hand.");
}

TEST(SessionPlanner, TwoFilesOfOneMixTrackGetDeviceIdsOfTheirOwn) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Take 1/Vox.wav", 48000, 24, 480),
                                           pcm("b", "Take 2/Vox.wav", 48000, 24, 480)};
  review::Mix mix;
  // No asset has this full path, but both have the file name Vox.wav, so one mix track serves
  // both. This is the reverse of the ambiguous case, where two mix tracks compete for one file.
  mix.tracks.push_back(review::TrackMix{"t0", "Vox", std::nullopt, {}, {"Audio/Vox.wav"}});
  mix.tracks[0].channel.devices = {review::DeviceMix{"Equalizer", "EQ", std::nullopt, true, std::nullopt, std::nullopt,
                                                     R"(<Equalizer id="d1"><Band id="d2"/></Equalizer>)"}};
  const auto plan =
      build_plan(request_in(dir, {track("a", "Vox 1"), track("b", "Vox 2")}, daw::Daw::Bitwig), assets, mix);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->items[0].mix && plan->items[1].mix);
  EXPECT_EQ(plan->items[0].mix->channel.devices[0].raw, R"(<Equalizer id="d1"><Band id="d2"/></Equalizer>)");
  // Both tracks carry a copy of the same device XML, and ids must be unique within one document.
  // The first copy keeps its ids, and the second gets a prefix on the outer and the nested element
  // alike: d1 becomes t2_d1 and d2 becomes t2_d2.
  EXPECT_EQ(plan->items[1].mix->channel.devices[0].raw, R"(<Equalizer id="t2_d1"><Band id="t2_d2"/></Equalizer>)");
}

TEST(SessionPlanner, LoadsTheChosenTemplateAndSaysWhereGroupsGo) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Kick.wav", 48000, 24, 480), pcm("b", "Vox.wav", 48000, 24, 480)};
  auto request =
      request_in(dir, {track("a", "Kick"), track("b", "Vox", lexicon::TrackGroup::Vocals)}, daw::Daw::Bitwig);
  // The folder is looked up by the name the style gives the group. Vocals therefore finds the
  // template's "Singers", while Drums, with no folder of its name, has an empty route and gets a
  // new folder.
  request.style.names[lexicon::TrackGroup::Vocals] = "Singers";
  test::write_zip(
      dir / "Band.dawproject",
      {{"project.xml", R"(<Project><Structure><Track contentType="tracks" name="Singers"/></Structure></Project>)"}});
  request.profile.template_path = dir / "Band.dawproject";
  auto plan = plan_session(request, assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_TRUE(plan->template_record);
  EXPECT_EQ(plan->template_record->name, "Band");
  EXPECT_EQ(plan->template_record->routes,
            (std::vector<daw::TemplateRoute>{{lexicon::TrackGroup::Drums, std::nullopt, false},
                                             {lexicon::TrackGroup::Vocals, "Singers", true}}));
  EXPECT_EQ(plan->notes.back(),
            "Your template \"Band\" is kept as it is, with the tracks added: Vocals \u2192 folder "
            "\"Singers\"; Drums in new folders.");

  // Band.als doesn't exist yet, but the complaint is about its type: the extension is checked
  // against the program before the file is looked for. Once the program is Ableton below, the type
  // fits and the same path fails as missing.
  request.profile.template_path = dir / "Band.als";
  const auto refused = plan_session(request, assets);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "That template isn't a Bitwig Studio file. Choose a .dawproject file.");

  request.profile.daw = daw::Daw::Ableton;
  const auto missing = plan_session(request, assets);
  ASSERT_FALSE(missing);
  EXPECT_EQ(core_error_message(missing.error()),
            fmt::format("The template {} isn't there any more. Choose it again.", (dir / "Band.als").string()));

  // A Live set is gzipped XML, so the text is compressed before it is written. It holds a group
  // called "Singers", and the routes must come out the same as for the DAWproject template.
  dir.write("Band.als", test::gzip("<Ableton MinorVersion=\"12.0_12049\"><LiveSet><Tracks><GroupTrack Id=\"9\"><Name>"
                                   "<UserName Value=\"Singers\" /></Name></GroupTrack></Tracks></LiveSet></Ableton>"));
  plan = plan_session(request, assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_TRUE(plan->template_record);
  EXPECT_EQ(plan->template_record->routes,
            (std::vector<daw::TemplateRoute>{{lexicon::TrackGroup::Drums, std::nullopt, false},
                                             {lexicon::TrackGroup::Vocals, "Singers", true}}));
  EXPECT_EQ(plan->session_file, std::optional<std::string>("My Song.als"));
}

// The Pro Tools link opens the template the bounce's manifest names, so a bounce for Pro Tools keeps the chosen
// one rather than leaving it out.
TEST(SessionPlanner, KeepsAProToolsTemplateForTheProToolsBuild) {
  TempDir dir;
  const std::vector<scan::Asset> assets = {pcm("a", "Kick.wav", 48000, 24, 480)};
  auto request = request_in(dir, {track("a", "Kick")}, daw::Daw::ProTools);
  // The content is plain text and no real session, and the plan still succeeds. A template for Pro
  // Tools is thus recorded by its path, with no folders read from it, and the note speaks of its
  // folders in general terms.
  request.profile.template_path = dir.write("Big Band.ptx", "whatever Pro Tools keeps");
  const auto plan = plan_session(request, assets);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_TRUE(plan->template_record);
  EXPECT_EQ(plan->template_record->path, dir / "Big Band.ptx");
  EXPECT_EQ(plan->notes.back(),
            "Template: Big Band. When Pro Tools builds the session, each part goes into the template's folder for it "
            "when it has one.");
  // Follows the path one step further, into the manifest, which must carry the full path and not
  // just the template's name.
  const auto manifest = nlohmann::json::parse(manifest_json(*plan, dir.path()));
  EXPECT_EQ(manifest["template"], (dir / "Big Band.ptx").string());

  // The content isn't looked into, but the file must still be there: a missing one is refused with
  // the same sentence as for the other programs.
  request.profile.template_path = dir / "Gone.ptx";
  const auto missing = plan_session(request, assets);
  ASSERT_FALSE(missing);
  EXPECT_EQ(core_error_message(missing.error()),
            fmt::format("The template {} isn't there any more. Choose it again.", (dir / "Gone.ptx").string()));
}

TEST(SessionPlanner, AnswersThePageWithTheSentKeysInOrder) {
  TempDir dir;
  const auto plan = planned(request_in(dir, {track("a", "A")}), {pcm("a", "a.wav", 48000, 24, 480)});
  // ordered_json keeps the keys as they were written, while the plain json type would sort them
  // and hide a change of order.
  const auto json = nlohmann::ordered_json::parse(*json::write_compact(plan));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The list is the whole set, so a field added to the plan's JSON must be added here in its
  // place. Findings and set-aside files belong to the plan but aren't among the keys sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"folderName",     "outDir",       "daw",        "session",  "sessionFile",
                                            "aafFile",        "sampleRate",   "format",     "tempo",    "key",
                                            "tempoConfirmed", "keyConfirmed", "genre",      "mood",     "items",
                                            "copies",         "conversions",  "totalBytes", "notes",    "video",
                                            "midi",           "spaceShort",   "mixSource",  "template", "style"}));
  EXPECT_EQ(json["items"][0]["action"], nlohmann::ordered_json::parse(R"({"type":"copy"})"));
  EXPECT_EQ(json["items"][0].size(), 15u);
  // An absent value is sent as null, not left out, so the set of keys is the same for each plan.
  // Empty maps are sent as {}, not as null.
  EXPECT_TRUE(json["video"].is_null());
  EXPECT_TRUE(json["template"].is_null());
  EXPECT_EQ(json["style"].dump(), R"({"names":{},"colours":{}})");
}

TEST(SessionPlanner, ReadsTheRequestAsThePageSendsIt) {
  const auto read = [](std::string_view text) { return json::read_tree<BuildRequest>(nlohmann::json::parse(text)); };
  // Holds just what must be sent. Fields such as the tempo, the style and the set-aside list may
  // be missing and then take their defaults.
  const auto minimal = read(
      R"({"projectName":"S","destination":"/d","profile":{"daw":"reaper","format":"i24","numberFiles":false},"tracks":[]})");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_FALSE(minimal->profile.aaf);
  EXPECT_TRUE(minimal->set_aside.empty());

  struct Case {
    std::string text;
    std::string error;
  };
  // Leaving out `style` is fine, but sending it as null is not. A number in quotes isn't
  // converted, and program names must match in case, so "Reaper" is refused. The last case sends
  // an array, which is turned down for its length of 3.
  const std::vector<Case> refused = {
      {R"({"projectName":"S","destination":"/d","tracks":[]})", "missing field `profile`"},
      {R"({"projectName":"S","destination":"/d","profile":{"daw":"reaper","format":"i24","numberFiles":false},"tracks":[],"style":null})",
       "invalid type: null"},
      {R"({"projectName":"S","destination":"/d","profile":{"daw":"reaper","format":"i24","numberFiles":false},"tracks":[],"tempo":"120"})",
       "expected f32"},
      {R"({"projectName":"S","destination":"/d","profile":{"daw":"Reaper","format":"i24","numberFiles":false},"tracks":[]})",
       "unknown variant `Reaper`"},
      {R"(["S","/d",{"daw":"reaper","format":"i24","numberFiles":false}])", "invalid length 3"},
  };
  for (const auto& c : refused) {
    const auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    // Looks for the expected words anywhere in the error text, so that surrounding detail, such as
    // where the error occurred, may change freely.
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
  }
}

}  // namespace
}  // namespace vorn::session
