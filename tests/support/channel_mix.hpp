#pragma once

// A session-mix channel for tests: the defaults with only the settings a test cares about changed.

#include "core/review/mix.hpp"

namespace vorn::test {

template <class Change>
review::ChannelMix channel_with(Change change) {
  review::ChannelMix channel;
  change(channel);
  return channel;
}

}  // namespace vorn::test
