/*
 * Brings tag values to one spelling, decides whether two paths name one file, and fingerprints
 * decoded audio. The three public functions share no state and can be called in any order. Tag
 * cleaning can't fail, path comparison turns file system errors into a plain "no", and hashing
 * hands its errors to the caller.
 */
#include "core/metadata/tag_io.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/base/blake3.hpp"
#include "core/base/text.hpp"

namespace vorn::metadata {
namespace {

constexpr std::size_t kAudioDigestHexDigits = 32;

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

// The path's components as written, with "\" read as a separator too and "." components dropped.
std::vector<std::string> spelt_components(const std::filesystem::path& path) {
  std::string text = path.generic_string();
  std::vector<std::string> parts;
  std::string current;
  // Separators are dropped below, so the root is kept as a part of its own; otherwise "/a" and "a"
  // would compare equal. "/a/./b\c" gives "/", "a", "b", "c", while ".." stays as written.
  bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty() && current != ".") parts.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it must be cleared before reuse.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && current != ".") parts.push_back(std::move(current));
  if (rooted) parts.insert(parts.begin(), "/");
  return parts;
}

}  // namespace

Tags normalise_tags(const Tags& tags) {
  Tags out;
  for (const auto& [field, raw] : tags) {
    std::string value(trim_white_space(raw));
    if (is_item_list(field)) {
      value = joined_items(split_items(value));
    } else if (field == TagField::Vocals) {
      // An unrecognised word stays as typed, so check_tags can still report it.
      if (auto word = vocals_text(value)) value = std::move(*word);
    } else if (field == TagField::TempoFeel) {
      if (auto word = tempo_feel_text(value)) value = std::move(*word);
    }
    // A field left with no text is dropped, not stored empty.
    if (!value.empty()) out.emplace(field, std::move(value));
  }
  return out;
}

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Comparing spellings first needs no disk access and also works for files that don't exist.
  if (spelt_components(a) == spelt_components(b)) return true;
  std::error_code ec_a, ec_b;
  const auto resolved_a = std::filesystem::weakly_canonical(a, ec_a);
  const auto resolved_b = std::filesystem::weakly_canonical(b, ec_b);
  if (!ec_a && !ec_b && resolved_a == resolved_b) return true;
  // Two names of one file (a hard link, or a folder reached two ways the resolution above can't see).
  std::error_code ec;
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
    // An empty block marks the end of the audio.
    if (block.empty()) break;
    bytes.resize(block.size() * 4);
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Shifting the bits out fixes little-endian order whatever the machine: 1.0f (0x3F800000) is
      // hashed as 00 00 80 3F.
      const auto bits = std::bit_cast<std::uint32_t>(block[i]);
      bytes[i * 4] = static_cast<std::uint8_t>(bits);
      bytes[i * 4 + 1] = static_cast<std::uint8_t>(bits >> 8);
      bytes[i * 4 + 2] = static_cast<std::uint8_t>(bits >> 16);
      bytes[i * 4 + 3] = static_cast<std::uint8_t>(bits >> 24);
    }
    hasher.update(std::as_bytes(std::span(bytes)));
  }
  return blake3_hex(hasher.finalize()).substr(0, kAudioDigestHexDigits);
}

}  // namespace vorn::metadata
