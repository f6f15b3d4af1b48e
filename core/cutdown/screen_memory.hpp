#pragma once

// What the Cutdowns screen last showed for a track folder, so that opening the folder again brings the screen
// back without finding edits again. The page's state is kept as it came, one small file per folder in the
// screens folder, with the build that saved it and the stems key it was made on; a state that another build saved,
// or that was made on stems since changed, still comes back, with the sentence the page shows beside it. The
// `kMaxRemembered` most recently saved folders are kept.
//
// Entry points, in the order a caller uses them:
//   folder_stems_key      the folder's stems key as it is now (the page saves it with the state)
//   save_cutdown_memory   keeps a folder's state, or forgets it
//   load_cutdown_memory   the state kept for a folder, with why it is stale

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::cutdown {

// The folder of memory files, in the roaming data folder.
inline constexpr std::string_view kScreensFolderName = "cutdown-screens";
inline constexpr std::uint32_t kKeptFormat = 1;
// Past this many memory files the oldest saved are deleted.
inline constexpr std::size_t kMaxRemembered = 200;
// The largest record a save writes, in bytes of its JSON text.
inline constexpr std::size_t kMaxKeptBytes = 8u << 20;

inline constexpr std::string_view kStaleBuild =
    "Vorn has been updated since these edits were found: press Find edits again to look with this version.";
inline constexpr std::string_view kStaleStems =
    "The stems in this folder have changed since these edits were found: press Find edits again.";

// The content of one memory file.
struct Kept {
  std::uint32_t format = kKeptFormat;
  std::string build;               // the build text of the program that saved it
  std::string folder;              // the track folder's path as given to the save
  std::string stems_key;           // as the page sent it with the state
  std::uint64_t saved_unix = 0;    // seconds since 1970; never decides anything
  nlohmann::json state = nullptr;  // the page's state, any value
};

namespace memory_detail {
// Any JSON value, taken and written back as it stands.
struct AnyValueCodec {
  static constexpr std::string_view expected = "any value";
  static json::Status read(json::TextReader& r, nlohmann::json& out);
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource, nlohmann::json& out) {
    out = v;
    return {};
  }
  static void write(json::Writer& w, const nlohmann::json& value);
};
}  // namespace memory_detail

// Every key required, unknown keys skipped; the array form holds the six values in this order.
inline auto json_form(json::For<Kept>) {
  return json::record<Kept>("Kept", json::field("format", &Kept::format), json::field("build", &Kept::build),
                            json::field("folder", &Kept::folder), json::field("stemsKey", &Kept::stems_key),
                            json::field("savedUnix", &Kept::saved_unix),
                            json::field("state", &Kept::state).with_codec<memory_detail::AnyValueCodec>());
}

// A state read back: `stale` says why it no longer matches the folder, absent while it does.
struct RememberedScreen {
  nlohmann::json state = nullptr;
  std::optional<std::string> stale;
};

inline auto json_form(json::For<RememberedScreen>) {
  return json::record<RememberedScreen>(
      "RememberedScreen", json::field("state", &RememberedScreen::state).with_codec<memory_detail::AnyValueCodec>(),
      json::field("stale", &RememberedScreen::stale));
}

// The stems key (kind 4) of the stems of `folder` as they are now; reads file metadata, no audio.
[[nodiscard]] std::string folder_stems_key(const std::filesystem::path& folder);

// The memory file of `folder` in `screens`: the first 32 hex digits of the BLAKE3 digest of the folder's path
// text, then ".json".
[[nodiscard]] std::filesystem::path cutdown_memory_path(const std::filesystem::path& screens,
                                                        const std::filesystem::path& folder);

// Keeps `state` for `folder` with `stems_key` and this build, through "….json.vorn-partial" beside the memory
// file and a rename over it, then deletes the oldest memory files past `kMaxRemembered`; with no state, deletes
// the folder's memory file (none there is fine). Refuses a record longer than `kMaxKeptBytes` with "The Cutdowns
// screen is too large to remember: it will be found again next time." before writing anything. Errors are the I/O
// errors of the screens folder, the partial file or the memory file; a failed save leaves the earlier file as it
// was.
[[nodiscard]] Result<void> save_cutdown_memory(const std::filesystem::path& screens,
                                               const std::filesystem::path& folder, std::string_view stems_key,
                                               const std::optional<nlohmann::json>& state);

// The state kept for `folder`: none when no file reads whole as a record of a known format saved for this folder
// (compared as paths); `kStaleBuild` when another build saved it, else `kStaleStems` when the folder's stems key
// differs from the saved one. Never fails, and leaves every file as it is.
[[nodiscard]] std::optional<RememberedScreen> load_cutdown_memory(const std::filesystem::path& screens,
                                                                  const std::filesystem::path& folder);

// Deletes the memory files of `screens` beyond the `kMaxRemembered` newest by modification time (ties by path);
// only regular files whose extension is exactly "json" count. Failures are passed over.
void prune_cutdown_memory(const std::filesystem::path& screens);

}  // namespace vorn::cutdown
