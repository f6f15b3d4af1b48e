#include "core/spec/spec_changes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/json/number_text.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

namespace {

// A value text longer than this many characters is cut to kCutLength characters and an ellipsis.
constexpr std::size_t kLongestValueText = 60;
constexpr std::size_t kCutLength = 57;

// Whole numbers from this magnitude on are written as the JSON writer writes them, not as plain integers.
constexpr double kPlainIntegerLimit = 1e15;

constexpr std::string_view kArrow = " \u2192 ";

// The paths of the severity map, and the severity of a rule the map doesn't name.
constexpr std::string_view kSeverityPrefix = "severity.";
constexpr std::string_view kMustPass = "mustPass";

// Top-level keys that name or describe a spec without asking anything of a delivery.
constexpr std::array<std::string_view, 5> kPassedOverKeys = {"name", "notes", "author", "vornspec", "revision"};

struct Section {
  std::string_view key;
  std::string_view title;
};
constexpr std::array<Section, 14> kSections = {{
    {"audio", "Audio"},
    {"naming", "Naming"},
    {"versions", "Versions required"},
    {"requireStems", "Stems required"},
    {"loudness", "Loudness"},
    {"truePeak", "True peak"},
    {"maxLengthVarianceSecs", "Length allowance (seconds)"},
    {"maxLengthVarianceFrames", "Length allowance (frames)"},
    {"quality", "Quality checks"},
    {"stemsStartTogether", "Stems start together"},
    {"nullTest", "Stem-sum test"},
    {"severity", "How much it counts"},
    {"metadata", "Tags"},
    {"audiobook", "Audiobook"},
}};

// Words of identifiers that people write with capitals or in full.
struct WordSpelling {
  std::string_view word;
  std::string_view spelt;
};
constexpr std::array<WordSpelling, 14> kSpellings = {{
    {"db", "dB"},
    {"dbfs", "dBFS"},
    {"dbtp", "dBTP"},
    {"dc", "DC"},
    {"hz", "Hz"},
    {"ipi", "IPI"},
    {"isbn", "ISBN"},
    {"isrc", "ISRC"},
    {"iswc", "ISWC"},
    {"lu", "LU"},
    {"lufs", "LUFS"},
    {"mp3", "MP3"},
    {"rms", "RMS"},
    {"secs", "seconds"},
}};

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_alnum(char c) { return is_ascii_upper(c) || is_ascii_lower(c) || (c >= '0' && c <= '9'); }

std::string spelt(std::string word) {
  for (const WordSpelling& s : kSpellings) {
    if (word == s.word) return std::string(s.spelt);
  }
  return word;
}

// The first character upper-cased the Unicode way (it may become several), the rest as it stands.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = next_code_point(text, pos);
  std::string head;
  append_utf8(head, first);
  return unicode_upper(head) + std::string(text.substr(pos));
}

std::string section_title(std::string_view key) {
  for (const Section& s : kSections) {
    if (key == s.key) return std::string(s.title);
  }
  return upper_first(key_in_words(key));
}

void flatten_into(FlatSpec& flat, const nlohmann::json& value, const std::string& path) {
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      if (path.empty() && std::find(kPassedOverKeys.begin(), kPassedOverKeys.end(), key) != kPassedOverKeys.end()) {
        continue;
      }
      flatten_into(flat, child, path.empty() ? key : path + "." + key);
    }
  } else if (!value.is_null()) {
    flat.emplace(path, value);
  }
}

std::string number_text(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  const double number = value.get<double>();
  if (!std::isfinite(number)) return "not set";
  if (std::trunc(number) == number && std::fabs(number) < kPlainIntegerLimit) {
    return std::to_string(static_cast<std::int64_t>(number));
  }
  std::string text;
  json::append_shortest(text, number);
  return text;
}

std::string compact_text(const nlohmann::json& value) {
  json::Writer writer(json::Writer::Layout::Compact);
  writer.tree(value);
  auto text = std::move(writer).finish();
  return text ? std::move(*text) : value.dump();
}

// Off values set no rule: a switch that is off, a list with nothing in it.
bool is_off(const nlohmann::json& value) {
  return (value.is_boolean() && !value.get<bool>()) || (value.is_array() && value.empty());
}

}  // namespace

DeliverySpec comparison_copy(const DeliverySpec& spec) {
  DeliverySpec copy = spec;
  copy.vornspec = 0;
  copy.revision = 0;
  copy.origin.reset();
  copy.id.clear();
  copy.changelog.clear();
  return copy;
}

FlatSpec flatten_spec(const DeliverySpec& spec) {
  DeliverySpec copy = comparison_copy(spec);
  // Passed over anyway; blanked so that only the texts that are compared go through the JSON text, made whole
  // UTF-8 so that reading it back can't fail.
  copy.name.clear();
  copy.author.clear();
  copy.notes.clear();
  if (copy.naming) copy.naming->pattern = utf8_lossy(copy.naming->pattern);
  if (copy.loudness && copy.loudness->preset) copy.loudness->preset = utf8_lossy(*copy.loudness->preset);

  FlatSpec flat;
  const auto text = json::write_compact(copy);
  if (!text) return flat;
  const auto tree = json::parse_tree(*text);
  if (!tree) return flat;
  flatten_into(flat, *tree, "");
  return flat;
}

std::vector<std::string> diff_specs(const DeliverySpec& older, const DeliverySpec& newer) {
  const FlatSpec before = flatten_spec(older);
  const FlatSpec after = flatten_spec(newer);
  std::set<std::string> paths;
  for (const auto& entry : before) paths.insert(entry.first);
  for (const auto& entry : after) paths.insert(entry.first);

  const nlohmann::json must_pass = kMustPass;
  std::vector<std::string> lines;
  for (const std::string& path : paths) {
    const auto old_at = before.find(path);
    const auto new_at = after.find(path);
    const nlohmann::json* old_value = old_at == before.end() ? nullptr : &old_at->second;
    const nlohmann::json* new_value = new_at == after.end() ? nullptr : &new_at->second;
    // A rule without a severity of its own must pass: the rule is still checked either way, so a severity set or
    // taken back reads as the move between the two, never as a rule that starts or stops being checked.
    if (path.starts_with(kSeverityPrefix)) {
      if (!old_value) old_value = &must_pass;
      if (!new_value) new_value = &must_pass;
    }
    if (old_value && new_value && *old_value == *new_value) continue;

    const bool was_on = old_value && !is_off(*old_value);
    const bool now_on = new_value && !is_off(*new_value);
    const std::string label = path_label(path);
    if (!was_on && now_on) {
      lines.push_back(label + ": now " + render_change_value(*new_value) + " (wasn't checked)");
    } else if (was_on && !now_on) {
      lines.push_back(label + ": no longer checked (was " + render_change_value(*old_value) + ")");
    } else if (old_value && new_value) {
      lines.push_back(label + ": " + render_change_value(*old_value) + std::string(kArrow) +
                      render_change_value(*new_value));
    }
  }
  return lines;
}

std::string path_label(std::string_view path) {
  const std::size_t dot = path.find('.');
  std::string label = section_title(path.substr(0, dot));
  if (dot == std::string_view::npos) return label;
  std::string_view rest = path.substr(dot + 1);
  label += ", ";
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('.', start);
    label += key_in_words(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    label += ", ";
    start = end + 1;
  }
  return label;
}

std::string key_in_words(std::string_view identifier) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : identifier) {
    if (is_ascii_upper(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.assign(1, static_cast<char>(c - 'A' + 'a'));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  std::string text;
  for (std::string& w : words) {
    if (!text.empty()) text += ' ';
    text += spelt(std::move(w));
  }
  return text;
}

std::string render_change_value(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number()) return number_text(value);
  if (value.is_string()) return render_text_value(value.get_ref<const std::string&>());
  if (value.is_array()) {
    if (value.empty()) return "none";
    std::string text;
    for (const auto& element : value) {
      if (!text.empty()) text += ", ";
      text += render_change_value(element);
    }
    return text;
  }
  if (value.is_object()) return render_text_value(compact_text(value));
  return "not set";
}

std::string render_text_value(std::string_view text) {
  const bool json_name = !text.empty() && is_ascii_lower(text.front()) &&
                         std::all_of(text.begin(), text.end(), is_ascii_alnum) &&
                         std::any_of(text.begin(), text.end(), is_ascii_upper);
  std::string shown = json_name ? key_in_words(text) : std::string(text);
  if (code_point_count(shown) <= kLongestValueText) return shown;

  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < kCutLength; ++taken) {
    static_cast<void>(next_code_point(shown, pos));
  }
  shown.resize(pos);
  return shown + "...";
}

}  // namespace vorn::delivery
