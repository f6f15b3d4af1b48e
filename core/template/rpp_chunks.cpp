/*
 * Splits a REAPER project's text into lines and sorts them into head, track chunks and tail by
 * counting how deep the chunks nest. Reading goes through parsing, which moves each line into
 * exactly one of the three groups, then walks the tracks in order to work out their folder depths
 * from their ISBUS lines. The editing functions work on plain vectors of lines and change them in
 * place, so they leave the stored depths as they were. Rendering joins the three groups again in
 * their fixed order.
 */
#include "core/template/rpp_chunks.hpp"

#include <charconv>
#include <limits>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/json/text_reader.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::templates {

namespace {

constexpr std::string_view kNotAProject =
    "That template isn't a REAPER project Vorn can read (it should start with <REAPER_PROJECT).";
constexpr std::string_view kProjectOpening = "<REAPER_PROJECT";
constexpr std::string_view kTrackOpening = "<TRACK";
constexpr std::string_view kDefaultIndent = "    ";

bool is_opening(std::string_view trimmed) { return trimmed.starts_with('<'); }
// A closing is a line holding nothing but ">"; a line with anything after the sign counts as
// ordinary content and leaves the level alone.
bool is_closing(std::string_view trimmed) { return trimmed == ">"; }

}  // namespace

// The result is a view into `line`, so it lives no longer than the text it was given. `pos` moves
// only once a code point has proved to be white space, which keeps the cut on a code point
// boundary.
std::string_view rpp_line_indent(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t next = pos;
    if (!is_unicode_space(next_code_point(line, next))) break;
    pos = next;
  }
  return line.substr(0, pos);
}

namespace {

// The line without its trailing white space.
std::string_view without_trailing_white_space(std::string_view line) {
  // The walk goes forwards because code points are decoded from their first byte; `end` stays just
  // past the last one that wasn't white space, so a blank line gives an empty view.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    if (!is_unicode_space(next_code_point(line, pos))) end = pos;
  }
  return line.substr(0, end);
}

// The pieces of a line between runs of white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < line.size();) {
    // Decoding moves `pos` past the code point, so its start is kept: a piece ends before the
    // space, not after it.
    const std::size_t at = pos;
    const bool space = is_unicode_space(next_code_point(line, pos));
    if (space && start != std::string_view::npos) {
      tokens.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(line.substr(start));
  return tokens;
}

// A line feed at the very end adds no empty last line, but blank lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines at all.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// A signed 32-bit decimal: an optional sign, then digits only.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // `from_chars` would take a minus sign of its own, so this check is what turns away a second
  // sign, as in "+-5".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The digits are read into 64 bits so that the lowest value passes: "-2147483648" has a
  // magnitude one above the 32-bit maximum and fits only after the sign is applied.
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The first of the track's own lines whose trimmed form starts with `prefix`.
std::optional<std::string> top_level_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  // Looking at level 1 alone keeps a NAME line of an item inside the track from being taken for
  // the track's own.
  for (const std::size_t index : rpp_top_level_lines(lines)) {
    std::string trimmed = lexicon::trim_white_space(lines[index]);
    if (trimmed.starts_with(prefix)) return trimmed;
  }
  return std::nullopt;
}

}  // namespace

Result<RppTemplate> read_rpp_template(const std::filesystem::path& path) {
  auto text = VORN_TRY(os::read_whole_file(path, std::numeric_limits<std::uint64_t>::max()));
  if (!json::is_utf8(text)) {
    return std::unexpected(io_error(path, IoError::custom(IoKind::Other, "the file isn't UTF-8 text")));
  }
  return parse_rpp_template(text);
}

Result<RppTemplate> parse_rpp_template(std::string_view text) {
  const auto refused = [] { return std::unexpected(message_error(std::string(kNotAProject))); };
  RppTemplate project;
  project.crlf = text.find("\r\n") != std::string_view::npos;
  std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return refused();
  if (!lines.front().substr(rpp_line_indent(lines.front()).size()).starts_with(kProjectOpening)) return refused();

  // Inside the project line the level is 1, inside a track 2, inside its items 3 or more.
  int level = 0;
  std::optional<RppTrackChunk> open;
  bool finished_any = false;
  for (auto& line : lines) {
    const std::string trimmed = lexicon::trim_white_space(line);
    if (is_opening(trimmed)) {
      // The name must end there or be followed by a space, so a chunk whose longer name merely
      // begins with the same letters isn't taken for a track.
      const bool track = trimmed == kTrackOpening || trimmed.starts_with(std::string(kTrackOpening) + ' ');
      // Tested before the level goes up, so only a chunk directly inside the project starts a
      // track; the opening line itself then lands in the new chunk below.
      if (level == 1 && track) open.emplace();
      ++level;
    } else if (is_closing(trimmed)) {
      // A chunk closed that was never opened: the chunks can't balance, whatever follows.
      if (--level < 0) return refused();
    }
    if (open) {
      open->lines.push_back(std::move(line));
      // Back at level 1 means the line just added was the track's own closing, since its opening
      // had already raised the level to 2.
      if (level == 1) {
        project.tracks.push_back(std::move(*open));
        open.reset();
        finished_any = true;
      }
    } else if (!finished_any) {
      project.head.push_back(std::move(line));
    } else {
      // Lines standing between two tracks come here too, so on writing they follow the last track.
      project.tail.push_back(std::move(line));
    }
  }
  if (level != 0 || open) return refused();

  if (project.tracks.empty()) {
    // So tracks added later land before the project's closing line: that line and whatever follows it (the blank
    // line an editor leaves at the end) go after them.
    std::size_t closing = project.head.size() - 1;
    // Searches from the end and stops before index 0, the project's opening line. For the lines
    // "<REAPER_PROJECT", "TEMPO 120", ">" and "" it stops at index 2, so ">" and the blank line
    // move to the tail.
    for (std::size_t i = project.head.size(); i-- > 1;) {
      if (is_closing(lexicon::trim_white_space(project.head[i]))) {
        closing = i;
        break;
      }
    }
    for (std::size_t i = closing; i < project.head.size(); ++i) project.tail.push_back(std::move(project.head[i]));
    project.head.resize(closing);
  }
  std::int32_t depth = 0;
  for (auto& track : project.tracks) {
    // The depth is noted before the track's own change counts, so a folder sits one level above
    // its children: changes 1, 0, -1, 0 give depths 0, 1, 1, 0.
    track.depth = depth;
    // Added in 64 bits, as a large ISBUS value could overflow 32; the result is then held between
    // 0 and the 32-bit maximum.
    const std::int64_t next = static_cast<std::int64_t>(depth) + rpp_folder_change(track.lines);
    depth = next < 0
                ? 0
                : static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
  }
  return project;
}

std::vector<RppTrackChunk> parse_rpp_tracks(std::string_view text) {
  // Wraps the tracks in a project so the one parser serves both. `text` must end with a line feed:
  // otherwise the last track's ">" and the added one become ">>", which closes nothing, and the
  // result is empty.
  std::string wrapped = "<REAPER_PROJECT 0.1\n";
  wrapped += text;
  wrapped += ">\n";
  auto project = parse_rpp_template(wrapped);
  if (!project) return {};
  return std::move(project->tracks);
}

// Expects `lines` to begin with the chunk's opening, which brings the level to 1; without it no
// line would qualify.
std::vector<std::size_t> rpp_top_level_lines(const std::vector<std::string>& lines) {
  std::vector<std::size_t> found;
  int level = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = lexicon::trim_white_space(lines[i]);
    if (is_opening(trimmed)) {
      ++level;
    } else if (is_closing(trimmed)) {
      --level;
    } else if (!trimmed.empty() && level == 1) {
      found.push_back(i);
    }
  }
  return found;
}

std::string rpp_chunk_name(const std::vector<std::string>& lines) {
  const auto line = top_level_line_starting(lines, "NAME ");
  if (!line) return {};
  std::string value = lexicon::trim_white_space(std::string_view(*line).substr(5));
  // The length check keeps a name that is a single quote character from counting as both its
  // opening and closing quote.
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'' || value.front() == '`') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

std::int32_t rpp_folder_change(const std::vector<std::string>& lines) {
  const auto line = top_level_line_starting(lines, "ISBUS ");
  if (!line) return 0;
  const auto values = tokens_of(std::string_view(*line).substr(6));
  if (values.size() < 2) return 0;
  return parse_i32(values[1]).value_or(0);
}

// `value` goes in exactly as given, so a caller whose value needs quotes must supply them.
void set_rpp_key(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
  std::string line(lines.size() >= 2 ? rpp_line_indent(lines[1]) : kDefaultIndent);
  line += key;
  line += ' ';
  line += value;

  const auto top_level = rpp_top_level_lines(lines);
  for (const std::size_t index : top_level) {
    const auto tokens = tokens_of(lines[index]);
    if (!tokens.empty() && tokens.front() == key) {
      lines[index] = std::move(line);
      return;
    }
  }
  // Index 1 is right behind the opening line, which keeps the new line inside the chunk when there
  // is no NAME.
  std::size_t at = lines.empty() ? 0 : 1;
  for (const std::size_t index : top_level) {
    if (lexicon::trim_white_space(lines[index]).starts_with("NAME ")) {
      at = index + 1;
      break;
    }
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Unlike `set_rpp_key`, this looks at lines of every nesting level, so the first match may lie in
// a sub-chunk. With key "TEMPO" and value "98", "  TEMPO 120 4 4" becomes "  TEMPO 98 4 4".
void set_rpp_first_value(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
  for (auto& line : lines) {
    const auto tokens = tokens_of(line);
    if (tokens.empty() || tokens.front() != key) continue;
    std::string replaced(rpp_line_indent(line));
    replaced += key;
    replaced += ' ';
    replaced += value;
    replaced += ' ';
    for (std::size_t i = 2; i < tokens.size(); ++i) {
      if (i > 2) replaced += ' ';
      replaced += tokens[i];
    }
    // With no later values the space added after `value` is left over and cut here. The tokens
    // point into `line`, so it may be overwritten only now that they have been copied.
    line = std::string(without_trailing_white_space(replaced));
    return;
  }
}

std::string render_rpp_template(const RppTemplate& project) {
  const std::string_view end = project.crlf ? "\r\n" : "\n";
  std::string out;
  const auto add = [&](const std::vector<std::string>& lines) {
    // The last line gets an ending as well, so a text that had none gains one.
    for (const auto& line : lines) {
      out += line;
      out += end;
    }
  };
  add(project.head);
  for (const auto& track : project.tracks) add(track.lines);
  add(project.tail);
  return out;
}

}  // namespace vorn::templates
