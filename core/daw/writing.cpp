/*
 * Turns values of the build plan into the folders, numbers and texts a session file needs.
 * group_folders picks one of two groupings, by submix bus when the plan has a session mix and by
 * runs of one group otherwise, and returns indices into the plan's items rather than copies. The
 * text helpers build on each other: xml_escape first cleans with without_control_characters and
 * relies on the well-formed UTF-8 it returns. The number helpers settle missing or extreme input
 * themselves, and nothing here keeps state between calls.
 */
#include "core/daw/writing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"

namespace vorn::daw {

namespace {

constexpr float kDefaultTempo = 120.0f;
constexpr float kLevelCeilingDb = 6.0f;
constexpr float kSilentLevelDb = -100.0f;
constexpr std::string_view kUntitledSession = "Vorn session";

// The submix bus of the session mix that `item` feeds, if any.
const review::BusMix* submix_bus_of(const BuildItem& item, const review::Mix& mix) {
  // No mix, no output, an unknown bus id and a bus of another role all give null, which leaves the
  // track outside any folder. The pointer returned points into `mix.buses`.
  if (!item.mix || !item.mix->channel.output) return nullptr;
  const auto bus = std::find_if(mix.buses.begin(), mix.buses.end(), [&](const review::BusMix& candidate) {
    return candidate.id == *item.mix->channel.output;
  });
  if (bus == mix.buses.end() || bus->role != "submix") return nullptr;
  return &*bus;
}

// Groups A A B A give a folder of 0 and 1, then 2 and 3 alone: equal groups that aren't neighbours
// are not joined.
std::vector<FolderEntry> folders_by_group_runs(const BuildPlan& session) {
  std::vector<FolderEntry> entries;
  const auto& items = session.items;
  for (std::size_t start = 0; start < items.size();) {
    std::size_t end = start + 1;
    while (end < items.size() && items[end].group == items[start].group) ++end;
    if (end - start == 1) {
      entries.emplace_back(LoneTrack{start});
    } else {
      TrackFolder folder{
          lexicon::group_display_name(session.style, items[start].group), {}, std::nullopt, items[start].group};
      for (std::size_t i = start; i < end; ++i) folder.members.push_back(i);
      entries.emplace_back(std::move(folder));
    }
    start = end;
  }
  return entries;
}

// If tracks 0 and 2 feed one submix and track 1 none, the result is a folder of 0 and 2, then
// track 1. The order of the entries can thus differ from that of the items.
std::vector<FolderEntry> folders_by_submix_bus(const BuildPlan& session, const review::Mix& mix) {
  std::vector<FolderEntry> entries;
  for (std::size_t i = 0; i < session.items.size(); ++i) {
    const review::BusMix* bus = submix_bus_of(session.items[i], mix);
    if (!bus) {
      entries.emplace_back(LoneTrack{i});
      continue;
    }
    const auto existing = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
      const auto* folder = std::get_if<TrackFolder>(&entry);
      // Matched by id, so two buses with the same name keep separate folders.
      return folder && folder->bus == bus->id;
    });
    if (existing != entries.end()) {
      std::get<TrackFolder>(*existing).members.push_back(i);
    } else {
      entries.emplace_back(TrackFolder{bus->name, {i}, bus->id, session.items[i].group});
    }
  }
  return entries;
}

}  // namespace

std::vector<FolderEntry> group_folders(const BuildPlan& session) {
  // The mix decides even when it has no submix bus; every track then stands alone.
  if (session.session_mix) return folders_by_submix_bus(session, *session.session_mix);
  return folders_by_group_runs(session);
}

double video_length_secs(const BuildPlan& session) {
  if (session.video && session.video->duration_secs) return *session.video->duration_secs;
  double longest = 0;
  for (const auto& item : session.items) {
    // A track at 2 seconds lasting 3.5 ends at 5.5. The search starts from 0, so the result is
    // never negative.
    const double end = item.position_secs + item.length_secs;
    if (end > longest) longest = end;  // false for NaN, which is skipped
  }
  return longest;
}

std::string without_control_characters(std::string_view text, bool keep_tabs) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    // Moves `pos` past the character, so `at` to `pos` spans its original bytes, which are copied
    // unchanged when valid.
    const char32_t cp = next_code_point(text, pos);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (control && !(keep_tabs && cp == U'\t')) continue;
    if (cp == 0xFFFD) {
      append_utf8(out, cp);  // an invalid byte comes out as the replacement character, never as itself
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

std::string file_url(const std::filesystem::path& path) {
  std::string text = path_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string url = "file://";
  if (!text.starts_with('/')) url += '/';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and print wrongly as hex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      url += c;
    } else {
      fmt::format_to(std::back_inserter(url), "%{:02X}", byte);
    }
  }
  return url;
}

std::string xml_escape(std::string_view text) {
  // The markup characters are ASCII, so after the cleaning bytes can be looked at one by one. The cleaned text is
  // well-formed UTF-8, so U+FFFE and U+FFFF, which no XML document may hold and which make a reader refuse the
  // whole session, are exactly their three bytes.
  const std::string cleaned = without_control_characters(text, true);
  std::string kept;
  kept.reserve(cleaned.size());
  for (std::size_t at = 0; at < cleaned.size(); ++at) {
    const std::string_view rest = std::string_view(cleaned).substr(at);
    if (rest.starts_with("\xEF\xBF\xBE") || rest.starts_with("\xEF\xBF\xBF")) {
      // Two here and one from the loop step skip the three bytes.
      at += 2;
      continue;
    }
    kept += cleaned[at];
  }
  return escape_markup(kept, MarkupQuotes::Both);
}

double level_gain(std::optional<float> level_db) {
  if (!level_db) return 1.0;
  if (*level_db <= kSilentLevelDb) return 0.0;
  // -20 dB gives 0.1; +12 dB is held at +6 and gives about 1.995.
  return std::pow(10.0, static_cast<double>(std::min(*level_db, kLevelCeilingDb)) / 20.0);
}

// 1.5 seconds at 48000 give 72000. The guards keep NaN and values too large for the integer away
// from the cast.
std::uint64_t samples_at(double secs, std::uint32_t rate) {
  const double samples = std::round(secs * rate);
  if (!(samples > 0)) return 0;
  if (samples >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

std::string session_tempo_text(std::optional<float> tempo) {
  float value = kDefaultTempo;
  if (tempo && std::isfinite(*tempo)) value = std::round(*tempo * 1000.0f) / 1000.0f;
  // A huge finite tempo can overflow to infinity when multiplied by 1000, so the result is tested
  // again.
  if (!std::isfinite(value)) value = kDefaultTempo;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string session_title(const BuildPlan& session, std::string_view extension) {
  if (!session.session_file) return std::string(kUntitledSession);
  // "Song.rpp.rpp" with ".rpp" gives "Song". An empty extension has to be excluded, as every text
  // ends with it and the loop would never finish.
  std::string_view title = *session.session_file;
  while (!extension.empty() && title.ends_with(extension)) title.remove_suffix(extension.size());
  return std::string(title);
}

}  // namespace vorn::daw
