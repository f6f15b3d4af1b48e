/*
 * Runs whole session builds on real files in a temporary folder and checks what ends up on disk,
 * in the build record, in the progress messages and in the error texts. The usual path is to write
 * stems, describe them as assets, plan, build, and often undo. Many tests then stop, break or
 * crowd out the build at a chosen moment, and expect the destination to hold no partial result.
 * The last tests skip the build and feed a handmade plan straight to the manifest and report
 * writers.
 */
#include "core/session/build.hpp"
#include "core/session/manifest.hpp"
#include "core/session/planner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/probe.hpp"
#include "core/base/blake3.hpp"
#include "core/daw/writing.hpp"
#include "core/os/digest.hpp"
#include "core/os/process.hpp"
#include "core/session/build_json.hpp"
#include "core/session/guide.hpp"
#include "core/session/mix_notes.hpp"
#include "core/session/report.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/name_taken.hpp"
#include "tests/support/pdf_tools.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::session {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The ASSERTs here return from this helper only, so a failed write marks the test as failed but
// the caller still carries on. The same sine goes to every channel, with a peak of 0.3, well below
// full scale.
void write_tone(const fs::path& path, std::uint32_t rate, std::uint16_t channels, audio::SampleFormat format,
                double seconds, double hertz) {
  fs::create_directories(path.parent_path());
  audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  auto writer = audio::WavWriter::create(path, spec);
  ASSERT_TRUE(writer);
  // Frames are counted per channel: 0.5 seconds at 44100 Hz gives 22050 frames, and the
  // interleaved buffer holds that number times the channels.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hertz * i / rate));
    }
  }
  ASSERT_TRUE(writer->write(samples));
  // Finishing is called on an rvalue, so the writer is given up here and must not be used
  // afterwards.
  ASSERT_TRUE(std::move(*writer).finish());
}

std::string midi_bytes() {
  const std::string track = {0x00, '\x90', 0x3C, 0x40, '\x83', 0x60, '\x80', 0x3C, 0x00, 0x00, '\xFF', 0x2F, 0x00};
  // The length of 21 is spelled out because the literal contains zero bytes, at the first of which
  // a plain C string would end. The last byte of the track's length is appended from its real
  // size, which works as long as the track stays under 256 bytes.
  return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0", 21) + static_cast<char>(track.size()) + track;
}

// What the scan would record of a file, for the planner.
scan::Asset asset_of(const fs::path& root, const std::string& rel, scan::AssetKind kind) {
  // The file must already be on disk, since its size is read here, and its name needs an
  // extension, because substr(1) throws on an empty one. The "id-" prefix plus the relative path
  // is the id by which plan_for and the other requests name the asset.
  scan::Asset a;
  a.id = "id-" + rel;
  a.rel_path = rel;
  a.abs_path = root / rel;
  a.file_name = a.abs_path.filename().string();
  a.extension = a.abs_path.extension().string().substr(1);
  a.size_bytes = fs::file_size(a.abs_path);
  a.kind = kind;
  if (kind == scan::AssetKind::Audio) {
    a.container = audio::AudioContainer::Wav;
    auto probed = audio::probe_audio(a.abs_path, audio::AudioContainer::Wav);
    // A failed probe is reported but doesn't end the helper, so the result is tested again before
    // it is read.
    EXPECT_TRUE(probed);
    if (probed) a.audio = probed->info;
  } else if (kind == scan::AssetKind::Video) {
    // These values are made up. The picture file in the stem folder holds a line of text, so
    // probing it for real would give nothing to plan with.
    a.video = scan::VideoInfo{12.5, 1920, 1080, 25.0, false};
  } else {
    a.container = audio::AudioContainer::Midi;
  }
  return a;
}

// A small stem folder: one file to copy, one to convert, a MIDI file and a picture.
struct StemFolder {
  fs::path root;
  std::vector<scan::Asset> assets;
};

StemFolder stem_folder(const TempDir& dir) {
  StemFolder folder{dir / "Song", {}};
  // Kick has the rate and format that plan_for asks for, so it can be copied as it is. Bass
  // differs in both, at 44.1 kHz and 16-bit, and has to be converted.
  write_tone(folder.root / "Kick.wav", 48000, 2, audio::SampleFormat::I24, 0.4, 60);
  write_tone(folder.root / "Bass.wav", 44100, 1, audio::SampleFormat::I16, 0.5, 110);
  // The quotes in this name are deliberate work for later checks: the output file becomes "Pad
  // -soft-.wav", and the HTML report has to escape the track name.
  write_tone(folder.root / "Keys/Pad \"soft\".wav", 48000, 2, audio::SampleFormat::I24, 0.3, 440);
  // Opening a stream doesn't create folders, so this relies on write_tone having made the root.
  // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before asset_of asks for the size.
  std::ofstream(folder.root / "Keys.mid", std::ios::binary) << midi_bytes();
  std::ofstream(folder.root / "Picture.mov", std::ios::binary) << "not really a film";
  folder.assets = {asset_of(folder.root, "Kick.wav", scan::AssetKind::Audio),
                   asset_of(folder.root, "Bass.wav", scan::AssetKind::Audio),
                   asset_of(folder.root, "Keys/Pad \"soft\".wav", scan::AssetKind::Audio),
                   asset_of(folder.root, "Keys.mid", scan::AssetKind::Midi),
                   asset_of(folder.root, "Picture.mov", scan::AssetKind::Video)};
  return folder;
}

daw::BuildPlan plan_for(const StemFolder& folder, const fs::path& destination, daw::Daw daw = daw::Daw::Reaper,
                        std::optional<daw::Branding> branding = std::nullopt) {
  BuildRequest request;
  request.project_name = "Song";
  request.destination = destination;
  request.profile.daw = daw;
  request.profile.sample_rate = 48000;
  request.profile.format = audio::SampleFormat::I24;
  // The ids must match those made by asset_of. Three of the four tracks are audio, and those three
  // are what the progress total and the verified count refer to; the MIDI file and the video are
  // recorded without being counted there.
  request.tracks = {{"id-Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                    {"id-Bass.wav", "Bass", lexicon::TrackGroup::Bass, std::nullopt},
                    {"id-Keys/Pad \"soft\".wav", "Pad \"soft\"", lexicon::TrackGroup::Keys, std::nullopt},
                    {"id-Keys.mid", "Keys", lexicon::TrackGroup::Keys, std::nullopt}};
  request.video = "id-Picture.mov";
  request.genre = "Pop";
  request.branding = std::move(branding);
  auto plan = build_plan(request, folder.assets, std::nullopt);
  EXPECT_TRUE(plan) << core_error_message(plan.error());
  // After a failed plan an empty one is returned, so the caller doesn't read a value that isn't
  // there. The EXPECT above has already marked the test as failed.
  return plan.value_or(daw::BuildPlan{});
}

// A progress channel that keeps every message and may act on one of them.
struct Messages {
  // Guards the list, because messages can arrive from more than one thread of a build. Tests read
  // the list without the lock, which is fine once build_session has returned.
  std::mutex mutex;
  std::vector<nlohmann::json> list;
  // Set this before the build starts. It runs on the sending thread, before the message is stored
  // and outside the lock, so whatever it does has happened by the time the sender goes on.
  std::function<void(const nlohmann::json&)> on_message;

  // The returned function keeps a pointer to this object, which therefore has to outlive the build
  // and stay where it is.
  progress::ProgressChannel channel() {
    return [this](std::string_view text) {
      auto message = nlohmann::json::parse(text);
      if (on_message) on_message(message);
      std::lock_guard lock(mutex);
      list.push_back(std::move(message));
      return true;
    };
  }
};

// The hidden folder a build writes into, beside the final one, before it takes its real name. The
// process id fits because the build runs inside the test's own process. If the naming changes in
// the build, the tests that look into this folder must follow.
fs::path partial_for(const daw::BuildPlan& plan) {
  return plan.out_dir.parent_path() /
         ("." + plan.folder_name + ".vorn-partial-" + std::to_string(os::current_process_id()));
}

// The full successful run, checked from three sides: the returned outcome, the record in
// build.json and the actual files. Sizes and hashes are recomputed from disk, so a record that
// merely agrees with itself isn't enough.
TEST(BuildRun, WritesTheSessionFolderAndRecordsEveryFileItWrote) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  const std::atomic<bool> cancel{false};
  Messages messages;
  const auto outcome = build_session(plan, folder.root, cancel, messages.channel());
  ASSERT_TRUE(outcome) << core_error_message(outcome.error());

  const fs::path out = dir / "Out/Song (Vorn Audio)";
  EXPECT_EQ(outcome->out_dir, out);
  // Only the three audio files count here, although ten files are recorded further down.
  EXPECT_EQ(outcome->verified, 3u);
  EXPECT_EQ(outcome->files, 3u);
  EXPECT_EQ(outcome->session_path, std::optional<fs::path>(out / "Song.RPP"));
  EXPECT_EQ(outcome->report_path, out / ".vorn/Vorn Audio report.html");
  EXPECT_FALSE(fs::exists(partial_for(plan)));

  const auto record = read_build_record(test::slurp(out / ".vorn/build.json"));
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->source, folder.root);
  EXPECT_EQ(record->genre, std::optional<std::string>("Pop"));
  std::vector<std::string> listed;
  std::uint64_t bytes = 0;
  for (const auto& file : record->files) {
    listed.push_back(file.path);
    bytes += file.bytes;
    EXPECT_EQ(fs::file_size(out / file.path), file.bytes) << file.path;
    // An ASSERT rather than an EXPECT, because the next line reads the hash and must not do so
    // when there is none.
    ASSERT_TRUE(file.hash) << file.path;
    EXPECT_EQ(*os::file_blake3_hex(out / file.path), *file.hash) << file.path;
  }
  // The order matters as well as the names: audio in plan order, then video, MIDI, the session
  // file, and last the reports and manifests. The read-me test picks an entry by its position in
  // such a list.
  EXPECT_EQ(listed, (std::vector<std::string>{"Audio/Kick.wav", "Audio/Bass.wav", "Audio/Pad -soft-.wav",
                                              "Video/Picture.mov", "MIDI/Keys.mid", "Song.RPP",
                                              ".vorn/Vorn Audio report.pdf", ".vorn/Vorn Audio report.html",
                                              ".vorn/Vorn Audio manifest.json", ".vorn/Vorn Audio manifest.csv"}));
  // The byte total covers the recorded files and leaves out build.json itself.
  EXPECT_EQ(outcome->bytes, bytes);
  // Nothing in the folder but what the record lists, and the record itself.
  std::size_t files_in_folder = 0;
  // Each regular file adds one and each folder zero. The extra one expected below is build.json,
  // which can't list its own hash.
  for (const auto& entry : fs::recursive_directory_iterator(out)) files_in_folder += entry.is_regular_file();
  EXPECT_EQ(files_in_folder, listed.size() + 1);
  // The plain copy is the source's own bytes; the conversion came out at the plan's rate.
  EXPECT_EQ(*os::file_blake3_hex(out / "Audio/Kick.wav"), *os::file_blake3_hex(folder.root / "Kick.wav"));
  const auto converted = audio::probe_audio(out / "Audio/Bass.wav", audio::AudioContainer::Wav);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->info.sample_rate, 48000u);
  EXPECT_EQ(converted->info.bits_per_sample, 24u);

  // One "started", three "file" messages and one "finishing" make five, the least a complete run
  // can send.
  ASSERT_GE(messages.list.size(), 5u);
  EXPECT_EQ(messages.list.front(), nlohmann::json::parse(R"({"type":"started","total":3})"));
  EXPECT_EQ(messages.list.back(), nlohmann::json::parse(R"({"type":"finishing"})"));
  std::vector<std::uint64_t> done;
  for (const auto& m : messages.list) {
    if (m["type"] == "file") done.push_back(m["done"]);
  }
  // Tracks may finish on different threads, so the messages can be stored out of order. Sorting
  // leaves the real rule: each count from 1 to 3 is reported exactly once.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(BuildRun, WritesTheReportsInTheRequestsBrandingWithWhatTheRunChecked) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  daw::Branding branding;
  branding.name = "Studio North";
  branding.intro = "Thanks for the session.";
  branding.contact = "North & Co";
  const auto plan = plan_for(folder, dir / "Out", daw::Daw::Logic, branding);
  ASSERT_EQ(plan.branding, std::optional<daw::Branding>(branding));
  const std::atomic<bool> cancel{false};
  // An empty channel is passed here, so the build also has to work when nobody listens to its
  // progress.
  const auto outcome = build_session(plan, folder.root, cancel, {});
  ASSERT_TRUE(outcome) << core_error_message(outcome.error());

  const fs::path out = outcome->out_dir;
  const std::string page = test::slurp(out / ".vorn/Vorn Audio report.html");
  // The contact "North & Co" must be escaped on the page, while the same text is expected with a
  // plain ampersand in the PDF below.
  EXPECT_NE(page.find("<div class=\"brand__name\">Studio North</div><div class=\"brand__contact\">North &amp; Co"),
            std::string::npos);
  EXPECT_NE(page.find("<p class=\"intro\">Thanks for the session.</p>"), std::string::npos);
  EXPECT_NE(page.find("<h2>How to open it</h2><ol class=\"steps\"><li>In Logic Pro, choose File › Import › Final "
                      "Cut Pro XML and pick <b>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>Pad &quot;soft&quot;</td>"), std::string::npos);
  // The run verified every file it wrote, and the report says so.
  EXPECT_NE(page.find("All 3 files were checked after writing"), std::string::npos);
  EXPECT_NE(page.find("Made with Vorn Audio from <span class=\"mono\">" + folder.root.string() + "</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<p>Prepared with Vorn Audio.</p></footer>"), std::string::npos);

  const std::string pdf = test::slurp(out / ".vorn/Vorn Audio report.pdf");
  // Checked first and with an ASSERT, since looking for words in a PDF that isn't well formed
  // would only bury the real failure.
  ASSERT_TRUE(test::qpdf_accepts(pdf));
  const std::string text = test::pdf_text_of(pdf);
  for (const std::string fact : {"Studio North", "North & Co", "Thanks for the session.", "Pad \"soft\"",
                                 "Prepared for Logic Pro · 48 kHz · 24-bit WAV", "All 3 files were checked",
                                 "Studio North · Song · prepared with Vorn Audio · page 1"}) {
    EXPECT_NE(text.find(fact), std::string::npos) << fact << "\n\n" << text;
  }
}

TEST(BuildRun, WritesTheReadMeTextsBesideTheSessionAndRecordsThem) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  daw::BuildPlan plan = plan_for(folder, dir / "Out", daw::Daw::Other);
  // The mix is put on the finished plan by hand, as plan_for doesn't set one. Its presence is what
  // makes the build write "Mix notes.txt".
  plan.session_mix = review::Mix{};
  plan.session_mix->source = "Song";
  const std::atomic<bool> cancel{false};
  const auto outcome = build_session(plan, folder.root, cancel, {});
  ASSERT_TRUE(outcome) << core_error_message(outcome.error());

  const fs::path out = outcome->out_dir;
  // The expected text comes from the same function applied to the same plan, so this checks that
  // the file holds it unchanged and leaves its wording to other tests.
  EXPECT_EQ(test::slurp(out / "How to open in another DAW.txt"), session_report_text(plan)->text);
  EXPECT_EQ(test::slurp(out / "Mix notes.txt"), mix_settings_text(plan)->text);
  const auto record = read_build_record(test::slurp(out / ".vorn/build.json"));
  ASSERT_TRUE(record) << record.error().text();
  std::vector<std::string> listed;
  for (const auto& file : record->files) listed.push_back(file.path);
  EXPECT_EQ(listed,
            (std::vector<std::string>{"Audio/Kick.wav", "Audio/Bass.wav", "Audio/Pad -soft-.wav", "Video/Picture.mov",
                                      "MIDI/Keys.mid", "How to open in another DAW.txt", "Mix notes.txt",
                                      ".vorn/Vorn Audio report.pdf", ".vorn/Vorn Audio report.html",
                                      ".vorn/Vorn Audio manifest.json", ".vorn/Vorn Audio manifest.csv"}));
  // Fingerprinted like every other file, so an undo keeps a read-me the user edited.
  EXPECT_EQ(record->files[6].hash, os::file_blake3_hex(out / "Mix notes.txt").value());
  // The added line changes the file's hash, so it no longer matches the record. The undo must then
  // keep this file and the folder around it, while the untouched read-me beside it goes.
  std::ofstream(out / "Mix notes.txt", std::ios::app) << "my own note\n";
  const auto undone = build_undo(out);
  ASSERT_TRUE(undone);
  EXPECT_TRUE(undone->folder_kept);
  EXPECT_TRUE(fs::exists(out / "Mix notes.txt"));
  EXPECT_FALSE(fs::exists(out / "How to open in another DAW.txt"));

  // Without a session mix there are no mix notes.
  plan.session_mix.reset();
  // The first folder still exists with the edited notes in it, so this build lands under another
  // name. That is why the checks below use plain->out_dir: the old path would still show a "Mix
  // notes.txt".
  const auto plain = build_session(plan, folder.root, cancel, {});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(fs::exists(plain->out_dir / "How to open in another DAW.txt"));
  EXPECT_FALSE(fs::exists(plain->out_dir / "Mix notes.txt"));
}

TEST(BuildRun, UndoLeavesTheDestinationAsItWasAndKeepsWhatTheUserAdded) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  std::ofstream(dir / "Out/Earlier mix.wav") << "the user's own";
  // The digest covers the whole temporary folder, source stems included, so it would also reveal a
  // build or an undo that touched the user's originals.
  const auto before = test::tree_digest(dir.path());
  const std::atomic<bool> cancel{false};

  const auto first = build_session(plan_for(folder, dir / "Out"), folder.root, cancel, {});
  ASSERT_TRUE(first);
  const auto undone = build_undo(first->out_dir);
  ASSERT_TRUE(undone);
  // Ten is the number of recorded files. build.json is removed too, as the digest below proves,
  // but it isn't counted.
  EXPECT_EQ(*undone, (RemovedResult{10, false, {}}));
  EXPECT_EQ(test::tree_digest(dir.path()), before);

  const auto second = build_session(plan_for(folder, dir / "Out"), folder.root, cancel, {});
  ASSERT_TRUE(second);
  // A file the record doesn't know must survive. The undo still removes its own ten files and only
  // reports that the folder had to stay.
  std::ofstream(second->out_dir / "My notes.txt") << "keep me";
  const auto kept = build_undo(second->out_dir);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (RemovedResult{10, true, {}}));
  // Starting from the earlier digest, just the folder and the note are added. Anything else left
  // over, such as an empty Audio or .vorn folder, would make the maps differ.
  auto expected = before;
  expected["Out/Song (Vorn Audio)"] = "folder";
  expected["Out/Song (Vorn Audio)/My notes.txt"] = *os::file_blake3_hex(second->out_dir / "My notes.txt");
  EXPECT_EQ(test::tree_digest(dir.path()), expected);
}

TEST(BuildRun, AStopLeavesNoFolderBehind) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  std::atomic<bool> cancel{false};
  Messages messages;
  messages.on_message = [&](const nlohmann::json& m) {
    // The flag is raised inside the very first message, before the sender continues, so no track
    // may be reported as done. The check on the message types at the end relies on this.
    if (m["type"] == "started") cancel = true;
  };
  const auto outcome = build_session(plan, folder.root, cancel, messages.channel());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(core_error_message(outcome.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::is_empty(dir / "Out"));
  for (const auto& m : messages.list) EXPECT_NE(m["type"], "file");
}

TEST(BuildRun, AStopWhileTheDawprojectPackageIsWrittenLeavesNoFolderBehind) {
  TempDir dir;
  // Stems long enough that packing them takes a while after the package file appears.
  StemFolder folder{dir / "Song", {}};
  for (const std::string name : {"Kick.wav", "Snare.wav", "Bass.wav", "Keys.wav"}) {
    // Twenty seconds of 24-bit stereo at 48 kHz come to 5.76 MB a file, about 23 MB for the four,
    // which gives the stopping thread time to act.
    write_tone(folder.root / name, 48000, 2, audio::SampleFormat::I24, 20, 100);
    folder.assets.push_back(asset_of(folder.root, name, scan::AssetKind::Audio));
  }
  fs::create_directories(dir / "Out");
  BuildRequest request;
  request.project_name = "Song";
  request.destination = dir / "Out";
  request.profile.daw = daw::Daw::Bitwig;
  request.profile.sample_rate = 48000;
  request.profile.format = audio::SampleFormat::I24;
  for (const auto& asset : folder.assets) {
    request.tracks.push_back({asset.id, asset.file_name, lexicon::TrackGroup::Drums, std::nullopt});
  }
  const auto plan = build_plan(request, folder.assets, std::nullopt);
  ASSERT_TRUE(plan);
  // The stopper waits for this package file to appear. With another kind of session the test would
  // not be stopping the step it is about.
  ASSERT_EQ(plan->session, daw::SessionKind::DawProject);
  const fs::path package = partial_for(*plan) / *plan->session_file;

  // The Stop comes once every track is written and the package has begun.
  std::atomic<bool> cancel{false};
  // Ends the wait if the build returns without the package ever appearing. Otherwise the stopper
  // would loop forever and the join below would never return.
  std::atomic<bool> over{false};
  std::thread stopper([&] {
    while (!over.load() && !fs::exists(package)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    cancel = true;
  });
  const auto outcome = build_session(*plan, folder.root, cancel, {});
  over = true;
  // The join has to come before the first ASSERT on the outcome: a failed ASSERT leaves the test,
  // and destroying a thread that is still joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(core_error_message(outcome.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::is_empty(dir / "Out"));
  EXPECT_FALSE(fs::exists(partial_for(*plan)));
}

TEST(BuildRun, AFailedWriteLeavesNoFolderBehind) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  const std::atomic<bool> cancel{false};
  Messages messages;
  // A folder where the report should go, put there once the tracks are done.
  messages.on_message = [&](const nlohmann::json& m) {
    // A folder at that path makes opening the report for writing fail. The hook runs before the
    // build moves on from its "finishing" message, so the obstacle is in place in time.
    if (m["type"] == "finishing") fs::create_directories(partial_for(plan) / ".vorn/Vorn Audio report.html");
  };
  const auto outcome = build_session(plan, folder.root, cancel, messages.channel());
  ASSERT_FALSE(outcome);
  // The error has to name the file that couldn't be written, so that the user knows where to look.
  EXPECT_NE(core_error_message(outcome.error()).find("Vorn Audio report.html"), std::string::npos)
      << core_error_message(outcome.error());
  EXPECT_TRUE(fs::is_empty(dir / "Out"));
}

TEST(BuildRun, TheFirstFailedTrackInPlanOrderIsTheOneReported) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  // The stems are removed only after planning, so the plan still lists them and the failure comes
  // up during the build itself.
  fs::remove(folder.root / "Kick.wav");
  fs::remove(folder.root / "Keys/Pad \"soft\".wav");
  const std::atomic<bool> cancel{false};
  Messages messages;
  const auto outcome = build_session(plan, folder.root, cancel, messages.channel());
  ASSERT_FALSE(outcome);
  // Pad fails as well, and with several threads it could fail first. The error must still be the
  // one for Kick, which comes earlier in the plan, so the same problem gives the same message on
  // each run.
  EXPECT_TRUE(core_error_message(outcome.error()).starts_with("Kick.wav: ")) << core_error_message(outcome.error());
  // The track between the two failures was still bounced.
  const auto files = std::count_if(messages.list.begin(), messages.list.end(),
                                   [](const nlohmann::json& m) { return m["type"] == "file"; });
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(fs::is_empty(dir / "Out"));
}

TEST(BuildRun, AFloatTrackThatWouldClipIn24BitFailsTheBuild) {
  TempDir dir;
  auto folder = stem_folder(dir);
  // A 32-bit float stem whose crests lie 6 dB over full scale: 24 bits can't hold them.
  std::vector<float> loud(4800);
  // One cycle takes 48 samples, which is 1 kHz at this rate. At i = 12 the sine reaches 1 and the
  // sample 2.0, twice what a 24-bit file can store.
  for (std::size_t i = 0; i < loud.size(); ++i)
    loud[i] = static_cast<float>(2.0 * std::sin(2 * std::numbers::pi * i / 48));
  test::write_wav(folder.root / "Lead.wav", 48000, 1, audio::SampleFormat::F32, loud);
  folder.assets.push_back(asset_of(folder.root, "Lead.wav", scan::AssetKind::Audio));
  fs::create_directories(dir / "Out");
  BuildRequest request;
  request.project_name = "Song";
  request.destination = dir / "Out";
  request.profile.daw = daw::Daw::Reaper;
  request.profile.sample_rate = 48000;
  request.profile.format = audio::SampleFormat::I24;
  // Kick would build without trouble. It is here to show that one clipping track fails the whole
  // build and that nothing of the good one remains.
  request.tracks = {{"id-Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                    {"id-Lead.wav", "Lead", lexicon::TrackGroup::Synths, std::nullopt}};
  const auto plan = build_plan(request, folder.assets, std::nullopt);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  const std::atomic<bool> cancel{false};
  Messages messages;

  const auto outcome = build_session(*plan, folder.root, cancel, messages.channel());
  ASSERT_FALSE(outcome);
  const auto text = core_error_message(outcome.error());
  EXPECT_TRUE(text.starts_with("Lead.wav: ")) << text;
  // The search begins after the number of clipped samples, so the exact count is left open while
  // the rest of the message is fixed.
  EXPECT_NE(text.find(" samples would go over full scale as 24-bit, so it would be clipped. Nothing was written: "
                      "lower its level first, or choose 32-bit float."),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::is_empty(dir / "Out"));
  EXPECT_FALSE(fs::exists(partial_for(*plan)));
}

TEST(BuildRun, EndsBesideAFolderThatAppearedAfterPlanning) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  // Stands in for another program that creates the folder between planning and building. The build
  // may neither merge into it nor fail, but has to take the next name.
  fs::create_directories(plan.out_dir);
  const std::atomic<bool> cancel{false};
  const auto outcome = build_session(plan, folder.root, cancel, {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->out_dir, dir / "Out/Song (Vorn Audio) 2");
  // The folder that was there first must stay as empty as it was made.
  EXPECT_TRUE(fs::is_empty(plan.out_dir));
}

// A file's bytes as a search can find a path in them: an Ableton set unpacked, an AAF's UTF-16 strings as bytes.
std::string searchable(const fs::path& file) {
  // An Ableton set is gzip-compressed, so its paths only become visible once unpacked. All other
  // files are returned byte for byte.
  const std::string bytes = test::slurp(file);
  return file.extension() == ".als" ? test::gunzip(bytes) : bytes;
}

// How `path` is written in `file`: a file URL in an FCPXML or AAF (the AAF's in UTF-16), a plain path otherwise.
std::string as_written_in(const fs::path& file, const fs::path& path) {
  if (file.extension() == ".als" || file.extension() == ".RPP" || file.extension() == ".dawproject") {
    return path.string();
  }
  const std::string url = daw::file_url(path);
  if (file.extension() != ".aaf") return url;
  std::string wide;
  // Each character is followed by a zero byte, which is little-endian UTF-16 as long as the URL is
  // plain ASCII. The braces matter: they make a string of two characters, where parentheses would
  // mean a count and a fill character.
  for (const char c : url) wide += std::string{c, '\0'};
  return wide;
}

// A second window's build of the same project lands first, while this one writes: this one ends whole beside it.
TEST(BuildRun, ABuildWhoseNameIsTakenJustBeforeItLandsEndsWholeUnderTheNextFreeName) {
  // Each case is a program with its own session format, since formats that store full paths depend
  // on the final folder name and the others don't.
  struct Case {
    daw::Daw daw;
    std::vector<std::string> session_files;  // the session file first, then any AAF
  };
  const Case cases[] = {{daw::Daw::Reaper, {"Song.RPP"}},
                        {daw::Daw::Cubase, {"Song.dawproject", "Song.aaf"}},
                        {daw::Daw::Logic, {"Song.fcpxml", "Song.aaf"}},
                        {daw::Daw::Ableton, {"Song.als"}},
                        {daw::Daw::ProTools, {"Song.aaf"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(daw::daw_display_name(c.daw));
    TempDir dir;
    const auto folder = stem_folder(dir);
    fs::create_directories(dir / "Out");
    const auto plan = plan_for(folder, dir / "Out", c.daw);
    // Takes the planned name just before the build renames its partial folder, later than any
    // check made at the start. It has to exist before build_session is called.
    const test::NameTakenBeforeRename taken(plan.out_dir);
    const std::atomic<bool> cancel{false};
    const auto outcome = build_session(plan, folder.root, cancel, {});
    // Without this the test could pass without the name ever having been taken, and would prove
    // nothing.
    ASSERT_TRUE(taken.happened());
    ASSERT_TRUE(outcome) << core_error_message(outcome.error());

    const fs::path out = dir / "Out/Song (Vorn Audio) 2";
    EXPECT_EQ(outcome->out_dir, out);
    EXPECT_EQ(outcome->session_path, std::optional<fs::path>(out / c.session_files.front()));
    EXPECT_EQ(outcome->report_path, out / ".vorn/Vorn Audio report.html");
    EXPECT_EQ(test::tree_of(plan.out_dir), (std::set<std::string>{"theirs.txt"})) << "the other's folder untouched";
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir / "Out")) entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"Song (Vorn Audio)", "Song (Vorn Audio) 2"})) << "no partial left";

    // Each session file names this folder's own tracks, never the other's; those that name them by full path
    // (FCPXML, Ableton sets, AAF) name them here.
    for (const auto& name : c.session_files) {
      const std::string text = searchable(out / name);
      // Reaper projects and DAWproject packages are left out of the positive check below, as they
      // aren't expected to contain the full path of the folder.
      const bool full_paths = fs::path(name).extension() != ".RPP" && fs::path(name).extension() != ".dawproject";
      for (const auto& item : plan.items) {
        // The old path can't match by accident inside the new one: it continues with a slash right
        // after "(Vorn Audio)", where the new path has " 2/".
        EXPECT_EQ(text.find(as_written_in(out / name, plan.out_dir / item.file)), std::string::npos) << name;
        if (full_paths) {
          EXPECT_NE(text.find(as_written_in(out / name, out / item.file)), std::string::npos)
              << name << " " << item.file;
        }
      }
    }
    // The record fingerprints the files as they ended, so an undo takes them all.
    const auto record = read_build_record(test::slurp(out / ".vorn/build.json"));
    ASSERT_TRUE(record) << record.error().text();
    // Sizes and hashes must describe the files after the final name was settled. A session file
    // changed after it was hashed would fail here, and the undo would then treat it as edited by
    // the user and keep it.
    std::uint64_t bytes = 0;
    for (const auto& file : record->files) {
      bytes += file.bytes;
      EXPECT_EQ(fs::file_size(out / file.path), file.bytes) << file.path;
      // The two fallbacks differ on purpose, so an unreadable file and a missing hash can't pass
      // as equal.
      EXPECT_EQ(os::file_blake3_hex(out / file.path).value_or(""), file.hash.value_or("none")) << file.path;
    }
    EXPECT_EQ(outcome->bytes, bytes);
    const auto undone = build_undo(out);
    ASSERT_TRUE(undone) << core_error_message(undone.error());
    EXPECT_FALSE(undone->folder_kept);
  }
}

TEST(BuildRun, RefusesBeforeWritingWhenTheParentIsGone) {
  TempDir dir;
  const auto folder = stem_folder(dir);
  fs::create_directories(dir / "Out");
  const auto plan = plan_for(folder, dir / "Out");
  // The folder is still empty, so a plain remove is enough. The plan keeps the path, which is gone
  // by the time the build begins.
  fs::remove(dir / "Out");
  const std::atomic<bool> cancel{false};
  const auto outcome = build_session(plan, folder.root, cancel, {});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(core_error_message(outcome.error()), (dir / "Out").string() + " isn't a folder Vorn can open");
}

TEST(BuildRun, MakesTheDawsAudioFolders) {
  struct Case {
    daw::Daw daw;
    std::string audio_folder;
  };
  for (const auto& c : {Case{daw::Daw::ProTools, "Audio Files"}, Case{daw::Daw::Ableton, "Samples/Imported"},
                        Case{daw::Daw::FlStudio, "Audio"}}) {
    TempDir dir;
    const auto folder = stem_folder(dir);
    fs::create_directories(dir / "Out");
    const std::atomic<bool> cancel{false};
    const auto outcome = build_session(plan_for(folder, dir / "Out", c.daw), folder.root, cancel, {});
    ASSERT_TRUE(outcome) << core_error_message(outcome.error());
    EXPECT_TRUE(fs::exists(outcome->out_dir / c.audio_folder / "Kick.wav"));
    // Comparing two truth values checks both directions: the folder must be there for Ableton and
    // must be absent for the other two.
    EXPECT_EQ(fs::exists(outcome->out_dir / "Ableton Project Info"), c.daw == daw::Daw::Ableton);
    ASSERT_TRUE(build_undo(outcome->out_dir));
    // The undo has to clear nested folders such as "Samples/Imported" too, and the Ableton info
    // folder, not just the files inside them.
    EXPECT_TRUE(fs::is_empty(dir / "Out")) << c.audio_folder;
  }
}

TEST(BuildRun, PoolSizeLeavesOneProcessorFree) {
  // The rule is the processors minus one, kept between 1 and 8: 4 gives 3, 9 gives 8 and 64 stays
  // at 8. Zero is included because the standard library may report it when the number is unknown.
  const std::vector<std::pair<unsigned, unsigned>> cases = {{0, 1}, {1, 1}, {2, 1}, {4, 3}, {9, 8}, {64, 8}};
  for (const auto& [processors, threads] : cases) EXPECT_EQ(build_pool_threads(processors), threads) << processors;
}

daw::BuildPlan manifest_plan() {
  daw::BuildPlan plan;
  plan.daw = daw::Daw::Logic;
  plan.sample_rate = 44100;
  plan.format = audio::SampleFormat::F32;
  // A group name of spaces only counts as not set, so the manifests show "Drums". The one for Bass
  // is trimmed to "Low End".
  plan.style.names[lexicon::TrackGroup::Drums] = "   ";
  plan.style.names[lexicon::TrackGroup::Bass] = "  Low End ";
  daw::BuildItem a;
  a.name = "Kick \"big\"";
  a.group = lexicon::TrackGroup::Drums;
  a.source_rel = "Drums/Kick.wav";
  a.file = "Audio/Kick.wav";
  a.action = audio::convert_action::Copy{};
  // More decimals than the manifests keep, to show the rounding: the position becomes 1.234568 in
  // JSON, and the length becomes 12.346 in both formats.
  a.position_secs = 1.23456789;
  a.length_secs = 12.3456;
  a.channels = 2;
  a.hash = std::string(64, 'f');
  a.verified = true;
  // The second item starts as a copy, so it has the same source and output paths as the first. The
  // expected CSV rows repeat them for that reason.
  daw::BuildItem b = a;
  b.name = "Bass";
  b.group = lexicon::TrackGroup::Bass;
  b.action = audio::convert_action::Convert{"16-bit → 32-bit float"};
  b.position_secs = 0;
  b.length_secs = 3;
  b.hash.reset();
  b.verified = false;
  plan.items = {a, b};
  return plan;
}

TEST(BuildManifest, ListsEveryTrackAsCsv) {
  // Quotes inside a field are doubled, as CSV requires. The missing hash of the second row leaves
  // an empty field, so the columns still line up.
  EXPECT_EQ(manifest_csv(manifest_plan()),
            "number,name,group,source,output,action,length_secs,channels,blake3,verified\n"
            "1,\"Kick \"\"big\"\"\",\"Drums\",\"Drums/Kick.wav\",\"Audio/Kick.wav\",copied,12.346,2," +
                std::string(64, 'f') +
                ",yes\n"
                "2,\"Bass\",\"Low End\",\"Drums/Kick.wav\",\"Audio/Kick.wav\",converted,3.000,2,,no\n");
  // A plan without tracks still gives the header line, so a reader of the file finds the same
  // columns.
  EXPECT_EQ(manifest_csv(daw::BuildPlan{}),
            "number,name,group,source,output,action,length_secs,channels,blake3,verified\n");
}

TEST(BuildManifest, WritesJsonKeysInByteOrderWithRoundedTimes) {
  const std::string text = manifest_json(manifest_plan(), "/music/Song");
  // The ordered type keeps the keys as they stand in the text. The default JSON type sorts them
  // itself and would hide a wrong order.
  const auto json = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"app", "createdUnix", "daw", "findings", "format", "key", "sampleRate", "schema",
                                      "sessionFile", "setAside", "source", "template", "tempo", "tracks", "video"}));
  EXPECT_EQ(json["daw"], "logic");
  EXPECT_EQ(json["format"], "f32");
  EXPECT_TRUE(json["key"].is_null());
  EXPECT_TRUE(json["video"].is_null());
  EXPECT_EQ(json["tracks"][0]["group"], "Drums");
  EXPECT_EQ(json["tracks"][1]["group"], "Low End");
  // The id stays "bass" whatever name the user gave the group, so a program reading the manifest
  // can rely on it.
  EXPECT_EQ(json["tracks"][1]["groupId"], "bass");
  // These look at the text itself because parsing would lose how the number was written: 3 has to
  // appear as "3.0", with its decimal.
  EXPECT_NE(text.find("\"positionSecs\": 1.234568,"), std::string::npos);
  EXPECT_NE(text.find("\"lengthSecs\": 12.346,"), std::string::npos);
  EXPECT_NE(text.find("\"lengthSecs\": 3.0,"), std::string::npos);
  EXPECT_NE(text.find("\"blake3\": null,"), std::string::npos);
  // The text ends at the closing brace, without a newline after it.
  EXPECT_EQ(text.back(), '}');
}

TEST(SessionReport, NamesAndTimesAsPeopleReadThem) {
  // Every trailing copy of the suffix is removed, here two. In the second name a number follows
  // it, so it no longer stands at the end and the name is left alone.
  const std::vector<std::pair<std::string, std::string>> names = {{"Mix (Vorn Audio) (Vorn Audio)", "Mix"},
                                                                  {"Mix (Vorn Audio) 2", "Mix (Vorn Audio) 2"}};
  for (const auto& [folder, name] : names) EXPECT_EQ(report_project_name(folder), name);
  // Rounding to a tenth comes before the split into minutes: 59.96 becomes 60.0 and so "1:00.0",
  // never "0:60.0". A half goes up, so 75.25 reads "1:15.3".
  const std::vector<std::pair<double, std::string>> times = {
      {7.5, "0:07.5"}, {200, "3:20.0"}, {723.4, "12:03.4"}, {59.96, "1:00.0"}, {75.25, "1:15.3"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(report_time_text(seconds), text) << seconds;
}

TEST(SessionReport, EscapesTextOnThePageAndWritesAWholePdf) {
  const auto plan = manifest_plan();
  const std::string html = session_report_html(plan, "/music/<Song>");
  EXPECT_NE(html.find("Kick &quot;big&quot;"), std::string::npos);
  EXPECT_NE(html.find("/music/&lt;Song&gt;"), std::string::npos);
  // The raw form must not appear anywhere on the page, because a browser would take it for a tag.
  EXPECT_EQ(html.find("<Song>"), std::string::npos);

  const std::string pdf = session_report_pdf(plan, "/music/Song");
  ASSERT_TRUE(pdf.starts_with("%PDF-1.4"));
  // Every object the cross-reference table names starts where the table says.
  const auto table_line = pdf.rfind("\nxref\n");
  ASSERT_NE(table_line, std::string::npos);
  // Steps over the newline that the search included, so the offset points at the word "xref"
  // itself. That newline also keeps the search from matching inside "startxref".
  const auto xref = table_line + 1;
  // The 10 is the length of "startxref" and its newline; the number after it is where a PDF reader
  // will look for the table.
  const auto start = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
  EXPECT_EQ(start, xref);
  // Skips the five characters of "xref" and its newline, which leaves the first object number and
  // the count as the next values to read.
  std::istringstream table(pdf.substr(xref + 5));
  std::size_t first = 0;
  std::size_t count = 0;
  table >> first >> count;
  std::string offset;
  std::string generation;
  std::string kind;
  table >> offset >> generation >> kind;  // the free head entry
  // The count includes the free entry for object 0, which was read above, so the real objects run
  // from 1 to count - 1.
  for (std::size_t n = 1; n < count; ++n) {
    table >> offset >> generation >> kind;
    // The 6 is the length of " 0 obj", so the piece compared is exactly as long as the header,
    // also for numbers of two digits. The zeros that pad an offset are harmless, as stoul reads in
    // base ten.
    EXPECT_EQ(pdf.substr(std::stoul(offset), std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
}

}  // namespace
}  // namespace vorn::session
