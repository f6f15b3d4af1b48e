/*
 * Checks a chosen template and plans where each group of the session will go in it. load_template
 * is the way in: it refuses by DAW, by extension and by kind of file before it opens anything,
 * then lists the template's possible targets, matches the groups to them and keeps the outcome as
 * routes, which template_summary puts into words. The DAWproject reader and track listing also
 * serve the build, which reads and matches again, so a change to them affects both the plan shown
 * and the package written. Failures come back as messages worded for the user.
 */
#include "core/template/load.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/template/als.hpp"
#include "core/template/rpp.hpp"
#include "core/template/rpp_chunks.hpp"

namespace vorn::templates {

namespace {

namespace fs = std::filesystem;

// The arrow between a group and the place it goes.
constexpr std::string_view kArrow = "\u2192";

// A package is read whole, at planning and again at the build, and its project text is parsed into a tree: these
// are far above any template's own, and keep an archive that claims gigabytes from taking all the memory.
constexpr std::uint64_t kMostProjectBytes = 256ull << 20;
constexpr std::uint64_t kMostPackageBytes = 1ull << 30;

// Lower case and without the dot, to compare with what lower_extension gives. An empty list means
// the DAW takes no template, and load_template refuses on that before it looks at the path.
std::vector<std::string_view> accepted_extensions(daw::Daw daw) {
  switch (daw) {
    case daw::Daw::Reaper: return {"rpp"};
    case daw::Daw::Bitwig:
    case daw::Daw::StudioOne:
    case daw::Daw::Cubase: return {"dawproject"};
    case daw::Daw::ProTools: return {"ptx", "ptxt"};
    case daw::Daw::Ableton: return {"als"};
    case daw::Daw::Logic:
    case daw::Daw::FlStudio:
    case daw::Daw::Other: return {};
  }
  return {};
}

// The lower-cased text after the file name's last dot; none for ".rpp", "..", no dot, or a name that isn't text.
std::optional<std::string> lower_extension(const fs::path& path) {
  const std::string ext = path.filename().extension().string();
  // The extension still has its dot here, so a length below 2 means there is none or the name ends
  // in a bare dot. "Mix.RPP" passes as ".RPP" and comes out as "rpp".
  if (ext.size() < 2) return std::nullopt;
  const std::string bare = ext.substr(1);
  // The conversion changes a text only where its bytes aren't valid UTF-8, so any difference means
  // the name isn't text.
  if (utf8_lossy(bare) != bare) return std::nullopt;
  return unicode_lower(bare);
}

// Discarding closes the archive without writing anything back, so the user's template can't be
// changed by having been read.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The whole content of one entry, or none when it can't be read to its stated size.
std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    // A negative count is a read or unpacking error and 0 is the end. An entry of stated size 0
    // ends at once and gives an empty string, which is not the same as none.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // Checked after each piece, so an entry that unpacks to more than it states costs at most one
    // buffer, 64 KiB, beyond that size. With 100000 bytes stated, a second full piece makes 131072
    // and the reading stops.
    if (content.size() > size) return std::nullopt;
  }
  if (content.size() != size) return std::nullopt;
  return content;
}

// The attribute is a list of words parted by white space, and one of them has to be exactly
// "tracks": "audio tracks" is a folder, "audiotracks" isn't. A track without the attribute is no
// folder.
bool is_folder_track(const formats::XmlElement& track) {
  const std::string* kinds = track.attribute("contentType");
  if (kinds == nullptr) return false;
  std::string_view rest = *kinds;
  while (!rest.empty()) {
    const auto from = rest.find_first_not_of(" \t\n\r\f\v");
    if (from == std::string_view::npos) break;
    rest.remove_prefix(from);
    // The last word has no white space after it, and the search then gives npos; cut to the length
    // left, it is a valid count for remove_prefix.
    const auto to = std::min(rest.find_first_of(" \t\n\r\f\v"), rest.size());
    if (rest.substr(0, to) == "tracks") return true;
    rest.remove_prefix(to);
  }
  return false;
}

}  // namespace

// Direct children only, in document order. The pointers lead into the caller's tree and hold only
// as long as it lives unchanged.
std::vector<const formats::XmlElement*> children_named(const formats::XmlElement& element, std::string_view name) {
  std::vector<const formats::XmlElement*> out;
  for (const auto& child : element.children) {
    if (child.name == name) out.push_back(&child);
  }
  return out;
}

// Only the last extension goes: "Mix.v2.als" gives "Mix.v2".
std::string template_name(const fs::path& path) { return path_text(path.filename().stem()); }

// The reason stands in brackets in the middle of a sentence, so callers pass a short phrase
// without a full stop.
CoreError dawproject_template_error(std::string_view reason) {
  return message_error(fmt::format(
      "That template isn't a DAWproject file Vorn can read ({}). Save the template again with File \u203A Export "
      "\u203A DAWproject.",
      reason));
}

// Works in two passes: the first looks only at names and stated sizes, the second unpacks. One
// damaged entry fails the whole template, so a package is never passed on with files left out
// unnoticed.
Result<DawprojectTemplate> read_dawproject_template(const fs::path& path) {
  // Opened ourselves, so a file we may not read is told apart from one that isn't a zip.
  auto file = VORN_TRY(os::ReadFile::open(path));
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(file.fd(), 0, &code));
  if (!archive) return std::unexpected(dawproject_template_error("not a zip"));
  // Comes only after the opening has succeeded; until then the descriptor still belongs to file.
  std::move(file).release();  // closed by the archive's opening, which keeps a copy of its own

  // The files to read, with their stated sizes: the whole is weighed before anything is read, and an entry is
  // never read past its stated size.
  struct Entry {
    zip_uint64_t index;
    std::string name;
    zip_uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t package_bytes = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks in valid which fields it could fill in. Without a name the entry can't be
    // sorted, and without a size neither the total nor read_entry has a limit to go by.
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      return std::unexpected(dawproject_template_error("a damaged entry"));
    }
    std::string name = stat.name;
    // Folder entries hold no content to carry over, so they are neither counted nor read.
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    if (name == "project.xml" && stat.size > kMostProjectBytes) {
      return std::unexpected(dawproject_template_error("its project.xml is larger than 256 MiB"));
    }
    // Compared by subtraction because a sum could wrap around when an entry claims a size near the
    // top of 64 bits. The total never passes the limit, so the difference can't wrap: with 900 MiB
    // counted, 124 MiB are left and an entry of 200 MiB is refused.
    if (stat.size > kMostPackageBytes - package_bytes) {
      return std::unexpected(dawproject_template_error("it unpacks to more than 1 GiB"));
    }
    package_bytes += stat.size;
    entries.push_back({index, std::move(name), stat.size});
  }

  DawprojectTemplate result;
  bool has_project = false;
  for (auto& [index, name, size] : entries) {
    auto content = read_entry(archive.get(), index, size);
    if (!content) return std::unexpected(dawproject_template_error("a damaged entry"));
    // Skipped only after it was read, so a damaged metadata.xml still refuses the package, and its
    // size has counted towards the total.
    if (name == "metadata.xml") continue;  // the filler writes its own
    // The whole name has to match: a project.xml inside a folder of the package is carried along
    // as an ordinary file.
    if (name == "project.xml") {
      if (utf8_lossy(*content) != *content) return std::unexpected(dawproject_template_error("project.xml isn't text"));
      result.project = std::move(*content);
      has_project = true;
      continue;
    }
    result.files.emplace_back(std::move(name), std::move(*content));
  }
  if (!has_project) return std::unexpected(dawproject_template_error("no project.xml"));
  return result;
}

// Gives one flat list with a folder before the tracks inside it; how deep a track was nested isn't
// kept. Each entry points into root's tree, which has to outlive the list.
Result<std::vector<DawprojectTemplateTrack>> dawproject_template_tracks(const formats::XmlElement& root) {
  const formats::XmlElement* structure = root.child("Structure");
  if (structure == nullptr) return std::unexpected(dawproject_template_error("no Structure"));

  std::vector<DawprojectTemplateTrack> tracks;
  // Depth first without recursion: a track, then the tracks inside it, then its next sibling.
  std::vector<const formats::XmlElement*> stack;
  // Pushed in reverse, so the first child is on top and comes out first. With A holding A1, and B
  // after A, the stack is B, A; A is taken and A1 pushed, and the list becomes A, A1, B. The stack
  // is on the heap, so deep nesting can't use up the call stack.
  const auto push_tracks = [&](const formats::XmlElement& parent) {
    const auto inside = children_named(parent, "Track");
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) stack.push_back(*it);
  };
  push_tracks(*structure);
  while (!stack.empty()) {
    const formats::XmlElement* track = stack.back();
    stack.pop_back();
    DawprojectTemplateTrack entry;
    entry.element = track;
    // Stands both for a track without a channel and for a channel without a role. The channel id
    // stays empty when there is none, and the filler then feeds the master instead.
    entry.role = "regular";
    if (const formats::XmlElement* channel = track->child("Channel")) {
      if (const std::string* role = channel->attribute("role")) entry.role = *role;
      if (const std::string* id = channel->attribute("id")) entry.channel = *id;
    }
    entry.folder = is_folder_track(*track);
    tracks.push_back(std::move(entry));
    push_tracks(*track);
  }
  return tracks;
}

// The tracks that can take others in, in the order given; one that is both a folder and a submix
// is listed once. Planning and filling both choose through here, so the same project text offers
// the same targets at both times.
std::vector<DawprojectTemplateTrack> dawproject_folders_and_submixes(
    const std::vector<DawprojectTemplateTrack>& tracks) {
  std::vector<DawprojectTemplateTrack> out;
  for (const auto& track : tracks) {
    if (track.folder || track.role == "submix") out.push_back(track);
  }
  return out;
}

// No candidate is skipped, not even one without a name, because the filler uses a target's index
// to find its candidate again.
std::vector<TemplateTarget> dawproject_targets_of(const std::vector<DawprojectTemplateTrack>& candidates) {
  std::vector<TemplateTarget> targets;
  for (const auto& track : candidates) {
    const std::string* name = track.element->attribute("name");
    targets.push_back(TemplateTarget{name ? *name : std::string(), track.folder});
  }
  return targets;
}

// The tree lives only inside this call. The targets hold copies of the names, so nothing points
// into it afterwards.
Result<std::vector<TemplateTarget>> dawproject_template_targets(std::string_view project) {
  const auto root = formats::parse_xml(project);
  if (!root) return std::unexpected(dawproject_template_error("project.xml doesn't parse"));
  auto tracks = VORN_TRY(dawproject_template_tracks(*root));
  return dawproject_targets_of(dawproject_folders_and_submixes(tracks));
}

Result<daw::PlannedTemplate> load_template(daw::Daw daw, const fs::path& path,
                                           const std::vector<lexicon::TrackGroup>& groups,
                                           const std::map<lexicon::TrackGroup, std::string>& names) {
  const auto accepted = accepted_extensions(daw);
  if (accepted.empty()) {
    return std::unexpected(message_error(
        fmt::format("Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and Cubase, not {}.",
                    daw::daw_display_name(daw))));
  }
  const auto extension = lower_extension(path);
  if (!extension || std::find(accepted.begin(), accepted.end(), *extension) == accepted.end()) {
    std::vector<std::string> dotted;
    for (const auto ext : accepted) dotted.push_back(fmt::format(".{}", ext));
    return std::unexpected(message_error(fmt::format("That template isn't a {} file. Choose a {} file.",
                                                     daw::daw_display_name(daw), fmt::join(dotted, " or "))));
  }
  std::error_code ec;
  // The form with an error code reports a failure without throwing. Links are followed, so a link
  // to a regular file is accepted.
  const auto status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory) {
    return std::unexpected(
        message_error(fmt::format("The template {} isn't there any more. Choose it again.", path_text(path))));
  }
  // Said here for the templates that are only looked at, never read, as well: a pipe or a device is no template.
  if (!fs::is_regular_file(status)) return std::unexpected(not_a_file(path));

  std::vector<TemplateTarget> targets;
  switch (daw) {
    case daw::Daw::Bitwig:
    case daw::Daw::StudioOne:
    case daw::Daw::Cubase: {
      // The whole package is unpacked, its other files too, though only the project text is used
      // here. A template with a damaged entry is thus refused at planning and not first at the
      // build.
      auto package = VORN_TRY(read_dawproject_template(path));
      auto listed = VORN_TRY(dawproject_template_targets(package.project));
      targets = std::move(listed);
      break;
    }
    case daw::Daw::ProTools: break;  // only checked: Pro Tools itself reads the template
    case daw::Daw::Reaper: {
      auto project = VORN_TRY(read_rpp_template(path));
      targets = rpp_template_targets(project);
      break;
    }
    case daw::Daw::Ableton: {
      auto text = VORN_TRY(read_live_set_text(path));
      auto listed = VORN_TRY(live_set_template_targets(text));
      targets = std::move(listed);
      break;
    }
    // The DAWs without templates were turned away at the top, where their list of extensions was
    // empty.
    default: break;
  }

  daw::PlannedTemplate planned;
  planned.path = path;
  planned.name = template_name(path);
  // Each match becomes a route, and a group without a target keeps an empty to, which the summary
  // reads as a new folder. Names are copied and indices dropped, since targets ends with this
  // call.
  for (const auto& match : match_template_tracks(groups, targets, names)) {
    daw::TemplateRoute route;
    route.group = match.group;
    if (match.target) {
      route.to = targets[*match.target].name;
      route.folder = targets[*match.target].folder;
    }
    planned.routes.push_back(std::move(route));
  }
  return planned;
}

std::string template_summary(const daw::PlannedTemplate& planned, daw::Daw daw) {
  // Answered before the routes are looked at: no targets were read from a Pro Tools template, so
  // its routes can't tell where a part will go.
  if (daw == daw::Daw::ProTools) {
    return fmt::format(
        "Template: {}. When Pro Tools builds the session, each part goes into the template's folder for it when it "
        "has one.",
        planned.name);
  }
  std::vector<std::string> placed;
  std::vector<std::string_view> loose;
  for (const auto& route : planned.routes) {
    if (route.to) {
      placed.push_back(fmt::format("{} {} {} \"{}\"", lexicon::track_group_display_name(route.group), kArrow,
                                   route.folder ? "folder" : "bus", *route.to));
    } else {
      loose.push_back(lexicon::track_group_display_name(route.group));
    }
  }
  std::string text = fmt::format("Your template \"{}\" is kept as it is, with the tracks added", planned.name);
  if (!placed.empty()) text += fmt::format(": {}", fmt::join(placed, ", "));
  // The colon opens whichever list comes first and the semicolon parts the second from it. With A
  // placed and B loose the text ends "added: A → folder "One"; B in new folders.", with only B
  // loose "added: B in new folders.", and without routes just "added."
  if (!loose.empty()) text += fmt::format("{}{} in new folders", placed.empty() ? ": " : "; ", fmt::join(loose, ", "));
  text += ".";
  return text;
}

}  // namespace vorn::templates
