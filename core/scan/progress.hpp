#pragma once

// The progress messages of the folder scan (`scan_folder`, `ScanEvent`) and of the sample-library scan
// (`scan_samples`, `SampleScanEvent`), both tagged by `type`, and the sinks that send them. Besides sending, both
// sinks keep a copy of every asset or sample item they send in the scan's results, from which the later commands
// read what the scan found.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/analysis/samples_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/progress/channel.hpp"
#include "core/scan/asset_json.hpp"
#include "core/scan/folder.hpp"

namespace vorn::scan {

// The stages of both scans: walking the folder, reading the files found, and the end (also when stopped).
enum class ScanStage : std::uint8_t { Finding, Reading, Done };

inline auto json_form(json::For<ScanStage>) {
  return json::enumeration(json::named(ScanStage::Finding, "finding"), json::named(ScanStage::Reading, "reading"),
                           json::named(ScanStage::Done, "done"));
}

// The folder scan's messages are the events of core/scan/folder.hpp.
namespace scan_event {

// The asset the scan lends for the length of one call, written as the asset itself. Messages are only written,
// so there is no reading side. The asset's writer is large, so it is compiled once, in progress.cpp, rather than
// in every file that includes this header.
struct LentAssetCodec {
  static void write(json::Writer& w, const Asset* asset);
};

inline auto json_form(json::For<Stage>) {
  return json::struct_variant<Stage>("ScanEvent::Stage", json::field("stage", &Stage::stage));
}
inline auto json_form(json::For<Found>) {
  return json::struct_variant<Found>("ScanEvent::Found", json::field("count", &Found::count));
}
inline auto json_form(json::For<Skipped>) {
  return json::struct_variant<Skipped>("ScanEvent::Skipped", json::field("path", &Skipped::path),
                                       json::field("reason", &Skipped::reason));
}
inline auto json_form(json::For<AssetReady>) {
  return json::struct_variant<AssetReady>("ScanEvent::Asset",
                                          json::field("asset", &AssetReady::asset).with_codec<LentAssetCodec>());
}
inline auto json_form(json::For<Progress>) {
  return json::struct_variant<Progress>("ScanEvent::Progress", json::field("done", &Progress::done),
                                        json::field("total", &Progress::total));
}
inline auto json_form(json::For<ScanEvent>) {
  return json::internally_tagged<ScanEvent>("ScanEvent", "type", json::tag<Stage>("stage"), json::tag<Found>("found"),
                                            json::tag<Skipped>("skipped"), json::tag<AssetReady>("asset"),
                                            json::tag<Progress>("progress"));
}

}  // namespace scan_event

// One analysed sound of a sample library, as the sample scan sends it and its cache keeps it.
struct SampleItem {
  std::string id;
  std::string rel_path;  // below the library folder, "/" between components; its key in the scan's results
  std::filesystem::path abs_path;
  std::string file_name;
  std::optional<std::string> pack;  // the first folder of `rel_path`; none for a file directly in the library
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> modified_unix;
  analysis::SampleClass sample_class = analysis::SampleClass::Other;
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::string reason;
  std::optional<std::string> loop_part;
  std::optional<double> duration_secs;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  std::optional<float> bpm;
  std::optional<lexicon::Confidence> bpm_confidence;
  std::optional<lexicon::MusicalKey> key;
  std::optional<lexicon::Confidence> key_confidence;
  std::optional<std::string> file_hash;
  std::optional<std::string> audio_hash;
  std::optional<std::string> problem;  // why it can't be played
  std::string suggested_name;
  // The six descriptors, lower-case hex, one byte per value; empty when not measured.
  std::string ear;
  std::string look;
  std::optional<float> peak;
  std::optional<float> level_db;
  std::string wave;
  std::string shape;
  std::string pitch;
  std::string ring;
};

inline auto json_form(json::For<SampleItem>) {
  using S = SampleItem;
  return json::record<S>(
      "SampleItem", json::field("id", &S::id), json::field("relPath", &S::rel_path),
      json::field("absPath", &S::abs_path), json::field("fileName", &S::file_name), json::field("pack", &S::pack),
      json::field("sizeBytes", &S::size_bytes), json::field("modifiedUnix", &S::modified_unix),
      json::field("class", &S::sample_class), json::field("confidence", &S::confidence),
      json::field("reason", &S::reason), json::field("loopPart", &S::loop_part),
      json::field("durationSecs", &S::duration_secs), json::field("sampleRate", &S::sample_rate),
      json::field("channels", &S::channels), json::field("bpm", &S::bpm),
      json::field("bpmConfidence", &S::bpm_confidence), json::field("key", &S::key),
      json::field("keyConfidence", &S::key_confidence), json::field("fileHash", &S::file_hash),
      json::field("audioHash", &S::audio_hash), json::field("problem", &S::problem),
      json::field("suggestedName", &S::suggested_name), json::field("ear", &S::ear).or_default().left_out_when_empty(),
      json::field("look", &S::look).or_default().left_out_when_empty(), json::field("peak", &S::peak),
      json::field("levelDb", &S::level_db), json::field("wave", &S::wave).or_default().left_out_when_empty(),
      json::field("shape", &S::shape).or_default().left_out_when_empty(),
      json::field("pitch", &S::pitch).or_default().left_out_when_empty(),
      json::field("ring", &S::ring).or_default().left_out_when_empty());
}

namespace sample_scan_event {
struct Stage {
  ScanStage stage = ScanStage::Finding;
};
struct Found {
  std::uint64_t count = 0;
};
// A batch of finished items (core/progress/thinning.hpp, `ItemBatches`), never one message per item.
struct Items {
  std::vector<SampleItem> items;
};
struct Skipped {
  std::string path;  // relative to the scanned folder
  std::string reason;
};
// When `kSampleFilesRead` is due.
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

inline auto json_form(json::For<Stage>) {
  return json::struct_variant<Stage>("SampleScanEvent::Stage", json::field("stage", &Stage::stage));
}
inline auto json_form(json::For<Found>) {
  return json::struct_variant<Found>("SampleScanEvent::Found", json::field("count", &Found::count));
}
inline auto json_form(json::For<Items>) {
  return json::struct_variant<Items>("SampleScanEvent::Items", json::field("items", &Items::items));
}
inline auto json_form(json::For<Skipped>) {
  return json::struct_variant<Skipped>("SampleScanEvent::Skipped", json::field("path", &Skipped::path),
                                       json::field("reason", &Skipped::reason));
}
inline auto json_form(json::For<Progress>) {
  return json::struct_variant<Progress>("SampleScanEvent::Progress", json::field("done", &Progress::done),
                                        json::field("total", &Progress::total));
}
}  // namespace sample_scan_event

using SampleScanEvent = std::variant<sample_scan_event::Stage, sample_scan_event::Found, sample_scan_event::Items,
                                     sample_scan_event::Skipped, sample_scan_event::Progress>;

namespace sample_scan_event {
inline auto json_form(json::For<SampleScanEvent>) {
  return json::internally_tagged<SampleScanEvent>("SampleScanEvent", "type", json::tag<Stage>("stage"),
                                                  json::tag<Found>("found"), json::tag<Items>("items"),
                                                  json::tag<Skipped>("skipped"), json::tag<Progress>("progress"));
}
}  // namespace sample_scan_event

// What a scan found, shared with the command that started it: one record per `relPath`, a later one replacing an
// earlier one. The lock is held only while a copy goes in. A store that fails part-way leaves the map broken, and
// a broken map is not touched again: its scan goes on sending, but the command must not trust what it holds.
template <class Record>
class ScanResults {
 public:
  void store(const Record& record) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    try {
      by_rel_path_.insert_or_assign(record.rel_path, record);
    } catch (...) {
      broken_ = true;
    }
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

  // A copy of everything stored so far.
  std::map<std::string, Record> records() const {
    std::lock_guard lock(mutex_);
    return by_rel_path_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Record> by_rel_path_;
  bool broken_ = false;
};

// The `scan_folder` channel as the scan's sink. An `asset` is stored in `results` before its message is sent, and
// its message carries the sound features' onsets emptied (the page has no use for the strip, the later commands
// do): the stored copy keeps them. `results` must outlive the sink.
ScanSink folder_scan_sink(progress::ProgressChannel channel, ScanResults<Asset>& results);

using SampleScanSink = std::function<void(const SampleScanEvent&)>;

// The `scan_samples` channel as the sample scan's sink: every item of an `items` batch is stored in `results`
// before the batch is sent. `results` must outlive the sink.
SampleScanSink sample_scan_sink(progress::ProgressChannel channel, ScanResults<SampleItem>& results);

}  // namespace vorn::scan
