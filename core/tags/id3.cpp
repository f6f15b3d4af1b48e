#include "core/tags/id3.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "core/base/text.hpp"
#include "core/tags/id3v1_genres.hpp"
#include "core/tags/stream_copy.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kFooterSize = 10;
constexpr std::size_t kFrameHeaderSize = 10;
constexpr std::size_t kV22FrameHeaderSize = 6;
constexpr std::size_t kPadding = 512;
// Four bytes of seven bits each.
constexpr std::uint64_t kSyncSafeMax = kLargestId3Tag;

constexpr std::uint8_t kNoTagVersion = 255;
constexpr std::uint8_t kFlagUnsynchronised = 0x80;
constexpr std::uint8_t kFlagExtendedHeader = 0x40;
constexpr std::uint8_t kFlagFooter = 0x10;
// Version 2.2 only: the whole tag is compressed, by a scheme the standard never defined.
constexpr std::uint8_t kFlagV22Compressed = 0x40;

constexpr std::uint8_t kEncodingLatin1 = 0;
constexpr std::uint8_t kEncodingUtf16Bom = 1;
constexpr std::uint8_t kEncodingUtf16Be = 2;
constexpr std::uint8_t kEncodingUtf8 = 3;

// Format flags of a frame header, per version.
struct FrameFlags {
  std::uint8_t compressed;
  std::uint8_t encrypted;
  std::uint8_t grouped;
  std::uint8_t length_indicator;
  std::uint8_t unsynchronised;
};
constexpr FrameFlags kFlagsV3{0x80, 0x40, 0x20, 0, 0};
constexpr FrameFlags kFlagsV4{0x08, 0x04, 0x40, 0x01, 0x02};

// The standard text frames of our fields, in the order `read_id3_frames` fills them.
struct TextFrame {
  std::string_view id;
  TagField field;
};
constexpr std::array<TextFrame, 10> kTextFrames{{
    {"TIT2", TagField::Title},
    {"TPE1", TagField::Artist},
    {"TALB", TagField::Album},
    {"TCOM", TagField::Composers},
    {"TPUB", TagField::Publishers},
    {"TSRC", TagField::Isrc},
    {"TBPM", TagField::Bpm},
    {"TKEY", TagField::Key},
    {"TCON", TagField::Genre},
    {"TMOO", TagField::Mood},
}};

constexpr std::string_view kComment = "COMM";
constexpr std::string_view kUserText = "TXXX";
constexpr std::string_view kCommentLanguage = "eng";

bool is_text_frame(std::string_view id) {
  return std::ranges::any_of(kTextFrames, [&](const TextFrame& t) { return t.id == id; });
}

std::uint32_t sync_safe(std::span<const std::uint8_t> four) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 7) | (four[i] & 0x7Fu);
  return v;
}

std::uint32_t big_endian32(std::span<const std::uint8_t> four) {
  return (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) | (std::uint32_t{four[2]} << 8) |
         std::uint32_t{four[3]};
}

void put_sync_safe(Bytes& out, std::uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0x7F));
}

// Each FF 00 pair becomes FF; an FF at the very end stays.
Bytes deunsynchronise(std::span<const std::uint8_t> in) {
  Bytes out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
  }
  return out;
}

bool is_id_character(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Appends the UTF-16 units as UTF-8, pairing surrogates; each unpaired one becomes U+FFFD. A byte-order mark at
// the start of a value (the start of the text or just after a U+0000) sets the byte order of that value and is
// dropped: writers of encoding 1 give every value of a multi-value frame its own mark.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian, bool honour_marks) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) {
    const std::uint8_t a = bytes[2 * i];
    const std::uint8_t b = bytes[2 * i + 1];
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  bool value_start = true;
  for (std::size_t i = 0; i < units; ++i) {
    if (honour_marks && value_start) {
      const std::uint8_t a = bytes[2 * i];
      const std::uint8_t b = bytes[2 * i + 1];
      if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE)) {
        big_endian = a == 0xFE;
        value_start = false;
        continue;
      }
    }
    const char16_t u = unit_at(i);
    value_start = u == 0;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
  }
  return out;
}

std::string_view trim_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (is_unicode_space(next_code_point(text, pos))) continue;
    if (begin == text.size()) begin = start;
    end = pos;
  }
  return begin == text.size() ? std::string_view{} : text.substr(begin, end - begin);
}

// The description and value of a `COMM` or `TXXX` text part (after the encoding byte and any language code).
struct Described {
  std::string description;
  std::string value;
};

Described split_described(std::uint8_t encoding, std::span<const std::uint8_t> text) {
  std::size_t cut = text.size();
  std::size_t terminator = 0;
  if (encoding == kEncodingUtf16Bom || encoding == kEncodingUtf16Be) {
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      if (text[i] == 0 && text[i + 1] == 0) {
        cut = i;
        terminator = 2;
        break;
      }
    }
  } else {
    const auto zero = std::ranges::find(text, std::uint8_t{0});
    if (zero != text.end()) {
      cut = static_cast<std::size_t>(zero - text.begin());
      terminator = 1;
    }
  }
  Described out;
  out.description = decode_id3_text(encoding, text.first(cut));
  if (terminator != 0) out.value = decode_id3_text(encoding, text.subspan(cut + terminator));
  while (!out.value.empty() && out.value.back() == '\0') out.value.pop_back();
  return out;
}

std::optional<Described> user_text(const Id3Frame& frame) {
  if (frame.id_text() != kUserText || frame.kept_unread() || frame.body.empty()) return std::nullopt;
  return split_described(frame.body[0], std::span(frame.body).subspan(1));
}

std::optional<Described> comment(const Id3Frame& frame) {
  if (frame.id_text() != kComment || frame.kept_unread() || frame.body.size() < 4) return std::nullopt;
  return split_described(frame.body[0], std::span(frame.body).subspan(4));
}

bool is_description_comment(const Described& c) {
  return c.description.empty() || equals_ignoring_ascii_case(c.description, "description");
}

std::string join(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// A text frame's values: split at U+0000, each trimmed, empty ones dropped.
std::vector<std::string> text_frame_values(const Id3Frame& frame) {
  if (frame.body.empty()) return {};
  const std::string text = decode_id3_text(frame.body[0], std::span(frame.body).subspan(1));
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = trim_space(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) values.emplace_back(piece);
    start = end + 1;
  }
  return values;
}

// A text frame's values joined with ", ".
std::string text_frame_value(const Id3Frame& frame) { return join(text_frame_values(frame), ", "); }

Bytes utf8_text_body(std::span<const std::string> values) {
  Bytes body{kEncodingUtf8};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body.push_back(0);
    put_text(body, values[i]);
  }
  return body;
}

Id3Frame text_frame(std::string_view id, std::vector<std::string> values) {
  return id3_frame(id, utf8_text_body(values));
}

Id3Frame txxx_frame(std::string_view description, std::string_view value) {
  Bytes body{kEncodingUtf8};
  put_text(body, description);
  body.push_back(0);
  put_text(body, value);
  return id3_frame(kUserText, std::move(body));
}

Id3Frame comm_frame(std::string_view text) {
  Bytes body{kEncodingUtf8};
  put_text(body, kCommentLanguage);
  body.push_back(0);
  put_text(body, text);
  return id3_frame(kComment, std::move(body));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number and nothing else: an optional sign, digits with an optional fraction (at least
// one digit in all), an optional exponent; or the words inf, infinity and nan in any letter case.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
      equals_ignoring_ascii_case(rest, "nan"))
    return true;
  std::size_t digits = 0;
  while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// Whether a decimal number beyond the range of a double is a large one (its magnitude at least one) rather than a
// tiny one: only these two ever fall outside the range.
bool at_least_one(std::string_view unsigned_number) {
  const std::size_t e = unsigned_number.find_first_of("eE");
  const std::string_view mantissa = unsigned_number.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = unsigned_number.substr(e + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('+') || negative) digits.remove_prefix(1);
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (failure != std::errc{}) exponent = std::numeric_limits<std::int64_t>::max() / 2;
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const auto point_at = static_cast<std::int64_t>(point);
  const auto first_at = static_cast<std::int64_t>(first);
  const std::int64_t magnitude = first < point ? point_at - first_at - 1 : point_at - first_at;
  return magnitude + exponent >= 0;
}

// The value of a text `is_decimal_number` accepted, read the same whatever the process's locale: a number beyond
// the range of a double is an infinity or a zero of its sign.
double decimal_value(std::string_view number) {
  const bool negative = number.starts_with('-');
  if (negative || number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (failure == std::errc::result_out_of_range) {
    value = at_least_one(number) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

// The whole-number `TBPM` text of a tempo value: rounded half away from zero and saturated to 64 bits when it
// reads as a number (a decimal comma allowed), else the value as it stands.
std::string tbpm_text(std::string_view value) {
  std::string number(value);
  std::ranges::replace(number, ',', '.');
  if (!is_decimal_number(number)) return std::string(value);
  const double rounded = std::round(decimal_value(number));
  std::int64_t whole = 0;
  if (std::isnan(rounded)) {
    whole = 0;
  } else if (rounded >= 9223372036854775807.0) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (rounded <= -9223372036854775808.0) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(rounded);
  }
  return std::to_string(whole);
}

void append_credit_frames(std::vector<Id3Frame>& frames, std::string_view id, TagField field,
                          const std::string& value) {
  frames.push_back(text_frame(id, {join(credit_names(value), ", ")}));
  frames.push_back(txxx_frame(generic_key(field), value));
}

// Version 2.2 frame ids and the version 2.3 ids that replaced them; the 2.3 ids that 2.4 renamed follow later
// (`kRenamedInV24`). iTunes wrote its sort, compilation, grouping and podcast frames into 2.2 tags as well. A 2.2
// frame not listed here (the encrypted meta frame CRM among them) has no later form.
struct IdChange {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<IdChange, 78> kV22Ids{{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"},
    {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"},
    {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"},
    {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
    {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
    {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"},
    {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
    {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"}, {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"},
    {"TS2", "TSO2"}, {"TSC", "TSOC"}, {"GP1", "GRP1"}, {"MVN", "MVNM"}, {"MVI", "MVIN"}, {"PCS", "PCST"},
    {"TCT", "TCAT"}, {"TDR", "TDRL"}, {"TDS", "TDES"}, {"TID", "TGID"}, {"TKW", "TKWD"}, {"WFD", "WFED"},
}};

// Version 2.3 ids whose frames 2.4 keeps under another name, bodies unchanged.
constexpr std::array<IdChange, 3> kRenamedInV24{{{"TORY", "TDOR"}, {"TYER", "TDRC"}, {"IPLS", "TIPL"}}};

constexpr std::string_view kPicture = "APIC";
constexpr std::string_view kLink = "LINK";
constexpr std::string_view kYear = "TYER";
constexpr std::string_view kDayMonth = "TDAT";
constexpr std::string_view kHourMinute = "TIME";
constexpr std::string_view kRecordingTime = "TDRC";
constexpr std::string_view kGenre = "TCON";

std::optional<std::string_view> v23_id_of(std::string_view v22) {
  const auto* found = std::ranges::find(kV22Ids, v22, &IdChange::from);
  if (found == kV22Ids.end()) return std::nullopt;
  return found->to;
}

// A 2.2 picture names its image format in three letters where later versions give a MIME type.
std::string picture_mime_type(std::span<const std::uint8_t> format) {
  std::string letters;
  for (const std::uint8_t c : format) {
    if (c != 0 && c != ' ') letters.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
  }
  if (letters.empty() || letters == "-->") return letters;  // "-->": the picture is a link, kept as one
  if (letters == "jpg") return "image/jpeg";
  return "image/" + letters;
}

// The later form of a 2.2 frame, or none for a frame no later version has (or a picture too short to convert).
std::optional<Id3Frame> frame_from_v22(std::string_view id, std::span<const std::uint8_t> body) {
  const auto v23 = v23_id_of(id);
  if (!v23) return std::nullopt;
  Bytes converted;
  if (*v23 == kPicture) {
    // Encoding, three letters of image format, then picture type, description and data as in APIC.
    if (body.size() < 5) return std::nullopt;
    converted.push_back(body[0]);
    put_text(converted, picture_mime_type(body.subspan(1, 3)));
    converted.push_back(0);
    put_bytes(converted, body.subspan(4));
  } else if (*v23 == kLink) {
    // The linked frame's id comes first, three letters here and four in later versions.
    if (body.size() < 3) return std::nullopt;
    const auto linked = v23_id_of(std::string_view(reinterpret_cast<const char*>(body.data()), 3));
    if (!linked) return std::nullopt;
    put_text(converted, *linked);
    put_bytes(converted, body.subspan(3));
  } else {
    converted.assign(body.begin(), body.end());
  }
  return id3_frame(*v23, std::move(converted));
}

std::uint32_t big_endian24(std::span<const std::uint8_t> three) {
  return (std::uint32_t{three[0]} << 16) | (std::uint32_t{three[1]} << 8) | std::uint32_t{three[2]};
}

std::vector<Id3Frame> read_v22_frames(std::span<const std::uint8_t> area) {
  std::vector<Id3Frame> frames;
  std::size_t pos = 0;
  while (area.size() - pos >= kV22FrameHeaderSize) {
    const auto header = area.subspan(pos, kV22FrameHeaderSize);
    if (!std::ranges::all_of(header.first(3), is_id_character)) break;
    pos += kV22FrameHeaderSize;
    const auto size = std::min<std::size_t>(big_endian24(header.subspan(3, 3)), area.size() - pos);
    const auto body = area.subspan(pos, size);
    pos += size;
    const std::string_view id(reinterpret_cast<const char*>(header.data()), 3);
    if (!v23_id_of(id)) {
      // Kept under its own id, so that writing the tag as version 2.4 refuses rather than drops it.
      Id3Frame kept;
      std::copy_n(id.begin(), 3, kept.id.begin());
      kept.body.assign(body.begin(), body.end());
      frames.push_back(std::move(kept));
    } else if (auto frame = frame_from_v22(id, body)) {
      frames.push_back(std::move(*frame));
    }
  }
  return frames;
}

// Whether `at` is where a frame may end: at another frame's id, or where only padding (or nothing) is left.
bool ends_a_frame(std::span<const std::uint8_t> area, std::uint64_t at) {
  if (at > area.size()) return false;
  const auto rest = area.subspan(static_cast<std::size_t>(at));
  if (rest.size() >= kFrameHeaderSize && std::ranges::all_of(rest.first(4), is_id_character)) return true;
  return std::ranges::all_of(rest, [](std::uint8_t b) { return b == 0; });
}

// Some taggers wrote version 2.4 frame sizes as plain 32-bit numbers. Read sync-safe, such a size of 128 bytes or
// more lands inside the frame's data; the tag is read with plain sizes when the first frame whose two readings
// differ ends nowhere sensible the sync-safe way but does the plain way.
bool has_plain_frame_sizes(std::span<const std::uint8_t> area) {
  std::size_t pos = 0;
  while (area.size() - pos >= kFrameHeaderSize) {
    const auto header = area.subspan(pos, kFrameHeaderSize);
    if (!std::ranges::all_of(header.first(4), is_id_character)) return false;
    const std::uint64_t sync_safe_end = pos + kFrameHeaderSize + sync_safe(header.subspan(4, 4));
    const std::uint64_t plain_end = pos + kFrameHeaderSize + big_endian32(header.subspan(4, 4));
    const bool sync_safe_fits = ends_a_frame(area, sync_safe_end);
    if (sync_safe_end != plain_end && !sync_safe_fits) return ends_a_frame(area, plain_end);
    if (!sync_safe_fits) return false;
    pos = static_cast<std::size_t>(sync_safe_end);
  }
  return false;
}

// The length of the extended header at the start of the frames area, or 0 when what stands there is not one:
// taggers set the flag without writing the header, and the frames then start right after the tag header.
std::size_t extended_header_length(std::span<const std::uint8_t> area, std::uint8_t version) {
  if (area.size() < 4) return 0;
  std::uint64_t length = 0;
  if (version == 3) {
    // Its size counts the bytes after itself: 6, or 10 with a CRC.
    const std::uint32_t size = big_endian32(area.first(4));
    if (size != 6 && size != 10) return 0;
    length = std::uint64_t{size} + 4;
  } else {
    // Its sync-safe size counts itself; then the number of flag bytes, which is 1.
    if (!std::ranges::all_of(area.first(4), [](std::uint8_t b) { return b < 0x80; })) return 0;
    length = sync_safe(area.first(4));
    if (length < 6 || area.size() < 5 || area[4] != 1) return 0;
  }
  return ends_a_frame(area, length) ? static_cast<std::size_t>(length) : 0;
}

// zlib's inflate state, ended however the frame's inflating ends.
struct Inflater {
  z_stream stream{};
  bool ready = false;
  Inflater() { ready = inflateInit(&stream) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// A compressed frame's body: one whole zlib stream, at most `limit` bytes once inflated; none otherwise.
std::optional<Bytes> inflate_frame(std::span<const std::uint8_t> packed, std::uint64_t limit) {
  Inflater inflater;
  if (!inflater.ready) return std::nullopt;
  z_stream& z = inflater.stream;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  Bytes out;
  std::array<std::uint8_t, 16 * 1024> chunk{};
  while (true) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    if (out.size() > limit) return std::nullopt;
    if (status == Z_STREAM_END) return out;
    if (status != Z_OK) return std::nullopt;
  }
}

// A version 2.3 frame's flags (status byte, then format byte) and the bytes after its header, brought to version
// 2.4's layout for a frame kept unread. 2.3 sets compression 0x80, encryption 0x40 and grouping 0x20, and puts the
// decompressed size (four plain bytes), the method byte and the group byte ahead of the data in that order; 2.4
// sets grouping 0x40, compression 0x08, encryption 0x04 and the data length indicator 0x01, and puts the group
// byte, the method byte and the data length (four sync-safe bytes) ahead of it. The status flags move one bit down.
// None when the bytes are too few for what the flags announce.
std::optional<Id3Frame> v24_kept_frame(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body) {
  const std::uint8_t status = header[8];
  const std::uint8_t format = header[9];
  const bool compressed = (format & kFlagsV3.compressed) != 0;
  const bool encrypted = (format & kFlagsV3.encrypted) != 0;
  const bool grouped = (format & kFlagsV3.grouped) != 0;
  const std::size_t extra = (compressed ? 4u : 0u) + (encrypted ? 1u : 0u) + (grouped ? 1u : 0u);
  if (body.size() < extra) return std::nullopt;
  std::size_t at = 0;
  std::optional<std::uint32_t> data_length;
  if (compressed) {
    data_length = big_endian32(body.first(4));
    at += 4;
  }
  std::optional<std::uint8_t> method;
  if (encrypted) method = body[at++];
  std::optional<std::uint8_t> group;
  if (grouped) group = body[at++];
  // A data length beyond 28 bits has no sync-safe form; the frame then goes without one.
  if (data_length && *data_length > kSyncSafeMax) data_length.reset();

  // At most six bytes ahead of the data: group, method, data length.
  std::array<std::uint8_t, 6> ahead{};
  std::size_t ahead_length = 0;
  std::uint8_t v24_format = 0;
  if (group) {
    v24_format |= kFlagsV4.grouped;
    ahead[ahead_length++] = *group;
  }
  if (compressed) v24_format |= kFlagsV4.compressed;
  if (method) {
    v24_format |= kFlagsV4.encrypted;
    ahead[ahead_length++] = *method;
  }
  if (data_length) {
    v24_format |= kFlagsV4.length_indicator;
    for (int shift = 21; shift >= 0; shift -= 7) {
      ahead[ahead_length++] = static_cast<std::uint8_t>((*data_length >> shift) & 0x7F);
    }
  }
  const auto data = body.subspan(at);
  Id3Frame frame;
  std::copy_n(header.begin(), 4, frame.id.begin());
  frame.body.resize(ahead_length + data.size());
  std::copy_n(ahead.begin(), ahead_length, frame.body.begin());
  std::ranges::copy(data, frame.body.begin() + static_cast<std::ptrdiff_t>(ahead_length));
  frame.kept_flags = static_cast<std::uint16_t>(((status & 0xE0u) >> 1) << 8 | v24_format);
  return frame;
}

// The frames of a version 2.3 or 2.4 frames area, with the per-frame transformations undone. Encrypted frames
// and compressed ones that don't inflate are kept unread, and so are those that would take the inflated bodies of
// the tag beyond kId3TagLimit: a few bytes of a file may not fill the memory, nor make a tag too large to write.
// A 2.4 tag whose header flags unsynchronisation has it applied to every frame, flagged on the frame or not.
std::vector<Id3Frame> read_frames(std::span<const std::uint8_t> area, std::uint8_t version, bool all_unsynchronised) {
  const bool v3 = version == 3;
  const bool plain_sizes = v3 || has_plain_frame_sizes(area);
  std::uint64_t inflated_total = 0;
  const auto inflate_within_budget = [&](std::span<const std::uint8_t> packed) {
    auto inflated = inflate_frame(packed, kId3TagLimit - inflated_total);
    if (inflated) inflated_total += inflated->size();
    return inflated;
  };
  std::vector<Id3Frame> frames;
  std::size_t pos = 0;
  while (area.size() - pos >= kFrameHeaderSize) {
    const auto header = area.subspan(pos, kFrameHeaderSize);
    if (!std::ranges::all_of(header.first(4), is_id_character)) break;
    const std::uint64_t claimed = plain_sizes ? big_endian32(header.subspan(4, 4)) : sync_safe(header.subspan(4, 4));
    pos += kFrameHeaderSize;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(claimed, area.size() - pos));
    std::span<const std::uint8_t> body = area.subspan(pos, size);
    pos += size;

    const std::uint8_t flags = header[9];
    const auto keep_unread = [&] {
      if (!v3) {
        Id3Frame kept;
        std::copy_n(header.begin(), 4, kept.id.begin());
        kept.body.assign(body.begin(), body.end());
        kept.kept_flags = static_cast<std::uint16_t>(header[8] << 8 | header[9]);
        // Written into a tag whose header no longer says so, the kept body must say itself that it is unsynchronised.
        if (all_unsynchronised) kept.kept_flags |= kFlagsV4.unsynchronised;
        frames.push_back(std::move(kept));
      } else if (auto kept = v24_kept_frame(header, body)) {
        frames.push_back(std::move(*kept));
      }
    };
    if ((flags & (v3 ? kFlagsV3 : kFlagsV4).encrypted) != 0) {
      keep_unread();
      continue;
    }
    const std::span<const std::uint8_t> stored = body;
    Bytes content;
    if (v3) {
      // The decompressed size, then the group byte, ahead of the (compressed) data.
      const bool compressed = (flags & kFlagsV3.compressed) != 0;
      const std::size_t extra = (compressed ? std::size_t{4} : 0) + ((flags & kFlagsV3.grouped) != 0 ? 1 : 0);
      if (body.size() < extra) continue;
      body = body.subspan(extra);
      if (compressed) {
        auto inflated = inflate_within_budget(body);
        if (!inflated) {
          body = stored;
          keep_unread();
          continue;
        }
        content = std::move(*inflated);
      } else {
        content.assign(body.begin(), body.end());
      }
    } else {
      // The group byte and the data length, then the data: unsynchronised after any compression.
      if ((flags & kFlagsV4.grouped) != 0 && !body.empty()) body = body.subspan(1);
      if ((flags & kFlagsV4.length_indicator) != 0 && body.size() >= 4) body = body.subspan(4);
      const bool unsynchronised = all_unsynchronised || (flags & kFlagsV4.unsynchronised) != 0;
      content = unsynchronised ? deunsynchronise(body) : Bytes(body.begin(), body.end());
      if ((flags & kFlagsV4.compressed) != 0) {
        auto inflated = inflate_within_budget(content);
        if (!inflated) {
          body = stored;
          keep_unread();
          continue;
        }
        content = std::move(*inflated);
      }
    }
    Id3Frame frame;
    std::copy_n(header.begin(), 4, frame.id.begin());
    frame.body = std::move(content);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The single text of a frame of digits: `count` ASCII digits read as a number, or none.
std::optional<int> digits_value(const Id3Frame& frame, std::size_t count) {
  const std::string text = text_frame_value(frame);
  if (text.size() != count || !std::ranges::all_of(text, is_ascii_digit)) return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// Version 2.3 keeps a recording time in three frames: TYER "yyyy", TDAT "DDMM" and TIME "HHMM". When the year and
// the date are whole they become one 2.4 TDRC "yyyy-MM-dd" (with "THH:mm" from a whole time) where TYER stood, and
// the frames they came from go; anything that doesn't join stays as it was.
void join_recording_time(std::vector<Id3Frame>& frames) {
  const auto find = [&](std::string_view id) {
    return std::ranges::find_if(frames, [&](const Id3Frame& f) { return f.id_text() == id && !f.kept_unread(); });
  };
  const auto year_at = find(kYear);
  const auto date_at = find(kDayMonth);
  if (year_at == frames.end() || date_at == frames.end()) return;
  const auto year = digits_value(*year_at, 4);
  const auto date = digits_value(*date_at, 4);
  if (!year || !date) return;
  const int day = *date / 100;
  const int month = *date % 100;
  if (day < 1 || day > 31 || month < 1 || month > 12) return;
  std::string stamp = fmt::format("{:04}-{:02}-{:02}", *year, month, day);
  bool with_time = false;
  if (const auto time_at = find(kHourMinute); time_at != frames.end()) {
    if (const auto time = digits_value(*time_at, 4); time && *time / 100 < 24 && *time % 100 < 60) {
      stamp += fmt::format("T{:02}:{:02}", *time / 100, *time % 100);
      with_time = true;
    }
  }
  std::vector<std::size_t> joined{static_cast<std::size_t>(date_at - frames.begin())};
  if (with_time) joined.push_back(static_cast<std::size_t>(find(kHourMinute) - frames.begin()));
  *year_at = text_frame(kRecordingTime, {stamp});
  std::ranges::sort(joined, std::greater{});
  for (const std::size_t i : joined) frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
}

// Words 2.3 gives in brackets beside the numbers.
constexpr std::string_view kRemixReference = "RX";
constexpr std::string_view kCoverReference = "CR";

// The genre a number or bracketed reference names: an ID3v1 genre by its number (three digits at most), Remix or
// Cover; none for anything else.
std::optional<std::string_view> referenced_genre(std::string_view reference) {
  if (reference == kRemixReference) return "Remix";
  if (reference == kCoverReference) return "Cover";
  if (reference.empty() || reference.size() > 3 || !std::ranges::all_of(reference, is_ascii_digit)) {
    return std::nullopt;
  }
  std::size_t number = 0;
  for (const char c : reference) number = number * 10 + static_cast<std::size_t>(c - '0');
  return id3v1_genre(number);
}

// Appends the genres one TCON value names: a bare number's genre; the genres of leading "(n)" references, then any
// text after them (read the same way); or the value itself. A reference the table doesn't know ends the
// references and is kept as text, so every genre appended reads as itself again once written.
void append_genres(std::vector<std::string>& genres, std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && value[at] == '(') {
    const std::size_t close = value.find(')', at);
    if (close == std::string_view::npos) break;
    const auto named = referenced_genre(value.substr(at + 1, close - at - 1));
    if (!named) break;
    genres.emplace_back(*named);
    at = close + 1;
    // Version 2.3 writers part a reference from the next one, or from the text after it, with a "/".
    while (at < value.size() && value[at] == ' ') ++at;
    if (at < value.size() && value[at] == '/') ++at;
    while (at < value.size() && value[at] == ' ') ++at;
  }
  const std::string_view rest = trim_space(value.substr(at));
  if (rest.empty()) return;
  const auto named = referenced_genre(rest);
  genres.emplace_back(named ? *named : rest);
}

// A TCON frame's genres by name, each once, joined with ", ".
std::string genre_frame_value(const Id3Frame& frame) {
  std::vector<std::string> genres;
  for (const std::string& value : text_frame_values(frame)) append_genres(genres, value);
  // Each once, without regard to ASCII case, as the genres are written.
  std::vector<std::string> distinct;
  for (auto& genre : genres) {
    const bool seen =
        std::ranges::any_of(distinct, [&](const std::string& kept) { return equals_ignoring_ascii_case(kept, genre); });
    if (!seen) distinct.push_back(std::move(genre));
  }
  return join(distinct, ", ");
}

}  // namespace

Id3Frame id3_frame(std::string_view id, Bytes body) {
  Id3Frame frame;
  std::copy_n(id.begin(), std::min(id.size(), frame.id.size()), frame.id.begin());
  frame.body = std::move(body);
  return frame;
}

std::optional<std::vector<Id3Frame>> parse_id3_tag(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return std::nullopt;
  const std::uint8_t version = bytes[3];
  if (version < 2 || version > 4) return std::nullopt;
  const std::uint8_t flags = bytes[5];
  if (version == 2 && (flags & kFlagV22Compressed) != 0) return std::nullopt;
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{sync_safe(bytes.subspan(6, 4))} + kHeaderSize, bytes.size());
  std::span<const std::uint8_t> area = bytes.subspan(kHeaderSize, static_cast<std::size_t>(end) - kHeaderSize);

  Bytes whole_area;
  if (version < 4 && (flags & kFlagUnsynchronised) != 0) {
    whole_area = deunsynchronise(area);
    area = whole_area;
  }
  if (version > 2 && (flags & kFlagExtendedHeader) != 0) area = area.subspan(extended_header_length(area, version));

  // Version 2.4 unsynchronises frame by frame, after the headers; its tag flag says that every frame is.
  const bool all_frames_unsynchronised = version == 4 && (flags & kFlagUnsynchronised) != 0;
  std::vector<Id3Frame> frames =
      version == 2 ? read_v22_frames(area) : read_frames(area, version, all_frames_unsynchronised);
  join_recording_time(frames);
  for (Id3Frame& frame : frames) {
    const auto* renamed = std::ranges::find(kRenamedInV24, frame.id_text(), &IdChange::from);
    if (renamed != kRenamedInV24.end()) std::ranges::copy(renamed->to, frame.id.begin());
  }
  return frames;
}

std::string decode_id3_text(std::uint8_t encoding, std::span<const std::uint8_t> bytes) {
  switch (encoding) {
    case kEncodingLatin1: {
      std::string out;
      out.reserve(bytes.size());
      for (const std::uint8_t b : bytes) append_utf8(out, char32_t{b});
      return out;
    }
    case kEncodingUtf16Bom: return decode_utf16(bytes, false, true);
    case kEncodingUtf16Be: return decode_utf16(bytes, true, false);
    default: return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

Tags read_id3_frames(std::span<const Id3Frame> frames) {
  Tags tags;
  // The credit fields the program's own full texts gave, which the standard frames may have been edited away from.
  std::vector<TagField> own_credits;
  for (const Id3Frame& frame : frames) {
    const auto user = user_text(frame);
    if (!user) continue;
    const auto field = field_from_key(user->description);
    if (!field) continue;
    if ((*field == TagField::Composers || *field == TagField::Publishers) && !tags.contains(*field) &&
        unicode_upper(trim_space(user->description)) == generic_key(*field)) {
      insert_tag_if_absent(tags, *field, user->value);
      if (tags.contains(*field)) own_credits.push_back(*field);
      continue;
    }
    if (*field == TagField::Explicit) {
      const auto word = explicit_text(user->value);
      insert_tag_if_absent(tags, *field, word ? *word : user->value);
    } else {
      insert_tag_if_absent(tags, *field, user->value);
    }
  }
  // What TCOM and TPUB say, against the program's own full credit texts read above.
  std::vector<std::pair<TagField, std::string>> standard_credits;
  for (const Id3Frame& frame : frames) {
    if (const auto c = comment(frame)) {
      if (is_description_comment(*c)) insert_tag_if_absent(tags, TagField::Description, c->value);
      continue;
    }
    if (frame.kept_unread()) continue;
    for (const TextFrame& t : kTextFrames) {
      if (frame.id_text() != t.id) continue;
      const bool credits = t.field == TagField::Composers || t.field == TagField::Publishers;
      if (credits && std::ranges::find(standard_credits, t.field, &std::pair<TagField, std::string>::first) ==
                         standard_credits.end()) {
        if (auto names = text_frame_value(frame); !trim_space(names).empty()) {
          standard_credits.emplace_back(t.field, std::move(names));
        }
      }
      insert_tag_if_absent(tags, t.field, t.id == kGenre ? genre_frame_value(frame) : text_frame_value(frame));
    }
  }
  for (const auto& [field, names] : standard_credits) {
    if (std::ranges::find(own_credits, field) != own_credits.end()) {
      prefer_edited_credits(tags, field, std::span(&names, 1));
    }
  }
  return tags;
}

bool keep_id3_frame(const Id3Frame& frame) {
  const std::string_view id = frame.id_text();
  if (frame.kept_unread() || frame.v22_only()) return true;
  if (is_text_frame(id)) return false;
  if (const auto c = comment(frame)) return !is_description_comment(*c);
  if (const auto user = user_text(frame)) return !field_from_key(user->description).has_value();
  return true;
}

namespace {

// Whether the advisory the reader takes (the first non-empty TXXX of the field) is 2, "clean": the value set has
// no word for it and reads it as "No", so a write that leaves the field "No" keeps the 2 instead of losing the mark.
bool marked_clean(std::span<const Id3Frame> frames) {
  for (const Id3Frame& frame : frames) {
    const auto user = user_text(frame);
    if (!user || field_from_key(user->description) != TagField::Explicit) continue;
    const std::string_view value = trim_space(user->value);
    if (!value.empty()) return value == "2";
  }
  return false;
}

}  // namespace

void write_id3_frames(std::vector<Id3Frame>& frames, const Tags& tags) {
  const bool clean = marked_clean(frames);
  std::erase_if(frames, [](const Id3Frame& frame) { return !keep_id3_frame(frame); });
  const auto value_of = [&](TagField field) -> const std::string* {
    const auto found = tags.find(field);
    return found == tags.end() || found->second.empty() ? nullptr : &found->second;
  };

  if (const auto* v = value_of(TagField::Title)) frames.push_back(text_frame("TIT2", {*v}));
  if (const auto* v = value_of(TagField::Artist)) frames.push_back(text_frame("TPE1", {*v}));
  if (const auto* v = value_of(TagField::Album)) frames.push_back(text_frame("TALB", {*v}));
  if (const auto* v = value_of(TagField::Composers)) append_credit_frames(frames, "TCOM", TagField::Composers, *v);
  if (const auto* v = value_of(TagField::Publishers)) append_credit_frames(frames, "TPUB", TagField::Publishers, *v);
  if (const auto* v = value_of(TagField::Isrc)) frames.push_back(text_frame("TSRC", {alnum_only(*v)}));
  if (const auto* v = value_of(TagField::Bpm)) {
    std::string whole = tbpm_text(*v);
    const bool differs = whole != *v;
    frames.push_back(text_frame("TBPM", {std::move(whole)}));
    if (differs) frames.push_back(txxx_frame(generic_key(TagField::Bpm), *v));
  }
  if (const auto* v = value_of(TagField::Key)) frames.push_back(text_frame("TKEY", {*v}));
  if (const auto* v = value_of(TagField::Genre)) frames.push_back(text_frame("TCON", split_items(*v)));
  if (const auto* v = value_of(TagField::Mood)) frames.push_back(text_frame("TMOO", split_items(*v)));
  if (const auto* v = value_of(TagField::Description)) frames.push_back(comm_frame(*v));

  for (const TagField field : {TagField::Iswc, TagField::Pro, TagField::CatalogueNumber, TagField::Instrumentation,
                               TagField::VersionType, TagField::Vocals, TagField::TempoFeel, TagField::Keywords}) {
    const auto* v = value_of(field);
    if (v == nullptr) continue;
    const bool items = field == TagField::Instrumentation || field == TagField::Keywords;
    frames.push_back(txxx_frame(generic_key(field), items ? join(split_items(*v), ", ") : *v));
  }
  if (const auto* v = value_of(TagField::Explicit)) {
    const YesNo answer = parse_yes_no(*v);
    if (answer != YesNo::Unknown) {
      frames.push_back(txxx_frame(generic_key(TagField::Explicit), answer == YesNo::Yes ? "1" : (clean ? "2" : "0")));
    }
  }
}

Result<Bytes> build_id3_tag(std::span<const Id3Frame> frames) {
  std::uint64_t total = kPadding;
  for (const Id3Frame& frame : frames) {
    if (frame.v22_only()) {
      return std::unexpected(message_error(fmt::format(
          "The file's ID3v2.2 tag holds a {} frame, which the ID3v2.4 tag Vorn writes has no place for, so nothing "
          "was written.",
          std::string_view(frame.id.data(), 3))));
    }
    if (frame.body.size() > kSyncSafeMax) {
      return std::unexpected(
          message_error(fmt::format("The {} frame is too large for an ID3 tag ({} bytes; at most {}).", frame.id_text(),
                                    grouped_digits(frame.body.size()), grouped_digits(kSyncSafeMax))));
    }
    total += kFrameHeaderSize + frame.body.size();
  }
  if (total > kSyncSafeMax) {
    return std::unexpected(message_error(fmt::format("The tags are too large for an ID3 tag ({} bytes; at most {}).",
                                                     grouped_digits(total), grouped_digits(kSyncSafeMax))));
  }
  Bytes out;
  out.reserve(kHeaderSize + static_cast<std::size_t>(total));
  put_text(out, "ID3");
  out.push_back(4);
  out.push_back(0);
  out.push_back(0);
  put_sync_safe(out, static_cast<std::uint32_t>(total));
  for (const Id3Frame& frame : frames) {
    put_bytes(out, std::span(reinterpret_cast<const std::uint8_t*>(frame.id.data()), frame.id.size()));
    put_sync_safe(out, static_cast<std::uint32_t>(frame.body.size()));
    out.push_back(static_cast<std::uint8_t>(frame.kept_flags >> 8));
    out.push_back(static_cast<std::uint8_t>(frame.kept_flags & 0xFF));
    put_bytes(out, frame.body);
  }
  out.resize(out.size() + kPadding, 0);
  return out;
}

namespace {

// Where the tag at the start of a file ends and, when it was small enough to read, its frames.
struct LeadingTag {
  std::uint64_t length = 0;
  std::optional<std::vector<Id3Frame>> frames;
};

// Reads the leading tag, leaving the reader anywhere. A file without one (shorter than a header, no "ID3", version
// byte 255) has a tag of length 0; a tag over kId3TagLimit is skipped unread. A tag claiming more bytes than the
// file holds is refused: taking it at its word would leave nothing of the file to copy after it.
Result<LeadingTag> read_leading_tag(ByteReader& reader) {
  LeadingTag tag;
  if (reader.size() < kHeaderSize) return tag;
  std::array<std::uint8_t, kHeaderSize> header{};
  VORN_TRY(reader.read_exact(header));
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == kNoTagVersion) return tag;
  tag.length = std::uint64_t{sync_safe(std::span(header).subspan(6, 4))} + kHeaderSize +
               ((header[5] & kFlagFooter) != 0 ? kFooterSize : 0);
  if (tag.length > reader.size()) {
    return std::unexpected(invalid_audio(
        fmt::format("the ID3 tag at the start of {} claims {} bytes, but the file "
                    "holds only {}",
                    path_text(reader.path().filename()), grouped_digits(tag.length), grouped_digits(reader.size()))));
  }
  if (tag.length > kId3TagLimit) return tag;
  Bytes bytes(static_cast<std::size_t>(tag.length));
  std::ranges::copy(header, bytes.begin());
  VORN_TRY(reader.read_exact(std::span(bytes).subspan(kHeaderSize)));
  tag.frames = parse_id3_tag(bytes);
  return tag;
}

}  // namespace

Result<RawTagRead> read_mp3_tags(const std::filesystem::path& path) {
  auto reader = VORN_TRY(ByteReader::open(path));
  const LeadingTag tag = VORN_TRY(read_leading_tag(reader));
  RawTagRead read;
  if (!tag.frames) return read;
  read.tags = read_id3_frames(*tag.frames);
  read.sources.emplace_back("ID3");
  return read;
}

Result<void> write_mp3_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const Tags& tags) {
  auto reader = VORN_TRY(ByteReader::open(source));
  LeadingTag tag = VORN_TRY(read_leading_tag(reader));
  if (tag.length > kId3TagLimit)
    return std::unexpected(unreadable_block_error("This file's ID3 tag", tag.length, kId3TagLimit));
  VORN_TRY(reader.seek(tag.length));
  std::vector<Id3Frame> frames = tag.frames ? std::move(*tag.frames) : std::vector<Id3Frame>{};
  write_id3_frames(frames, tags);
  const Bytes new_tag = VORN_TRY(build_id3_tag(frames));
  // A larger tag would read as none, and the next write would drop the frames it keeps.
  if (new_tag.size() > kId3TagLimit) {
    return std::unexpected(unreadable_tags_error("this file's ID3 tag", new_tag.size(), kId3TagLimit));
  }

  auto writer = VORN_TRY(ByteWriter::create(destination));
  VORN_TRY(writer.write(new_tag));
  VORN_TRY(copy_to_end(reader, writer, source));
  return writer.close();
}

}  // namespace vorn::metadata
