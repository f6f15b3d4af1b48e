#include "core/tags/vorbis.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/tags/id3.hpp"
#include "core/tags/stream_copy.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourceName = "Vorbis comments";
constexpr std::string_view kDefaultVendor = "Vorn Audio";
// Reading a block stops after this many comments; the rest are ignored.
constexpr std::uint32_t kMaxComments = 100'000;

// FLAC: "fLaC", then metadata blocks each behind a 4-byte header (last-block flag in bit 7 of the first byte, the
// type in its low seven bits, then a 24-bit big-endian length).
constexpr std::string_view kFlacMarker = "fLaC";
constexpr std::uint8_t kFlacLastBlock = 0x80;
constexpr std::uint8_t kFlacTypeMask = 0x7F;
constexpr std::uint8_t kFlacVorbisComment = 4;
constexpr std::uint32_t kFlacMaxBlockLength = kLargestFlacBlock;
// Reading stops after this many blocks even when none is marked last; a write then refuses the file, because what
// follows might be more metadata rather than audio.
constexpr std::size_t kFlacMaxBlocks = 1001;
// A leading ID3v2 tag: "ID3", version, revision, flags, four 7-bit size bytes; a footer adds 10 bytes.
constexpr std::size_t kId3HeaderSize = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;
constexpr std::uint8_t kId3DamagedVersion = 0xFF;

// Ogg: a 27-byte page header, the segment table, the body.
constexpr std::string_view kOggCapture = "OggS";
constexpr std::size_t kOggHeaderSize = 27;
constexpr std::size_t kOggCrcOffset = 22;
constexpr std::size_t kOggMaxSegments = 255;
constexpr std::uint8_t kOggContinued = 0x01;
constexpr std::uint8_t kOggFirstPage = 0x02;
constexpr std::uint8_t kLacingMax = 255;
constexpr std::uint64_t kNoGranule = ~std::uint64_t{0};
// The comment header packet: 0x03 "vorbis", the block, the framing byte 0x01.
constexpr std::uint8_t kVorbisCommentPacket = 0x03;
constexpr std::string_view kVorbisSignature = "vorbis";
constexpr std::uint8_t kVorbisFraming = 0x01;
// The three header packets are held in memory; a stream whose headers go beyond this is refused rather than read
// into memory without end (the packet lengths come from the file).
constexpr std::size_t kMaxOggHeaderBytes = kLargestOggHeaders;

constexpr std::string_view kMultipleStreams = "Ogg files with more than one stream can't be tagged.";
constexpr std::string_view kOddHeaders = "This Ogg file's headers are laid out in a way Vorn can't retag safely.";

using Bytes = std::vector<std::uint8_t>;

// ---- Comment keys -------------------------------------------------------------------------------------------------

constexpr std::string_view kComposerKey = "COMPOSER";
constexpr std::string_view kPublisherKey = "PUBLISHER";

// The keys a second pass reads for a field that its own key left empty.
std::vector<std::string_view> fallback_keys(TagField field) {
  switch (field) {
    case TagField::Composers: return {kComposerKey};
    case TagField::Publishers: return {kPublisherKey, "ORGANIZATION", "LABEL"};
    case TagField::Description: return {"COMMENT"};
    case TagField::Key: return {"KEY"};
    default: return {};
  }
}

bool is_item_list(TagField field) {
  return field == TagField::Genre || field == TagField::Mood || field == TagField::Instrumentation ||
         field == TagField::Keywords;
}

std::string joined(const std::vector<std::string>& values, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += separator;
    out += values[i];
  }
  return out;
}

std::vector<std::string> values_under(const VorbisComments& comments, std::span<const std::string_view> keys) {
  std::vector<std::string> values;
  for (const auto& comment : comments.comments) {
    if (std::ranges::find(keys, std::string_view(comment.key)) != keys.end()) values.push_back(comment.value);
  }
  return values;
}

// The values of every key that names the field, its aliases among them ("TEMPO" for the BPM, "NOTE"...).
std::vector<std::string> values_of_any_key(const VorbisComments& comments, TagField field) {
  std::vector<std::string> values;
  for (const auto& comment : comments.comments) {
    if (field_from_key(comment.key) == field) values.push_back(comment.value);
  }
  return values;
}

void insert_joined(Tags& tags, TagField field, const std::vector<std::string>& values, std::string_view separator) {
  if (values.empty()) return;
  auto text = joined(values, separator);
  if (field == TagField::Explicit) {
    if (auto word = explicit_text(text)) text = *word;
  }
  insert_tag_if_absent(tags, field, text);
}

// ---- Little helpers over bytes ------------------------------------------------------------------------------------

std::span<std::uint8_t> writable(Bytes& bytes) { return {bytes.data(), bytes.size()}; }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin(), [](char c, std::uint8_t b) {
           return static_cast<std::uint8_t>(c) == b;
         });
}

std::uint32_t get_be24(std::span<const std::uint8_t> in, std::size_t at) {
  return (std::uint32_t{in[at]} << 16) | (std::uint32_t{in[at + 1]} << 8) | std::uint32_t{in[at + 2]};
}

// Reads as many bytes as fit in `out` or as the file still holds; answers how many were read.
Result<std::size_t> read_upto(ByteReader& reader, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto got = VORN_TRY(reader.read_some(out.subspan(done)));
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Fails with an invalid-audio sentence when fewer than `count` bytes remain, before anything is read or allocated.
Result<void> require_remaining(const ByteReader& reader, std::uint64_t count, std::string_view what) {
  const auto position = reader.position();
  const auto size = reader.size();
  if (position > size || count > size - position) return std::unexpected(invalid_audio(std::string(what)));
  return {};
}

Result<Bytes> read_bytes(ByteReader& reader, std::size_t count, std::string_view what) {
  VORN_TRY(require_remaining(reader, count, what));
  Bytes bytes(count);
  VORN_TRY(reader.read_exact(writable(bytes)));
  return bytes;
}

// ---- FLAC ---------------------------------------------------------------------------------------------------------

// A metadata block as found in the source: where its data lies, and the data itself only for the comment block
// (the others are copied from the source when written, so a large picture is never held in memory).
struct FlacBlockRef {
  std::uint8_t type = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t length = 0;
};

struct FlacMetadata {
  std::uint64_t prefix_length = 0;  // a leading ID3v2 tag, footer included
  std::vector<FlacBlockRef> blocks;
  bool ended_with_last_flag = false;
  std::optional<Bytes> first_comment_block;
  std::uint64_t audio_offset = 0;
};

Result<FlacMetadata> read_flac_metadata(ByteReader& reader) {
  FlacMetadata meta;
  auto marker = VORN_TRY(read_bytes(reader, 4, "not a FLAC file"));
  if (starts_with(marker, "ID3")) {
    const auto rest =
        VORN_TRY(read_bytes(reader, kId3HeaderSize - 4, "the ID3 tag before the FLAC stream is cut short"));
    if (marker[3] == kId3DamagedVersion) return std::unexpected(invalid_audio("damaged ID3 tag"));
    std::uint64_t size = 0;
    for (std::size_t i = 2; i < 6; ++i) size = (size << 7) | (rest[i] & 0x7F);
    if ((rest[1] & kId3FooterFlag) != 0) size += kId3HeaderSize;
    VORN_TRY(
        require_remaining(reader, size, "the ID3 tag before the FLAC stream claims more bytes than the file holds"));
    VORN_TRY(reader.skip(size));
    meta.prefix_length = kId3HeaderSize + size;
    marker = VORN_TRY(read_bytes(reader, 4, "not a FLAC file"));
  }
  if (!starts_with(marker, kFlacMarker)) return std::unexpected(invalid_audio("not a FLAC file"));

  while (meta.blocks.size() < kFlacMaxBlocks) {
    const auto header = VORN_TRY(read_bytes(reader, 4, "a FLAC metadata block header is cut short"));
    FlacBlockRef block{static_cast<std::uint8_t>(header[0] & kFlacTypeMask), reader.position(), get_be24(header, 1)};
    VORN_TRY(require_remaining(reader, block.length, "a FLAC metadata block claims more bytes than the file holds"));
    if (block.type == kFlacVorbisComment && !meta.first_comment_block) {
      meta.first_comment_block = VORN_TRY(reader.read_body(block.length));
    } else {
      VORN_TRY(reader.skip(block.length));
    }
    meta.blocks.push_back(block);
    if ((header[0] & kFlacLastBlock) != 0) {
      meta.ended_with_last_flag = true;
      break;
    }
  }
  meta.audio_offset = reader.position();
  return meta;
}

// The leading ID3v2 tag of a FLAC file, to stand in its place after a write: its own frames kept and ours carrying
// `tags`, like an MP3's, so that no reader that looks there finds an old value. A tag that can't be read (a version
// other than 2.2 to 2.4) might hold old values too; it is left out. One longer than kId3TagLimit was never read, and
// leaving it out would drop whatever it holds (a cover of tens of megabytes, say): the write is refused.
Result<Bytes> rewritten_id3_prefix(ByteReader& reader, std::uint64_t length, const Tags& tags) {
  if (length > kId3TagLimit)
    return std::unexpected(unreadable_block_error("This file's ID3 tag", length, kId3TagLimit));
  if (length == 0) return Bytes{};
  VORN_TRY(reader.seek(0));
  Bytes old(static_cast<std::size_t>(length));
  VORN_TRY(reader.read_exact(writable(old)));
  auto frames = parse_id3_tag(old);
  if (!frames) return Bytes{};
  write_id3_frames(*frames, tags);
  Bytes rebuilt = VORN_TRY(build_id3_tag(*frames));
  if (rebuilt.size() > kId3TagLimit) {
    return std::unexpected(unreadable_tags_error("this file's leading ID3 tag", rebuilt.size(), kId3TagLimit));
  }
  return rebuilt;
}

void put_flac_block_header(Bytes& out, std::uint8_t type, std::uint32_t length, bool last) {
  out.push_back(static_cast<std::uint8_t>((last ? kFlacLastBlock : 0) | (type & kFlacTypeMask)));
  out.push_back(static_cast<std::uint8_t>(length >> 16));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
}

// ---- Ogg ----------------------------------------------------------------------------------------------------------

struct OggPage {
  Bytes lacing;
  Bytes body;
  std::uint64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
  std::uint8_t header_type = 0;
};

// The Ogg CRC-32: polynomial 0x04C11DB7, most significant bit first, initial value 0, no final inversion.
constexpr std::array<std::uint32_t, 256> make_ogg_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000'0000U) != 0 ? (r << 1) ^ 0x04C1'1DB7U : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr auto kOggCrcTable = make_ogg_crc_table();

std::uint32_t ogg_crc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0;
  for (const auto b : bytes) crc = (crc << 8) ^ kOggCrcTable[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

Bytes encode_ogg_page(const OggPage& page) {
  Bytes out;
  out.reserve(kOggHeaderSize + page.lacing.size() + page.body.size());
  put_text(out, kOggCapture);
  out.push_back(0);
  out.push_back(page.header_type);
  put_le64(out, page.granule);
  put_le32(out, page.serial);
  put_le32(out, page.sequence);
  put_le32(out, 0);
  out.push_back(static_cast<std::uint8_t>(page.lacing.size()));
  put_bytes(out, page.lacing);
  put_bytes(out, page.body);
  const auto crc = ogg_crc(out);
  for (std::size_t i = 0; i < 4; ++i) out[kOggCrcOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return out;
}

// The next page, or none at the end of the stream (a partial page header at the very end counts as the end).
Result<std::optional<OggPage>> read_ogg_page(ByteReader& reader, const fs::path& path) {
  Bytes header(kOggHeaderSize);
  const auto got = VORN_TRY(read_upto(reader, writable(header)));
  if (got < kOggHeaderSize) return std::optional<OggPage>{};
  if (!starts_with(header, kOggCapture)) {
    return std::unexpected(io_error(path, IoError::custom(IoKind::Other, "lost Ogg page sync")));
  }
  OggPage page;
  page.header_type = header[5];
  page.granule = get_le64(header, 6);
  page.serial = get_le32(header, 14);
  page.sequence = get_le32(header, 18);
  page.lacing = VORN_TRY(read_bytes(reader, header[26], "an Ogg page runs past the end of the file"));
  std::size_t body = 0;
  for (const auto value : page.lacing) body += value;
  page.body = VORN_TRY(read_bytes(reader, body, "an Ogg page runs past the end of the file"));
  return std::optional<OggPage>(std::move(page));
}

struct OggHeaders {
  std::array<Bytes, 3> packets;
  std::uint32_t pages = 0;
  std::uint32_t serial = 0;
};

Result<OggHeaders> read_ogg_headers(ByteReader& reader, const fs::path& path) {
  OggHeaders headers;
  std::vector<Bytes> complete;
  Bytes partial;
  std::size_t held = 0;
  while (true) {
    auto page = VORN_TRY(read_ogg_page(reader, path));
    if (!page) return std::unexpected(invalid_audio("the Ogg headers end early"));
    if (headers.pages == 0) headers.serial = page->serial;
    if (page->serial != headers.serial) return std::unexpected(message_error(std::string(kMultipleStreams)));
    ++headers.pages;
    held += page->body.size();
    // A valid file gets here too, most often through a large cover picture kept among its comments: it is told
    // as too large for Vorn, not as damaged audio.
    if (held > kMaxOggHeaderBytes) {
      return std::unexpected(message_error(
          fmt::format("This Ogg file's header packets, which hold its tags and any cover picture, are larger than Vorn "
                      "reads ({}), so its tags can't be read or written.",
                      limit_text(kMaxOggHeaderBytes))));
    }
    std::size_t at = 0;
    for (const auto value : page->lacing) {
      partial.insert(partial.end(), page->body.begin() + static_cast<std::ptrdiff_t>(at),
                     page->body.begin() + static_cast<std::ptrdiff_t>(at + value));
      at += value;
      if (value < kLacingMax) complete.push_back(std::exchange(partial, {}));
    }
    if (complete.size() < 3) continue;
    // The setup packet must end its page and the audio begin on a fresh one, or the header pages can't be replaced
    // without repacking audio.
    const bool comment_ok = complete[1].size() >= 7 && complete[1][0] == kVorbisCommentPacket &&
                            starts_with(std::span(complete[1]).subspan(1), kVorbisSignature);
    if (complete.size() != 3 || !partial.empty() || !comment_ok) {
      return std::unexpected(message_error(std::string(kOddHeaders)));
    }
    for (std::size_t i = 0; i < 3; ++i) headers.packets[i] = std::move(complete[i]);
    return headers;
  }
}

std::vector<OggPage> packets_to_pages(std::span<const Bytes> packets, std::uint32_t serial,
                                      std::uint32_t first_sequence) {
  std::vector<OggPage> pages;
  OggPage current;
  bool continues = false;  // the next page's first segment carries on a packet
  const auto close_page = [&] {
    current.serial = serial;
    current.sequence = first_sequence + static_cast<std::uint32_t>(pages.size());
    current.header_type = continues ? kOggContinued : 0;
    const bool open_packet = current.lacing.back() == kLacingMax;
    current.granule = open_packet ? kNoGranule : 0;
    continues = open_packet;
    pages.push_back(std::exchange(current, {}));
  };
  for (const auto& packet : packets) {
    std::size_t at = 0;
    while (true) {
      const auto length = std::min<std::size_t>(packet.size() - at, kLacingMax);
      current.lacing.push_back(static_cast<std::uint8_t>(length));
      current.body.insert(current.body.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                          packet.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
      if (current.lacing.size() == kOggMaxSegments) close_page();
      if (length < kLacingMax) break;
    }
  }
  if (!current.lacing.empty()) close_page();
  return pages;
}

struct OggSource {
  ByteReader reader;
  OggHeaders headers;
};

Result<OggSource> open_ogg(const fs::path& path) {
  auto reader = VORN_TRY(ByteReader::open(path));
  auto headers = VORN_TRY(read_ogg_headers(reader, path));
  return OggSource{std::move(reader), std::move(headers)};
}

std::optional<VorbisComments> comments_of_packet(const Bytes& packet) {
  return parse_vorbis_comments(std::span(packet).subspan(1 + kVorbisSignature.size()));
}

}  // namespace

// ---- Vorbis comments ----------------------------------------------------------------------------------------------

std::optional<VorbisComments> parse_vorbis_comments(std::span<const std::uint8_t> bytes) {
  const auto bytes_at = [&](std::size_t at, std::size_t length) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + at), length);
  };
  const auto text_at = [&](std::size_t at, std::size_t length) { return utf8_lossy(bytes_at(at, length)); };
  if (bytes.size() < 4) return std::nullopt;
  const std::uint64_t vendor_length = get_le32(bytes, 0);
  if (vendor_length + 4 > bytes.size()) return std::nullopt;
  VorbisComments block;
  block.vendor = text_at(4, vendor_length);
  std::uint64_t at = vendor_length + 4;
  if (at + 4 > bytes.size()) return std::nullopt;
  const auto count = std::min(get_le32(bytes, at), kMaxComments);
  at += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 4 > bytes.size()) return std::nullopt;
    const std::uint64_t length = get_le32(bytes, at);
    at += 4;
    if (length > bytes.size() - at) return std::nullopt;
    auto text = text_at(at, length);
    auto stored = std::string(bytes_at(at, length));
    at += length;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    block.comments.push_back(
        {unicode_upper(std::string_view(text).substr(0, equals)), text.substr(equals + 1), std::move(stored)});
  }
  return block;
}

Tags comments_to_tags(const VorbisComments& comments) {
  Tags tags;
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    const auto field = static_cast<TagField>(code);
    const std::array keys{generic_key(field)};
    insert_joined(tags, field, values_under(comments, keys), ", ");
  }
  for (const auto field : {TagField::Composers, TagField::Publishers, TagField::Description, TagField::Key}) {
    const bool credits = field == TagField::Composers || field == TagField::Publishers;
    const auto standard = values_under(comments, fallback_keys(field));
    if (credits) prefer_edited_credits(tags, field, standard);
    insert_joined(tags, field, standard, credits ? "; " : ", ");
  }
  // A write replaces every key that names a field, so a field only an alias holds ("VERSION", "TEMPO", "NOTE",
  // "CATALOG #"...) is read too: the plan then shows the value it replaces instead of dropping it unseen.
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    const auto field = static_cast<TagField>(code);
    if (tags.contains(field)) continue;
    const bool credits = field == TagField::Composers || field == TagField::Publishers;
    insert_joined(tags, field, values_of_any_key(comments, field), credits ? "; " : ", ");
  }
  return tags;
}

namespace {

// Whether the advisory the reader takes is 2, "clean": the value set has no word for it and reads it as "No", so
// a write that leaves the field "No" keeps the 2 instead of losing the mark.
bool marked_clean(const VorbisComments& comments) {
  const std::array keys{generic_key(TagField::Explicit)};
  auto values = values_under(comments, keys);
  if (values.empty()) values = values_of_any_key(comments, TagField::Explicit);
  return trim_white_space(joined(values, ", ")) == "2";
}

}  // namespace

void merge_tags_into_comments(VorbisComments& comments, const Tags& tags) {
  const bool clean = marked_clean(comments);
  std::erase_if(comments.comments, [](const auto& comment) { return field_from_key(comment.key).has_value(); });
  const auto add = [&](std::string_view key, std::string value) {
    comments.comments.push_back({std::string(key), std::move(value), {}});
  };
  for (const auto& [field, value] : tags) {
    const auto key = generic_key(field);
    switch (field) {
      case TagField::Composers:
      case TagField::Publishers:
        for (auto& name : credit_names(value)) add(field == TagField::Composers ? kComposerKey : kPublisherKey, name);
        add(key, value);
        break;
      case TagField::Isrc: add(key, alnum_only(value)); break;
      case TagField::Explicit:
        switch (parse_yes_no(value)) {
          case YesNo::Yes: add(key, "1"); break;
          case YesNo::No: add(key, clean ? "2" : "0"); break;
          case YesNo::Unknown: break;
        }
        break;
      default:
        if (is_item_list(field)) {
          for (auto& item : split_items(value)) add(key, item);
        } else {
          add(key, value);
        }
    }
  }
}

namespace {

bool is_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

// The text a comment is written as. One read from the block goes out with its own bytes, so a value another program
// wrote in Latin-1, say, isn't turned into U+FFFD by a write that doesn't touch it; only its key is upper-cased, as
// for every comment, unless the key isn't UTF-8 either and upper-casing would replace its bytes too.
std::string comment_text(const VorbisComment& comment) {
  if (comment.stored.empty()) return comment.key + "=" + comment.value;
  const auto equals = comment.stored.find('=');
  const auto stored_key = std::string_view(comment.stored).substr(0, equals);
  return (is_utf8(stored_key) ? comment.key : std::string(stored_key)) + comment.stored.substr(equals);
}

// The block's bytes, with "Vorn Audio" as the vendor when the block has none. No framing byte.
std::vector<std::uint8_t> vorbis_comment_block(const VorbisComments& comments) {
  Bytes out;
  const std::string_view vendor = comments.vendor.empty() ? kDefaultVendor : std::string_view(comments.vendor);
  put_le32(out, static_cast<std::uint32_t>(vendor.size()));
  put_text(out, vendor);
  put_le32(out, static_cast<std::uint32_t>(comments.comments.size()));
  for (const auto& comment : comments.comments) {
    const auto text = comment_text(comment);
    put_le32(out, static_cast<std::uint32_t>(text.size()));
    put_text(out, text);
  }
  return out;
}

}  // namespace

// ---- FLAC ---------------------------------------------------------------------------------------------------------

Result<RawTagRead> read_flac_tags(const fs::path& path) {
  auto reader = VORN_TRY(ByteReader::open(path));
  const auto meta = VORN_TRY(read_flac_metadata(reader));
  RawTagRead read;
  if (!meta.first_comment_block) return read;
  if (const auto comments = parse_vorbis_comments(*meta.first_comment_block)) {
    read.sources.emplace_back(kSourceName);
    read.tags = comments_to_tags(*comments);
  }
  return read;
}

Result<void> write_flac_tags(const fs::path& source, const fs::path& destination, const Tags& tags) {
  auto reader = VORN_TRY(ByteReader::open(source));
  const auto meta = VORN_TRY(read_flac_metadata(reader));
  if (!meta.ended_with_last_flag) {
    return std::unexpected(message_error(
        "This FLAC file has more than 1,001 metadata blocks, so Vorn can't tell where its audio begins and won't "
        "retag it."));
  }
  VorbisComments comments;
  if (meta.first_comment_block) comments = parse_vorbis_comments(*meta.first_comment_block).value_or(VorbisComments{});
  merge_tags_into_comments(comments, tags);
  const auto block = vorbis_comment_block(comments);
  if (block.size() > kFlacMaxBlockLength) {
    return std::unexpected(message_error(
        "The tags for this FLAC file are too long: its comment block can hold at most 16 MiB. Shorten the longest "
        "values and try again."));
  }

  // The new block list: the first comment block replaced in place, later ones dropped, or the new one put right
  // after STREAMINFO when there was none. nullopt stands for the new comment block.
  std::vector<std::optional<FlacBlockRef>> order;
  bool placed = false;
  for (const auto& b : meta.blocks) {
    if (b.type != kFlacVorbisComment) {
      order.emplace_back(b);
    } else if (!placed) {
      order.emplace_back(std::nullopt);
      placed = true;
    }
  }
  if (!placed) order.insert(order.begin() + std::min<std::ptrdiff_t>(1, std::ssize(order)), std::nullopt);

  const Bytes prefix = VORN_TRY(rewritten_id3_prefix(reader, meta.prefix_length, tags));

  auto out = VORN_TRY(ByteWriter::create(destination));
  VORN_TRY(out.write(prefix));
  Bytes head;
  put_text(head, kFlacMarker);
  VORN_TRY(out.write(head));
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool last = i + 1 == order.size();
    Bytes header;
    if (!order[i]) {
      put_flac_block_header(header, kFlacVorbisComment, static_cast<std::uint32_t>(block.size()), last);
      VORN_TRY(out.write(header));
      VORN_TRY(out.write(block));
      continue;
    }
    put_flac_block_header(header, order[i]->type, order[i]->length, last);
    VORN_TRY(out.write(header));
    VORN_TRY(reader.seek(order[i]->data_offset));
    VORN_TRY(copy_exact(reader, out, order[i]->length, source));
  }
  VORN_TRY(reader.seek(meta.audio_offset));
  VORN_TRY(copy_to_end(reader, out, source));
  return out.close();
}

// ---- Ogg Vorbis ---------------------------------------------------------------------------------------------------

Result<RawTagRead> read_ogg_vorbis_tags(const fs::path& path) {
  const auto source = VORN_TRY(open_ogg(path));
  RawTagRead read;
  read.sources.emplace_back(kSourceName);
  if (const auto comments = comments_of_packet(source.headers.packets[1])) read.tags = comments_to_tags(*comments);
  return read;
}

Result<void> write_ogg_vorbis_tags(const fs::path& source, const fs::path& destination, const Tags& tags) {
  auto [reader, headers] = VORN_TRY(open_ogg(source));
  auto comments = comments_of_packet(headers.packets[1]).value_or(VorbisComments{});
  merge_tags_into_comments(comments, tags);
  Bytes comment_packet{kVorbisCommentPacket};
  put_text(comment_packet, kVorbisSignature);
  put_bytes(comment_packet, vorbis_comment_block(comments));
  comment_packet.push_back(kVorbisFraming);
  const std::uint64_t header_bytes = headers.packets[0].size() + comment_packet.size() + headers.packets[2].size();
  if (header_bytes > kMaxOggHeaderBytes) {
    return std::unexpected(unreadable_tags_error("this file's Ogg headers", header_bytes, kMaxOggHeaderBytes));
  }

  auto pages = packets_to_pages(std::span(headers.packets).first(1), headers.serial, 0);
  pages.front().header_type |= kOggFirstPage;
  const std::array rest{std::move(comment_packet), headers.packets[2]};
  for (auto& page : packets_to_pages(rest, headers.serial, static_cast<std::uint32_t>(pages.size()))) {
    pages.push_back(std::move(page));
  }
  const auto shift = static_cast<std::uint32_t>(pages.size()) - headers.pages;

  auto out = VORN_TRY(ByteWriter::create(destination));
  for (const auto& page : pages) VORN_TRY(out.write(encode_ogg_page(page)));
  while (true) {
    auto page = VORN_TRY(read_ogg_page(reader, source));
    if (!page) break;
    if (page->serial != headers.serial) return std::unexpected(message_error(std::string(kMultipleStreams)));
    page->sequence += shift;
    VORN_TRY(out.write(encode_ogg_page(*page)));
  }
  return out.close();
}

bool is_ogg_vorbis(const fs::path& path) {
  auto reader = ByteReader::open(path);
  if (!reader) return false;
  const auto page = read_ogg_page(*reader, path);
  if (!page || !*page) return false;
  const auto& body = (*page)->body;
  return body.size() >= 7 && starts_with(std::span(body).subspan(1), kVorbisSignature);
}

}  // namespace vorn::metadata
