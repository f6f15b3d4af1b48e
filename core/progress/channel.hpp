#pragma once

// How a long job reports over the channel that the page handed it: each message is one record with a JSON form,
// written compactly and handed over at once. A channel may refuse a message; the job never depends on it.

#include <functional>
#include <string_view>

#include "core/json/json.hpp"

namespace vorn::progress {

// The page's end of a progress channel: takes one JSON text per call and answers whether it took it (the page's
// side reads that; a job doesn't). Jobs send from several worker threads, so a channel must accept calls from any
// thread.
using ProgressChannel = std::function<bool(std::string_view)>;

// Writes `message` as compact JSON and hands the text to `channel`, if there is one. A message that can't be
// written (a path in it that is not UTF-8) is dropped like a refused one: progress is never worth failing a job for.
template <class Message>
void send_progress(const ProgressChannel& channel, const Message& message) {
  if (!channel) return;
  const auto text = json::write_compact(message);
  if (!text) return;
  static_cast<void>(channel(*text));
}

}  // namespace vorn::progress
