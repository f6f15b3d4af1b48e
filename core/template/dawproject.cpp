/*
 * Fills a DAWproject template by turning every change into a byte-range edit of its project text.
 * The package is read, the text is parsed, and the session's groups are matched to the template's
 * folders and submix buses as they are at the build. Tracks, lanes and tempo then add to one list
 * of edits whose offsets all refer to the text as read, and apply_text_edits runs once at the end.
 * A track and its lane are written by different methods and meet only through the id vorn_t plus
 * the item's position in session.items counted from 1, so both must number items alike.
 */
#include "core/template/dawproject.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/daw/dawproject.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/template/load.hpp"
#include "core/template/match.hpp"

namespace vorn::templates {

namespace {

namespace fs = std::filesystem;

// The offsets run from the element's first byte to one past its last, in the very text that was
// parsed. Taken from that text after an edit, they would give the wrong bytes.
std::string_view source_of(std::string_view project, const formats::XmlElement& element) {
  return project.substr(element.start, element.end - element.start);
}

// The channel id of the template's master: the first master track's channel, else the first master channel
// anywhere in the document.
std::optional<std::string> master_channel(const formats::XmlElement& root,
                                          const std::vector<DawprojectTemplateTrack>& tracks) {
  const auto master = std::find_if(tracks.begin(), tracks.end(),
                                   [](const DawprojectTemplateTrack& track) { return track.role == "master"; });
  // A master track whose channel has no id doesn't end the search: the whole tree is walked next,
  // which also reaches channels that stand outside the structure's tracks.
  if (master != tracks.end() && master->channel) return master->channel;
  for (const formats::XmlElement& element : formats::xml_descendants(root)) {
    if (element.name != "Channel") continue;
    const std::string* role = element.attribute("role");
    if (role == nullptr || *role != "master") continue;
    const std::string* id = element.attribute("id");
    // The first master channel met here settles it: without an id the answer is none, and no later
    // one is tried. New tracks then get a destination only from a target or new folder that has a
    // channel.
    return id ? std::optional<std::string>(*id) : std::nullopt;
  }
  return std::nullopt;
}

// An element made to hold content: its self-closing form replaced by the open tag, `inside`, and the end tag.
TextEdit expanded_with(std::string_view project, const formats::XmlElement& element, std::string_view inside) {
  // Only for an element that expand_self_closing accepts, as the result is used unchecked;
  // add_inside tests it first. The last "</" is the end tag just written, so the content lands
  // between the line feed and that tag.
  TextEdit edit = *expand_self_closing(project, element);
  const auto close = edit.text.rfind("</");
  edit.text = edit.text.substr(0, close) + std::string(inside) + edit.text.substr(close);
  return edit;
}

// Puts content at the end of an element in either written form. The self-closing form has to be
// tested first: insertion_point gives the place after such an element, and the content would land
// beside it instead of inside. Callers pass two texts that differ only in line breaks and indent.
void add_inside(std::vector<TextEdit>& edits, std::string_view project, const formats::XmlElement& element,
                std::string_view when_expanded, std::string_view when_open) {
  if (expand_self_closing(project, element)) {
    edits.push_back(expanded_with(project, element, when_expanded));
  } else {
    const auto at = insertion_point(project, element.start, element.end);
    edits.push_back(TextEdit{at, at, std::string(when_open)});
  }
}

std::string lanes_text(const daw::BuildPlan& session) {
  std::string out;
  for (std::size_t k = 0; k < session.items.size(); ++k) {
    const auto& item = session.items[k];
    // The same number that template_track_xml gets: the item at index 2 has the lane vorn_l3,
    // which refers to the track vorn_t3 wherever in the structure that track went. Every item gets
    // a lane, whether or not its group matched.
    const std::size_t n = k + 1;
    // Formatted once, so the clip's duration, its playStop and the audio's duration are the same
    // text: 1.5 seconds is 1.500000 in all three.
    const std::string len = fmt::format("{:.6f}", item.length_secs);
    out += fmt::format("      <Lanes id=\"vorn_l{0}\" track=\"vorn_t{0}\" timeUnit=\"seconds\">\n", n);
    out += fmt::format("        <Clips id=\"vorn_cl{}\">\n", n);
    out += fmt::format(
        "          <Clip time=\"{:.6f}\" duration=\"{}\" contentTimeUnit=\"seconds\" playStart=\"0.0\" "
        "playStop=\"{}\" name=\"{}\" color=\"{}\">\n",
        item.position_secs, len, len, daw::xml_escape(item.name), lexicon::group_colour(session.style, item.group));
    out += fmt::format(
        "            <Audio id=\"vorn_a{}\" timeUnit=\"seconds\" algorithm=\"raw\" channels=\"{}\" duration=\"{}\" "
        "sampleRate=\"{}\">\n",
        n, item.channels, len, session.sample_rate);
    out += fmt::format("              <File path=\"{}\"/>\n", daw::xml_escape(item.file));
    out += "            </Audio>\n          </Clip>\n        </Clips>\n      </Lanes>\n";
  }
  return out;
}

// Puts the finished lanes where the template has room for them: in a new arrangement after the
// structure, at the end of the arrangement's own Lanes, or in a new Lanes element when the
// arrangement has none.
void place_lanes(std::vector<TextEdit>& edits, std::string_view project, const formats::XmlElement& root,
                 const formats::XmlElement& structure, const std::string& lanes) {
  const formats::XmlElement* arrangement = root.child("Arrangement");
  if (arrangement == nullptr) {
    // This also holds when the structure is self-closing. With the structure at bytes 228..240,
    // its own edit replaces 228..240 and this one inserts at 240; the larger start is applied
    // first, so the arrangement ends up behind the structure's new end tag.
    edits.push_back(TextEdit{structure.end, structure.end,
                             "\n  <Arrangement id=\"vorn_arrangement\">\n    <Lanes id=\"vorn_lanes\" "
                             "timeUnit=\"seconds\">\n" +
                                 lanes + "    </Lanes>\n  </Arrangement>"});
    return;
  }
  if (const formats::XmlElement* top = arrangement->child("Lanes")) {
    add_inside(edits, project, *top, "\n" + lanes + "    ", lanes);
    return;
  }
  // The two leading spaces add to the indent already in front of the arrangement's end tag, and
  // the two at the end give that tag its indent back. An arrangement that is opened up has no such
  // indent, so the text for it brings a line feed and two spaces more.
  const std::string block = "  <Lanes id=\"vorn_lanes\" timeUnit=\"seconds\">\n" + lanes + "    </Lanes>\n  ";
  add_inside(edits, project, *arrangement, "\n  " + block, block);
}

// The template's tempo value set to the session's, when both are there.
void set_tempo(std::vector<TextEdit>& edits, std::string_view project, const formats::XmlElement& root,
               const std::optional<float>& tempo) {
  if (!tempo) return;
  const formats::XmlElement* transport = root.child("Transport");
  const formats::XmlElement* element = transport ? transport->child("Tempo") : nullptr;
  if (element == nullptr) return;
  const std::string_view text = source_of(project, *element);
  // The leading space keeps the search from stopping inside a longer attribute name that ends the
  // same way. Positions found here count from the element's start, so that start is added for the
  // edit: a number at 21..24 of an element at byte 500 is replaced at 521..524.
  constexpr std::string_view kValue = " value=\"";
  const auto at = text.find(kValue);
  if (at == std::string_view::npos) return;
  const auto from = at + kValue.size();
  const auto to = text.find('"', from);
  if (to == std::string_view::npos) return;
  edits.push_back(TextEdit{element->start + from, element->start + to, daw::session_tempo_text(tempo)});
}

}  // namespace

std::string apply_text_edits(std::string_view project, std::vector<TextEdit> edits) {
  // At the same start the wider edit has to go first: with a replacement of 10..14 and an
  // insertion at 10, the other order would overwrite the text just inserted. Of two insertions at
  // one place, the one given later ends up in front, since it is put in at the same offset
  // afterwards.
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.start != b.start ? a.start > b.start : a.end > b.end;
  });
  std::string out(project);
  // A replacement moves only the bytes behind it, so the offsets of edits still to come stay
  // right. This counts on edits that don't overlap.
  for (const auto& edit : edits) out.replace(edit.start, edit.end - edit.start, edit.text);
  return out;
}

std::optional<TextEdit> expand_self_closing(std::string_view project, const formats::XmlElement& element) {
  const std::string_view text = source_of(project, element);
  // None means the element has an end tag of its own, which add_inside takes as its sign to insert
  // without rewriting the element.
  if (text.size() <= 1 || !text.ends_with("/>")) return std::nullopt;
  // The start tag is copied from the text, not built from the tree, so its attributes keep their
  // order and quoting. Only white space before the slash is dropped.
  const std::string opened = lexicon::trim_white_space(text.substr(0, text.size() - 2));
  return TextEdit{element.start, element.end, fmt::format("{}>\n</{}>", opened, element.name)};
}

std::uint64_t insertion_point(std::string_view project, std::uint64_t start, std::uint64_t end) {
  const std::string_view text = project.substr(start, end - start);
  if (text.size() > 1 && text.ends_with("/>")) return end;
  // Searched from the back because children have end tags too. For an element A at byte 100 that
  // holds only an empty B written with both tags, B's end tag is at 106 and A's at 110, and 110 is
  // the answer.
  const auto close = text.rfind("</");
  return close == std::string_view::npos ? end : start + close;
}

void template_track_xml(std::string& out, std::string_view indent, const TemplateTrack& track) {
  const daw::BuildItem& item = track.item;
  out += fmt::format("{}<Track id=\"vorn_t{}\" contentType=\"audio\" loaded=\"true\" name=\"{}\" color=\"{}\">\n",
                     indent, track.number, daw::xml_escape(item.name), lexicon::group_colour(track.style, item.group));
  daw::dawproject_channel_xml(out, std::string(indent) + "  ",
                              {.id = fmt::format("vorn_c{}", track.number),
                               .channels = item.channels,
                               .role = "regular",
                               .destination = track.destination,
                               .mix = item.mix ? &item.mix->channel : nullptr});
  out += fmt::format("{}</Track>\n", indent);
}

Result<std::string> fill_dawproject_template(const daw::BuildPlan& session, std::string_view project) {
  const auto root = formats::parse_xml(project);
  if (!root) return std::unexpected(dawproject_template_error("project.xml doesn't parse"));
  auto tracks = VORN_TRY(dawproject_template_tracks(*root));
  // Dereferenced unchecked because dawproject_template_tracks has already failed when there is no
  // Structure; the two must stay in this order.
  const formats::XmlElement& structure = *root->child("Structure");
  // A match names its target by index, and dawproject_targets_of gives one target per candidate in
  // the same order. The list must not be filtered or sorted before the loop below has used those
  // indices.
  const auto candidates = dawproject_folders_and_submixes(tracks);
  const auto master = master_channel(*root, tracks);

  // Each group once, in the order its first item comes: items in groups A, B, A give A, B.
  std::vector<lexicon::TrackGroup> groups;
  for (const auto& item : session.items) {
    if (std::find(groups.begin(), groups.end(), item.group) == groups.end()) groups.push_back(item.group);
  }
  const auto matches = match_template_tracks(groups, dawproject_targets_of(candidates), session.style.names);

  std::vector<TextEdit> edits;
  // The tracks of unmatched groups gather in one text and go in as a single edit. As separate
  // insertions at the same offset they would come out in reverse order.
  std::string new_tracks;
  std::size_t folders = 0;
  for (const auto& match : matches) {
    // Indices into session.items, not positions within the group, because index + 1 is the number
    // that ties a track to its lane.
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < session.items.size(); ++i) {
      if (session.items[i].group == match.group) members.push_back(i);
    }
    if (match.target) {
      const DawprojectTemplateTrack& target = candidates[*match.target];
      const std::optional<std::string> destination = target.channel ? target.channel : master;
      std::string built;
      for (const auto i : members) {
        template_track_xml(
            built, "      ",
            {.number = i + 1, .item = session.items[i], .destination = destination, .style = session.style});
      }
      const formats::XmlElement& element = *target.element;
      if (target.folder) {
        add_inside(edits, project, element, "\n" + built, built);
      } else {
        // A bus holds no tracks: they stand right after it and feed it.
        edits.push_back(TextEdit{element.end, element.end, "\n" + built});
      }
    } else if (members.size() >= 2) {
      // Only a group of two or more gets a folder; a lone track stands directly in the structure
      // and feeds the master. Folders are counted apart from tracks.
      ++folders;
      const std::string bus = fmt::format("vorn_bus{}", folders);
      new_tracks +=
          fmt::format("    <Track id=\"vorn_f{}\" contentType=\"tracks\" loaded=\"true\" name=\"{}\" color=\"{}\">\n",
                      folders, daw::xml_escape(lexicon::group_display_name(session.style, match.group)),
                      lexicon::group_colour(session.style, match.group));
      // The members feed this channel by its id and it feeds the master, so the whole group passes
      // through one channel.
      daw::dawproject_channel_xml(new_tracks, "      ",
                                  {.id = bus, .channels = 2, .role = "submix", .destination = master});
      for (const auto i : members) {
        template_track_xml(new_tracks, "      ",
                           {.number = i + 1, .item = session.items[i], .destination = bus, .style = session.style});
      }
      new_tracks += "    </Track>\n";
    } else if (members.size() == 1) {
      template_track_xml(new_tracks, "    ",
                         {.number = members.front() + 1,
                          .item = session.items[members.front()],
                          .destination = master,
                          .style = session.style});
    }
  }
  // An empty structure written as "<Structure/>" is opened up, so the new tracks land inside it.
  add_inside(edits, project, structure, "\n" + new_tracks, new_tracks);
  place_lanes(edits, project, *root, structure, lanes_text(session));
  set_tempo(edits, project, *root, session.tempo);
  return apply_text_edits(project, std::move(edits));
}

Result<void> write_dawproject_from_template(const daw::BuildPlan& session, const fs::path& template_path,
                                            const fs::path& path, const std::atomic<bool>* cancel) {
  auto package = VORN_TRY(read_dawproject_template(template_path));
  auto project = VORN_TRY(fill_dawproject_template(session, package.project));

  // The session's own audio takes the place of template files of the same name.
  std::set<std::string, std::less<>> audio;
  for (const auto& item : session.items) {
    std::string name = item.file;
    // Package names use forward slashes, so a session file audio\a.wav has to become audio/a.wav
    // before it can be compared with the template's entries.
    std::replace(name.begin(), name.end(), '\\', '/');
    audio.insert(std::move(name));
  }
  std::vector<daw::PackageFile> kept;
  for (auto& [name, bytes] : package.files) {
    // The names have to be equal to the letter, upper and lower case included. The bytes are moved
    // out, so package.files is spent after this loop.
    if (!audio.contains(name)) kept.push_back(daw::PackageFile{name, std::move(bytes)});
  }
  // The kept files can't bring a second project.xml or metadata.xml, since
  // read_dawproject_template leaves both out of its file list.
  return daw::write_dawproject_zip(session, path, project, kept, cancel);
}

}  // namespace vorn::templates
