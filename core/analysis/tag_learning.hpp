#pragma once

// Learning a catalogue's own genre, mood and instrumentation tags from the sound of files that already carry them:
// each file is heard once by the music model, then one small classifier is learnt per field and value and checked
// on files held out from its learning.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/own_tags_store.hpp"
#include "core/tags/tags.hpp"

namespace vorn::analysis {

// One progress message of a learning run: files heard of all files ("listening"), then layers learnt of all
// layers ("learning").
struct LearnEvent {
  std::string kind;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  bool operator==(const LearnEvent&) const = default;
};

// A file of the catalogue with the tags it carries.
struct LearnFile {
  std::filesystem::path path;
  metadata::Tags tags;
};

// Why learning can't listen on this computer, said before it starts and when it is tried.
inline constexpr std::string_view kNoMusicModel = "Vorn's music model isn't installed, so it can't listen.";

struct LearnRequest {
  std::string folder;  // the catalogue folder, as the model records it
  std::vector<LearnFile> files;
  std::vector<StyleFeedback> corrections;
  std::filesystem::path data_dir;  // where "own-tags.json" and what was heard before are kept
  std::function<void(const LearnEvent&)> on_event;
  std::optional<Listener> listener;  // the music model's ear; none when it isn't installed
  std::string ear;                   // names how the listener hears: what another ear heard is heard again
};

// Learns the catalogue's tags, keeps them with `keep_own_tags` and answers them. The files that carry a genre,
// mood or instrumentation value, or that a confirmed or corrected genre or mood names, are heard (what was heard
// before is reused from "own-tags-listened.json" while a file's size and time are unchanged and it was heard by the
// same ear). Fails with
// "No genre, mood or instrumentation tags were found to learn from." when there is nothing to learn, then with
// "Vorn's music model isn't installed, so it can't listen." without a listener, and with the cancelled error when
// `cancel` is found set while hearing or learning; a failed run leaves the kept tags as they were.
Result<OwnTags> learn_own_tags(const LearnRequest& request, const std::atomic<bool>& cancel);

}  // namespace vorn::analysis
