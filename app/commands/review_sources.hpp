#pragma once

// `prepare_source` and `prepare_files`: the source a user hands over (a folder, a zip or DAWproject file, or a
// set of single files) becomes one folder the later commands scan. Archives are unpacked and picked files
// gathered into the `Imports` folder of the local data folder; nothing is written anywhere else.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/review/imports_json.hpp"

namespace vorn::app {

// The answer of both commands.
struct PreparedSource {
  std::filesystem::path root;                // the folder to work on
  std::optional<std::string> from_zip;       // the archive's file name, for an unpacked archive
  std::vector<review::SkippedItem> skipped;  // items left out, in the order met
  std::optional<std::string> mix_source;     // the `source` of the folder's kept session mix
};

inline auto json_form(json::For<PreparedSource>) {
  using P = PreparedSource;
  return json::record<P>("PreparedSource", json::field("root", &P::root), json::field("fromZip", &P::from_zip),
                         json::field("skipped", &P::skipped), json::field("mixSource", &P::mix_source));
}

void register_source_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
