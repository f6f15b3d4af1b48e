#include "core/scan/progress.hpp"

#include <utility>

namespace vorn::scan {

void scan_event::LentAssetCodec::write(json::Writer& w, const Asset* asset) { json::write(w, *asset); }

// The workers call the sinks from several threads; the channel takes calls from any thread and the results have
// their own lock, so the sinks hold no lock of their own.

ScanSink folder_scan_sink(progress::ProgressChannel channel, ScanResults<Asset>& results) {
  return [channel = std::move(channel), &results](const ScanEvent& event) {
    const auto* ready = std::get_if<scan_event::AssetReady>(&event);
    if (!ready) {
      progress::send_progress(channel, event);
      return;
    }
    const Asset& asset = *ready->asset;
    results.store(asset);
    if (!asset.features || asset.features->onsets.empty()) {
      progress::send_progress(channel, event);
      return;
    }
    Asset sent = asset;
    sent.features->onsets.clear();
    progress::send_progress(channel, ScanEvent{scan_event::AssetReady{&sent}});
  };
}

SampleScanSink sample_scan_sink(progress::ProgressChannel channel, ScanResults<SampleItem>& results) {
  return [channel = std::move(channel), &results](const SampleScanEvent& event) {
    if (const auto* batch = std::get_if<sample_scan_event::Items>(&event)) {
      for (const SampleItem& item : batch->items) results.store(item);
    }
    progress::send_progress(channel, event);
  };
}

}  // namespace vorn::scan
