#pragma once

// Hand-made ID3v2 tags of every version, and the tags other taggers leave that readers have to be lenient with:
// the bytes are spelled out here, so a test shows exactly which layout it feeds the reader.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytes.hpp"

namespace vorn::test {

// A version 2.2 frame: three-character id and a 24-bit big-endian size, no flags.
inline std::string frame_v2(std::string_view id, std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string(id) +
         bytes({static_cast<int>(n >> 16), static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)}) +
         std::string(body);
}
// A version 2.3 frame: 32-bit big-endian size, then the status and format flag bytes.
inline std::string frame_v3(std::string_view id, std::string_view body, int format_flags = 0, int status_flags = 0) {
  return std::string(id) + be32(static_cast<std::uint32_t>(body.size())) + bytes({status_flags, format_flags}) +
         std::string(body);
}
// A version 2.4 frame: sync-safe size.
inline std::string frame_v4(std::string_view id, std::string_view body, int format_flags = 0, int status_flags = 0) {
  return std::string(id) + sync_safe(static_cast<std::uint32_t>(body.size())) + bytes({status_flags, format_flags}) +
         std::string(body);
}
// A whole tag: header with the sync-safe size of `area`, then the area.
inline std::string id3_tag(int version, int flags, std::string_view area) {
  return "ID3" + bytes({version, 0, flags}) + sync_safe(static_cast<std::uint32_t>(area.size())) + std::string(area);
}

// Text bodies: encoding byte 0 (Latin-1) or 3 (UTF-8), then the text.
inline std::string latin1_text(std::string_view text) { return std::string(1, '\0') + std::string(text); }
inline std::string utf8_text(std::string_view text) { return "\x03" + std::string(text); }

// `size` bytes standing in for a PNG picture: the PNG signature, then bytes of every value (0xFF and zeros
// included), so a misread size lands in the middle of data that looks like no frame.
inline std::string fake_png(std::size_t size) {
  std::string out = "\x89PNG\r\n\x1a\n";
  for (std::size_t i = 0; out.size() < size; ++i) out.push_back(static_cast<char>((i * 37 + 11) % 256));
  out.resize(size);
  return out;
}
inline std::string fake_jpeg(std::size_t size) {
  std::string out = "\xFF\xD8\xFF\xE0";
  for (std::size_t i = 0; out.size() < size; ++i) out.push_back(static_cast<char>((i * 53 + 7) % 256));
  out.resize(size);
  return out;
}

// The zlib stream (RFC 1950) of `data`, as a compressed ID3 frame holds it.
inline std::string zlib_compressed(std::string_view data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string out(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(length);
  return out;
}

// The body of an attached picture, version 2.3 and 2.4 form: Latin-1 MIME type, picture type 3 (front cover).
inline std::string apic_body(std::string_view mime, std::string_view description, std::string_view data) {
  return std::string(1, '\0') + std::string(mime) + std::string(1, '\0') + "\x03" + std::string(description) +
         std::string(1, '\0') + std::string(data);
}
// The same picture in version 2.2 form: a three-letter image format instead of the MIME type.
inline std::string pic_body(std::string_view format, std::string_view description, std::string_view data) {
  return std::string(1, '\0') + std::string(format) + "\x03" + std::string(description) + std::string(1, '\0') +
         std::string(data);
}
// Unsynchronised lyrics or a comment (the same layout): Latin-1, a language, an empty description, the text.
inline std::string language_text_body(std::string_view text) {
  return std::string(1, '\0') + "eng" + std::string(1, '\0') + std::string(text);
}

// An ID3v2.2 tag as iTunes wrote them: two pictures, lyrics, track and disc numbers, a year, date and time, a
// numeric genre, sort frames and the compilation flag.
inline std::string v22_tag_with_pictures_and_lyrics() {
  return id3_tag(2, 0,
                 frame_v2("PIC", pic_body("PNG", "cover", fake_png(2315))) +
                     frame_v2("PIC", pic_body("JPG", "back", fake_jpeg(300))) +
                     frame_v2("ULT", language_text_body("First line\nsecond line")) +
                     frame_v2("COM", language_text_body("Notes")) + frame_v2("TT2", latin1_text("Old Song")) +
                     frame_v2("TP1", latin1_text("Old Artist")) + frame_v2("TRK", latin1_text("3/12")) +
                     frame_v2("TPA", latin1_text("1/2")) + frame_v2("TYE", latin1_text("2004")) +
                     frame_v2("TDA", latin1_text("1503")) + frame_v2("TIM", latin1_text("1230")) +
                     frame_v2("TCO", latin1_text("(13)")) + frame_v2("TST", latin1_text("Song, Old")) +
                     frame_v2("TSP", latin1_text("Artist, Old")) + frame_v2("TCP", latin1_text("1")) + zeros(64));
}

// A version 2.4 tag whose frame sizes a tagger wrote as plain 32-bit numbers instead of sync-safe ones; the
// 2,000-byte picture's size (00 00 07 D0) read as sync-safe would be 976.
inline std::string v24_tag_with_plain_sizes() {
  const auto plain = [](std::string_view id, std::string_view body) {
    return std::string(id) + be32(static_cast<std::uint32_t>(body.size())) + zeros(2) + std::string(body);
  };
  return id3_tag(4, 0,
                 plain("APIC", apic_body("image/png", "", fake_png(2000))) + plain("TIT2", utf8_text("Plain")) +
                     plain("PRIV", "com.example" + std::string(1, '\0') + fake_jpeg(200)) +
                     plain("TRCK", utf8_text("7")) + zeros(32));
}

// A tag whose flags claim an extended header that isn't there: the frames start right after the header.
inline std::string tag_with_a_lying_extended_header_flag(int version) {
  const auto frame = version == 3 ? frame_v3 : frame_v4;
  return id3_tag(version, 0x40,
                 frame("TRCK", latin1_text("5"), 0, 0) + frame("TDRC", latin1_text("2019"), 0, 0) +
                     frame("PRIV", "owner" + std::string(1, '\0') + "data", 0, 0) +
                     frame("TIT2", latin1_text("Lying header"), 0, 0));
}

// A version 2.3 tag with its recording time split over TYER, TDAT (DDMM) and TIME (HHMM), a zlib-compressed
// title and cover (flag 0x80: a 32-bit decompressed size, then the stream), and a numeric genre with a
// refinement.
inline std::string v23_tag_with_split_date_and_compressed_frames() {
  const auto compressed = [](std::string_view id, const std::string& body) {
    return frame_v3(id, be32(static_cast<std::uint32_t>(body.size())) + zlib_compressed(body), 0x80);
  };
  return id3_tag(3, 0,
                 compressed("TIT2", latin1_text("Packed title")) + frame_v3("TYER", latin1_text("2004")) +
                     frame_v3("TDAT", latin1_text("1503")) + frame_v3("TIME", latin1_text("1230")) +
                     compressed("APIC", apic_body("image/jpeg", "", fake_jpeg(3000))) +
                     frame_v3("TCON", latin1_text("(3)Dance")) + zeros(16));
}

// A version 2.3 tag with frames no reader without their key can read: an encrypted private frame (flag 0x40:
// a method byte, then the data), an encrypted and grouped comment, a compressed frame whose bytes aren't a zlib
// stream (flag 0x80: a 32-bit decompressed size first), beside a plain title.
inline std::string v23_tag_with_frames_it_cant_read() {
  return id3_tag(3, 0,
                 frame_v3("PRIV", "\x81" + std::string("sealed owner") + std::string(1, '\0') + "sealed data", 0x40) +
                     frame_v3("COMM", "\x82" + std::string("G") + "ciphered comment", 0x40 | 0x20) +
                     frame_v3("GEOB", be32(4000) + "these bytes are no zlib stream", 0x80) +
                     frame_v3("TIT2", latin1_text("Sealed")) + zeros(16));
}

// The same kinds of frame in version 2.4: encrypted and grouped (flags 0x40 and 0x04: the group byte, then the
// method byte), and compressed with a data length indicator (0x08 and 0x01) over bytes that don't inflate.
inline std::string v24_tag_with_frames_it_cant_read() {
  return id3_tag(4, 0,
                 frame_v4("PRIV", "G" + std::string("\x81") + "sealed private data", 0x40 | 0x04) +
                     frame_v4("GEOB", sync_safe(4000) + "these bytes are no zlib stream", 0x08 | 0x01) +
                     frame_v4("TIT2", utf8_text("Sealed")) + zeros(16));
}

// A version 2.2 tag holding an encrypted meta frame (CRM: owner, explanation, then the encrypted data), which no
// later version has.
inline std::string v22_tag_with_an_encrypted_meta_frame() {
  return id3_tag(2, 0,
                 frame_v2("TT2", latin1_text("Meta")) +
                     frame_v2("CRM", "owner@example.com" + std::string(1, '\0') + "keys" + std::string(1, '\0') +
                                         "encrypted bytes") +
                     zeros(16));
}

}  // namespace vorn::test
