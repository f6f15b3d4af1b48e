/*
 * Wraps a progress channel as a delivery check's event sink.
 */
#include "core/progress/delivery.hpp"

#include <utility>

namespace vorn::progress {

CheckEventSink check_events_to(ProgressChannel channel) {
  // The sink owns its channel; with an empty one it drops events.
  return [channel = std::move(channel)](const DeliveryCheckEvent& event) { send_progress(channel, event); };
}

}  // namespace vorn::progress
