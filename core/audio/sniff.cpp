/*
 * Recognises a container by comparing a file's leading bytes with known signatures.
 * sniff_container reads those bytes and settles files with an ID3v2 tag itself, since the audio's
 * own signature then lies beyond the tag; the rest go to container_from_magic, which touches no
 * file. Bytes that match nothing give Unknown rather than an error, so a failed Result means that
 * opening the file or the first read failed. The name tables are indexed by the enum's numbers and
 * must keep its order.
 */
#include "core/audio/sniff.hpp"

#include <array>
#include <cstring>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

const std::uint8_t kWave64RiffGuid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                          0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const std::uint8_t kWave64WaveGuid[16] = {0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                          0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

namespace {

// The furthest byte a signature test looks at is number 39, the end of Wave64's second GUID, so 64
// leaves room.
constexpr std::size_t kSniffBytes = 64;
constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;

// The array type char[5] admits four-letter literals only; the terminator is not compared.
bool has_id(std::span<const std::uint8_t> head, std::size_t offset, const char (&id)[5]) {
  return head.size() >= offset + 4 && std::memcmp(head.data() + offset, id, 4) == 0;
}

bool has_bytes(std::span<const std::uint8_t> head, std::size_t offset, const std::uint8_t* bytes, std::size_t n) {
  return head.size() >= offset + n && std::memcmp(head.data() + offset, bytes, n) == 0;
}

// Finds where the audio after the tag starts. Each size byte carries seven bits, so 00 00 02 01
// means 2 * 128 + 1 = 257, and the tag ends at 267, or 277 with a footer, as the stored size
// counts neither header nor footer. The caller must have checked that head holds 10 bytes.
std::uint64_t id3_tag_end(std::span<const std::uint8_t> head) {
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    size = (size << 7) | (head[static_cast<std::size_t>(i)] & 0x7F);
  }
  std::uint64_t end = kId3HeaderBytes + size;
  if (head[5] & kId3FooterFlag) {
    end += kId3HeaderBytes;
  }
  return end;
}

}  // namespace

AudioContainer container_from_magic(std::span<const std::uint8_t> head) {
  const std::size_t n = head.size();
  if (n >= 12) {
    if (has_id(head, 8, "WAVE")) {
      if (has_id(head, 0, "RIFF")) return AudioContainer::Wav;
      if (has_id(head, 0, "RF64")) return AudioContainer::Rf64;
      if (has_id(head, 0, "BW64")) return AudioContainer::Bw64;
    }
    // The second GUID starts at 24, after the first one (16 bytes) and a 64-bit size, so the test
    // needs 24 + 16 = 40 bytes.
    if (n >= 40 && has_bytes(head, 0, kWave64RiffGuid, 16) && has_bytes(head, 24, kWave64WaveGuid, 16)) {
      return AudioContainer::Wave64;
    }
    if (has_id(head, 0, "FORM")) {
      if (has_id(head, 8, "AIFF")) return AudioContainer::Aiff;
      if (has_id(head, 8, "AIFC")) return AudioContainer::Aifc;
    }
  }
  if (n >= 4) {
    if (has_id(head, 0, "fLaC")) return AudioContainer::Flac;
    if (n >= 8) {
      // The braced list holds plain pointers, which has_id's array parameter can't take; the n >=
      // 8 check above stands in for its length test.
      for (const auto& box : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"}) {
        if (std::memcmp(head.data() + 4, box, 4) == 0) return AudioContainer::M4a;
      }
    }
    if (has_id(head, 0, "OggS")) return AudioContainer::Ogg;
    if (has_id(head, 0, "caff")) return AudioContainer::Caf;
    if (has_id(head, 0, "MThd")) return AudioContainer::Midi;
    static constexpr std::uint8_t kZipLocal[4] = {0x50, 0x4B, 0x03, 0x04};
    static constexpr std::uint8_t kZipEmpty[4] = {0x50, 0x4B, 0x05, 0x06};
    if (has_bytes(head, 0, kZipLocal, 4) || has_bytes(head, 0, kZipEmpty, 4)) return AudioContainer::Zip;
  }
  if (n >= 2 && head[0] == 0xFF) {
    // The mask skips the version and checksum bits: F1 gives F0 and is ADTS, while FB gives F2 and
    // falls to the MP3 test, where its layer bits are 01.
    if ((head[1] & 0xF6) == 0xF0) return AudioContainer::Adts;  // sync word and layer bits 00
    if (head[1] >= 0xE0 && (head[1] & 0x06) != 0) return AudioContainer::Mp3;
  }
  return AudioContainer::Unknown;
}

Result<AudioContainer> sniff_container(const std::filesystem::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  std::array<std::uint8_t, kSniffBytes> buffer{};
  auto n = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(buffer))));
  // Cut to the bytes really read, so the buffer's zero filling is never taken for content; an
  // empty file gives an empty span and Unknown.
  const std::span<const std::uint8_t> head(buffer.data(), n);
  if (head.size() >= kId3HeaderBytes && std::memcmp(head.data(), "ID3", 3) == 0) {
    // Whatever sits behind an ID3v2 tag is MP3 unless it is a FLAC stream; failures here are not reported.
    std::array<std::uint8_t, 4> after{};
    if (file.seek(id3_tag_end(head))) {
      auto got = file.read_full(std::as_writable_bytes(std::span(after)));
      if (got && *got == after.size() && std::memcmp(after.data(), "fLaC", 4) == 0) {
        return AudioContainer::Flac;
      }
    }
    return AudioContainer::Mp3;
  }
  return container_from_magic(head);
}

bool is_native_pcm(AudioContainer container) {
  switch (container) {
    case AudioContainer::Wav:
    case AudioContainer::Rf64:
    case AudioContainer::Bw64:
    case AudioContainer::Wave64:
    case AudioContainer::Aiff:
    case AudioContainer::Aifc: return true;
    default: return false;
  }
}

std::string_view container_display_name(AudioContainer container) {
  // Entry i names enumerator i, so a new container needs its name at the same position in both
  // tables; a number past the end reads as unknown.
  static constexpr std::array<std::string_view, 15> kNames = {"WAV",    "RF64", "BW64", "Wave64", "AIFF",
                                                              "AIFF-C", "FLAC", "MP3",  "M4A",    "AAC",
                                                              "Ogg",    "CAF",  "MIDI", "Zip",    "Unknown"};
  const auto i = static_cast<std::size_t>(container);
  return i < kNames.size() ? kNames[i] : "Unknown";
}

std::string_view container_serialised_name(AudioContainer container) {
  // These spellings must match those in the enum's json_form. They differ from the display names
  // in more than case: M4a is "mp4" and Adts is "adts".
  static constexpr std::array<std::string_view, 15> kNames = {"wav",  "rf64", "bw64", "wave64", "aiff",
                                                              "aifc", "flac", "mp3",  "mp4",    "adts",
                                                              "ogg",  "caf",  "midi", "zip",    "unknown"};
  const auto i = static_cast<std::size_t>(container);
  return i < kNames.size() ? kNames[i] : "unknown";
}

}  // namespace vorn::audio
