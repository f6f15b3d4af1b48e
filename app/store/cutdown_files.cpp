/*
 * Reads the learnt preferences from the choice history, and names new audition files after
 * thinning out their folder. The thinning goes by modification time and looks at no names, so any
 * entry of the folder counts and can be deleted, subfolders included.
 */
#include "app/store/cutdown_files.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/paths.hpp"
#include "core/edits/choice_history.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

edits::ChoicePreferences load_cutdown_choices() {
  const auto data = roaming_data_dir();
  if (!data) return {};
  return edits::choice_preferences(edits::read_choice_history(*data / edits::kChoiceHistoryFile));
}

namespace {

// Every entry of `folder` but the `kept` newest, oldest first; none when it can't be listed.
std::vector<fs::path> older_entries(const fs::path& folder, std::size_t kept) {
  std::vector<std::pair<fs::file_time_type, fs::path>> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    // An entry whose time can't be read counts as the oldest, so it is among the first to go.
    entries.emplace_back(time_ec ? fs::file_time_type::min() : written, it->path());
  }
  // A listing that broke off part way deletes nothing, since the newest entries can't be told from
  // a partial list.
  if (ec || entries.size() <= kept) return {};
  std::sort(entries.begin(), entries.end());
  std::vector<fs::path> older;
  // With ten entries and eight kept, `i` takes 0 and 1: the two oldest.
  for (std::size_t i = 0; i + kept < entries.size(); ++i) older.push_back(std::move(entries[i].second));
  return older;
}

std::int64_t now_unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0, so no minus sign gets into the file name.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

fs::path audition_file_path(const fs::path& folder, std::string_view mix) {
  for (const fs::path& old : older_entries(folder, kKeptAuditions)) {
    std::error_code ignored;
    fs::remove_all(old, ignored);
  }
  return folder / fmt::format("audition-{}-{}.wav", mix, now_unix_millis());
}

}  // namespace vorn::app
