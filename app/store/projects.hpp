#pragma once

// The projects store: for every folder the user has worked on, the choices made on it (how each track is
// arranged, which clean-up findings were dismissed) and when it was last opened. One pretty-printed JSON file per
// folder in `Projects` of the roaming data folder, named by the first 24 hex digits of BLAKE3 of the folder's
// path text; the Home screen's Recent list is drawn from these files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/os/file_lock.hpp"

namespace vorn::app {

inline constexpr std::uint32_t kProjectFileVersion = 1;
inline constexpr std::size_t kRecentProjectsKept = 20;

// How one track is arranged.
struct ArrangeDecision {
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::string name;
  std::optional<std::uint32_t> order;     // its place within its group
  std::optional<std::string> instrument;  // chosen by the user

  bool operator==(const ArrangeDecision&) const = default;
};

// When a folder was last opened and what the page counted in it then; each unknown until the folder is opened.
struct ProjectMeta {
  std::optional<std::int64_t> last_opened;  // seconds since 1970
  std::optional<std::uint32_t> files;
  std::optional<std::uint32_t> tracks;

  bool operator==(const ProjectMeta&) const = default;
};

// The contents of one project file.
struct ProjectFile {
  std::uint32_t version = kProjectFileVersion;
  std::filesystem::path root;
  std::map<std::string, ArrangeDecision> decisions;  // by the page's track key (the asset id)
  // The page's clean-up choices: any keys and values, kept exactly as the page sent them.
  std::map<std::string, nlohmann::json> clean;
  ProjectMeta meta;

  bool operator==(const ProjectFile&) const = default;
};

// One row of the Recent list.
struct RecentProject {
  std::string root;
  std::string name;  // the last name of `root`, or all of it when it has none
  std::int64_t last_opened = 0;
  std::optional<std::uint32_t> files;
  std::optional<std::uint32_t> tracks;
  bool exists = false;  // `root` is an existing folder

  bool operator==(const RecentProject&) const = default;
};

// Any JSON value, read whole (an object in it that gives a key twice is refused) and written back as it was read.
struct AnyJsonCodec {
  static json::Status read(json::TextReader& r, nlohmann::json& out) {
    auto tree = VORN_TRY(r.parse_tree<nlohmann::json>());
    out = std::move(tree);
    return {};
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource, nlohmann::json& out) {
    out = nlohmann::json(v);
    return {};
  }
  static void write(json::Writer& w, const nlohmann::json& value) { w.tree(value); }
};

// `order` is written as null when unset; `instrument` is left out.
inline auto json_form(json::For<ArrangeDecision>) {
  using D = ArrangeDecision;
  return json::record<D>("ArrangeDecision", json::field("group", &D::group), json::field("name", &D::name),
                         json::field("order", &D::order),
                         json::field("instrument", &D::instrument).left_out_when_absent());
}

inline auto json_form(json::For<ProjectMeta>) {
  using M = ProjectMeta;
  return json::record<M>("ProjectMeta", json::field("lastOpened", &M::last_opened), json::field("files", &M::files),
                         json::field("tracks", &M::tracks));
}

// A root that isn't UTF-8 can't be written: "path contains invalid UTF-8 characters".
inline auto json_form(json::For<ProjectFile>) {
  using P = ProjectFile;
  return json::record<P>(
      "ProjectFile", json::field("version", &P::version), json::field("root", &P::root),
      json::field("decisions", &P::decisions).or_default(),
      json::field("clean", &P::clean).with_codec<json::MapCodec<std::string, AnyJsonCodec>>().or_default(),
      json::field("meta", &P::meta).or_default());
}

inline auto json_form(json::For<RecentProject>) {
  using R = RecentProject;
  return json::record<R>("RecentProject", json::field("root", &R::root), json::field("name", &R::name),
                         json::field("lastOpened", &R::last_opened), json::field("files", &R::files),
                         json::field("tracks", &R::tracks), json::field("exists", &R::exists));
}

// The project file of `root`, named from its path text exactly as given, or "Vorn couldn't find its data folder.".
Result<std::filesystem::path> projects_path(const std::filesystem::path& root);

// The record stored at `path`; none when the file is missing, can't be read or doesn't read as a project file.
// Neither `version` nor `root` is checked.
std::optional<ProjectFile> read_project(const std::filesystem::path& path);

// The record stored at `path` for a command that will write it again: none when the file is missing, or when it
// is there but doesn't read as a project file, which is then first moved aside to "NAME.damaged.json" beside it
// ("damaged 2.json" and on when taken) so that no write replaces what it held. A file that couldn't be read just
// now (too many open files, a disk error) may well be whole: that, or a damaged file that can't be moved, is an
// error, and nothing may then replace it.
Result<std::optional<ProjectFile>> read_project_to_replace(const std::filesystem::path& path);

// The lock every read-change-write of the store holds, across this program's processes (the window and serve mode
// may change one project at once): the hidden lock file of the `Projects` folder that holds `path`.
Result<os::FileLock> lock_projects(const std::filesystem::path& path);

// Replaces the file at `path` with `record` through its `.json.tmp` twin and a rename, so a failure leaves the
// previous file as it was. Fails with "Vorn couldn't find its data folder.", "Couldn't create Vorn's data
// folder: …", "path contains invalid UTF-8 characters" or "Couldn't save your changes: …".
Result<void> write_project(const std::filesystem::path& path, const ProjectFile& record);

// The next Recent row from a listing of the `Projects` folder, passing over entries that give none (not a `.json`
// name, not a readable project file, never opened); none when the listing is exhausted.
std::optional<RecentProject> project_summary(std::filesystem::directory_iterator& listing);

// The Recent list: at most 20 rows, newest first. An unlistable `Projects` folder gives an empty list; no roaming
// data folder gives "Vorn couldn't find its data folder.".
Result<std::vector<RecentProject>> recent_projects();

// True when two path texts name the same path component by component (doubled and trailing separators and `.`
// names don't count).
bool same_path(std::string_view a, std::string_view b);

}  // namespace vorn::app

VORN_JSON_EXTERN(read_text, vorn::app::ProjectFile);
VORN_JSON_EXTERN(write_compact, vorn::app::ProjectFile);
