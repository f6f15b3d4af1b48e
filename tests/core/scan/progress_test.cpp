/*
 * Checks the exact JSON text that scan events and sample records turn into, and the sinks that
 * pass those events on to a page's channel. A sink stores the record an event carries in a
 * ScanResults map keyed by relative path, and only then sends the message. The tests see that
 * order through channels that count the stored records while a message is being sent. Fixtures
 * shared by the text tests and the sink tests supply the records, so a changed value there also
 * changes expected strings and keys further down. The last test covers a store that throws
 * part-way, after which the results accept no more records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>

#include "core/lexicon/tempo_key.hpp"
#include "core/scan/progress.hpp"
#include "tests/core/progress/support.hpp"

namespace vorn::scan {
namespace {

using test::message_text;

// The onsets matter most here: the folder sink strips them from the message but keeps them in the
// stored copy, so they must not be empty. The relative path is the key the stored copy is looked
// up under.
Asset kick_with_onsets() {
  Asset asset;
  asset.id = "00aa11bb22cc33dd";
  asset.rel_path = "Drums/Kick.wav";
  asset.abs_path = "/session/Drums/Kick.wav";
  asset.file_name = "Kick.wav";
  asset.extension = "wav";
  asset.kind = AssetKind::Audio;
  analysis::SoundFeatures features;
  features.onsets = {0x00, 0x7f, 0xff};
  features.beats = {0x10};
  asset.features = features;
  return asset;
}

// Sets each optional value, so its JSON shows the record with no nulls except the problem. The
// literal in the event test spells out these values and must change with them.
SampleItem measured_loop() {
  SampleItem s;
  s.id = "s1";
  s.rel_path = "Pack/Loop 120.wav";
  s.abs_path = "/lib/Pack/Loop 120.wav";
  s.file_name = "Loop 120.wav";
  s.pack = "Pack";
  s.size_bytes = 4096;
  // Negative, so the text and the read-back also cover the sign: it has to appear as -5.
  s.modified_unix = -5;
  s.sample_class = analysis::SampleClass::Loop;
  s.confidence = lexicon::Confidence::Medium;
  s.reason = "Long and rhythmic";
  s.loop_part = "Drum";
  s.duration_secs = 2.0;
  s.sample_rate = 44100;
  s.channels = 2;
  s.bpm = 120.0f;
  s.bpm_confidence = lexicon::Confidence::High;
  s.key = lexicon::MusicalKey{"F#", lexicon::KeyMode::Minor};
  s.key_confidence = lexicon::Confidence::Low;
  s.file_hash = "ab";
  s.audio_hash = "cd";
  s.suggested_name = "Drum Loop 120 F#m";
  s.ear = "00ff";
  s.look = "01";
  // 0.5 and -12.25 are exact in binary floating point, so their text has no rounding tail.
  s.peak = 0.5f;
  s.level_db = -12.25f;
  s.wave = "02";
  s.shape = "03";
  return s;
}

// A sample nothing could be measured of: absent values as null, empty descriptors left out.
SampleItem unplayable_sample() {
  SampleItem s;
  s.id = "s2";
  s.rel_path = "Broken.wav";
  s.abs_path = "/lib/Broken.wav";
  s.file_name = "Broken.wav";
  // JSON has no infinity, so this one is expected as null, just like the durations and rates that
  // were never set.
  s.duration_secs = std::numeric_limits<double>::infinity();
  s.problem = "Vorn couldn't read this file's details.";
  s.suggested_name = "Broken";
  return s;
}

struct Written {
  std::string text;
  std::string expected;
};

// Compares whole strings, so key order, number format and null handling all count: a duration of
// 2.0 must stay "2.0", not "2". An empty reason is still written as "", while an empty ear, look,
// wave or shape drops its key altogether.
TEST(ScanMessages, EachEventWritesItsTagFirstThenItsKeysInOrder) {
  // The event holds only a pointer to the asset, so the asset has to outlive the messages built
  // from it. Its expected text nests message_text(asset), which means that case checks the wrapper
  // around the asset and not the asset's own keys.
  const Asset asset = kick_with_onsets();
  const Written cases[] = {
      {message_text(ScanEvent{scan_event::Stage{"finding"}}), R"({"type":"stage","stage":"finding"})"},
      {message_text(ScanEvent{scan_event::Found{50}}), R"({"type":"found","count":50})"},
      {message_text(ScanEvent{scan_event::Skipped{"Links/Old",
                                                  "Shortcuts and links aren't followed, so the scan "
                                                  "stays inside the folder you chose."}}),
       R"({"type":"skipped","path":"Links/Old","reason":"Shortcuts and links aren't followed, so the scan stays )"
       R"(inside the folder you chose."})"},
      {message_text(ScanEvent{scan_event::AssetReady{&asset}}),
       R"({"type":"asset","asset":)" + message_text(asset) + "}"},
      {message_text(ScanEvent{scan_event::Progress{10, 120}}), R"({"type":"progress","done":10,"total":120})"},

      {message_text(SampleScanEvent{sample_scan_event::Stage{ScanStage::Finding}}),
       R"({"type":"stage","stage":"finding"})"},
      {message_text(SampleScanEvent{sample_scan_event::Stage{ScanStage::Reading}}),
       R"({"type":"stage","stage":"reading"})"},
      {message_text(SampleScanEvent{sample_scan_event::Stage{ScanStage::Done}}), R"({"type":"stage","stage":"done"})"},
      {message_text(SampleScanEvent{sample_scan_event::Found{7}}), R"({"type":"found","count":7})"},
      {message_text(SampleScanEvent{sample_scan_event::Items{}}), R"({"type":"items","items":[]})"},
      {message_text(SampleScanEvent{sample_scan_event::Items{{measured_loop(), unplayable_sample()}}}),
       R"({"type":"items","items":[)"
       R"({"id":"s1","relPath":"Pack/Loop 120.wav","absPath":"/lib/Pack/Loop 120.wav","fileName":"Loop 120.wav",)"
       R"("pack":"Pack","sizeBytes":4096,"modifiedUnix":-5,"class":"loop","confidence":"medium",)"
       R"("reason":"Long and rhythmic","loopPart":"Drum","durationSecs":2.0,"sampleRate":44100,"channels":2,)"
       R"("bpm":120.0,"bpmConfidence":"high","key":{"tonic":"F#","mode":"minor"},"keyConfidence":"low",)"
       R"("fileHash":"ab","audioHash":"cd","problem":null,"suggestedName":"Drum Loop 120 F#m","ear":"00ff",)"
       R"("look":"01","peak":0.5,"levelDb":-12.25,"wave":"02","shape":"03"},)"
       R"({"id":"s2","relPath":"Broken.wav","absPath":"/lib/Broken.wav","fileName":"Broken.wav","pack":null,)"
       R"("sizeBytes":0,"modifiedUnix":null,"class":"other","confidence":"low","reason":"","loopPart":null,)"
       R"("durationSecs":null,"sampleRate":null,"channels":null,"bpm":null,"bpmConfidence":null,"key":null,)"
       R"("keyConfidence":null,"fileHash":null,"audioHash":null,)"
       R"("problem":"Vorn couldn't read this file's details.","suggestedName":"Broken","peak":null,)"
       R"("levelDb":null}]})"},
      {message_text(SampleScanEvent{sample_scan_event::Skipped{"Secret",
                                                               "Vorn doesn't have permission to read "
                                                               "this, or it is no longer there."}}),
       R"({"type":"skipped","path":"Secret","reason":"Vorn doesn't have permission to read this, or it is no )"
       R"(longer there."})"},
      {message_text(SampleScanEvent{sample_scan_event::Progress{50, 51}}),
       R"({"type":"progress","done":50,"total":51})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The expected texts include the JSON quotes. Names of two words are in camel case, as in
// "vocalChop".
TEST(SampleClassNames, AreWrittenAsThePageKnowsThem) {
  const std::pair<analysis::SampleClass, std::string_view> cases[] = {
      {analysis::SampleClass::Kick, R"("kick")"},
      {analysis::SampleClass::Snare, R"("snare")"},
      {analysis::SampleClass::Hat, R"("hat")"},
      {analysis::SampleClass::Clap, R"("clap")"},
      {analysis::SampleClass::Bass808, R"("bass808")"},
      {analysis::SampleClass::Perc, R"("perc")"},
      {analysis::SampleClass::VocalChop, R"("vocalChop")"},
      {analysis::SampleClass::Fx, R"("fx")"},
      {analysis::SampleClass::Loop, R"("loop")"},
      {analysis::SampleClass::Other, R"("other")"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(message_text(value), text);
}

// Compares the written texts and not the fields, because an infinite duration goes out as null and
// can't come back as infinity. Writing the record that was read must give null again.
TEST(SampleItemRecord, WhatTheSampleScanWritesReadsBack) {
  for (const SampleItem& item : {measured_loop(), unplayable_sample()}) {
    const auto back = json::read_text<SampleItem>(message_text(item));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(message_text(*back), message_text(item));
  }
}

// Runs once with features and once without, since only an asset with features has onsets to strip
// and both routes must store first.
TEST(FolderScanSink, StoresTheAssetBeforeItsMessageGoesOut) {
  Asset without_features = kick_with_onsets();
  without_features.features.reset();
  for (const Asset& asset : {kick_with_onsets(), without_features}) {
    // Fresh results for each asset keep the expected count at 1 in both rounds.
    ScanResults<Asset> results;
    std::vector<std::size_t> stored_when_sent;
    // The channel reads the results from inside the send, so the store must be complete and
    // readable at that moment.
    const progress::ProgressChannel page = [&](std::string_view) {
      stored_when_sent.push_back(results.records().size());
      return true;
    };
    const ScanSink sink = folder_scan_sink(page, results);
    sink(scan_event::AssetReady{&asset});
    // One element means one message, and its value 1 means the asset was already there. Sending
    // first would give {0}.
    EXPECT_EQ(stored_when_sent, std::vector<std::size_t>{1}) << (asset.features ? "with" : "without") << " features";
  }
}

TEST(FolderScanSink, SendsTheAssetWithoutOnsetsAndKeepsThemInTheStoredCopy) {
  ScanResults<Asset> results;
  test::RecordingChannel page;
  const ScanSink sink = folder_scan_sink(page.channel(), results);
  const Asset asset = kick_with_onsets();
  sink(scan_event::AssetReady{&asset});

  // The expected message comes from a copy with only the onsets cleared, so the beats and the
  // other features must still be sent.
  Asset without_onsets = asset;
  without_onsets.features->onsets.clear();
  EXPECT_EQ(page.texts(), std::vector<std::string>{message_text(ScanEvent{scan_event::AssetReady{&without_onsets}})});
  // The key stays in the message with an empty string instead of disappearing.
  EXPECT_NE(page.texts().front().find(R"("onsets":"")"), std::string::npos);
  const auto stored = results.records();
  ASSERT_EQ(stored.count("Drums/Kick.wav"), 1U);
  // The stored copy must hold all three bytes, so the stripping may not touch what goes into the
  // results.
  EXPECT_EQ(stored.at("Drums/Kick.wav").features->onsets, (std::vector<std::uint8_t>{0x00, 0x7f, 0xff}));
}

// Without features there is nothing to strip, so even the asset's message must equal the plain
// text of its event. The single stored record at the end is that asset; the other four events add
// none.
TEST(FolderScanSink, SendsEveryOtherEventAsItIsWithoutStoringAnything) {
  ScanResults<Asset> results;
  test::RecordingChannel page;
  const ScanSink sink = folder_scan_sink(page.channel(), results);
  Asset plain = kick_with_onsets();
  plain.features.reset();
  const ScanEvent events[] = {scan_event::Stage{"reading"}, scan_event::Found{3}, scan_event::Skipped{"a", "b"},
                              scan_event::Progress{3, 3}, scan_event::AssetReady{&plain}};
  std::vector<std::string> expected;
  for (const auto& event : events) {
    sink(event);
    expected.push_back(message_text(event));
  }
  EXPECT_EQ(page.texts(), expected);
  EXPECT_EQ(results.records().size(), 1U);
}

// Both assets share one relative path and differ in size_bytes alone. A map that kept the first
// entry would also end with one record, so the value 99 is what proves the replacement.
TEST(FolderScanSink, AnAssetScannedAgainReplacesTheEarlierOneUnderItsPath) {
  ScanResults<Asset> results;
  test::RecordingChannel page;
  const ScanSink sink = folder_scan_sink(page.channel(), results);
  Asset first = kick_with_onsets();
  Asset again = first;
  again.size_bytes = 99;
  sink(scan_event::AssetReady{&first});
  sink(scan_event::AssetReady{&again});
  const auto stored = results.records();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored.at("Drums/Kick.wav").size_bytes, 99U);
}

// This channel answers false but still records what it was given. Two texts therefore show that
// the sink goes on sending after a refusal, and the one record shows that storing doesn't depend
// on the answer.
TEST(FolderScanSink, StoresEvenWhenThePageRefusesTheMessage) {
  ScanResults<Asset> results;
  test::RecordingChannel refusing(false);
  const ScanSink sink = folder_scan_sink(refusing.channel(), results);
  const Asset asset = kick_with_onsets();
  sink(scan_event::AssetReady{&asset});
  sink(scan_event::Stage{"done"});
  EXPECT_EQ(refusing.texts().size(), 2U);
  EXPECT_EQ(results.records().size(), 1U);
}

// Four threads share one sink and send 50 assets each under paths such as "3/49.wav", so 200
// distinct keys must survive. The ids are all the same, which would collapse the map to one record
// if it were keyed by id.
TEST(FolderScanSink, KeepsEveryAssetSentFromManyWorkers) {
  ScanResults<Asset> results;
  test::RecordingChannel page;
  const ScanSink sink = folder_scan_sink(page.channel(), results);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // The worker number is captured by value because the loop changes it while threads run. The
    // sink is captured by reference and stays alive until the joins below.
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        Asset asset = kick_with_onsets();
        asset.rel_path = std::to_string(w) + "/" + std::to_string(i) + ".wav";
        sink(scan_event::AssetReady{&asset});
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(results.records().size(), 200U);
  EXPECT_EQ(page.texts().size(), 200U);
}

// The progress message goes out with nothing stored, the batch as one message with both items in
// place, hence {0, 2}. Storing only the first item before sending would give {0, 1}.
TEST(SampleScanSink, StoresEveryItemOfABatchBeforeTheBatchGoesOut) {
  ScanResults<SampleItem> results;
  std::vector<std::size_t> stored_when_sent;
  const progress::ProgressChannel page = [&](std::string_view) {
    stored_when_sent.push_back(results.records().size());
    return true;
  };
  const SampleScanSink sink = sample_scan_sink(page, results);
  sink(sample_scan_event::Progress{2, 2});
  sink(sample_scan_event::Items{{measured_loop(), unplayable_sample()}});
  EXPECT_EQ(stored_when_sent, (std::vector<std::size_t>{0, 2}));
  const auto stored = results.records();
  EXPECT_EQ(stored.at("Pack/Loop 120.wav").id, "s1");
  EXPECT_EQ(stored.at("Broken.wav").id, "s2");
}

// A record whose copy can fail, standing for a store that fails part-way.
struct Fragile {
  std::string rel_path;
  bool fails_to_copy = false;

  Fragile(std::string path, bool fails) : rel_path(std::move(path)), fails_to_copy(fails) {}
  // Declaring this constructor leaves the type without a move constructor, so moving a record also
  // lands here and can throw. A store can't avoid the failure by moving a temporary.
  Fragile(const Fragile& other) : rel_path(other.rel_path), fails_to_copy(other.fails_to_copy) {
    if (fails_to_copy) throw std::runtime_error("copy failed");
  }
  // Assignment ignores the flag, so only constructing a copy fails.
  Fragile& operator=(const Fragile&) = default;
};

// The failure must stay inside store, since an exception leaving it would end the test. Afterwards
// "c.wav" is turned away although it copies without trouble, while "a.wav", stored before the
// failure, can still be read.
TEST(ScanResults, AStoreThatFailsLeavesTheMapBrokenAndUntouchedFromThenOn) {
  ScanResults<Fragile> results;
  results.store(Fragile("a.wav", false));
  EXPECT_FALSE(results.broken());
  results.store(Fragile("b.wav", true));
  EXPECT_TRUE(results.broken());
  results.store(Fragile("c.wav", false));
  const auto stored = results.records();
  // Stops the test if the map is empty, because the next line dereferences begin().
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored.begin()->first, "a.wav");
}

}  // namespace
}  // namespace vorn::scan
