/*
 * Reads, rebuilds and writes the ID3v2 tag at the start of an MP3 file. On reading,
 * `read_leading_tag` measures the tag and `parse_id3_tag` cuts it into frames, which
 * `read_id3_frames` turns into fields. On writing, `write_id3_frames` drops the old frames that
 * hold our fields and appends new ones, `build_id3_tag` lays the list out as a version 2.4 tag,
 * and the rest of the source is copied after it. Reading and writing must stay in step: a frame
 * kept on writing is one that reading takes no field from, and `TXXX` frames carry the values that
 * a standard frame would shorten.
 */
#include "core/metadata/id3.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/metadata/stream_copy.hpp"

namespace vorn::metadata {

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kFooterSize = 10;
constexpr std::size_t kFrameHeaderSize = 10;
// Zero bytes written after the last frame and counted in the tag's size; `parse_id3_tag` stops at
// them because a zero is no id character.
constexpr std::size_t kPadding = 512;
// Four bytes of seven bits each.
constexpr std::uint64_t kSyncSafeMax = (1u << 28) - 1;

constexpr std::uint8_t kNoTagVersion = 255;
constexpr std::uint8_t kFlagUnsynchronised = 0x80;
constexpr std::uint8_t kFlagExtendedHeader = 0x40;
constexpr std::uint8_t kFlagFooter = 0x10;

constexpr std::uint8_t kEncodingLatin1 = 0;
constexpr std::uint8_t kEncodingUtf16Bom = 1;
constexpr std::uint8_t kEncodingUtf16Be = 2;
constexpr std::uint8_t kEncodingUtf8 = 3;

// Format flags of a frame header, per version.
struct FrameFlags {
  // Masks for the second flag byte, `header[9]`. A mask of 0 matches nothing, which is how version
  // 3 says that it has no length indicator and no unsynchronisation of single frames.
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
// Shared by reading and writing: `is_text_frame` uses the same table to decide which old frames
// are dropped. A frame added here is therefore erased on every write, and needs its own line in
// `write_id3_frames` to be put back.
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
// Must be exactly three bytes, because `comment` skips four: the encoding byte and the language
// code.
constexpr std::string_view kCommentLanguage = "eng";

bool is_text_frame(std::string_view id) {
  return std::ranges::any_of(kTextFrames, [&](const TextFrame& t) { return t.id == id; });
}

// Takes seven bits from each byte and ignores the top one: 00 00 02 01 gives 2 * 128 + 1 = 257.
// The span must hold at least four bytes.
std::uint32_t sync_safe(std::span<const std::uint8_t> four) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 7) | (four[i] & 0x7Fu);
  return v;
}

// Uses all eight bits of each byte, as version 3 does for its frame sizes and extended header: 00
// 00 02 01 gives 513 here, not 257.
std::uint32_t big_endian32(std::span<const std::uint8_t> four) {
  return (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) | (std::uint32_t{four[2]} << 8) |
         std::uint32_t{four[3]};
}

// The inverse of `sync_safe`: 257 becomes 00 00 02 01. Bits above the lowest 28 are lost, so
// `build_id3_tag` checks its sizes against `kSyncSafeMax` before it calls this.
void put_sync_safe(Bytes& out, std::uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0x7F));
}

// Each FF 00 pair becomes FF; an FF at the very end stays.
Bytes deunsynchronise(std::span<const std::uint8_t> in) {
  Bytes out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    // Stepping over the zero keeps it from being copied, and a further zero is still kept: FF 00
    // 00 becomes FF 00.
    if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
  }
  return out;
}

bool is_id_character(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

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
        // For example, D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = U+1F3B5. The extra step of `i`
        // then passes over the low half, which would otherwise come out as U+FFFD.
        append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
  }
  return out;
}

// Walks whole code points, so that spaces of several bytes are trimmed too. While `begin` equals
// the size, nothing but space has been seen; `end` moves behind each other character, so " ab "
// gives 1 and 3. The result points into `text`.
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
    // Steps by whole units, so that zeros from two neighbouring units are not taken for a
    // terminator: little-endian 41 00 00 01 is "A" and U+0100, with 00 00 at the odd offset 1.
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
  // Description and value are decoded separately, so each may start with its own byte-order mark.
  // Without a terminator the whole text is the description and the value stays empty.
  out.description = decode_id3_text(encoding, text.first(cut));
  if (terminator != 0) out.value = decode_id3_text(encoding, text.subspan(cut + terminator));
  while (!out.value.empty() && out.value.back() == '\0') out.value.pop_back();
  return out;
}

std::optional<Described> user_text(const Id3Frame& frame) {
  if (frame.id_text() != kUserText || frame.body.empty()) return std::nullopt;
  return split_described(frame.body[0], std::span(frame.body).subspan(1));
}

std::optional<Described> comment(const Id3Frame& frame) {
  if (frame.id_text() != kComment || frame.body.size() < 4) return std::nullopt;
  return split_described(frame.body[0], std::span(frame.body).subspan(4));
}

bool is_description_comment(const Described& c) {
  return c.description.empty() || ascii_iequals(c.description, "description");
}

// A text frame's values: split at U+0000, each trimmed, empty ones dropped, joined with ", ".
std::string text_frame_value(const Id3Frame& frame) {
  if (frame.body.empty()) return {};
  const std::string text = decode_id3_text(frame.body[0], std::span(frame.body).subspan(1));
  std::string joined;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = trim_space(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) {
      if (!joined.empty()) joined += ", ";
      joined += piece;
    }
    start = end + 1;
  }
  return joined;
}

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

std::string join(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number and nothing else: an optional sign, digits with an optional fraction (at least
// one digit in all), an optional exponent; or the words inf, infinity and nan in any letter case.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan")) return true;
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

// The whole-number `TBPM` text of a tempo value: rounded half away from zero and saturated to 64 bits when it
// reads as a number (a decimal comma allowed), else the value as it stands.
std::string tbpm_text(std::string_view value) {
  std::string number(value);
  std::ranges::replace(number, ',', '.');
  // `strtod` alone would also accept leading space, hexadecimal, or a number followed by other
  // text, such as "120 bpm"; those values are returned unchanged.
  if (!is_decimal_number(number)) return std::string(value);
  const double parsed = std::strtod(number.c_str(), nullptr);
  const double rounded = std::round(parsed);
  std::int64_t whole = 0;
  // NaN compares false with both limits below and must be caught before the cast, which has no
  // defined result for it.
  if (std::isnan(rounded)) {
    whole = 0;
  } else if (rounded >= 9223372036854775807.0) {
    // As a double the literal 9223372036854775807.0 is 2^63, one above the largest signed 64-bit
    // integer, so `>=` keeps that value out of the cast.
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (rounded <= -9223372036854775808.0) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(rounded);
  }
  return std::to_string(whole);
}

// The standard frame gets the names alone, while the `TXXX` frame keeps the whole value.
// `read_id3_frames` looks at `TXXX` first, so the whole value is what comes back.
void append_credit_frames(std::vector<Id3Frame>& frames, std::string_view id, TagField field,
                          const std::string& value) {
  frames.push_back(text_frame(id, {join(credit_names(value), ", ")}));
  frames.push_back(txxx_frame(generic_key(field), value));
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
  if (version != 3 && version != 4) return std::nullopt;
  const std::uint8_t flags = bytes[5];
  // A size beyond the buffer is cut to it. The length check above guarantees that `end` is at
  // least 10, so the subtraction below cannot wrap. Bytes after the claimed size, such as a
  // footer, stay out of `area`.
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{sync_safe(bytes.subspan(6, 4))} + kHeaderSize, bytes.size());
  std::span<const std::uint8_t> area = bytes.subspan(kHeaderSize, static_cast<std::size_t>(end) - kHeaderSize);

  // Owns the bytes that `area` views once it is reassigned, so it must live as long as the frame
  // loop.
  Bytes whole_area;
  // Done before anything inside the area is measured, because the version 3 sizes below are
  // applied to the restored bytes.
  if (version == 3 && (flags & kFlagUnsynchronised) != 0) {
    whole_area = deunsynchronise(area);
    area = whole_area;
  }
  if ((flags & kFlagExtendedHeader) != 0 && area.size() > 3) {
    // The version 3 length leaves out its own four bytes and the version 4 length includes them: a
    // stored 6 skips 10 bytes in the first case and 6 in the second. A length past the end leaves
    // an empty area.
    const std::uint64_t length =
        version == 3 ? std::uint64_t{big_endian32(area.first(4))} + 4 : std::uint64_t{sync_safe(area.first(4))};
    area = area.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(length, area.size())));
  }

  const FrameFlags& format = version == 3 ? kFlagsV3 : kFlagsV4;
  std::vector<Id3Frame> frames;
  std::size_t pos = 0;
  // `pos` never exceeds `area.size()`, since each size below is cut to what remains, so this
  // subtraction cannot wrap.
  while (area.size() - pos >= kFrameHeaderSize) {
    const auto header = area.subspan(pos, kFrameHeaderSize);
    if (!std::ranges::all_of(header.first(4), is_id_character)) break;
    const std::uint64_t claimed = version == 3 ? big_endian32(header.subspan(4, 4)) : sync_safe(header.subspan(4, 4));
    pos += kFrameHeaderSize;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(claimed, area.size() - pos));
    std::span<const std::uint8_t> body = area.subspan(pos, size);
    // Advanced before the flag checks, so that `continue` lands on the next frame header.
    pos += size;

    const std::uint8_t frame_flags = header[9];
    if ((frame_flags & (format.compressed | format.encrypted)) != 0) continue;
    // The group byte stands before the four length bytes, so these two lines must keep their
    // order.
    if ((frame_flags & format.grouped) != 0 && !body.empty()) body = body.subspan(1);
    if ((frame_flags & format.length_indicator) != 0 && body.size() >= 4) body = body.subspan(4);

    Id3Frame frame;
    std::copy_n(header.begin(), 4, frame.id.begin());
    if ((frame_flags & format.unsynchronised) != 0) {
      frame.body = deunsynchronise(body);
    } else {
      frame.body.assign(body.begin(), body.end());
    }
    // Version 2.3's original-release and recording years have 2.4 names.
    if (frame.id_text() == "TORY") frame = id3_frame("TDOR", std::move(frame.body));
    if (frame.id_text() == "TYER") frame = id3_frame("TDRC", std::move(frame.body));
    frames.push_back(std::move(frame));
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

// The `TXXX` frames go first because they can hold fuller values than the standard frames, such as
// "127.5" beside a `TBPM` of 128. The second pass then supplies just the fields that are still
// absent.
Tags read_id3_frames(std::span<const Id3Frame> frames) {
  Tags tags;
  for (const Id3Frame& frame : frames) {
    const auto user = user_text(frame);
    if (!user) continue;
    const auto field = field_from_key(user->description);
    if (!field) continue;
    if (*field == TagField::Explicit) {
      const auto word = explicit_text(user->value);
      insert_tag_if_absent(tags, *field, word ? *word : user->value);
    } else {
      insert_tag_if_absent(tags, *field, user->value);
    }
  }
  for (const Id3Frame& frame : frames) {
    if (const auto c = comment(frame)) {
      if (is_description_comment(*c)) insert_tag_if_absent(tags, TagField::Description, c->value);
      continue;
    }
    for (const TextFrame& t : kTextFrames) {
      if (frame.id_text() == t.id) insert_tag_if_absent(tags, t.field, text_frame_value(frame));
    }
  }
  return tags;
}

// The counterpart of `read_id3_frames`: false for the frames it takes fields from. If one of those
// were kept, its old value would stay in the file beside the new one.
bool keep_id3_frame(const Id3Frame& frame) {
  const std::string_view id = frame.id_text();
  if (is_text_frame(id)) return false;
  if (const auto c = comment(frame)) return !is_description_comment(*c);
  if (const auto user = user_text(frame)) return !field_from_key(user->description).has_value();
  return true;
}

// `tags` is the complete wanted state: a field that is missing or empty loses its frames, since
// the old ones are erased first and no new one is added. The frames that are kept stay in front,
// in their old order.
void write_id3_frames(std::vector<Id3Frame>& frames, const Tags& tags) {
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
    // "127.5" gives a `TBPM` of 128 and a `TXXX` frame with "127.5"; "120" is already whole, so
    // one frame is enough.
    const bool differs = whole != *v;
    frames.push_back(text_frame("TBPM", {std::move(whole)}));
    if (differs) frames.push_back(txxx_frame(generic_key(TagField::Bpm), *v));
  }
  if (const auto* v = value_of(TagField::Key)) frames.push_back(text_frame("TKEY", {*v}));
  if (const auto* v = value_of(TagField::Genre)) frames.push_back(text_frame("TCON", split_items(*v)));
  if (const auto* v = value_of(TagField::Mood)) frames.push_back(text_frame("TMOO", split_items(*v)));
  if (const auto* v = value_of(TagField::Description)) frames.push_back(comm_frame(*v));

  // Fields without an entry in `kTextFrames`, stored under their generic key. `field_from_key` has
  // to recognise these keys, or the next read would miss them and the next write would add a
  // second copy.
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
      frames.push_back(txxx_frame(generic_key(TagField::Explicit), answer == YesNo::Yes ? "1" : "0"));
    }
  }
}

// The sizes are checked before a byte is written, because `put_sync_safe` would drop their high
// bits without notice. The stored size covers frames and padding but not the header: one frame
// with a 5-byte body gives 512 + 10 + 5 = 527, stored as 00 00 04 0F, in a block of 537 bytes.
Result<Bytes> build_id3_tag(std::span<const Id3Frame> frames) {
  std::uint64_t total = kPadding;
  for (const Id3Frame& frame : frames) {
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
    // Both flag bytes are zero because `parse_id3_tag` has already removed the prefixes and the
    // unsynchronisation that the old flags announced.
    out.push_back(0);
    out.push_back(0);
    put_bytes(out, frame.body);
  }
  out.resize(out.size() + kPadding, 0);
  return out;
}

namespace {

// Where the tag at the start of a file ends and, when it was small enough to read, its frames.
struct LeadingTag {
  // Counts header and footer, so it is the offset of the first byte after the tag.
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
  // The length is already set, so `write_mp3_tags` can still step over the tag.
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
  // The reader may stand anywhere by now, so its position is set explicitly. For an untagged file
  // the length is 0 and the file is copied from its start.
  VORN_TRY(reader.seek(tag.length));
  std::vector<Id3Frame> frames = tag.frames ? std::move(*tag.frames) : std::vector<Id3Frame>{};
  write_id3_frames(frames, tags);
  // Built before the destination is created, so a tag that is too large fails without touching it.
  const Bytes new_tag = VORN_TRY(build_id3_tag(frames));

  auto writer = VORN_TRY(ByteWriter::create(destination));
  VORN_TRY(writer.write(new_tag));
  VORN_TRY(copy_to_end(reader, writer, source));
  return writer.close();
}

}  // namespace vorn::metadata
