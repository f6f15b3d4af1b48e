/*
 * Sends each tag read and write to the helper for the file's layout, which is chosen from the
 * container sniffed in its content and not from its extension. Reads normalise what the helper
 * returns and writes normalise what it is given, so sets from either side can be compared
 * directly. The folder read runs the same path for many files at once and turns failures into
 * per-file messages. Path comparison keeps a write off its own source, and a digest of the decoded
 * samples lets a caller check that the audio is unchanged.
 */
#include "core/tags/tag_io.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/audio/probe.hpp"
#include "core/base/blake3.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/tags/id3.hpp"
#include "core/tags/mp4.hpp"
#include "core/tags/riff.hpp"
#include "core/tags/vorbis.hpp"

namespace vorn::metadata {
namespace {

// 128 bits of the digest, at four bits a digit.
constexpr std::size_t kAudioDigestHexDigits = 32;
constexpr std::size_t kIswcDigits = 10;  // nine of the work and a check digit

// Composers and Publishers aren't among these: their text is only trimmed, never split at
// separators.
bool is_item_list(TagField field) {
  return field == TagField::Genre || field == TagField::Mood || field == TagField::Instrumentation ||
         field == TagField::Keywords;
}

std::string joined_items(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// An ISWC in its usual printed form "T-DDD.DDD.DDD-C", when the text is "T" and ten digits with any spaces, dashes
// or dots between them; none otherwise, so that a value that isn't a code keeps what the user typed.
std::optional<std::string> canonical_iswc(std::string_view value) {
  // "t 034.524.680-1" sets lead, collects "0345246801" and comes out as "T-034.524.680-1".
  // Separators are skipped wherever they stand, but a digit before the "T", a second "T" or any
  // other character ends the attempt.
  std::string digits;
  bool lead = false;
  for (const char c : value) {
    if (c == ' ' || c == '-' || c == '.') continue;
    if (!lead && digits.empty() && (c == 'T' || c == 't')) {
      lead = true;
    } else if (lead && c >= '0' && c <= '9') {
      digits += c;
    } else {
      return std::nullopt;
    }
  }
  if (!lead || digits.size() != kIswcDigits) return std::nullopt;
  return fmt::format("T-{}.{}.{}-{}", digits.substr(0, 3), digits.substr(3, 3), digits.substr(6, 3), digits.substr(9));
}

// The path's components as written, with "\" read as a separator too and "." components dropped.
std::vector<std::string> spelt_components(const std::filesystem::path& path) {
  std::string text = path.generic_string();
  std::vector<std::string> parts;
  std::string current;
  // Remembered here because the loop drops empty components, and with them the leading separator.
  bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      // Doubled and trailing separators add nothing, so "a//b/" and "a\.\b" both give "a" and "b".
      // A ".." is kept as it stands, since dropping it with its parent could be wrong when the
      // parent is a link.
      if (!current.empty() && current != ".") parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && current != ".") parts.push_back(std::move(current));
  // Keeps "/a" and the relative "a" from comparing equal.
  if (rooted) parts.insert(parts.begin(), "/");
  return parts;
}

// The reader and writer of one tag layout.
struct LayoutHelper {
  Result<RawTagRead> (*read)(const std::filesystem::path&);
  Result<void> (*write)(const std::filesystem::path&, const std::filesystem::path&, const Tags&);
};

LayoutHelper helper_of(TagFormat format) {
  switch (format) {
    case TagFormat::Wav: return {read_wav_tags, write_wav_tags};
    case TagFormat::Aiff: return {read_aiff_tags, write_aiff_tags};
    case TagFormat::Mp3: return {read_mp3_tags, write_mp3_tags};
    case TagFormat::Flac: return {read_flac_tags, write_flac_tags};
    case TagFormat::OggVorbis: return {read_ogg_vorbis_tags, write_ogg_vorbis_tags};
    // Leaves the switch for the return below it, which also gives the function a value on every
    // path.
    case TagFormat::Mp4: break;
  }
  return {read_mp4_tags, write_mp4_tags};
}

// Containers of audio, whether or not they can hold tags: a folder read lists these, refusals included.
bool is_audio_container(audio::AudioContainer container) {
  using C = audio::AudioContainer;
  // Names what is left out, so a container kind added later counts as audio until it is listed
  // here. Wave64, CAF and raw AAC pass, and format_of_container's refusal then shows as their
  // error in a folder read.
  return container != C::Midi && container != C::Zip && container != C::Unknown;
}

// Takes the container from its caller, so that a folder read, which sniffs first to filter,
// doesn't sniff twice. A container without a tag layout is refused before any helper runs.
Result<TagRead> read_sniffed(const std::filesystem::path& path, audio::AudioContainer container) {
  const auto format = VORN_TRY(format_of_container(container, path));
  auto raw = VORN_TRY(helper_of(format).read(path));
  return TagRead{std::move(raw.sources), normalise_tags(raw.tags), format};
}

}  // namespace

Result<TagFormat> format_of_container(audio::AudioContainer container, const std::filesystem::path& path) {
  using C = audio::AudioContainer;
  switch (container) {
    case C::Wav:
    case C::Rf64:
    case C::Bw64: return TagFormat::Wav;
    case C::Wave64:
      return std::unexpected(message_error("Sony Wave64 files can't be tagged yet. Convert to WAV first."));
    case C::Aiff:
    case C::Aifc: return TagFormat::Aiff;
    case C::Flac: return TagFormat::Flac;
    case C::Mp3: return TagFormat::Mp3;
    case C::M4a: return TagFormat::Mp4;
    case C::Adts: return std::unexpected(message_error("Raw AAC files have nowhere to keep tags. Use M4A instead."));
    case C::Ogg:
      // The container alone doesn't tell the codec, so this is the one case that looks into the
      // file again.
      if (is_ogg_vorbis(path)) return TagFormat::OggVorbis;
      return std::unexpected(
          message_error("Only Ogg Vorbis files can be tagged (this looks like Opus or another codec)."));
    case C::Caf: return std::unexpected(message_error("CAF files can't be tagged yet."));
    case C::Midi:
    case C::Zip:
    case C::Unknown: break;
  }
  return std::unexpected(message_error("Not an audio file Vorn can tag."));
}

Result<TagRead> read_tags(const std::filesystem::path& path) {
  return read_sniffed(path, VORN_TRY(audio::sniff_container(path)));
}

Result<void> check_chunked_audio_opens(const std::filesystem::path& path) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  // The opened reader is dropped at once; only whether probing succeeds matters.
  if (audio::is_native_pcm(container)) VORN_TRY(audio::probe_audio(path, container));
  return {};
}

Result<void> write_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const Tags& tags) {
  // Has to come before the helper: creating a destination truncates it, and if it were the source,
  // its audio would be gone before it could be copied.
  if (same_file_path(source, destination)) return std::unexpected(internal_error("metadata writes need a new file"));
  const auto container = VORN_TRY(audio::sniff_container(source));
  const auto format = VORN_TRY(format_of_container(container, source));
  return helper_of(format).write(source, destination, normalise_tags(tags));
}

std::vector<FileTags> read_tags_in_parallel(const std::vector<FoundTagFile>& files) {
  // One slot per file, sized before the work starts. Each task writes only its own slot, so no
  // lock is needed and the input order survives whichever task ends first. A slot left empty means
  // the file is not listed.
  std::vector<std::optional<FileTags>> records(files.size());
  lease_threads(parallel_budget()).parallel_for(0, files.size(), [&](std::size_t i) {
    const auto& file = files[i];
    const auto container = audio::sniff_container(file.abs_path);
    // A file that can't be sniffed, an unreadable one included, is skipped without a record; only
    // failures after this point become an error.
    if (!container || !is_audio_container(*container)) return;
    FileTags record;
    record.rel_path = file.rel_path;
    record.abs_path = file.abs_path;
    record.file_name = path_text(file.abs_path.filename());
    if (auto read = read_sniffed(file.abs_path, *container)) {
      record.sources = std::move(read->sources);
      record.meta = std::move(read->tags);
      record.format = read->format;
    } else {
      // sources, meta and format keep their empty defaults, so a record holds either tags or an
      // error.
      record.error = core_error_message(read.error());
    }
    records[i] = std::move(record);
  });
  std::vector<FileTags> out;
  out.reserve(files.size());
  for (auto& record : records) {
    if (record) out.push_back(std::move(*record));
  }
  return out;
}

Tags normalise_tags(const Tags& tags) {
  Tags out;
  for (const auto& [field, raw] : tags) {
    // Trimmed first, so that the word and code lookups below see the bare value and a field of
    // white space alone counts as empty.
    std::string value(trim_white_space(raw));
    if (is_item_list(field)) {
      value = joined_items(split_items(value));
    } else if (field == TagField::Vocals) {
      // A word the lookup doesn't know stays as typed, only trimmed; the same holds for Tempo feel
      // and for an ISWC that isn't a code.
      if (auto word = vocals_text(value)) value = std::move(*word);
    } else if (field == TagField::TempoFeel) {
      if (auto word = tempo_feel_text(value)) value = std::move(*word);
    } else if (field == TagField::Isrc) {
      // Writers store an ISRC as its letters and digits in upper case; a plan comparing any other form would see a
      // change on every run.
      value = alnum_only(value);
    } else if (field == TagField::Iswc) {
      if (auto code = canonical_iswc(value)) value = std::move(*code);
    }
    // Tested after the conversions, because they can empty a value too: an ISRC of "--" has no
    // letters or digits left. An ISRC of "us-abc-24-00001" is kept as "USABC2400001".
    if (!value.empty()) out.emplace(field, std::move(value));
  }
  return out;
}

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares the spelling alone, so it also answers for files that don't exist or can't be
  // reached.
  if (spelt_components(a) == spelt_components(b)) return true;
  std::error_code ec_a, ec_b;
  // weakly_canonical accepts a path whose last parts don't exist yet, as a new destination's
  // don't. On failure it returns an empty path, so without the error checks two failures would
  // compare as equal.
  const auto resolved_a = std::filesystem::weakly_canonical(a, ec_a);
  const auto resolved_b = std::filesystem::weakly_canonical(b, ec_b);
  if (!ec_a && !ec_b && resolved_a == resolved_b) return true;
  // Two names of one file (a hard link, or a folder reached two ways the resolution above can't see).
  std::error_code ec;
  // An error here, such as neither file existing, counts as two different files.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

Result<std::string> audio_content_hash(const std::filesystem::path& path) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  auto probed = VORN_TRY(audio::probe_audio(path, container));
  Blake3Hasher hasher;
  std::vector<float> block;
  std::vector<std::uint8_t> bytes;
  for (;;) {
    VORN_TRY(probed.reader->read_block(block));
    // An empty block marks the end of the audio; a read failure has already returned above, so a
    // partial digest is never given out.
    if (block.empty()) break;
    bytes.resize(block.size() * 4);
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Taking the bytes out by shifts gives the same order on any machine: 1.0 has the bits
      // 0x3F800000 and is fed as 00 00 80 3F. Hashing the floats' memory directly would tie the
      // digest to the machine's byte order.
      const auto bits = std::bit_cast<std::uint32_t>(block[i]);
      bytes[i * 4] = static_cast<std::uint8_t>(bits);
      bytes[i * 4 + 1] = static_cast<std::uint8_t>(bits >> 8);
      bytes[i * 4 + 2] = static_cast<std::uint8_t>(bits >> 16);
      bytes[i * 4 + 3] = static_cast<std::uint8_t>(bits >> 24);
    }
    // The hasher runs on across blocks, so the digest depends on the samples and their order, not
    // on how the decoder divides them.
    hasher.update(std::as_bytes(std::span(bytes)));
  }
  return blake3_hex(hasher.finalize()).substr(0, kAudioDigestHexDigits);
}

}  // namespace vorn::metadata
