#include "core/tags/riff.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <ranges>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/windows_1252.hpp"
#include "core/tags/id3.hpp"
#include "core/tags/stream_copy.hpp"
#include "core/tags/tag_limits.hpp"

namespace vorn::metadata {

namespace {

constexpr std::uint64_t kFormHeaderBytes = 12;
constexpr std::uint64_t kChunkHeaderBytes = 8;
// No tag chunk comes near this; a bigger one is refused rather than read into memory.
constexpr std::uint64_t kChunkBodyLimit = kLargestTagChunk;
// A 32-bit size field of this value means "look elsewhere": in ds64 for RF64 and BW64, else the rest of the file.
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFF;
constexpr std::uint64_t kSizeFieldMax = std::numeric_limits<std::uint32_t>::max();
// Real files hold a few dozen chunks; a walk of millions of empty ones would only cost memory.
constexpr std::size_t kChunkCountLimit = 100'000;
constexpr std::uint64_t kDs64SizesBytes = 16;

// bext (EBU Tech 3285): the fixed part, the Description at its start, the Version and loudness fields.
constexpr std::size_t kBextFixedBytes = 602;
constexpr std::size_t kBextDescriptionBytes = 256;
constexpr std::size_t kBextVersionAt = 346;
constexpr std::size_t kBextLoudnessAt = 412;
constexpr std::uint16_t kBextVersionForTags = 1;
constexpr std::uint16_t kBextVersionForLoudness = 2;
constexpr std::int16_t kLoudnessNotSet = 0x7FFF;

constexpr std::string_view kId3Ids[] = {"ID3 ", "id3 ", "ID32"};

// The INFO sub-chunks that carry our fields, in the order they are written.
struct InfoField {
  std::string_view id;
  TagField field;
};
constexpr InfoField kInfoFields[] = {
    {"INAM", TagField::Title},       {"IART", TagField::Artist}, {"IPRD", TagField::Album},
    {"ICMT", TagField::Description}, {"IGNR", TagField::Genre},
};

constexpr std::string_view kUserOpen = "<USER>";
constexpr std::string_view kUserClose = "</USER>";
constexpr std::string_view kBwfxmlClose = "</BWFXML>";

ChunkId chunk_id(std::string_view text) {
  ChunkId id{};
  std::copy_n(text.begin(), id.size(), id.begin());
  return id;
}

std::string_view id_text(const ChunkId& id) { return {id.data(), id.size()}; }

bool is_id3_chunk(const ChunkEntry& chunk) {
  return std::ranges::any_of(kId3Ids, [&](std::string_view id) { return chunk.is(id); });
}

std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at, bool big_endian) {
  if (!big_endian) return get_le32(in, at);
  return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) |
         std::uint32_t{in[at + 3]};
}

void put_u32(Bytes& out, std::uint32_t v, bool big_endian) {
  if (!big_endian) return put_le32(out, v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_id(Bytes& out, std::string_view id) { put_text(out, id.substr(0, 4)); }

CoreError ended_early() { return invalid_audio("the file ended early"); }
Result<void> read_at(ByteReader& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  VORN_TRY(file.seek(offset));
  return file.read_exact(out);
}

bool trailing_nul(std::string_view text) { return !text.empty() && text.back() == '\0'; }

std::string without_trailing_nuls(std::string text) {
  while (trailing_nul(text)) text.pop_back();
  return text;
}

std::string trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_unicode_space(next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = start;
  std::size_t pos = start;
  while (pos < text.size()) {
    if (!is_unicode_space(next_code_point(text, pos))) end = pos;
  }
  return std::string(text.substr(start, end - start));
}

// --- iXML ----------------------------------------------------------------------------------------------------

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Numeric character references ("&#233;", "&#xE9;") as UTF-8, as the writer puts them in a document that isn't
// UTF-8; a reference to no character stays as it stands. "&amp;#233;" is left to the named entities below.
std::string decode_numeric_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 2) == "&#") {
      const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
      const std::size_t digits = at + (hex ? 3 : 2);
      const std::size_t end = text.find(';', digits);
      std::uint32_t code = 0;
      if (end != std::string_view::npos && end > digits && end - digits <= 8) {
        const auto [stop, failed] = std::from_chars(text.data() + digits, text.data() + end, code, hex ? 16 : 10);
        const bool character = code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (failed == std::errc{} && stop == text.data() + end && character) {
          append_utf8(out, static_cast<char32_t>(code));
          at = end + 1;
          continue;
        }
      }
    }
    out += text[at++];
  }
  return out;
}

// Numeric references, then the five named entities, "&amp;" last so that "&amp;lt;" stays the text "&lt;".
std::string decode_entities(std::string text) {
  text = decode_numeric_references(text);
  text = replace_all(std::move(text), "&lt;", "<");
  text = replace_all(std::move(text), "&gt;", ">");
  text = replace_all(std::move(text), "&quot;", "\"");
  text = replace_all(std::move(text), "&apos;", "'");
  return replace_all(std::move(text), "&amp;", "&");
}

// iXML text sits between tags: its quotes stay as they are.
std::string escape_xml(std::string_view text) { return escape_markup(text, MarkupQuotes::Kept); }

// The same for a document in another encoding than UTF-8 (an iXML chunk declared ISO-8859-1, say): every character
// beyond ASCII as a numeric reference, which means the same character in any encoding the document declares.
std::string escape_xml_ascii(std::string_view text) {
  const std::string escaped = escape_xml(text);
  std::string out;
  for (std::size_t at = 0; at < escaped.size();) {
    const char32_t c = next_code_point(escaped, at);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("&#{};", static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

// Lines cut at line feeds, a carriage return just before a line feed dropped.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (true) {
    const auto lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(at));
      return lines;
    }
    auto line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    at = lf + 1;
  }
}

struct UserElement {
  std::size_t content_start = 0;  // just after "<USER>"
  std::size_t content_end = 0;    // at "</USER>"
};

std::optional<UserElement> find_user_element(std::string_view text) {
  const auto open = text.find(kUserOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find(kUserClose, open + kUserOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  return UserElement{open + kUserOpen.size(), close};
}

// The field a USER line sets, when it has a colon and its key names one.
std::optional<TagField> user_line_field(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return field_from_key(line.substr(0, colon));
}

std::vector<std::string> user_lines_for(const Tags& tags) {
  std::vector<std::string> lines;
  for (const auto& [field, value] : tags) {
    // One field, one line: a line break inside a value would start a line of its own.
    auto one_line = replace_all(replace_all(value, "\r\n", " "), "\n", " ");
    std::ranges::replace(one_line, '\r', ' ');
    lines.push_back(std::string(generic_key(field)) + ": " + one_line);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// --- bext ----------------------------------------------------------------------------------------------------

// Description: one byte per character, printable ASCII kept and anything else "?", NUL-filled to 256 bytes. A
// line break goes as CR LF, as broadcast WAV tools write and read it (a field recorder's take lines "sTAKE=01" and
// the rest), and as the reader takes it back.
void set_bext_description(Bytes& body, std::string_view description) {
  std::fill_n(body.begin(), kBextDescriptionBytes, std::uint8_t{0});
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kBextDescriptionBytes && pos < description.size(); ++i) {
    const char32_t cp = next_code_point(description, pos);
    if (cp == U'\n') {
      // A break that no longer fits whole is left off rather than cut in half.
      if (i + 1 >= kBextDescriptionBytes) break;
      body[i++] = '\r';
      body[i] = '\n';
      continue;
    }
    body[i] = cp >= 0x20 && cp <= 0x7E ? static_cast<std::uint8_t>(cp) : std::uint8_t{'?'};
  }
}

void set_le16(Bytes& body, std::size_t at, std::uint16_t v) {
  body[at] = static_cast<std::uint8_t>(v & 0xFF);
  body[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void stamp_loudness(Bytes& body, const BextLoudness& loudness) {
  if (get_le16(body, kBextVersionAt) < kBextVersionForLoudness) set_le16(body, kBextVersionAt, kBextVersionForLoudness);
  const std::array fields = {loudness.loudness_value, loudness.loudness_range, loudness.max_true_peak_level,
                             loudness.max_momentary_loudness, loudness.max_short_term_loudness};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    set_le16(body, kBextLoudnessAt + 2 * i, static_cast<std::uint16_t>(bext_loudness_field(fields[i])));
  }
}

Bytes extended_bext(Bytes body) {
  if (body.size() < kBextFixedBytes) body.resize(kBextFixedBytes, 0);
  return body;
}

// --- writing -------------------------------------------------------------------------------------------------

struct SourceFile {
  ByteReader reader;
  std::filesystem::path path;
  ChunkWalk walk;
};

// Walks the chunks after the 12-byte form header up to `end`. A data chunk sized 0xFFFFFFFF takes its size from a
// ds64 chunk before it, else runs to `end`.
Result<std::vector<ChunkEntry>> chunks_within(ByteReader& file, std::uint64_t end, bool big_endian) {
  std::vector<ChunkEntry> chunks;
  std::optional<std::uint64_t> ds64_data_size;
  for (std::uint64_t offset = kFormHeaderBytes + kChunkHeaderBytes; offset <= end;) {
    if (chunks.size() >= kChunkCountLimit) {
      return std::unexpected(invalid_audio("the file holds more chunks than any audio file would"));
    }
    std::array<std::uint8_t, kChunkHeaderBytes> header{};
    VORN_TRY(read_at(file, offset - kChunkHeaderBytes, header));
    ChunkEntry chunk;
    chunk.data_offset = offset;
    std::copy_n(header.begin(), 4, chunk.id.begin());
    const std::uint32_t size = get_u32(header, 4, big_endian);
    const std::uint64_t rest = end - offset;
    if (chunk.is("ds64") && size >= kDs64SizesBytes && rest >= kDs64SizesBytes) {
      std::array<std::uint8_t, kDs64SizesBytes> sizes{};
      VORN_TRY(read_at(file, offset, sizes));
      ds64_data_size = get_le64(sizes, 8);
    }
    std::uint64_t length = size;
    if (chunk.is("data") && size == kSizeUnknown) length = ds64_data_size.value_or(rest);
    chunk.cut = length > rest;
    chunk.length = std::min(length, rest);
    chunks.push_back(chunk);
    offset += chunk.length + (chunk.length & 1) + kChunkHeaderBytes;
  }
  return chunks;
}

// Whether the chunks walked past `end` are whole chunks that start there and fill the file: what a writer leaves
// when it appends a chunk and forgets the form size.
bool whole_chunks_from(const std::vector<ChunkEntry>& chunks, std::uint64_t end) {
  const auto first = std::ranges::find_if(chunks, [&](const ChunkEntry& c) { return c.data_offset > end; });
  if (first == chunks.end() || first->data_offset != end + kChunkHeaderBytes) return false;
  return std::all_of(first, chunks.end(), [](const ChunkEntry& c) {
    return !c.cut && std::ranges::all_of(c.id, [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
  });
}

// Where a plain RIFF WAVE's form ends, when its size says it ends before the file does but not before its audio,
// and what follows (an ID3v1 tag, say) is no chunk. RF64 and BW64 keep a placeholder there; a size that would cut
// the audio short or run past the file, or that leaves whole chunks after it, is taken for a writer's mistake, and
// the file's end for the form's.
std::optional<std::uint64_t> form_end_before_file_end(const ChunkWalk& walk, std::uint32_t size_field,
                                                      std::uint64_t file_length) {
  if (id_text(walk.form_id) != "RIFF" || id_text(walk.form_type) != "WAVE") return std::nullopt;
  const std::uint64_t end = kChunkHeaderBytes + std::uint64_t{size_field};
  if (end >= file_length) return std::nullopt;
  const auto data = std::ranges::find_if(walk.chunks, [](const ChunkEntry& c) { return c.is("data"); });
  if (data == walk.chunks.end() || data->data_offset + data->length > end) return std::nullopt;
  if (whole_chunks_from(walk.chunks, end)) return std::nullopt;
  return end;
}

// Walks the chunks after the 12-byte form header, bounded by the file's length, or by the form's size when a WAV's
// form plainly ends before the file does (its trailer is then kept apart). `named` names the file in errors. A file
// shorter than its header is an I/O error; one of 12 to 19 bytes has no chunks.
Result<ChunkWalk> walk_chunks(ByteReader& file, const std::filesystem::path& named, bool big_endian) {
  const auto file_length = file.size();
  std::array<std::uint8_t, kFormHeaderBytes> head{};
  if (file_length < head.size()) {
    return std::unexpected(
        io_error(named, IoError::custom(IoKind::UnexpectedEof, "the file is shorter than its 12-byte header")));
  }
  VORN_TRY(read_at(file, 0, head));
  ChunkWalk walk;
  std::copy_n(head.begin(), 4, walk.form_id.begin());
  std::copy_n(head.begin() + 8, 4, walk.form_type.begin());
  walk.chunks = VORN_TRY(chunks_within(file, file_length, big_endian));
  if (const auto end = big_endian ? std::nullopt : form_end_before_file_end(walk, get_le32(head, 4), file_length)) {
    // The chunks up to the data chunk's end are the same in both walks; only what lies past the form changes.
    walk.chunks = VORN_TRY(chunks_within(file, *end, big_endian));
    walk.trailer = {*end, file_length - *end};
  }
  return walk;
}

Result<SourceFile> open_and_walk(const std::filesystem::path& path, bool big_endian) {
  auto reader = VORN_TRY(ByteReader::open(path));
  auto walk = VORN_TRY(walk_chunks(reader, path, big_endian));
  return SourceFile{std::move(reader), path, std::move(walk)};
}

// Every chunk whose body this file reads goes through here: tag chunks and ds64.
Result<Bytes> read_body(SourceFile& source, const ChunkEntry& chunk) {
  if (chunk.cut) return std::unexpected(invalid_audio("a tag chunk runs past the end of the file"));
  return read_chunk_body(source.reader, chunk.data_offset, chunk.length);
}

OutChunk copied(const ChunkEntry& chunk) { return {chunk.id, OutChunk::Copy{chunk.data_offset, chunk.length}}; }

OutChunk owned(std::string_view id, Bytes body) { return {chunk_id(id), std::move(body)}; }

std::uint64_t form_size(const std::vector<OutChunk>& chunks) {
  std::uint64_t size = 4;
  for (const auto& chunk : chunks) size += kChunkHeaderBytes + chunk.length() + (chunk.length() & 1);
  return size;
}

bool is_wide_form(const ChunkId& form_id) { return id_text(form_id) == "RF64" || id_text(form_id) == "BW64"; }

// The WAV forms this writer knows; RIFX (big-endian RIFF) and the like would be corrupted by little-endian sizes.
Result<void> require_wave(const ChunkWalk& walk) {
  const auto form = id_text(walk.form_id);
  if ((form != "RIFF" && !is_wide_form(walk.form_id)) || id_text(walk.form_type) != "WAVE") {
    return std::unexpected(invalid_audio("not a WAVE file"));
  }
  return {};
}

// Puts `chunk` just before the first data chunk, or at the end when there is none.
void insert_before_data(std::vector<OutChunk>& chunks, OutChunk chunk) {
  const auto data = std::ranges::find_if(chunks, [](const OutChunk& c) { return id_text(c.id) == "data"; });
  chunks.insert(data, std::move(chunk));
}

// RF64 and BW64 keep their true sizes in ds64: the form size and the data size are set, the rest is kept. True
// when a ds64 chunk holds them; without one the 32-bit size fields are all a reader has.
Result<bool> update_ds64(SourceFile& source, std::vector<OutChunk>& chunks, std::uint64_t size) {
  bool sized = false;
  const auto data = std::ranges::find_if(chunks, [](const OutChunk& c) { return id_text(c.id) == "data"; });
  const std::uint64_t data_length = data == chunks.end() ? 0 : data->length();
  for (auto& chunk : chunks) {
    const auto* copy = std::get_if<OutChunk::Copy>(&chunk.body);
    if (id_text(chunk.id) != "ds64" || copy == nullptr) continue;
    auto body = VORN_TRY(read_chunk_body(source.reader, copy->data_offset, copy->length));
    if (body.size() >= kDs64SizesBytes) {
      Bytes sizes;
      put_le64(sizes, size);
      put_le64(sizes, data_length);
      std::ranges::copy(sizes, body.begin());
      sized = true;
    }
    chunk.body = std::move(body);
  }
  return sized;
}

struct FormHeader {
  ChunkId form_id{};
  std::uint32_t size_field = 0;
  ChunkId form_type{};
  bool big_endian = false;
  bool wide = false;  // RF64 or BW64 with a ds64 chunk: the data chunk's size lives there
};

Result<void> write_body(SourceFile& source, ByteWriter& out, const OutChunk& chunk) {
  if (const auto* bytes = std::get_if<Bytes>(&chunk.body)) return out.write(*bytes);
  const auto& copy = std::get<OutChunk::Copy>(chunk.body);
  VORN_TRY(source.reader.seek(copy.data_offset));
  return copy_exact(source.reader, out, copy.length, source.path);
}

// Creates `destination` and writes the whole file through `out`; the writer removes what it wrote of the file
// unless it is closed after a complete write.
Result<void> write_chunk_file(SourceFile& source, const std::filesystem::path& destination, const FormHeader& header,
                              const std::vector<OutChunk>& chunks) {
  auto out = VORN_TRY(ByteWriter::create(destination));
  Bytes head;
  put_id(head, id_text(header.form_id));
  put_u32(head, header.size_field, header.big_endian);
  put_id(head, id_text(header.form_type));
  VORN_TRY(out.write(head));
  for (const auto& chunk : chunks) {
    const bool wide_data = header.wide && id_text(chunk.id) == "data";
    Bytes chunk_header;
    put_id(chunk_header, id_text(chunk.id));
    put_u32(chunk_header,
            wide_data ? kSizeUnknown : static_cast<std::uint32_t>(std::min(chunk.length(), kSizeFieldMax)),
            header.big_endian);
    VORN_TRY(out.write(chunk_header));
    VORN_TRY(write_body(source, out, chunk));
    if (chunk.length() & 1) VORN_TRY(out.write(Bytes{0}));
  }
  if (source.walk.trailer.length > 0) {
    VORN_TRY(source.reader.seek(source.walk.trailer.data_offset));
    VORN_TRY(copy_exact(source.reader, out, source.walk.trailer.length, source.path));
  }
  return out.close();
}

// Two names of one file: the same path once links, "." and ".." are resolved, or the same file on disk.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code a_error;
  std::error_code b_error;
  const auto a_real = std::filesystem::weakly_canonical(a, a_error);
  const auto b_real = std::filesystem::weakly_canonical(b, b_error);
  if (!a_error && !b_error && a_real == b_real) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Refuses, before anything is created, a chunk the write built that the chunk reader would refuse: every later
// read and write of the file would fail on it.
Result<void> require_readable_chunks(const std::vector<OutChunk>& chunks) {
  for (const auto& chunk : chunks) {
    if (!std::holds_alternative<Bytes>(chunk.body) || chunk.length() <= kChunkBodyLimit) continue;
    const std::string block = fmt::format("this file's {} chunk", trim_unicode_space(id_text(chunk.id)));
    return std::unexpected(unreadable_tags_error(block, chunk.length(), kChunkBodyLimit));
  }
  return {};
}

// Writes a WAV's chunks under its own form id. A plain RIFF file is never turned into RF64: one that would outgrow
// its 32-bit sizes is refused with `too_big` before anything is created.
Result<void> write_wav_chunks(SourceFile& source, const std::filesystem::path& destination,
                              std::vector<OutChunk>& chunks, std::string_view too_big) {
  VORN_TRY(require_readable_chunks(chunks));
  const auto size = form_size(chunks);
  const bool wide_form = is_wide_form(source.walk.form_id);
  if (!wide_form && size > kSizeFieldMax) return std::unexpected(message_error(std::string(too_big)));
  const bool wide = wide_form && VORN_TRY(update_ds64(source, chunks, size));
  const auto size_field = wide_form ? kSizeUnknown : static_cast<std::uint32_t>(size);
  return write_chunk_file(source, destination, {source.walk.form_id, size_field, chunk_id("WAVE"), false, wide},
                          chunks);
}

}  // namespace

std::uint64_t OutChunk::length() const {
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) return bytes->size();
  return std::get<Copy>(body).length;
}

Result<std::vector<std::uint8_t>> read_chunk_body(ByteReader& file, std::uint64_t data_offset, std::uint64_t length) {
  if (length > kChunkBodyLimit) return std::unexpected(invalid_audio("a tag chunk is unreasonably large"));
  if (data_offset > file.size() || length > file.size() - data_offset) return std::unexpected(ended_early());
  VORN_TRY(file.seek(data_offset));
  return file.read_body(length);
}

namespace {

// A text chunk's value: its bytes as UTF-8, or as Windows-1252 when they aren't UTF-8 (the chunks record no
// encoding, and Windows programs write their code page), trailing NULs dropped, trimmed at both ends.
std::string chunk_text(std::span<const std::uint8_t> bytes) {
  const auto text =
      without_trailing_nuls(utf8_or_windows_1252({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  return trim_unicode_space(text);
}

}  // namespace

std::vector<InfoEntry> parse_list_info(std::span<const std::uint8_t> body) {
  std::vector<InfoEntry> entries;
  if (body.size() <= 11) return entries;
  std::size_t offset = 4;
  while (body.size() - offset >= kChunkHeaderBytes) {
    InfoEntry entry;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(offset), 4, entry.id.begin());
    const std::uint32_t size = get_le32(body, offset + 4);
    const std::size_t start = offset + kChunkHeaderBytes;
    const std::size_t end = start + std::min<std::size_t>(size, body.size() - start);
    entry.bytes.assign(body.begin() + static_cast<std::ptrdiff_t>(start),
                       body.begin() + static_cast<std::ptrdiff_t>(end));
    entries.push_back(std::move(entry));
    // An odd entry is followed by a NUL pad byte; some writers leave it out, and a sub-chunk's id never starts with
    // NUL, so only a NUL is taken for the pad and the next entry is not read one byte late.
    const bool padded = (size & 1) != 0 && end < body.size() && body[end] == 0;
    offset = std::min(end + (padded ? 1 : 0), body.size());
  }
  return entries;
}

std::optional<std::vector<std::uint8_t>> build_list_info(const std::vector<InfoEntry>& existing, const Tags& tags) {
  std::vector<InfoEntry> entries;
  for (const auto& entry : existing) {
    const bool ours = std::ranges::any_of(kInfoFields, [&](const InfoField& f) { return id_text(entry.id) == f.id; });
    if (!ours) entries.push_back(entry);
  }
  for (const auto& [id, field] : kInfoFields) {
    const auto value = tags.find(field);
    if (value == tags.end()) continue;
    InfoEntry entry{chunk_id(id), {}};
    put_text(entry.bytes, value->second);
    entry.bytes.push_back(0);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return std::nullopt;
  Bytes body;
  put_text(body, "INFO");
  for (const auto& entry : entries) {
    put_id(body, id_text(entry.id));
    put_le32(body, static_cast<std::uint32_t>(entry.bytes.size()));
    put_bytes(body, entry.bytes);
    if (entry.bytes.size() & 1) body.push_back(0);
  }
  return body;
}

// What a document's XML declaration says its encoding is, in lower case, when it has a declaration that says.
std::optional<std::string> declared_encoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return std::nullopt;
  const auto end = text.find("?>");
  const std::string_view declaration = text.substr(0, end);
  const auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return std::nullopt;
  const auto close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return ascii_lower(declaration.substr(quote + 1, close - quote - 1));
}

std::optional<std::string> build_ixml(std::optional<std::string_view> existing, const Tags& tags) {
  // A document that isn't UTF-8, by its bytes or by what it declares (an all-ASCII recorder's document declared
  // ISO-8859-1, say), keeps its own bytes, and the lines made here go in ASCII, which any reader of its
  // declaration reads right.
  const auto declared = existing ? declared_encoding(*existing) : std::nullopt;
  const bool utf8 =
      !existing || (utf8_lossy(*existing) == *existing && (!declared || *declared == "utf-8" || *declared == "utf8"));
  const auto escape = utf8 ? escape_xml : escape_xml_ascii;
  const auto lines = user_lines_for(tags);
  if (!existing) {
    if (lines.empty()) return std::nullopt;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>2.10</IXML_VERSION>\n<USER>" +
           escape(join_lines(lines)) + "</USER>\n</BWFXML>\n";
  }
  const std::string_view text = *existing;
  if (const auto user = find_user_element(text)) {
    // A kept line stays exactly as it stood, so a character reference in it keeps its meaning; only the lines we
    // make are escaped.
    std::vector<std::string> content;
    for (auto& line : split_lines(text.substr(user->content_start, user->content_end - user->content_start))) {
      const auto decoded = decode_entities(line);
      if (trim_unicode_space(decoded).empty() || user_line_field(decoded)) continue;
      content.push_back(std::move(line));
    }
    for (const auto& line : lines) content.push_back(escape(line));
    return std::string(text.substr(0, user->content_start)) + join_lines(content) +
           std::string(text.substr(user->content_end));
  }
  const auto close = text.rfind(kBwfxmlClose);
  if (close == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, close)) + std::string(kUserOpen) + escape(join_lines(lines)) +
         std::string(kUserClose) + "\n" + std::string(text.substr(close));
}

std::int16_t bext_loudness_field(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return kLoudnessNotSet;
  const double hundredths = std::clamp(std::round(*value * 100.0), -32767.0, 32766.0);
  return static_cast<std::int16_t>(hundredths);
}

namespace {

bool add_field(Tags& tags, TagField field, std::string_view value) {
  if (tags.contains(field)) return false;
  insert_tag_if_absent(tags, field, value);
  return tags.contains(field);
}

void add_source(RawTagRead& read, std::string_view source) {
  if (std::ranges::find(read.sources, source) == read.sources.end()) read.sources.emplace_back(source);
}

// Whether any ID3 chunk parsed, and whether one gave a field: AIFF names ID3 as a source for the first, WAV only
// for the second.
struct Id3Read {
  bool parsed = false;
  bool gave_field = false;
};

// Adds the fields of every ID3 chunk to the set, in file order.
Result<Id3Read> read_id3_chunks(SourceFile& source, Tags& tags) {
  Id3Read found;
  for (const auto& chunk : source.walk.chunks) {
    if (!is_id3_chunk(chunk)) continue;
    const auto body = VORN_TRY(read_body(source, chunk));
    const auto frames = parse_id3_tag(body);
    if (!frames) continue;
    found.parsed = true;
    const auto fields = read_id3_frames(*frames);
    if (!fields.empty()) found.gave_field = true;
    for (const auto& [field, value] : fields) insert_tag_if_absent(tags, field, value);
  }
  return found;
}

// The ID3 chunk's new body: the old tag's frames that aren't ours, then the set's.
Result<Bytes> rebuilt_id3(std::optional<std::span<const std::uint8_t>> old_body, const Tags& tags) {
  std::vector<Id3Frame> frames;
  if (old_body) frames = parse_id3_tag(*old_body).value_or(std::vector<Id3Frame>{});
  write_id3_frames(frames, tags);
  return build_id3_tag(frames);
}

bool ixml_gave_fields(std::string_view text, Tags& tags) {
  const auto user = find_user_element(text);
  if (!user) return false;
  bool added = false;
  const auto content =
      decode_entities(std::string(text.substr(user->content_start, user->content_end - user->content_start)));
  for (const auto& line : split_lines(content)) {
    const auto field = user_line_field(line);
    if (!field) continue;
    if (add_field(tags, *field, trim_unicode_space(std::string_view(line).substr(line.find(':') + 1)))) added = true;
  }
  return added;
}

bool is_info_list(std::span<const std::uint8_t> body) {
  return body.size() >= 4 && std::memcmp(body.data(), "INFO", 4) == 0;
}

// The bodies of every LIST-INFO chunk, in file order.
Result<std::vector<Bytes>> info_lists(SourceFile& source) {
  std::vector<Bytes> lists;
  for (const auto& chunk : source.walk.chunks) {
    if (!chunk.is("LIST")) continue;
    auto body = VORN_TRY(read_body(source, chunk));
    if (is_info_list(body)) lists.push_back(std::move(body));
  }
  return lists;
}

// The entries of several INFO lists as one: each id once, where it first stood, with the last value given for it.
// Other readers let a later entry override an earlier one, so this is the value they show.
std::vector<InfoEntry> merged_info(const std::vector<Bytes>& lists) {
  std::vector<InfoEntry> merged;
  for (const auto& list : lists) {
    for (auto& entry : parse_list_info(list)) {
      // A blank value overrides nothing: it is how a list says it has no such entry.
      const auto same = std::ranges::find(merged, entry.id, &InfoEntry::id);
      if (same == merged.end()) {
        merged.push_back(std::move(entry));
      } else if (!chunk_text(entry.bytes).empty()) {
        same->bytes = std::move(entry.bytes);
      }
    }
  }
  return merged;
}

}  // namespace

Result<RawTagRead> read_wav_tags(const std::filesystem::path& path) {
  auto source = VORN_TRY(open_and_walk(path, false));
  RawTagRead read;
  if (VORN_TRY(read_id3_chunks(source, read.tags)).gave_field) add_source(read, "ID3");
  for (const auto& chunk : source.walk.chunks) {
    if (!chunk.is("iXML")) continue;
    const auto body = VORN_TRY(read_body(source, chunk));
    if (ixml_gave_fields(utf8_or_windows_1252({reinterpret_cast<const char*>(body.data()), body.size()}), read.tags)) {
      add_source(read, "iXML");
    }
  }
  bool info_added = false;
  for (const auto& entry : merged_info(VORN_TRY(info_lists(source)))) {
    for (const auto& [id, field] : kInfoFields) {
      if (id_text(entry.id) == id && add_field(read.tags, field, chunk_text(entry.bytes))) info_added = true;
    }
  }
  if (info_added) add_source(read, "INFO");
  for (const auto& chunk : source.walk.chunks) {
    if (!chunk.is("bext")) continue;
    const auto body = VORN_TRY(read_body(source, chunk));
    const auto description = std::span(body).first(std::min(body.size(), kBextDescriptionBytes));
    if (add_field(read.tags, TagField::Description, chunk_text(description))) add_source(read, "bext");
  }
  return read;
}

Result<void> write_wav_tags(const std::filesystem::path& source_path, const std::filesystem::path& destination,
                            const Tags& tags) {
  auto source = VORN_TRY(open_and_walk(source_path, false));
  VORN_TRY(require_wave(source.walk));
  const auto description = tags.contains(TagField::Description) ? tags.at(TagField::Description) : std::string();

  // No old value of a field may survive anywhere in the file, or other programs (and our own reader) would still
  // find it: every bext Description is set, the fields leave every later iXML USER element, and all LIST-INFO
  // chunks become one where the first stood.
  const auto info_entries = merged_info(VORN_TRY(info_lists(source)));
  std::vector<OutChunk> chunks;
  bool had_bext = false;
  bool had_ixml = false;
  bool had_info = false;
  bool had_id3 = false;
  for (const auto& chunk : source.walk.chunks) {
    if (chunk.is("bext")) {
      had_bext = true;
      auto body = extended_bext(VORN_TRY(read_body(source, chunk)));
      set_bext_description(body, description);
      chunks.push_back(owned("bext", std::move(body)));
    } else if (chunk.is("iXML")) {
      const auto body = VORN_TRY(read_body(source, chunk));
      // The document's own bytes, whatever its encoding: only its USER element is rewritten.
      const auto text = without_trailing_nuls(std::string(reinterpret_cast<const char*>(body.data()), body.size()));
      if (had_ixml && !find_user_element(text)) {
        chunks.push_back(copied(chunk));
        continue;
      }
      const auto ixml = build_ixml(text, had_ixml ? Tags{} : tags).value_or(text);
      had_ixml = true;
      chunks.push_back(owned("iXML", Bytes(ixml.begin(), ixml.end())));
    } else if (chunk.is("LIST")) {
      const auto body = VORN_TRY(read_body(source, chunk));
      if (!is_info_list(body)) {
        chunks.push_back(copied(chunk));
        continue;
      }
      if (std::exchange(had_info, true)) continue;
      if (auto info = build_list_info(info_entries, tags)) chunks.push_back(owned("LIST", std::move(*info)));
    } else if (is_id3_chunk(chunk)) {
      if (had_id3) continue;
      had_id3 = true;
      const auto body = VORN_TRY(read_body(source, chunk));
      chunks.push_back(owned("id3 ", VORN_TRY(rebuilt_id3(body, tags))));
    } else {
      chunks.push_back(copied(chunk));
    }
  }
  if (!had_bext && !description.empty()) {
    Bytes body(kBextFixedBytes, 0);
    set_bext_description(body, description);
    set_le16(body, kBextVersionAt, kBextVersionForTags);
    insert_before_data(chunks, owned("bext", std::move(body)));
  }
  if (!had_info) {
    if (auto info = build_list_info({}, tags)) chunks.push_back(owned("LIST", std::move(*info)));
  }
  if (!had_ixml) {
    if (auto ixml = build_ixml(std::nullopt, tags)) chunks.push_back(owned("iXML", Bytes(ixml->begin(), ixml->end())));
  }
  if (!had_id3 && !tags.empty()) chunks.push_back(owned("id3 ", VORN_TRY(rebuilt_id3(std::nullopt, tags))));

  return write_wav_chunks(source, destination, chunks,
                          "This WAV would be over 4 GB with its tags. Convert it to RF64 first.");
}

Result<void> write_wav_bext_copy(const std::filesystem::path& source_path, const std::filesystem::path& destination,
                                 const BextLoudness& loudness) {
  if (same_file(source_path, destination)) return std::unexpected(internal_error("bext writes need a new file"));
  auto source = VORN_TRY(open_and_walk(source_path, false));
  VORN_TRY(require_wave(source.walk));

  std::vector<OutChunk> chunks;
  bool had_bext = false;
  for (const auto& chunk : source.walk.chunks) {
    if (chunk.is("bext") && !had_bext) {
      had_bext = true;
      auto body = extended_bext(VORN_TRY(read_body(source, chunk)));
      stamp_loudness(body, loudness);
      chunks.push_back(owned("bext", std::move(body)));
    } else {
      chunks.push_back(copied(chunk));
    }
  }
  if (!had_bext) {
    Bytes body(kBextFixedBytes, 0);
    stamp_loudness(body, loudness);
    insert_before_data(chunks, owned("bext", std::move(body)));
  }

  return write_wav_chunks(source, destination, chunks,
                          "This WAV would be over 4 GB with a bext chunk. Convert it to RF64 first.");
}

namespace {

// --- carrying a source's chunks into a new rendering of its samples ------------------------------------------

__extension__ typedef unsigned __int128 u128;

constexpr std::size_t kBextTimeReferenceAt = 338;
constexpr std::size_t kBextLoudnessFields = 5;
constexpr std::size_t kCueHeaderBytes = 4;
constexpr std::size_t kCuePointBytes = 24;
constexpr std::size_t kCuePositionAt = 4;
constexpr std::size_t kCueSampleOffsetAt = 20;
constexpr std::size_t kLtxtSampleLengthAt = 4;
constexpr std::size_t kSmplPeriodAt = 8;
constexpr std::size_t kSmplLoopsAt = 36;
constexpr std::size_t kSmplLoopBytes = 24;
constexpr std::size_t kSmplLoopStartAt = 8;
constexpr std::size_t kSmplLoopEndAt = 12;
constexpr std::size_t kPlstHeaderBytes = 4;
constexpr std::size_t kPlstSegmentBytes = 12;
constexpr std::size_t kPlstLengthAt = 4;
constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;
// A broadcast cart chunk's eight post timers: a usage code and a sample count each, after its fixed text fields.
constexpr std::size_t kCartTimersAt = 684;
constexpr std::size_t kCartTimers = 8;
constexpr std::size_t kCartTimerBytes = 8;

// Chunks that describe the old samples' format or size, or only pad the file: the new rendering has its own.
constexpr std::string_view kLeftBehind[] = {"fmt ", "data", "fact", "ds64", "PEAK", "levl",
                                            "JUNK", "junk", "PAD ", "FLLR", "filr"};

bool left_behind(const ChunkEntry& chunk) {
  return std::ranges::any_of(kLeftBehind, [&](std::string_view id) { return chunk.is(id); });
}

bool is_list_of(std::span<const std::uint8_t> body, std::string_view type) {
  return body.size() >= 4 && std::string_view(reinterpret_cast<const char*>(body.data()), 4) == type;
}

void set_le32(Bytes& body, std::size_t at, std::uint32_t v) {
  set_le16(body, at, static_cast<std::uint16_t>(v & 0xFFFF));
  set_le16(body, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Sample positions and lengths told at the source's rate, told again at the new one.
class RateMove {
 public:
  explicit RateMove(const CarriedWav& carried) : carried_(carried) {}

  bool changes() const { return carried_.source_rate != carried_.rate && carried_.source_rate != 0; }

  // The same moment at the new rate. A frame of the audio stays a frame of it and its end stays its end; a point
  // past the end stays past it, held at the largest position when the new rate can't say where.
  Result<std::uint32_t> position(std::uint32_t at) const {
    u128 moved = scaled(at);
    if (at <= carried_.source_frames) {
      const bool inside = at < carried_.source_frames && carried_.frames > 0;
      moved = std::min<u128>(moved, inside ? carried_.frames - 1 : carried_.frames);
      if (moved > kSizeFieldMax) {
        return std::unexpected(message_error(fmt::format(
            "A marker or loop of this WAV lies further in than a WAV can mark at {} Hz, so it can't be carried into "
            "the converted file.",
            carried_.rate)));
      }
    }
    return static_cast<std::uint32_t>(std::min<u128>(moved, kSizeFieldMax));
  }

  std::uint32_t length(std::uint32_t samples) const {
    return static_cast<std::uint32_t>(std::min<u128>(scaled(samples), kSizeFieldMax));
  }

  std::uint64_t wide(std::uint64_t samples) const {
    return static_cast<std::uint64_t>(std::min<u128>(scaled(samples), std::numeric_limits<std::uint64_t>::max()));
  }

 private:
  u128 scaled(std::uint64_t samples) const {
    return (static_cast<u128>(samples) * carried_.rate + carried_.source_rate / 2) / carried_.source_rate;
  }

  const CarriedWav& carried_;
};

Result<void> move_cue_points(Bytes& body, const RateMove& move) {
  if (body.size() < kCueHeaderBytes) return {};
  const std::size_t points = std::min<std::size_t>(get_le32(body, 0), (body.size() - kCueHeaderBytes) / kCuePointBytes);
  for (std::size_t i = 0; i < points; ++i) {
    const std::size_t at = kCueHeaderBytes + i * kCuePointBytes;
    for (const std::size_t field : {kCuePositionAt, kCueSampleOffsetAt}) {
      set_le32(body, at + field, VORN_TRY(move.position(get_le32(body, at + field))));
    }
  }
  return {};
}

// The labelled text regions of an associated-data list say how long they run.
void move_label_lengths(Bytes& body, const RateMove& move) {
  for (std::size_t at = 4; body.size() - at >= kChunkHeaderBytes;) {
    const std::uint32_t size = get_le32(body, at + 4);
    const std::size_t start = at + kChunkHeaderBytes;
    if (std::string_view(reinterpret_cast<const char*>(body.data() + at), 4) == "ltxt" &&
        size >= kLtxtSampleLengthAt + 4 && body.size() - start >= kLtxtSampleLengthAt + 4) {
      set_le32(body, start + kLtxtSampleLengthAt, move.length(get_le32(body, start + kLtxtSampleLengthAt)));
    }
    if (size > body.size() - start) break;
    at = start + size + (size & 1);
    if (at > body.size()) break;
  }
}

Result<void> move_loops(Bytes& body, const RateMove& move, std::uint32_t rate) {
  if (body.size() < kSmplLoopsAt) return {};
  // Whole nanoseconds, cut as sampler files carry them (22675 at 44.1 kHz).
  set_le32(body, kSmplPeriodAt, kNanosecondsPerSecond / rate);
  const std::size_t loops = std::min<std::size_t>(get_le32(body, 28), (body.size() - kSmplLoopsAt) / kSmplLoopBytes);
  for (std::size_t i = 0; i < loops; ++i) {
    const std::size_t at = kSmplLoopsAt + i * kSmplLoopBytes;
    for (const std::size_t field : {kSmplLoopStartAt, kSmplLoopEndAt}) {
      set_le32(body, at + field, VORN_TRY(move.position(get_le32(body, at + field))));
    }
  }
  return {};
}

void move_playlist(Bytes& body, const RateMove& move) {
  if (body.size() < kPlstHeaderBytes) return;
  const std::size_t segments =
      std::min<std::size_t>(get_le32(body, 0), (body.size() - kPlstHeaderBytes) / kPlstSegmentBytes);
  for (std::size_t i = 0; i < segments; ++i) {
    const std::size_t at = kPlstHeaderBytes + i * kPlstSegmentBytes + kPlstLengthAt;
    set_le32(body, at, move.length(get_le32(body, at)));
  }
}

// A cart timer whose usage code is all zeros is unused, and its count means nothing to move.
Result<void> move_cart_timers(Bytes& body, const RateMove& move) {
  for (std::size_t i = 0; i < kCartTimers; ++i) {
    const std::size_t at = kCartTimersAt + i * kCartTimerBytes;
    if (body.size() < at + kCartTimerBytes) break;
    if (get_le32(body, at) == 0) continue;
    set_le32(body, at + 4, VORN_TRY(move.position(get_le32(body, at + 4))));
  }
  return {};
}

// Where the text of every <name> element of an iXML document lies.
std::vector<std::pair<std::size_t, std::size_t>> element_texts(std::string_view text, std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  const std::string open = fmt::format("<{}>", name);
  const std::string close = fmt::format("</{}>", name);
  for (std::size_t at = 0; (at = text.find(open, at)) != std::string_view::npos;) {
    const std::size_t start = at + open.size();
    const std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) break;
    found.emplace_back(start, end);
    at = end + close.size();
  }
  return found;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
  const auto trimmed = trim_unicode_space(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
  return value;
}

// Sets the text of every <name> element, from its last to its first so that earlier places stay where they are.
void set_elements(std::string& text, std::string_view name,
                  const std::function<std::optional<std::string>(std::string_view)>& value) {
  const auto places = element_texts(text, name);
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    const auto [start, end] = *place;
    if (auto now = value(std::string_view(text).substr(start, end - start))) text.replace(start, end - start, *now);
  }
}

// A sample count iXML splits into a high and a low 32-bit half, told again at the new rate.
void move_split_count(std::string& text, std::string_view high, std::string_view low, const RateMove& move) {
  const auto highs = element_texts(text, high);
  const auto lows = element_texts(text, low);
  if (highs.size() != 1 || lows.size() != 1) return;
  const auto hi = number_in(std::string_view(text).substr(highs[0].first, highs[0].second - highs[0].first));
  const auto lo = number_in(std::string_view(text).substr(lows[0].first, lows[0].second - lows[0].first));
  if (!hi || !lo || *hi > kSizeFieldMax || *lo > kSizeFieldMax) return;
  const std::uint64_t moved = move.wide((*hi << 32) | *lo);
  set_elements(text, high, [&](std::string_view) { return std::to_string(moved >> 32); });
  set_elements(text, low, [&](std::string_view) { return std::to_string(moved & kSizeFieldMax); });
}

// The iXML elements that tell the samples' rate, depth and sample counts say the new file's.
std::string updated_ixml(std::string text, const CarriedWav& carried, const RateMove& move) {
  const auto if_number = [](std::uint64_t value) {
    return [value](std::string_view old) -> std::optional<std::string> {
      if (!number_in(old)) return std::nullopt;
      return std::to_string(value);
    };
  };
  set_elements(text, "FILE_SAMPLE_RATE", if_number(carried.rate));
  set_elements(text, "AUDIO_BIT_DEPTH", if_number(carried.bits));
  if (!move.changes()) return text;
  move_split_count(text, "BWF_TIME_REFERENCE_HIGH", "BWF_TIME_REFERENCE_LOW", move);
  // A time stamp with a rate of its own is told in that rate, whatever the file's.
  if (element_texts(text, "TIMESTAMP_SAMPLE_RATE").empty()) {
    move_split_count(text, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", move);
  }
  return text;
}

// The source's bext in the new file: its own fields but the time reference the new file was given, loudness
// fields that no longer measure anything, and a line of coding history for the new rendering.
Bytes carried_bext(Bytes source, std::optional<std::span<const std::uint8_t>> converted, const CarriedWav& carried,
                   const RateMove& move) {
  Bytes body = extended_bext(std::move(source));
  if (converted && converted->size() >= kBextTimeReferenceAt + 8) {
    std::copy_n(converted->begin() + kBextTimeReferenceAt, 8, body.begin() + kBextTimeReferenceAt);
  } else if (move.changes()) {
    const std::uint64_t moved = move.wide(get_le64(body, kBextTimeReferenceAt));
    for (std::size_t i = 0; i < 8; ++i) body[kBextTimeReferenceAt + i] = static_cast<std::uint8_t>(moved >> (8 * i));
  }
  if (get_le16(body, kBextVersionAt) >= kBextVersionForLoudness) {
    for (std::size_t i = 0; i < kBextLoudnessFields; ++i) {
      set_le16(body, kBextLoudnessAt + 2 * i, static_cast<std::uint16_t>(kLoudnessNotSet));
    }
  }
  std::size_t history_end = body.size();
  while (history_end > kBextFixedBytes && body[history_end - 1] == 0) --history_end;
  if (history_end > kBextFixedBytes && !carried.coding_history.empty()) {
    // Each step of a recording's life is one line; the new rendering is the latest.
    body.resize(history_end);
    if (body.back() != '\n') put_text(body, "\r\n");
    put_text(body, carried.coding_history);
    put_text(body, "\r\n");
  }
  return body;
}

}  // namespace

Result<void> write_wav_carrying(const std::filesystem::path& source_path, const std::filesystem::path& converted_path,
                                const std::filesystem::path& destination, const CarriedWav& carried) {
  if (same_file(source_path, destination) || same_file(converted_path, destination)) {
    return std::unexpected(internal_error("carried chunks need a new file"));
  }
  auto source = VORN_TRY(open_and_walk(source_path, false));
  VORN_TRY(require_wave(source.walk));
  auto converted = VORN_TRY(open_and_walk(converted_path, false));
  VORN_TRY(require_wave(converted.walk));
  const RateMove move(carried);

  std::optional<Bytes> converted_bext;
  for (const auto& chunk : converted.walk.chunks) {
    if (chunk.is("bext") && !converted_bext) converted_bext = VORN_TRY(read_body(converted, chunk));
  }

  // The source's chunks, in memory: none of them is audio, and each is held to the size of a tag chunk.
  std::vector<OutChunk> before_data;
  std::vector<OutChunk> after_data;
  std::optional<Bytes> bext;
  bool past_data = false;
  for (const auto& chunk : source.walk.chunks) {
    if (chunk.is("data")) past_data = true;
    if (left_behind(chunk)) continue;
    if (chunk.length > kChunkBodyLimit) {
      return std::unexpected(message_error(
          fmt::format("This WAV's {} chunk is larger than Vorn carries into a converted file ({} bytes at most).",
                      trim_unicode_space(id_text(chunk.id)), grouped_digits(kChunkBodyLimit))));
    }
    auto body = VORN_TRY(read_chunk_body(source.reader, chunk.data_offset, chunk.length));
    if (chunk.is("bext")) {
      if (!bext) bext = carried_bext(std::move(body), converted_bext, carried, move);
      continue;
    }
    if (chunk.is("LIST") && is_list_of(body, "wavl")) continue;
    if (chunk.is("iXML")) {
      const auto text = updated_ixml(std::string(body.begin(), body.end()), carried, move);
      body.assign(text.begin(), text.end());
    } else if (move.changes()) {
      if (chunk.is("cue ")) VORN_TRY(move_cue_points(body, move));
      if (chunk.is("LIST") && is_list_of(body, "adtl")) move_label_lengths(body, move);
      if (chunk.is("smpl")) VORN_TRY(move_loops(body, move, carried.rate));
      if (chunk.is("plst")) move_playlist(body, move);
      if (chunk.is("cart")) VORN_TRY(move_cart_timers(body, move));
    }
    (past_data ? after_data : before_data).push_back(OutChunk{chunk.id, std::move(body)});
  }

  std::vector<OutChunk> chunks;
  for (const auto& chunk : converted.walk.chunks) {
    if (chunk.is("bext") && bext) {
      chunks.push_back(owned("bext", std::move(*bext)));
      bext.reset();
    } else if (chunk.is("data")) {
      std::ranges::move(before_data, std::back_inserter(chunks));
      before_data.clear();
      chunks.push_back(copied(chunk));
      std::ranges::move(after_data, std::back_inserter(chunks));
      after_data.clear();
    } else {
      chunks.push_back(copied(chunk));
    }
  }
  if (bext) insert_before_data(chunks, owned("bext", std::move(*bext)));
  return write_wav_chunks(converted, destination, chunks,
                          "This WAV would be over 4 GB with the chunks of the file it was made from.");
}

Result<RawTagRead> read_aiff_tags(const std::filesystem::path& path) {
  auto source = VORN_TRY(open_and_walk(path, true));
  RawTagRead read;
  if (VORN_TRY(read_id3_chunks(source, read.tags)).parsed) add_source(read, "ID3");
  // Of several NAME (or AUTH) chunks the last that says something counts, as other readers take it; the writer
  // leaves only one of each.
  std::optional<std::string> title;
  std::optional<std::string> artist;
  for (const auto& chunk : source.walk.chunks) {
    const bool name = chunk.is("NAME");
    if (!name && !chunk.is("AUTH")) continue;
    auto text = chunk_text(VORN_TRY(read_body(source, chunk)));
    if (!text.empty()) (name ? title : artist) = std::move(text);
  }
  bool added = false;
  if (title && add_field(read.tags, TagField::Title, *title)) added = true;
  if (artist && add_field(read.tags, TagField::Artist, *artist)) added = true;
  if (added) add_source(read, "AIFF text");
  return read;
}

Result<void> write_aiff_tags(const std::filesystem::path& source_path, const std::filesystem::path& destination,
                             const Tags& tags) {
  auto source = VORN_TRY(open_and_walk(source_path, true));
  const auto form_type = id_text(source.walk.form_type);
  if (id_text(source.walk.form_id) != "FORM" || (form_type != "AIFF" && form_type != "AIFC")) {
    return std::unexpected(invalid_audio("not an AIFF file"));
  }
  std::vector<OutChunk> chunks;
  bool had_id3 = false;
  for (const auto& chunk : source.walk.chunks) {
    if (chunk.is("NAME") || chunk.is("AUTH")) continue;
    if (is_id3_chunk(chunk)) {
      if (had_id3) continue;
      had_id3 = true;
      const auto body = VORN_TRY(read_body(source, chunk));
      chunks.push_back(owned("ID3 ", VORN_TRY(rebuilt_id3(body, tags))));
    } else {
      chunks.push_back(copied(chunk));
    }
  }
  for (const auto& [id, field] : {std::pair{"NAME", TagField::Title}, std::pair{"AUTH", TagField::Artist}}) {
    const auto value = tags.find(field);
    if (value != tags.end()) chunks.push_back(owned(id, Bytes(value->second.begin(), value->second.end())));
  }
  if (!had_id3 && !tags.empty()) chunks.push_back(owned("ID3 ", VORN_TRY(rebuilt_id3(std::nullopt, tags))));

  VORN_TRY(require_readable_chunks(chunks));
  const auto size = form_size(chunks);
  if (size > kSizeFieldMax) return std::unexpected(message_error("This AIFF would be over 4 GB with its tags."));
  const FormHeader header{source.walk.form_id, static_cast<std::uint32_t>(size), source.walk.form_type, true, false};
  return write_chunk_file(source, destination, header, chunks);
}

}  // namespace vorn::metadata
