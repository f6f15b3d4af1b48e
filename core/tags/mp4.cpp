#include "core/tags/mp4.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/tags/id3v1_genres.hpp"
#include "core/tags/stream_copy.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Atom types as their four bytes read big-endian.
constexpr std::uint32_t fourcc(const char (&name)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}
// The iTunes text items start with 0xA9, "©" in Latin-1.
constexpr std::uint32_t copyright_item(const char (&rest)[4]) {
  return (std::uint32_t{0xA9} << 24) | (static_cast<std::uint32_t>(static_cast<unsigned char>(rest[0])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(rest[1])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(rest[2]));
}

constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kMoof = fourcc("moof");
constexpr std::uint32_t kMdat = fourcc("mdat");
constexpr std::uint32_t kUdta = fourcc("udta");
constexpr std::uint32_t kMeta = fourcc("meta");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kIlst = fourcc("ilst");
constexpr std::uint32_t kData = fourcc("data");
constexpr std::uint32_t kFreeform = fourcc("----");
constexpr std::uint32_t kMean = fourcc("mean");
constexpr std::uint32_t kName = fourcc("name");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kEdts = fourcc("edts");
constexpr std::uint32_t kStco = fourcc("stco");
constexpr std::uint32_t kCo64 = fourcc("co64");
constexpr std::uint32_t kTitleItem = copyright_item("nam");
constexpr std::uint32_t kArtistItem = copyright_item("ART");
constexpr std::uint32_t kAlbumItem = copyright_item("alb");
constexpr std::uint32_t kWriterItem = copyright_item("wrt");
constexpr std::uint32_t kGenreItem = copyright_item("gen");
constexpr std::uint32_t kCommentItem = copyright_item("cmt");
constexpr std::uint32_t kTempoItem = fourcc("tmpo");
constexpr std::uint32_t kRatingItem = fourcc("rtng");
// The genre as a number: an index into the ID3v1 genre list, plus one.
constexpr std::uint32_t kGenreNumberItem = fourcc("gnre");

// Type codes of a `data` atom.
constexpr std::uint32_t kImplicitType = 0;
constexpr std::uint32_t kUtf8Type = 1;
constexpr std::uint32_t kIntegerType = 21;

constexpr std::string_view kFreeformMean = "com.apple.iTunes";
constexpr std::string_view kOwnNamePrefix = "VORN_";
constexpr std::string_view kPublisherName = "PUBLISHER";
constexpr std::string_view kSourceName = "iTunes tags";

constexpr std::size_t kHeader = 8;
constexpr std::size_t kLongHeader = 16;
// moov is read whole; a bigger one is no real file's index.
constexpr std::uint64_t kMaxMoovBytes = kLargestMoov;
// A fractional part smaller than this is taken for rounding noise: `tmpo` alone carries the tempo.
constexpr double kWholeTempoTolerance = 1e-9;

std::uint32_t read_be32(ByteSpan bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}
std::uint64_t read_be64(ByteSpan bytes, std::size_t at) {
  return (std::uint64_t{read_be32(bytes, at)} << 32) | read_be32(bytes, at + 4);
}
void write_be32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(value);
}
void write_be64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
  write_be32(bytes, at, static_cast<std::uint32_t>(value >> 32));
  write_be32(bytes, at + 4, static_cast<std::uint32_t>(value));
}
void put_be32(Bytes& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  write_be32(out, out.size() - 4, value);
}
void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void put_bytes(Bytes& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A child atom of a byte range: its type and where it lies (header included, end exclusive).
struct Atom {
  std::uint32_t type = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The children of a range, in order. A malformed child ends the walk silently: whatever follows it belongs to no
// child.
std::vector<Atom> list_atoms(ByteSpan range) {
  std::vector<Atom> atoms;
  std::size_t p = 0;
  while (range.size() - p >= kHeader) {
    std::uint64_t size = read_be32(range, p);
    const std::uint32_t type = read_be32(range, p + 4);
    if (size == 0) {
      size = range.size() - p;
    } else if (size == 1) {
      if (range.size() - p < kLongHeader) break;
      size = read_be64(range, p + 8);
    }
    if (size < kHeader || size > range.size() - p) break;
    atoms.push_back({type, p, p + static_cast<std::size_t>(size)});
    p += static_cast<std::size_t>(size);
  }
  return atoms;
}

// Where an atom's body starts: 16 bytes in only for the long form, and only when the atom is that long.
std::size_t header_length(ByteSpan atom) {
  return read_be32(atom, 0) == 1 && atom.size() >= kLongHeader ? kLongHeader : kHeader;
}

ByteSpan atom_bytes(ByteSpan range, const Atom& atom) { return range.subspan(atom.start, atom.end - atom.start); }
ByteSpan atom_body(ByteSpan range, const Atom& atom) {
  const auto bytes = atom_bytes(range, atom);
  return bytes.subspan(header_length(bytes));
}

std::optional<ByteSpan> find_atom(ByteSpan range, std::uint32_t type) {
  for (const auto& atom : list_atoms(range)) {
    if (atom.type == type) return atom_body(range, atom);
  }
  return std::nullopt;
}

// A meta body is either a full box (4 bytes of version and flags, then children) or, in the older form, children
// straight away; the older form is told by its first child being the handler.
std::size_t meta_children_offset(ByteSpan body) { return body.size() >= 8 && read_be32(body, 4) == kHdlr ? 0 : 4; }

// ---- Reading items -------------------------------------------------------------------------------------------------

// How the integer values of an item read: `tmpo` and `gnre` are unsigned 16-bit numbers, every other item signed.
enum class Integers { Signed, Unsigned16 };

std::optional<std::string> integer_text(ByteSpan value, Integers integers) {
  std::int64_t number = 0;
  switch (value.size()) {
    case 1:
      number =
          integers == Integers::Unsigned16 ? std::int64_t{value[0]} : std::int64_t{static_cast<std::int8_t>(value[0])};
      break;
    case 2: {
      const auto raw = static_cast<std::uint16_t>((value[0] << 8) | value[1]);
      number = integers == Integers::Unsigned16 ? std::int64_t{raw} : std::int64_t{static_cast<std::int16_t>(raw)};
      break;
    }
    case 4: number = static_cast<std::int32_t>(read_be32(value, 0)); break;
    default: return std::nullopt;
  }
  return std::to_string(number);
}

// The texts of an item's `data` children, in order; pictures, UTF-16 and other types are left out.
std::vector<std::string> item_values(ByteSpan body, Integers integers) {
  std::vector<std::string> values;
  for (const auto& atom : list_atoms(body)) {
    if (atom.type != kData) continue;
    const auto data = atom_body(body, atom);
    if (data.size() < 8) continue;
    const std::uint32_t type = read_be32(data, 0) & 0x00FFFFFF;
    const auto value = data.subspan(8);
    if (type == kUtf8Type) {
      values.push_back(utf8_lossy({reinterpret_cast<const char*>(value.data()), value.size()}));
    } else if (type == kImplicitType || type == kIntegerType) {
      if (auto text = integer_text(value, integers)) values.push_back(std::move(*text));
    }
  }
  return values;
}

// The upper-cased name of a freeform item; empty when it has no usable `name` child.
std::string freeform_name(ByteSpan body) {
  const auto name = find_atom(body, kName);
  if (!name || name->size() < 4) return {};
  const auto text = name->subspan(4);
  return unicode_upper(utf8_lossy({reinterpret_cast<const char*>(text.data()), text.size()}));
}

std::optional<TagField> item_field(std::uint32_t type) {
  switch (type) {
    case kTitleItem: return TagField::Title;
    case kArtistItem: return TagField::Artist;
    case kAlbumItem: return TagField::Album;
    case kWriterItem: return TagField::Composers;
    case kCommentItem: return TagField::Description;
    case kGenreItem: return TagField::Genre;
    case kTempoItem: return TagField::Bpm;
    case kRatingItem: return TagField::Explicit;
    case kGenreNumberItem: return TagField::Genre;
    default: return std::nullopt;
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

// The advisory byte of `rtng`: 1 and 4 explicit, 0 none, 2 clean; other values say nothing.
std::optional<std::string> rating_text(std::string_view code) {
  if (code == "0" || code == "2") return "No";
  if (code == "1" || code == "4") return "Yes";
  return std::nullopt;
}

// The genre a `gnre` item names; none for a number outside the list.
std::optional<std::string> numbered_genre(ByteSpan body) {
  for (const auto& text : item_values(body, Integers::Unsigned16)) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) continue;
    if (number == 0) continue;
    if (const auto genre = id3v1_genre(number - 1)) return std::string(*genre);
  }
  return std::nullopt;
}

Tags tags_of_ilst(ByteSpan ilst) {
  Tags tags;
  const auto items = list_atoms(ilst);

  std::vector<std::pair<std::string, ByteSpan>> freeform;
  for (const auto& item : items) {
    if (item.type != kFreeform) continue;
    const auto body = atom_body(ilst, item);
    freeform.emplace_back(freeform_name(body), body);
  }
  // The program's own VORN_ items hold the full credit texts; they go ahead of names other taggers wrote.
  std::stable_partition(freeform.begin(), freeform.end(),
                        [](const auto& entry) { return entry.first.starts_with(kOwnNamePrefix); });
  // What the standard slots say, against the program's own full credit texts read first.
  std::vector<std::pair<TagField, std::string>> standard_credits;
  const auto keep_standard = [&](TagField field, std::string text) {
    if (std::ranges::find(standard_credits, field, &std::pair<TagField, std::string>::first) !=
            standard_credits.end() ||
        trim_white_space(text).empty()) {
      return;
    }
    standard_credits.emplace_back(field, std::move(text));
  };
  // The credit fields the program's own items gave, which the standard items may have been edited away from.
  std::vector<TagField> own_credits;
  for (const auto& [name, body] : freeform) {
    const auto field = field_from_key(name);
    if (!field) continue;
    const bool credits = *field == TagField::Publishers || *field == TagField::Composers;
    if (credits && !name.starts_with(kOwnNamePrefix))
      keep_standard(*field, joined(item_values(body, Integers::Signed)));
    const bool had = tags.contains(*field);
    insert_tag_if_absent(tags, *field, joined(item_values(body, Integers::Signed)));
    if (credits && !had && tags.contains(*field) && name.starts_with(kOwnNamePrefix)) own_credits.push_back(*field);
  }

  for (const auto& item : items) {
    const auto field = item_field(item.type);
    if (!field || item.type == kGenreNumberItem) continue;
    const auto integers = item.type == kTempoItem ? Integers::Unsigned16 : Integers::Signed;
    auto text = joined(item_values(atom_body(ilst, item), integers));
    if (*field == TagField::Explicit) {
      const auto word = rating_text(text);
      if (!word) continue;
      text = *word;
    }
    if (*field == TagField::Composers) keep_standard(*field, text);
    insert_tag_if_absent(tags, *field, text);
  }
  for (const auto& [field, names] : standard_credits) {
    if (std::ranges::find(own_credits, field) != own_credits.end()) {
      prefer_edited_credits(tags, field, std::span(&names, 1));
    }
  }
  // The number says less than a genre's text, so it counts only where no text item gave one.
  for (const auto& item : items) {
    if (item.type != kGenreNumberItem) continue;
    if (const auto genre = numbered_genre(atom_body(ilst, item))) insert_tag_if_absent(tags, TagField::Genre, *genre);
  }
  return tags;
}

// ---- Building items ------------------------------------------------------------------------------------------------

void put_atom_header(Bytes& out, std::size_t size, std::uint32_t type) {
  put_be32(out, static_cast<std::uint32_t>(size));
  put_be32(out, type);
}

Bytes data_atom(std::uint32_t type_code, ByteSpan value) {
  Bytes out;
  put_atom_header(out, 16 + value.size(), kData);
  put_be32(out, type_code);  // version 0 in the top byte
  put_be32(out, 0);          // locale
  put_bytes(out, value);
  return out;
}

ByteSpan text_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

Bytes item_atom(std::uint32_t type, const Bytes& data) {
  Bytes out;
  put_atom_header(out, kHeader + data.size(), type);
  put_bytes(out, data);
  return out;
}

Bytes text_item(std::uint32_t type, std::string_view text) {
  return item_atom(type, data_atom(kUtf8Type, text_bytes(text)));
}

Bytes freeform_item(std::string_view name, std::string_view text) {
  Bytes out;
  put_atom_header(out, 64 + name.size() + text.size(), kFreeform);
  put_atom_header(out, 12 + kFreeformMean.size(), kMean);
  put_be32(out, 0);
  put_text(out, kFreeformMean);
  put_atom_header(out, 12 + name.size(), kName);
  put_be32(out, 0);
  put_text(out, name);
  put_bytes(out, data_atom(kUtf8Type, text_bytes(text)));
  return out;
}

Bytes hdlr_atom() {
  Bytes out;
  put_atom_header(out, 33, kHdlr);
  put_be32(out, 0);  // version and flags
  put_be32(out, 0);  // pre-defined
  put_text(out, "mdir");
  put_text(out, "appl");
  put_be32(out, 0);  // reserved
  put_be32(out, 0);
  out.push_back(0);  // empty name
  return out;
}

std::string joined_items(std::string_view text) { return joined(split_items(text)); }
std::string joined_credit_names(std::string_view text) { return joined(credit_names(text)); }

// A decimal number as the tempo is typed: optional sign, digits with an optional fraction and exponent, or inf,
// infinity and nan in any letter case. No spaces, no hexadecimal.
std::optional<double> parse_tempo_number(std::string_view text) {
  std::string_view unsigned_part = text;
  if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-')) {
    unsigned_part.remove_prefix(1);
  }
  const auto lower = unicode_lower(unsigned_part);
  const bool word = lower == "inf" || lower == "infinity" || lower == "nan";
  if (!word) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') ++i, ++digits;
    if (i < lower.size() && lower[i] == '.') {
      ++i;
      while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < lower.size() && lower[i] == 'e') {
      ++i;
      if (i < lower.size() && (lower[i] == '+' || lower[i] == '-')) ++i;
      const std::size_t exponent_start = i;
      while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') ++i;
      if (i == exponent_start) return std::nullopt;
    }
    if (i != lower.size()) return std::nullopt;
  }
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out of range still means a number: past the largest double it is infinite, below the smallest it is zero.
  if (error == std::errc::result_out_of_range) {
    const bool negative_exponent = lower.find("e-") != std::string::npos;
    const double magnitude = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
    return number.front() == '-' ? -magnitude : magnitude;
  }
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

void put_tempo_items(Bytes& out, std::string_view text) {
  std::string dotted(text);
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  const auto value = parse_tempo_number(dotted);
  if (!value) {
    put_bytes(out, freeform_item(generic_key(TagField::Bpm), text));
    return;
  }
  const double rounded = std::round(*value);
  const double limited = std::isnan(rounded) ? 0.0 : std::clamp(rounded, 0.0, 65535.0);
  const auto tempo = static_cast<std::uint16_t>(limited);
  const std::array<std::uint8_t, 2> tempo_bytes{static_cast<std::uint8_t>(tempo >> 8),
                                                static_cast<std::uint8_t>(tempo)};
  put_bytes(out, item_atom(kTempoItem, data_atom(kIntegerType, tempo_bytes)));
  if (std::abs(*value - rounded) > kWholeTempoTolerance) {
    put_bytes(out, freeform_item(generic_key(TagField::Bpm), text));
  }
}

// `clean` keeps an advisory of 2 under "No", the word the value set reads it as.
void put_explicit_item(Bytes& out, std::string_view text, bool clean) {
  const auto answer = parse_yes_no(text);
  if (answer == YesNo::Unknown) return;
  const std::array<std::uint8_t, 1> flag{static_cast<std::uint8_t>(answer == YesNo::Yes ? 1 : (clean ? 2 : 0))};
  put_bytes(out, item_atom(kRatingItem, data_atom(kIntegerType, flag)));
}

// The items of one field, as the iTunes layout stores them.
void put_field_items(Bytes& out, TagField field, std::string_view text, bool clean) {
  switch (field) {
    case TagField::Title: put_bytes(out, text_item(kTitleItem, text)); break;
    case TagField::Artist: put_bytes(out, text_item(kArtistItem, text)); break;
    case TagField::Album: put_bytes(out, text_item(kAlbumItem, text)); break;
    case TagField::Composers:
      put_bytes(out, text_item(kWriterItem, joined_credit_names(text)));
      put_bytes(out, freeform_item(generic_key(field), text));
      break;
    case TagField::Publishers:
      put_bytes(out, freeform_item(kPublisherName, joined_credit_names(text)));
      put_bytes(out, freeform_item(generic_key(field), text));
      break;
    case TagField::Genre: put_bytes(out, text_item(kGenreItem, joined_items(text))); break;
    case TagField::Description: put_bytes(out, text_item(kCommentItem, text)); break;
    case TagField::Bpm: put_tempo_items(out, text); break;
    case TagField::Explicit: put_explicit_item(out, text, clean); break;
    case TagField::Isrc: put_bytes(out, freeform_item(generic_key(field), alnum_only(text))); break;
    case TagField::Mood:
    case TagField::Instrumentation:
    case TagField::Keywords: put_bytes(out, freeform_item(generic_key(field), joined_items(text))); break;
    case TagField::Iswc:
    case TagField::Pro:
    case TagField::CatalogueNumber:
    case TagField::Key:
    case TagField::VersionType:
    case TagField::Vocals:
    case TagField::TempoFeel: put_bytes(out, freeform_item(generic_key(field), text)); break;
  }
}

// The order in which the fields' items are written.
constexpr std::array kWriteOrder{
    TagField::Title,           TagField::Artist, TagField::Album,       TagField::Composers,
    TagField::Publishers,      TagField::Genre,  TagField::Description, TagField::Bpm,
    TagField::Explicit,        TagField::Isrc,   TagField::Iswc,        TagField::Pro,
    TagField::CatalogueNumber, TagField::Key,    TagField::Mood,        TagField::Instrumentation,
    TagField::VersionType,     TagField::Vocals, TagField::TempoFeel,   TagField::Keywords,
};
static_assert(kWriteOrder.size() == kTagFieldCount);

// An existing item that a write replaces: a standard item of a field, or a freeform item named after one.
bool replaced_by_write(std::uint32_t type, ByteSpan body) {
  if (item_field(type)) return true;
  if (type != kFreeform) return false;
  const auto name = freeform_name(body);
  return name == kPublisherName || field_from_key(name).has_value();
}

// ---- Keeping atoms
// ---------------------------------------------------------------------------------------------------

// Copies an atom that stays. One whose size field is 0 ran to the end of its parent; written as it stands it would
// swallow whatever a rewrite puts after it, so it gets its real size (below 4 GB inside a moov of at most 256 MiB).
void put_kept_atom(Bytes& out, ByteSpan range, const Atom& atom) {
  const auto bytes = atom_bytes(range, atom);
  if (read_be32(bytes, 0) != 0) {
    put_bytes(out, bytes);
    return;
  }
  put_be32(out, static_cast<std::uint32_t>(bytes.size()));
  put_bytes(out, bytes.subspan(4));
}

// ---- Rebuilding moov -----------------------------------------------------------------------------------------------

Bytes wrapped(std::uint32_t type, const Bytes& body) {
  Bytes out;
  put_atom_header(out, kHeader + body.size(), type);
  put_bytes(out, body);
  return out;
}

// The children of a range that a rewrite rebuilds from them. A walk that stops at a malformed child, with an atom's
// worth of bytes still after it, would drop those bytes (cover art, track numbers, chapters) while the audio stays
// the same, so no check after the write would notice: the write is refused instead. Fewer bytes than an atom header
// are stray padding and go.
Result<std::vector<Atom>> kept_children(ByteSpan range, std::string_view where) {
  auto atoms = list_atoms(range);
  const std::size_t walked = atoms.empty() ? 0 : atoms.back().end;
  if (range.size() - walked >= kHeader) {
    return std::unexpected(message_error(
        fmt::format("This M4A file is damaged: an atom in {} is too short or runs past the end of it, so writing tags "
                    "would lose what follows that atom, such as cover art. Nothing was written.",
                    where)));
  }
  return atoms;
}

// A complete `ilst` atom: the items of `existing` (an ilst body) that belong to no field, then the items of `tags`
// in field order.
Result<Bytes> build_ilst(std::optional<std::span<const std::uint8_t>> existing, const Tags& tags) {
  Bytes items;
  // An advisory of 2 ("clean") reads as "No", which has no byte of its own: a write leaving "No" keeps the 2.
  bool clean = false;
  if (existing) {
    for (const auto& item : VORN_TRY(kept_children(*existing, "its tag list (ilst)"))) {
      const auto body = atom_body(*existing, item);
      if (item.type == kRatingItem && !clean) clean = joined(item_values(body, Integers::Signed)) == "2";
      if (!replaced_by_write(item.type, body)) put_kept_atom(items, *existing, item);
    }
  }
  for (const TagField field : kWriteOrder) {
    const auto it = tags.find(field);
    if (it != tags.end() && !it->second.empty()) put_field_items(items, field, it->second, clean);
  }
  return wrapped(kIlst, items);
}

Bytes new_meta(const Tags& tags) {
  Bytes body(4, 0);  // version 0, flags 0
  put_bytes(body, hdlr_atom());
  // With no items to keep there is nothing to find damaged.
  put_bytes(body, build_ilst(std::nullopt, tags).value());
  return wrapped(kMeta, body);
}

Result<Bytes> rebuilt_meta(ByteSpan meta_body, const Tags& tags) {
  // Too short for version and flags: nothing in it can be kept, so it becomes a fresh full box.
  if (meta_body.size() < 4) return new_meta(tags);
  const std::size_t offset = meta_children_offset(meta_body);
  const auto children_range = meta_body.subspan(offset);
  Bytes children;
  bool has_hdlr = false;
  bool has_ilst = false;
  for (const auto& child : VORN_TRY(kept_children(children_range, "its metadata (meta)"))) {
    if (child.type == kIlst) {
      has_ilst = true;
      put_bytes(children, VORN_TRY(build_ilst(atom_body(children_range, child), tags)));
    } else {
      has_hdlr = has_hdlr || child.type == kHdlr;
      put_kept_atom(children, children_range, child);
    }
  }
  if (!has_ilst) put_bytes(children, VORN_TRY(build_ilst(std::nullopt, tags)));
  Bytes body(meta_body.begin(), meta_body.begin() + static_cast<std::ptrdiff_t>(offset));
  if (!has_hdlr) put_bytes(body, hdlr_atom());
  put_bytes(body, children);
  return wrapped(kMeta, body);
}

Result<Bytes> rebuilt_udta(ByteSpan udta_body, const Tags& tags) {
  Bytes body;
  bool has_meta = false;
  for (const auto& child : VORN_TRY(kept_children(udta_body, "its user data (udta)"))) {
    if (child.type == kMeta) {
      has_meta = true;
      put_bytes(body, VORN_TRY(rebuilt_meta(atom_body(udta_body, child), tags)));
    } else {
      put_kept_atom(body, udta_body, child);
    }
  }
  if (!has_meta) put_bytes(body, new_meta(tags));
  return wrapped(kUdta, body);
}

Result<Bytes> rebuilt_moov_body(ByteSpan moov_body, const Tags& tags) {
  Bytes body;
  bool has_udta = false;
  for (const auto& child : VORN_TRY(kept_children(moov_body, "its index (moov)"))) {
    if (child.type == kUdta) {
      has_udta = true;
      put_bytes(body, VORN_TRY(rebuilt_udta(atom_body(moov_body, child), tags)));
    } else {
      put_kept_atom(body, moov_body, child);
    }
  }
  if (!has_udta) put_bytes(body, wrapped(kUdta, new_meta(tags)));
  return body;
}

// ---- The file's top level ------------------------------------------------------------------------------------------

struct TopBox {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // cut to the file's end
  std::uint32_t type = 0;
  // The last box claims more than the file holds: a copy or download that stopped early. Its tags can still be
  // read from a whole moov, but a rewrite would have to invent or drop the missing bytes.
  bool cut = false;
};

CoreError box_past_end() { return invalid_audio("a box runs past the end of the file"); }

Result<std::vector<TopBox>> list_top_boxes(os::ReadFile& file) {
  const std::uint64_t length = VORN_TRY(file.length());
  std::vector<TopBox> boxes;
  std::uint64_t p = 0;
  while (length - p >= kHeader) {
    VORN_TRY(file.seek(p));
    std::array<std::uint8_t, kLongHeader> header{};
    const std::size_t got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(header))));
    if (got < kHeader) break;
    std::uint64_t size = read_be32(header, 0);
    if (size == 0) {
      size = length - p;
    } else if (size == 1 && got == kLongHeader) {
      size = read_be64(header, 8);
    }
    if (size < kHeader) return std::unexpected(box_past_end());
    if (size > length - p) {
      boxes.push_back({p, length - p, read_be32(header, 4), true});
      break;
    }
    boxes.push_back({p, size, read_be32(header, 4)});
    p += size;
  }
  return boxes;
}

Result<Bytes> read_box_bytes(os::ReadFile& file, const TopBox& box) {
  if (box.size > kMaxMoovBytes) return std::unexpected(invalid_audio("the file's index (moov) is unreasonably large"));
  Bytes bytes(static_cast<std::size_t>(box.size), 0);
  VORN_TRY(file.seek(box.offset));
  const std::size_t got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(bytes))));
  if (got != bytes.size()) return std::unexpected(invalid_audio("the file ended early"));
  return bytes;
}

struct OpenMp4 {
  os::ReadFile file;
  std::vector<TopBox> boxes;
  const TopBox* moov = nullptr;
};

Result<OpenMp4> open_mp4(const std::filesystem::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  auto boxes = VORN_TRY(list_top_boxes(file));
  return OpenMp4{std::move(file), std::move(boxes), nullptr};
}

const TopBox* first_moov(const std::vector<TopBox>& boxes) {
  const auto it = std::ranges::find(boxes, kMoov, &TopBox::type);
  return it == boxes.end() ? nullptr : &*it;
}

// Adds `delta` to every stco and co64 entry at or past `threshold` inside `moov_body` (trak, mdia, minf, stbl and
// edts are searched). Fails, leaving the body partly shifted, when a 32-bit entry would pass 4 GB.
Result<void> shift_chunk_offsets(std::span<std::uint8_t> moov_body, std::uint64_t threshold, std::int64_t delta) {
  // Ranges still to search, kept on the heap: a hostile file may nest trak inside trak as deep as moov is long.
  std::vector<std::span<std::uint8_t>> pending{moov_body};
  while (!pending.empty()) {
    const auto range = pending.back();
    pending.pop_back();
    const auto atoms = list_atoms(range);
    // Children are searched in file order, so the first failure is the first table in the file.
    for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) {
      const auto bytes = range.subspan(it->start, it->end - it->start);
      const auto body = bytes.subspan(header_length(bytes));
      if (it->type == kTrak || it->type == kMdia || it->type == kMinf || it->type == kStbl || it->type == kEdts) {
        pending.push_back(body);
      }
    }
    for (const auto& atom : atoms) {
      if (atom.type != kStco && atom.type != kCo64) continue;
      const auto bytes = range.subspan(atom.start, atom.end - atom.start);
      const auto body = bytes.subspan(header_length(bytes));
      if (body.size() < 8) continue;
      const std::uint64_t count = read_be32(body, 4);
      const std::size_t width = atom.type == kStco ? 4 : 8;
      for (std::uint64_t i = 0; i < count && 8 + (i + 1) * width <= body.size(); ++i) {
        const std::size_t at = 8 + static_cast<std::size_t>(i) * width;
        const std::uint64_t value = width == 4 ? read_be32(body, at) : read_be64(body, at);
        if (value < threshold) continue;
        const std::uint64_t moved = value + static_cast<std::uint64_t>(delta);
        if (width == 4) {
          if (moved > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(message_error("The tags would push this M4A's audio past 4 GB."));
          }
          write_be32(body, at, static_cast<std::uint32_t>(moved));
        } else {
          write_be64(body, at, moved);
        }
      }
    }
  }
  return {};
}

// The moov new tags give, with the chunk offsets moved when it changed size in front of the audio.
Result<Bytes> new_moov(const Bytes& old_moov, const TopBox& moov, const std::vector<TopBox>& boxes, const Tags& tags) {
  Bytes body = VORN_TRY(rebuilt_moov_body(ByteSpan(old_moov).subspan(header_length(old_moov)), tags));
  if (kHeader + body.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(message_error("The tags are too large for this M4A file."));
  }
  const std::uint64_t new_size = kHeader + body.size();
  if (new_size > kMaxMoovBytes)
    return std::unexpected(unreadable_tags_error("this file's moov box", new_size, kMaxMoovBytes));
  const bool audio_follows =
      std::ranges::any_of(boxes, [&](const TopBox& box) { return box.type == kMdat && box.offset > moov.offset; });
  if (new_size != moov.size && audio_follows) {
    const auto delta = static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(moov.size);
    VORN_TRY(shift_chunk_offsets(body, moov.offset + moov.size, delta));
  }
  Bytes out;
  put_atom_header(out, new_size, kMoov);
  put_bytes(out, body);
  return out;
}

// The destination is removed again by the writer unless every box reached it.
Result<void> copy_boxes(OpenMp4& source, const std::filesystem::path& source_path,
                        const std::filesystem::path& destination, const Bytes& moov) {
  auto reader = VORN_TRY(ByteReader::over(std::move(source.file)));
  auto writer = VORN_TRY(ByteWriter::create(destination));
  for (const auto& box : source.boxes) {
    if (&box == source.moov) {
      VORN_TRY(writer.write(moov));
      continue;
    }
    VORN_TRY(reader.seek(box.offset));
    VORN_TRY(copy_exact(reader, writer, box.size, source_path));
  }
  return writer.close();
}

}  // namespace

Result<RawTagRead> read_mp4_tags(const std::filesystem::path& path) {
  auto mp4 = VORN_TRY(open_mp4(path));
  const TopBox* moov = first_moov(mp4.boxes);
  if (!moov) return std::unexpected(invalid_audio("no moov box"));
  if (moov->cut) return std::unexpected(box_past_end());
  const Bytes moov_bytes = VORN_TRY(read_box_bytes(mp4.file, *moov));
  const ByteSpan moov_body = ByteSpan(moov_bytes).subspan(header_length(moov_bytes));

  RawTagRead read;
  const auto udta = find_atom(moov_body, kUdta);
  if (!udta) return read;
  const auto meta = find_atom(*udta, kMeta);
  if (!meta || meta->size() < 4) return read;
  const auto ilst = find_atom(meta->subspan(meta_children_offset(*meta)), kIlst);
  if (!ilst) return read;
  read.tags = tags_of_ilst(*ilst);
  read.sources.emplace_back(kSourceName);
  return read;
}

Result<void> write_mp4_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const Tags& tags) {
  auto mp4 = VORN_TRY(open_mp4(source));
  if (!mp4.boxes.empty() && mp4.boxes.back().cut) {
    if (mp4.boxes.back().type == kMoov) return std::unexpected(box_past_end());
    return std::unexpected(message_error(
        "This M4A file is cut short: its last box runs past the end of the file, so its tags can't be written."));
  }
  if (std::ranges::any_of(mp4.boxes, [](const TopBox& box) { return box.type == kMoof; })) {
    return std::unexpected(message_error("Fragmented MP4 files can't be tagged yet."));
  }
  mp4.moov = first_moov(mp4.boxes);
  if (!mp4.moov) return std::unexpected(invalid_audio("no moov box"));
  const Bytes old_moov = VORN_TRY(read_box_bytes(mp4.file, *mp4.moov));
  const Bytes moov = VORN_TRY(new_moov(old_moov, *mp4.moov, mp4.boxes, tags));
  return copy_boxes(mp4, source, destination, moov);
}

}  // namespace vorn::metadata
