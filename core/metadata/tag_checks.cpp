#include "core/metadata/tag_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {

namespace {

// How many distinct items most music libraries read from a list field.
struct ListLimit {
  TagField field;
  std::size_t limit;
};
constexpr std::array<ListLimit, 4> kListLimits = {
    {{TagField::Genre, 3}, {TagField::Mood, 3}, {TagField::Instrumentation, 8}, {TagField::Keywords, 20}}};

constexpr double kSlowestBpm = 20.0;
constexpr double kFastestBpm = 999.0;

constexpr std::size_t kIsrcLength = 12;
constexpr std::size_t kIswcLength = 11;  // "T" and ten digits
constexpr std::size_t kIpiBaseDigits = 10;
constexpr std::size_t kIpiNameMinDigits = 9;
constexpr std::size_t kIpiNameMaxDigits = 11;

// Shares are added in hundred-thousandths of a percent, so that typed shares such as 33.333 + 33.333 + 33.334
// add up to exactly 100 with no float residue. A sum a whole hundredth or more away from 100 is wrong: three
// shares of 33.33 leave 99.99, which must be reported.
constexpr std::int64_t kShareUnits = 100'000;
constexpr std::int64_t kWholeShare = 100 * kShareUnits;
constexpr std::int64_t kShareTolerance = kShareUnits / 100;
// Shares beyond this can't be added in 64-bit units; such a list is wrong anyway.
constexpr double kLargestShare = 1e12;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

std::string without_chars(std::string_view text, std::string_view drop) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_isrc(std::string_view value) {
  const std::string code = alnum_only(value);
  if (code.size() != kIsrcLength) return false;
  const std::string_view view = code;
  return std::ranges::all_of(view.substr(0, 2), is_upper_letter) &&
         std::ranges::all_of(view.substr(2, 3), [](char c) { return is_upper_letter(c) || is_digit(c); }) &&
         all_digits(view.substr(5));
}

// The ISWC without its separators, when it has the form "T" and ten digits.
std::optional<std::string> iswc_digits(std::string_view value) {
  const std::string bare = without_chars(value, " -.");
  if (bare.size() != kIswcLength || (bare[0] != 'T' && bare[0] != 't') || !all_digits(std::string_view(bare).substr(1)))
    return std::nullopt;
  return bare.substr(1);
}

// The check digit of ISO 15707 for the nine digits of a work: 1 + 1·d1 + 2·d2 + … + 9·d9, then the step to the
// next multiple of ten.
int iswc_check_digit(std::string_view nine_digits) {
  int sum = 1;
  for (std::size_t i = 0; i < 9; ++i) sum += static_cast<int>(i + 1) * (nine_digits[i] - '0');
  return (10 - sum % 10) % 10;
}

bool is_tempo(std::string_view value) {
  std::string text(trim_white_space(value));
  std::ranges::replace(text, ',', '.');
  // A leading plus sign is a number's own; from_chars alone refuses it.
  std::string_view number = text;
  if (number.size() > 1 && number[0] == '+' && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
  double bpm = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), bpm);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return false;
  return bpm >= kSlowestBpm && bpm <= kFastestBpm;  // false for not-a-number too
}

// A sum of hundred-thousandths as a percentage for people: rounded to two decimals (halves away from zero), in
// its shortest form ("100.25", "99.5", "90").
std::string share_sum_text(std::int64_t units) {
  constexpr std::int64_t kPerHundredth = kShareUnits / 100;
  const bool negative = units < 0;
  const std::int64_t magnitude = negative ? -units : units;
  const std::int64_t hundredths = (magnitude + kPerHundredth / 2) / kPerHundredth;
  std::string text = fmt::format("{}{}", negative && hundredths != 0 ? "-" : "", hundredths / 100);
  const std::int64_t fraction = hundredths % 100;
  if (fraction == 0) return text;
  if (fraction % 10 == 0) return fmt::format("{}.{}", text, fraction / 10);
  return fmt::format("{}.{:02}", text, fraction);
}

// The share problem of a credit list, if any.
std::optional<std::string> share_problem(const std::vector<CreditEntry>& entries, std::string_view name) {
  const auto with_share = std::ranges::count_if(entries, [](const CreditEntry& e) { return e.share.has_value(); });
  if (with_share == 0) return std::nullopt;
  if (static_cast<std::size_t>(with_share) != entries.size()) {
    return fmt::format("Some {} have a share and some don't.", name);
  }
  const bool addable = std::ranges::all_of(
      entries, [](const CreditEntry& e) { return std::isfinite(*e.share) && std::abs(*e.share) < kLargestShare; });
  if (!addable) {
    double sum = 0;
    for (const auto& entry : entries) sum += *entry.share;
    return fmt::format("The {} splits add up to {}%, not 100%.", name, sum);
  }
  std::int64_t units = 0;
  for (const auto& entry : entries) units += std::llround(*entry.share * static_cast<double>(kShareUnits));
  if (std::abs(units - kWholeShare) < kShareTolerance) return std::nullopt;
  return fmt::format("The {} splits add up to {}%, not 100%.", name, share_sum_text(units));
}

void check_credits(TagField field, std::string_view value, std::vector<TagProblem>& problems) {
  const std::vector<CreditEntry> entries = split_list_value(value);
  for (const auto& entry : entries) {
    if (!entry.ipi) continue;
    if (auto message = check_ipi(*entry.ipi)) problems.push_back({fmt::format("{}: {}", entry.name, *message), field});
  }
  const std::string name = unicode_lower(display_name(field));
  if (auto message = share_problem(entries, name)) problems.push_back({std::move(*message), field});
}

// The block every value of a set goes into, and the container as a sentence names it ("a WAV").
struct TagBlock {
  std::string_view container;
  std::uint64_t largest = 0;
};

TagBlock tag_block_of(TagFormat format) {
  switch (format) {
    case TagFormat::Wav: return {"a WAV", kLargestTagChunk};
    case TagFormat::Aiff: return {"an AIFF", kLargestTagChunk};
    case TagFormat::Mp3: return {"an MP3", kId3TagLimit};
    case TagFormat::Flac: return {"a FLAC", kLargestFlacBlock};
    case TagFormat::OggVorbis: return {"an Ogg Vorbis", kLargestOggHeaders};
    case TagFormat::Mp4: return {"an MP4", kLargestMoov};
  }
  return {"an audio", kLargestFlacBlock};
}

// The bytes a value takes in its container's block. A WAV keeps every value in its iXML chunk too, where "&"
// becomes "&amp;" and "<" and ">" "&lt;" and "&gt;".
std::uint64_t stored_bytes(std::string_view value, TagFormat format) {
  std::uint64_t bytes = value.size();
  if (format != TagFormat::Wav) return bytes;
  for (const char c : value) {
    if (c == '&') bytes += 4;
    if (c == '<' || c == '>') bytes += 3;
  }
  return bytes;
}

// The first character of the value that no container keeps: a C0 control other than tab and line feed (NUL ends
// a text in LIST-INFO and separates values in ID3, XML can't hold the others, and the readers trim or split on
// them), DEL, or a C1 control (U+0080 to U+009F), which is what Windows quotes, dashes and euro signs become when
// their bytes are taken for Latin-1, and which no reader shows as anything; or the noncharacters U+FFFE and U+FFFF,
// which an iXML chunk can't hold and a UTF-16 reader takes for a byte-order mark.
std::optional<char32_t> forbidden_control(std::string_view value) {
  for (std::size_t pos = 0; pos < value.size();) {
    const char32_t c = next_code_point(value, pos);
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) return c;
  }
  return std::nullopt;
}

std::string control_name(char32_t c) {
  switch (c) {
    case 0x00: return "a NUL character";
    case '\r': return "a carriage return";
    case 0xFFFE:
    case 0xFFFF: return fmt::format("the noncharacter U+{:04X}", static_cast<std::uint32_t>(c));
    default: return fmt::format("the control character U+{:04X}", static_cast<std::uint32_t>(c));
  }
}

}  // namespace

std::optional<std::string> check_ipi(std::string_view ipi) {
  const std::string_view value = trim_white_space(ipi);
  const std::string upper = ascii_upper(value);
  if (upper.starts_with('I')) {
    const std::string digits = without_chars(std::string_view(upper).substr(1), "- ");
    if (digits.size() == kIpiBaseDigits && all_digits(digits)) return std::nullopt;
    return fmt::format("\"{}\" isn't an IPI base number (I, nine digits and a check digit, e.g. I-000000229-7).",
                       value);
  }
  const std::string digits = without_chars(upper, " -.");
  if (digits.size() >= kIpiNameMinDigits && digits.size() <= kIpiNameMaxDigits && all_digits(digits))
    return std::nullopt;
  return fmt::format("\"{}\" isn't an IPI name number (up to 11 digits, e.g. 00123456789).", value);
}

std::vector<TagProblem> check_tags(const Tags& tags) {
  std::vector<TagProblem> problems;
  const auto value_of = [&](TagField field) -> const std::string* {
    const auto it = tags.find(field);
    return it == tags.end() ? nullptr : &it->second;
  };

  if (const auto* isrc = value_of(TagField::Isrc); isrc && !is_isrc(*isrc)) {
    problems.push_back({fmt::format("\"{}\" isn't an ISRC (two letters, three letters or digits, then seven digits, "
                                    "e.g. GB-ABC-26-00012).",
                                    *isrc),
                        TagField::Isrc});
  }
  if (const auto* iswc = value_of(TagField::Iswc)) {
    if (const auto digits = iswc_digits(*iswc); !digits) {
      problems.push_back(
          {fmt::format("\"{}\" isn't an ISWC (T, nine digits and a check digit, e.g. T-034.524.680-1).", *iswc),
           TagField::Iswc});
    } else if (const int expected = iswc_check_digit(*digits); (*digits)[9] - '0' != expected) {
      problems.push_back({fmt::format("The ISWC \"{}\" has the wrong check digit (the last digit should be {}). Check "
                                      "it for a typo.",
                                      *iswc, expected),
                          TagField::Iswc});
    }
  }
  if (const auto* bpm = value_of(TagField::Bpm); bpm && !is_tempo(*bpm)) {
    problems.push_back(
        {fmt::format("\"{}\" isn't a tempo (a number of beats per minute, e.g. 120).", *bpm), TagField::Bpm});
  }
  if (const auto* explicit_word = value_of(TagField::Explicit);
      explicit_word && parse_yes_no(*explicit_word) == YesNo::Unknown) {
    problems.push_back({fmt::format("Explicit should be Yes or No, not \"{}\".", *explicit_word), TagField::Explicit});
  }
  if (const auto* vocals = value_of(TagField::Vocals); vocals && !vocals_text(*vocals)) {
    problems.push_back(
        {fmt::format("Vocals should be Instrumental or With vocals, not \"{}\".", *vocals), TagField::Vocals});
  }
  if (const auto* feel = value_of(TagField::TempoFeel); feel && !tempo_feel_text(*feel)) {
    problems.push_back(
        {fmt::format("Tempo feel should be Slow, Medium or Fast, not \"{}\".", *feel), TagField::TempoFeel});
  }
  for (const auto& [field, limit] : kListLimits) {
    const auto* list = value_of(field);
    if (!list) continue;
    const std::size_t count = split_items(*list).size();
    if (count > limit) {
      problems.push_back(
          {fmt::format("{} values in {}: most libraries read only the first {}.", count, display_name(field), limit),
           field});
    }
  }
  for (const TagField field : {TagField::Composers, TagField::Publishers}) {
    if (const auto* credits = value_of(field)) check_credits(field, *credits, problems);
  }
  return problems;
}

std::optional<std::string> unstorable_tags(const Tags& tags, TagFormat format) {
  for (const auto& [field, value] : tags) {
    if (const auto control = forbidden_control(value)) {
      return fmt::format("{} holds {}, which tags can't keep. Take it out and write again.", display_name(field),
                         control_name(*control));
    }
  }
  const TagBlock block = tag_block_of(format);
  std::uint64_t total = 0;
  for (const auto& [field, value] : tags) total += stored_bytes(value, format);
  const std::uint64_t largest = block.largest - kTagFramingAllowance;
  if (total > largest) {
    return fmt::format("The tags are too large for {} file ({} bytes; at most {}).", block.container,
                       grouped_digits(total), grouped_digits(largest));
  }
  return std::nullopt;
}

}  // namespace vorn::metadata
