/*
 * Puts the tracks of a build plan into the text of a user's own Live Set and writes the result as
 * a new gzip-packed set. The template is unpacked under a size cap, checked as UTF-8, parsed and
 * held to Live 12. The parsed tree serves to find ids, groups and byte offsets, while the changes
 * are text edits, so whatever no edit touches keeps its bytes. Each new track is first fitted to
 * the template's returns and scenes and given ids above those in use. NextPointeeId is rewritten
 * from the same running counter, so its edit has to follow the building of the last track.
 */
#include "core/template/als.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/daw/als.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/whole_file.hpp"
#include "core/template/load.hpp"

namespace vorn::templates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotALiveSet = "it isn't a saved Live Set";
// A compressed set is never much larger than what it unpacks to; this leaves room for stored blocks.
constexpr std::uint64_t kMostCompressedBytes = kMostLiveSetBytes + (1ull << 20);
// Output is taken in pieces of this size and the cap is checked after each, so a small file that
// unpacks to something huge costs at most one piece beyond the cap.
constexpr std::size_t kInflateChunk = 64 * 1024;
// 15 is zlib's largest window and adding 16 makes it accept a gzip wrapper only, so bare deflate
// or zlib data is refused.
constexpr int kGzipOnlyWindowBits = 15 + 16;
// Bounds every walk up the parent groups, so groups that name each other as parents can't loop
// forever.
constexpr int kMostGroupSteps = 64;
// The leading space keeps attributes that merely end in these letters, such as LomId, from
// matching.
constexpr std::string_view kIdOpening = " Id=\"";
constexpr std::string_view kValueOpening = "Value=\"";

CoreError live_set_error(std::string_view reason) {
  return message_error(fmt::format("That template isn't a Live Set Vorn can use ({}).", reason));
}

// Frees zlib's state on every way out of the reader. `ready` stays false until the start has
// succeeded, so a failed start isn't ended.
struct InflateStream {
  z_stream stream{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&stream);
  }
};

// The gzip member's content, or the refusal.
Result<std::string> gunzip_capped(std::string_view packed) {
  InflateStream inflater;
  if (inflateInit2(&inflater.stream, kGzipOnlyWindowBits) != Z_OK) {
    return std::unexpected(internal_error("zlib couldn't start a gzip reader"));
  }
  inflater.ready = true;
  // zlib declares its input pointer without const but doesn't write through it, so the cast leaves
  // the caller's bytes unchanged.
  inflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  inflater.stream.avail_in = static_cast<uInt>(packed.size());  // capped well below 4 GiB by the read
  std::string out;
  std::vector<char> chunk(kInflateChunk);
  for (;;) {
    inflater.stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    inflater.stream.avail_out = static_cast<uInt>(chunk.size());
    const int status = inflate(&inflater.stream, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - inflater.stream.avail_out;
    // Checked before appending, so `out` never grows past the cap. The test is for more than the
    // cap: a set of exactly that size passes.
    if (out.size() + produced > kMostLiveSetBytes) {
      return std::unexpected(live_set_error("it unpacks to more than 256 MiB"));
    }
    out.append(chunk.data(), produced);
    // Reading stops at the end of the first gzip member; bytes behind it are ignored.
    if (status == Z_STREAM_END) return out;
    // Anything else but progress is a damaged or cut-off stream.
    if (status != Z_OK || (produced == 0 && inflater.stream.avail_in == 0)) {
      return std::unexpected(live_set_error(kNotALiveSet));
    }
  }
}

// A value that itself holds a quote gives none, so digits in front of that quote can't pass for
// the whole number.
std::optional<std::uint64_t> unsigned_value(std::string_view text) {
  if (text.find('"') != std::string_view::npos) return std::nullopt;
  return daw::number_before_quote(text);
}

// The whole text has to be one number: "+5" gives 5 and "-1" gives -1, while "5 ", an empty text
// and a number too large for 64 bits give none. The plus sign is taken off first because
// from_chars doesn't accept one.
std::optional<std::int64_t> signed_value(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing child, a missing Value and an empty Value all come back as an empty text, so callers
// can't tell them apart.
std::string child_value(const formats::XmlElement& element, std::string_view child_name) {
  const formats::XmlElement* child = element.child(child_name);
  if (child == nullptr) return {};
  const std::string* value = child->attribute("Value");
  return value ? *value : std::string();
}

// The result points into the parsed tree, which has to outlive it. A missing or unreadable Id
// becomes 0.
LiveSetTrack read_track(const formats::XmlElement& element) {
  LiveSetTrack track;
  track.element = &element;
  if (const std::string* id = element.attribute("Id")) track.id = unsigned_value(*id).value_or(0);
  if (const formats::XmlElement* group = element.child("TrackGroupId")) {
    if (const std::string* value = group->attribute("Value")) {
      const auto number = signed_value(*value);
      // A negative number, such as -1, means no group, so the track counts as top level just like
      // one without a TrackGroupId.
      if (number && *number >= 0) track.group = number;
    }
  }
  if (const formats::XmlElement* name = element.child("Name")) {
    track.name = child_value(*name, "UserName");
    // The name the user typed wins; the effective name is used only when that is empty.
    if (track.name.empty()) track.name = child_value(*name, "EffectiveName");
  }
  return track;
}

// `version`'s major number as the refusal names it: the text before its first dot.
std::string major_version(const std::string* minor) {
  if (minor == nullptr) return "before 12";
  // "11.3" gives "11". A text without a dot is kept whole, because substr takes npos as
  // everything.
  const std::string major = minor->substr(0, minor->find('.'));
  return major.empty() ? "before 12" : major;
}

// The text without trailing Unicode white space.
std::string_view without_trailing_space(std::string_view text) {
  std::size_t keep = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    // `pos` has already moved behind the code point here, so `keep` ends up just after the last
    // one that isn't white space, and space inside the text survives.
    if (!is_unicode_space(cp)) keep = pos;
  }
  return text.substr(0, keep);
}

// How many groups hold `track` (0 at the top level), as far as the chain can be followed.
int group_depth(const LiveSetTrack& track, const std::map<std::uint64_t, std::optional<std::int64_t>>& groups) {
  // For a track in group 7, which sits in group 3 at the top level, the walk goes 7, 3, none and
  // gives 2. A group id that no track has still counts as one level and ends the walk.
  int depth = 0;
  for (std::optional<std::int64_t> current = track.group; current && depth < kMostGroupSteps; ++depth) {
    const auto found = groups.find(static_cast<std::uint64_t>(*current));
    if (found == groups.end()) return depth + 1;
    current = found->second;
  }
  return depth;
}

// Whether `track` sits (directly or through nested groups) inside the group track with id `group_id`.
bool belongs_to(const LiveSetTrack& track, std::uint64_t group_id,
                const std::map<std::uint64_t, std::optional<std::int64_t>>& groups) {
  if (!track.group) return false;
  std::int64_t current = *track.group;
  for (int step = 0; step < kMostGroupSteps; ++step) {
    // The id is compared before it is looked up, so a direct member is recognised at the first
    // step. Otherwise the walk climbs one parent at a time until the chain ends or the step limit
    // is reached.
    if (static_cast<std::uint64_t>(current) == group_id) return true;
    const auto found = groups.find(static_cast<std::uint64_t>(current));
    if (found == groups.end() || !found->second) return false;
    current = *found->second;
  }
  return false;
}

// `n` is the entry's Id and `p` the indentation put before every line. Manual equals Min, so a new
// send starts at the bottom of its range. The target ids are written as 0 because fit_track_text
// passes the text through the renumbering afterwards.
std::string send_entry(std::size_t n, std::string_view p) {
  return fmt::format(
      "{p}<TrackSendHolder Id=\"{n}\">\n{p}\t<Send>\n{p}\t\t<LomId Value=\"0\" />\n"
      "{p}\t\t<Manual Value=\"0.0003162277571\" />\n{p}\t\t<MidiControllerRange>\n"
      "{p}\t\t\t<Min Value=\"0.0003162277571\" />\n{p}\t\t\t<Max Value=\"1\" />\n{p}\t\t</MidiControllerRange>\n"
      "{p}\t\t<AutomationTarget Id=\"0\">\n{p}\t\t\t<LockEnvelope Value=\"0\" />\n{p}\t\t</AutomationTarget>\n"
      "{p}\t\t<ModulationTarget Id=\"0\">\n{p}\t\t\t<LockEnvelope Value=\"0\" />\n{p}\t\t</ModulationTarget>\n"
      "{p}\t</Send>\n{p}\t<EnabledByUser Value=\"true\" />\n{p}</TrackSendHolder>\n",
      fmt::arg("p", p), fmt::arg("n", n));
}

// An empty slot: the inner Value element holds no clip. One is written per scene.
std::string clip_slot_entry(std::size_t n, std::string_view p) {
  return fmt::format(
      "{p}<ClipSlot Id=\"{n}\">\n{p}\t<LomId Value=\"0\" />\n{p}\t<ClipSlot>\n{p}\t\t<Value />\n{p}\t</ClipSlot>\n"
      "{p}\t<HasStop Value=\"true\" />\n{p}\t<NeedRefreeze Value=\"true\" />\n{p}</ClipSlot>\n",
      fmt::arg("p", p), fmt::arg("n", n));
}

std::string group_slot_entry(std::size_t n, std::string_view p) {
  return fmt::format("{p}<GroupTrackSlot Id=\"{n}\">\n{p}\t<LomId Value=\"0\" />\n{p}</GroupTrackSlot>\n",
                     fmt::arg("p", p), fmt::arg("n", n));
}

// Every list opened by `open` gets `count` entries, indented one tab more than its closing tag.
std::string resize_lists(std::string_view text, std::string_view open, std::string_view close, std::size_t count,
                         std::string (*entry)(std::size_t, std::string_view)) {
  // Entries already in a list are dropped, not added to, so the ids run from 0 to count - 1. A
  // self-closing list doesn't match `open` and stays as it is, and an opening without a closing
  // tag ends the work with the rest copied unchanged. The first closing tag found ends the list,
  // so lists of one kind must not nest.
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at; (at = text.find(open, pos)) != std::string_view::npos;) {
    const std::size_t closing = text.find(close, at + open.size());
    if (closing == std::string_view::npos) break;
    const std::size_t line = text.rfind('\n', closing);
    const std::size_t line_start = line == std::string_view::npos ? 0 : line + 1;
    // Everything between the line's start and the closing tag is taken as indentation, so that tag
    // has to stand alone on its line, with only white space before it.
    const std::string_view indent = text.substr(line_start, closing - line_start);
    const std::string inner = std::string(indent) + '\t';
    out.append(text, pos, at - pos);
    out += open;
    out += '\n';
    for (std::size_t n = 0; n < count; ++n) out += entry(n, inner);
    out += indent;
    out += close;
    // The search goes on behind the closing tag of the source text, so entries just written aren't
    // scanned.
    pos = closing + close.size();
  }
  out.append(text, pos);
  return out;
}

// The `Manual` of the main track's tempo, when the set has one.
const formats::XmlElement* tempo_manual(const formats::XmlElement& live_set) {
  // The main track is looked for under both names, MainTrack first. The first Tempo found in it
  // decides: if that one has no Manual the result is null, and no later Tempo is tried.
  const formats::XmlElement* main = live_set.child("MainTrack");
  if (main == nullptr) main = live_set.child("MasterTrack");
  if (main == nullptr) return nullptr;
  for (const formats::XmlElement& element : formats::xml_descendants(*main)) {
    if (element.name == "Tempo") return element.child("Manual");
  }
  return nullptr;
}

// Each group appears once, in the order in which its first item appears in the plan.
std::vector<lexicon::TrackGroup> session_groups(const daw::BuildPlan& session) {
  std::vector<lexicon::TrackGroup> groups;
  for (const auto& item : session.items) {
    if (std::find(groups.begin(), groups.end(), item.group) == groups.end()) groups.push_back(item.group);
  }
  return groups;
}

// Positions in this list are what a match's `target` refers to, so fill_live_set_template has to
// collect its group tracks by the same test and in the same order.
std::vector<TemplateTarget> group_targets(const LiveSetTemplate& set) {
  std::vector<TemplateTarget> targets;
  for (const auto& track : set.tracks) {
    if (track.element->name == "GroupTrack") targets.push_back({track.name, true});
  }
  return targets;
}

}  // namespace

Result<std::string> read_live_set_text(const fs::path& path) {
  auto packed = VORN_TRY(os::read_whole_file(path, kMostCompressedBytes));
  auto text = gunzip_capped(packed);
  if (!text) return text;
  // The lossy conversion changes only invalid sequences, so any difference means the content isn't
  // UTF-8.
  if (utf8_lossy(*text) != *text) return std::unexpected(live_set_error(kNotALiveSet));
  return text;
}

// The returned template holds pointers into `root`, so the caller must keep the tree alive and in
// place while using it.
Result<LiveSetTemplate> check_live_set_template(const formats::XmlElement& root) {
  if (root.name != "Ableton") return std::unexpected(live_set_error(kNotALiveSet));
  const std::string* minor = root.attribute("MinorVersion");
  // The dot is part of the test, so "12.0" passes while "120.1" and a bare "12" are refused.
  if (minor == nullptr || minor->size() <= 2 || !minor->starts_with("12.")) {
    return std::unexpected(message_error(
        fmt::format("That template was saved by Live {}. Open it in Live 12 and save it again, then choose it here.",
                    major_version(minor))));
  }
  LiveSetTemplate set;
  set.root = &root;
  set.live_set = root.child("LiveSet");
  if (set.live_set == nullptr) return std::unexpected(live_set_error("no LiveSet"));
  set.track_list = set.live_set->child("Tracks");
  if (set.track_list == nullptr) return std::unexpected(live_set_error("no Tracks"));
  // Every child of Tracks is taken, return tracks included, in document order. Later steps pick
  // out kinds by element name.
  for (const auto& child : set.track_list->children) set.tracks.push_back(read_track(child));
  return set;
}

Result<std::vector<TemplateTarget>> live_set_template_targets(std::string_view text) {
  const auto root = formats::parse_xml(text);
  if (!root) return std::unexpected(live_set_error("its contents don't read"));
  const auto set = VORN_TRY(check_live_set_template(*root));
  return group_targets(set);
}

// Moves an insertion point back over the indentation before a tag, so a block that brings its own
// indentation goes in as whole lines and the tag keeps its own. With two tabs at offsets 2 and 3
// after a line break, position 4 becomes 2; if anything but blanks stands before the tag, the
// position stays. Position 0 is handled apart because pos - 1 would wrap.
std::size_t line_start_if_blank(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  const std::size_t line = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  const std::size_t start = line == std::string_view::npos ? 0 : line + 1;
  return text.substr(start, pos - start).find_first_not_of(" \t") == std::string_view::npos ? start : pos;
}

// A track needs one send per return track and one slot per scene to match the set it joins; clip
// slots and group slots sit in differently named lists, and a list the track lacks is skipped.
// Renumbering comes last so that it also covers the targets in the new sends. `counter` carries on
// from track to track, which keeps ids from repeating between them.
std::string fit_track_text(std::string_view track, std::size_t returns, std::size_t scenes, std::uint64_t& counter) {
  std::string text = resize_lists(track, "<Sends>", "</Sends>", returns, send_entry);
  text = resize_lists(text, "<ClipSlotList>", "</ClipSlotList>", scenes, clip_slot_entry);
  text = resize_lists(text, "<Slots>", "</Slots>", scenes, group_slot_entry);
  return daw::renumber_pointee_ids(text, counter);
}

// Every offset used here refers to the unchanged `text`. Nothing is inserted while the tracks are
// built; the edits are collected and applied together at the end, so no edit shifts the place of
// another.
Result<std::string> fill_live_set_template(const daw::BuildPlan& session, std::string_view text,
                                           const fs::path& session_folder, const fs::path& set_folder) {
  const auto root = formats::parse_xml(text);
  if (!root) return std::unexpected(live_set_error("its contents don't read"));
  const auto checked = VORN_TRY(check_live_set_template(*root));
  const LiveSetTemplate& set = checked;

  const std::size_t returns = static_cast<std::size_t>(std::count_if(
      set.tracks.begin(), set.tracks.end(), [](const LiveSetTrack& t) { return t.element->name == "ReturnTrack"; }));
  const formats::XmlElement* scene_list = set.live_set->child("Scenes");
  const std::size_t scenes = scene_list ? children_named(*scene_list, "Scene").size() : 0;
  const formats::XmlElement* next_pointee = set.live_set->child("NextPointeeId");
  if (next_pointee == nullptr) return std::unexpected(live_set_error("no NextPointeeId"));
  const std::string* next_value = next_pointee->attribute("Value");
  // A missing or unreadable value counts as 0, which leaves the choice to the scan of the ids
  // below.
  const std::uint64_t stated_next = next_value ? unsigned_value(*next_value).value_or(0) : 0;

  // Fresh ids lie above every id the text holds and above what the set itself says comes next.
  std::uint64_t greatest_plus_one = 1;
  for (std::size_t at = text.find(kIdOpening); at != std::string_view::npos;) {
    const std::size_t from = at + kIdOpening.size();
    // The next opening is found first and bounds the slice, so an id without a readable number
    // can't borrow one from a later Id attribute.
    at = text.find(kIdOpening, from);
    const auto number =
        daw::number_before_quote(text.substr(from, (at == std::string_view::npos ? text.size() : at) - from));
    // The largest 64-bit value is skipped because adding 1 would wrap it to 0.
    if (number && *number != std::numeric_limits<std::uint64_t>::max()) {
      greatest_plus_one = std::max(greatest_plus_one, *number + 1);
    }
  }
  // With 41 as the greatest id and a stated next of 100, new ids start at 100; with a stated next
  // of 30 they start at 42.
  std::uint64_t pointee = std::max(greatest_plus_one, stated_next);

  std::uint64_t greatest_track = 0;
  for (const auto& track : set.tracks) greatest_track = std::max(greatest_track, track.id);
  // Track ids count separately from pointee ids. They start at the usual first id unless a
  // template track already reaches it, and then one past the greatest.
  std::uint64_t track_id = greatest_track >= daw::kAlsFirstTrackId ? greatest_track + 1 : daw::kAlsFirstTrackId;

  const double tempo = daw::als_tempo(session.tempo);
  const std::vector<lexicon::TrackGroup> groups = session_groups(session);
  const std::vector<TemplateTarget> targets = group_targets(set);
  // Lined up with `targets`, so `match.target` can index it directly.
  std::vector<const LiveSetTrack*> group_tracks;
  for (const auto& track : set.tracks) {
    if (track.element->name == "GroupTrack") group_tracks.push_back(&track);
  }
  std::map<std::uint64_t, std::optional<std::int64_t>> group_of;
  for (const auto& track : set.tracks) group_of[track.id] = track.group;

  std::size_t main_at = 0;
  bool opens_track_list = false;  // a set without tracks may say `<Tracks />`, which has no end tag to write before
  const auto first_return = std::find_if(set.tracks.begin(), set.tracks.end(),
                                         [](const LiveSetTrack& t) { return t.element->name == "ReturnTrack"; });
  // Tracks for which the template has no group go before the first return track, so the returns
  // stay last. Without returns they go before the end tag of Tracks.
  if (first_return != set.tracks.end()) {
    main_at = line_start_if_blank(text, first_return->element->start);
  } else {
    const std::string_view list = text.substr(set.track_list->start, set.track_list->end - set.track_list->start);
    // The last "</" within the element's own text is its end tag, even when tracks inside it have
    // end tags too.
    const std::size_t closing = list.rfind("</");
    if (closing == std::string_view::npos) {
      opens_track_list = true;
    } else {
      main_at = line_start_if_blank(text, set.track_list->start + closing);
    }
  }

  // Each call uses up a track id and advances the pointee counter, so it must run once per track
  // written, and the order of calls decides the ids.
  const auto member_text = [&](const daw::BuildItem& item, bool in_group, std::uint64_t group_id) {
    const std::uint64_t size = [&] {
      std::error_code ec;
      // The overload with an error code doesn't throw: a sample that can't be measured gets size 0
      // and the build goes on. An absolute `item.file` replaces the set folder in the joined path.
      const auto bytes = fs::file_size(set_folder / item.file, ec);
      return ec ? std::uint64_t{0} : static_cast<std::uint64_t>(bytes);
    }();
    const daw::AlsAudioTrack audio_track{.item = item,
                                         .track_id = track_id++,
                                         .in_group = in_group,
                                         .group_id = group_id,
                                         .tempo = tempo,
                                         .session_folder = session_folder,
                                         .sample_rate = session.sample_rate,
                                         .file_size = size,
                                         .colour_index = daw::live_colour_index(session.style, item.group)};
    const std::string track = daw::als_track_xml(audio_track);
    return fit_track_text(track, returns, scenes, pointee);
  };

  // Each group's insertion with the depth of its group track.
  std::vector<std::pair<int, TextEdit>> group_edits;
  std::string main_block;
  for (const auto& match : match_template_tracks(groups, targets, session.style.names)) {
    std::vector<const daw::BuildItem*> members;
    for (const auto& item : session.items) {
      if (item.group == match.group) members.push_back(&item);
    }
    if (match.target) {
      const LiveSetTrack& group = *group_tracks[*match.target];
      // Tracks follow their group track in one flat list, so the end of the group's own element
      // isn't the end of the group. If that element ends at 900 and tracks inside it end at 1400
      // and 1800, new members go in at 1800, nested groups included.
      std::uint64_t at = group.element->end;
      for (const auto& track : set.tracks) {
        if (belongs_to(track, group.id, group_of)) at = std::max(at, track.element->end);
      }
      std::string insertion;
      for (const daw::BuildItem* member : members) {
        // The insertion lands right behind an end tag, so each track begins with a line break and
        // loses its trailing one; the template's own break then follows the last.
        insertion += '\n';
        insertion += without_trailing_space(member_text(*member, true, group.id));
      }
      group_edits.emplace_back(group_depth(group, group_of), TextEdit{at, at, std::move(insertion)});
    } else if (members.size() >= 2) {
      // The group takes its id before its members do: if the next id is 20, the group is 20 and
      // two members become 21 and 22, both naming 20.
      const std::uint64_t group_id = track_id++;
      main_block += fit_track_text(
          daw::als_group_track_xml(group_id, lexicon::group_display_name(session.style, match.group), match.group,
                                   std::nullopt, daw::live_colour_index(session.style, match.group)),
          returns, scenes, pointee);
      for (const daw::BuildItem* member : members) main_block += member_text(*member, true, group_id);
    } else if (members.size() == 1) {
      // A lone track gets no group of its own and stands at the top level.
      main_block += member_text(*members.front(), false, 0);
    }
  }

  std::vector<TextEdit> edits;
  {
    // Only the digits inside Value are replaced, so the element's other text stays. By now
    // `pointee` has passed every new track, so the stated next id lies above them all. An element
    // without Value is put back unchanged.
    std::string replaced(text.substr(next_pointee->start, next_pointee->end - next_pointee->start));
    if (const std::size_t at = replaced.find(kValueOpening); at != std::string::npos) {
      const std::size_t from = at + kValueOpening.size();
      const std::size_t to = replaced.find('"', from);
      if (to != std::string::npos) replaced.replace(from, to - from, std::to_string(pointee));
    }
    edits.push_back({next_pointee->start, next_pointee->end, std::move(replaced)});
  }
  // Without a tempo in the plan the template keeps its own.
  if (session.tempo) {
    if (const formats::XmlElement* manual = tempo_manual(*set.live_set)) {
      edits.push_back({manual->start, manual->end, fmt::format("<Manual Value=\"{}\" />", daw::als_number(tempo))});
    }
  }
  // Insertions at one offset end up in the text in the reverse of the order they are listed. Two of them meet
  // where a nested group ends its outer group, or where a group ends right at the main block's place (a set
  // written without line breaks): a group's new members must come right after its own tracks, before the outer
  // group's members, and the tracks of no template group after all of them, or Live reads them into the wrong
  // group. So the main block is listed first, then the groups from the outermost in.
  if (opens_track_list && !main_block.empty()) {
    // Written out as an open and an end tag, with the new tracks between them laid out as in any other set.
    const std::size_t start = set.track_list->start;
    const std::size_t line = line_start_if_blank(text, start);
    // The 2 is the length of "/>". "<Tracks />" is cut to "<Tracks ", loses the space and gets its
    // ">" from the format, which keeps attributes the tag may have.
    std::string open_tag(without_trailing_space(text.substr(start, set.track_list->end - start - 2)));
    edits.push_back(
        {start, set.track_list->end,
         fmt::format("{}>\n{}{}</{}>", open_tag, main_block, text.substr(line, start - line), set.track_list->name)});
  } else {
    // With no ungrouped tracks this inserts an empty text, which changes nothing even where
    // `main_at` was left at 0.
    edits.push_back({main_at, main_at, std::move(main_block)});
  }
  // A group at depth 0 comes before one nested in it at depth 1, so at a shared offset the nested
  // group's members end up first in the text. Groups of equal depth keep their order.
  std::stable_sort(group_edits.begin(), group_edits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& edit : group_edits) edits.push_back(std::move(edit.second));

  return apply_text_edits(text, std::move(edits));
}

Result<void> write_als_from_template(const daw::BuildPlan& session, const fs::path& template_path,
                                     const fs::path& session_folder, const fs::path& path) {
  const auto text = VORN_TRY(read_live_set_text(template_path));
  // Sample sizes are looked up relative to the folder of the new set. A bare file name has no
  // parent, so the session folder stands in.
  const fs::path set_folder = path.has_parent_path() ? path.parent_path() : session_folder;
  // The whole text is ready before the destination is written, so a template that is refused
  // leaves `path` as it was.
  const auto filled = VORN_TRY(fill_live_set_template(session, text, session_folder, set_folder));
  return daw::write_gzip_file(path, filled);
}

}  // namespace vorn::templates
