#include "core/progress/delivery.hpp"

#include <utility>

namespace vorn::progress {

CheckEventSink check_events_to(ProgressChannel channel) {
  return [channel = std::move(channel)](const DeliveryCheckEvent& event) { send_progress(channel, event); };
}

CheckEventSink check_events_to_batch(ProgressChannel channel) {
  return [channel = std::move(channel)](const DeliveryCheckEvent& event) {
    send_progress(channel, BatchEvent{batch_event::Check{event}});
  };
}

}  // namespace vorn::progress
