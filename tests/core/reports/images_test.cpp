/*
 * Builds small PNG and JPEG files byte by byte, hands them to read_png and read_jpeg_size, and
 * compares the outcome with hand-computed values or with the exact sentence of a refusal. PNG
 * results arrive as zlib-packed pixels, so samples_of inflates them into a Samples value that can
 * be compared and printed; JPEG results are compared as PdfJpeg values, data included. Most tests
 * are tables of cases run by one loop, where a label and the refusal text identify a failure. Two
 * tests take ffmpeg's output as input and are skipped without it. The string helpers build bytes
 * in file order, so their argument order and the declared lengths matter.
 */
#include "core/reports/images.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/support/ffprobe.hpp"
#include "tests/support/logos.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::reports {
namespace {

using namespace std::string_literals;
using test::png_chunk;
using test::png_file;
using test::png_header_chunk;

std::string wrapped(std::string_view reason) {
  // The readers' wording is compared in full, so a change to this frame or to a reason has to be
  // made on both sides.
  return "The logo couldn't be read (" + std::string(reason) + "). Save it again as a PNG or JPEG and try again.";
}

// Complete sentences with advice of their own; these two refusals don't go through wrapped().
constexpr std::string_view kInterlaced = "That PNG is interlaced. Save it again without interlacing and try again.";
constexpr std::string_view kPrintColours =
    "That JPEG is in print (CMYK) colours. Save it as a PNG or an RGB JPEG and try again.";

// The sentence a refused picture gives, or a note that it was taken.
std::string refusal(const Result<PdfImage>& image) {
  // No expected sentence equals this note, so a file that should have been refused but was read
  // fails its case and says so. The note for other error types below works the same way.
  if (image) return "(read)";
  const auto* message = image.error().as<error::Message>();
  return message != nullptr ? message->text : "(not a message: " + core_error_message(image.error()) + ")";
}

// A decoded PNG's samples, inflated again.
struct Samples {
  // One byte a sample after decoding: one a pixel for grey, three for colour. The alpha string
  // holds one byte a pixel.
  std::string colour;
  // Empty when the reader gives no alpha at all, which is a different result from an alpha string
  // full of 255s. Pictures that turn out wholly opaque are expected to have none.
  std::optional<std::string> alpha;
  bool grey = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Compares the grey flag and the size too, so the same bytes under swapped dimensions, or grey
  // reported as colour, don't pass.
  bool operator==(const Samples&) const = default;
};

// GoogleTest picks this up to print both sides of a failed comparison.
std::ostream& operator<<(std::ostream& out, const Samples& s) {
  out << s.width << "x" << s.height << (s.grey ? " grey" : " colour") << " colour:";
  // Going through unsigned char and then unsigned prints 255 as "255"; a plain char would come out
  // as a raw character.
  for (unsigned char c : s.colour) out << ' ' << unsigned{c};
  if (s.alpha) {
    out << " alpha:";
    for (unsigned char c : *s.alpha) out << ' ' << unsigned{c};
  }
  return out;
}

// Gives nullopt both for a refusal and for a picture that isn't PdfPixels. The callers that print
// refusal(image) next to it tell the two apart: a sentence for the first, "(read)" for the second.
std::optional<Samples> samples_of(const Result<PdfImage>& image) {
  if (!image) return std::nullopt;
  const auto* pixels = std::get_if<PdfPixels>(&*image);
  if (pixels == nullptr) return std::nullopt;
  Samples s;
  // Comparing inflated samples leaves the tests independent of how tightly the reader packs them.
  s.colour = test::zlib_inflate(pixels->colour);
  if (pixels->alpha) s.alpha = test::zlib_inflate(*pixels->alpha);
  s.grey = pixels->grey;
  s.width = pixels->width;
  s.height = pixels->height;
  return s;
}

// Takes unsigned values so that 128 to 255 can be written without a narrowing error; each is cut
// to its low byte. Zeros are kept, as the string is built by appending and not from a C string.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

// Lays out the 13 bytes of an IHDR chunk: four of width, four of height, then depth, colour type,
// compression, filter and interlacing, the last three 0. Taking the first 12 bytes therefore drops
// only the interlacing byte.
std::string header_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type) {
  std::string data = test::big_endian32(width) + test::big_endian32(height);
  data += bytes({depth, type, 0, 0, 0});
  return data;
}

// A 1×1 8-bit grey picture's file, with `chunks` in place of everything after the signature.
std::string png_of_chunks(std::string_view chunks) { return std::string(test::kPngSignature) + std::string(chunks); }

TEST(ReadPng, RefusesWhatItCantUseWithTheReason) {
  // A row is its filter byte and then its samples: filter 0, one grey sample of 7.
  const std::string one_grey_row = bytes({0, 7});
  // Also reused behind headers it doesn't fit, such as a width of 0 or RGB of 4 bits. Those cases
  // expect a reason about the header, so they also check that the header is judged before the
  // data.
  const std::string idat = png_chunk("IDAT", test::zlib_deflate(one_grey_row));
  const std::string iend = png_chunk("IEND", "");
  const std::string grey_1x1 = png_header_chunk(1, 1, 8, test::kPngGrey);
  // The overlong IDAT case cuts this file: IEND's 12 bytes go, then 5 more, which are the IDAT's 4
  // checksum bytes and its last data byte. The declared length then runs past the end.
  const std::string whole = png_of_chunks(grey_1x1 + idat + iend);
  // Under a 2×3 header these 6 bytes are one row short, as three rows of a filter byte and two
  // samples need 9.
  const std::string deflated_rows = test::zlib_deflate(bytes({0, 1, 2, 0, 3, 4}));  // two rows of a 2×2 picture

  struct Case {
    std::string_view what;
    std::string file;
    std::string sentence;
  };
  // Some cases guard arithmetic. A chunk length of 0xFFFFFFFF plus 12 wraps to 11 in 32 bits, and
  // 0xFFFFFFFF squared wraps to 1, which would look like a tiny picture. Others fix the order of
  // checks where a file has two faults: interlacing is reported before an unknown colour type, and
  // a wrong bit depth before a missing palette. 4000 × 4001 is 16,004,000 pixels, over the cap of
  // 16,000,000.
  const std::vector<Case> cases = {
      {"seven bytes of the signature", std::string(test::kPngSignature.substr(0, 7)), wrapped("not a PNG")},
      {"eight bytes that aren't the signature", "\x89PNG\r\n\x1a\r", wrapped("not a PNG")},
      {"a JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, wrapped("not a PNG")},
      {"the signature alone", std::string(test::kPngSignature), wrapped("no header")},
      {"a header chunk of twelve bytes",
       png_of_chunks(png_chunk("IHDR", header_data(1, 1, 8, 0).substr(0, 12)) + idat + iend), wrapped("no header")},
      {"a header in lower case", png_of_chunks(png_chunk("ihdr", header_data(1, 1, 8, 0)) + idat + iend),
       wrapped("no header")},
      {"an IDAT longer than the file", whole.substr(0, whole.size() - iend.size() - 5), wrapped("cut short")},
      {"a chunk length of 4 GiB", png_of_chunks(grey_1x1 + "\xFF\xFF\xFF\xFFIDAT" + idat), wrapped("cut short")},
      {"rows inflating one row short",
       png_of_chunks(png_header_chunk(2, 3, 8, test::kPngGrey) + png_chunk("IDAT", deflated_rows) + iend),
       wrapped("cut short")},
      {"a zlib stream that stops in the middle",
       png_of_chunks(png_header_chunk(2, 2, 8, test::kPngGrey) +
                     png_chunk("IDAT", deflated_rows.substr(0, deflated_rows.size() / 2)) + iend),
       wrapped("cut short")},
      {"no IDAT at all", png_of_chunks(grey_1x1 + iend), wrapped("cut short")},
      {"data that isn't zlib", png_of_chunks(grey_1x1 + png_chunk("IDAT", "not zlib at all") + iend),
       wrapped("damaged data")},
      {"a width of 0", png_of_chunks(png_header_chunk(0, 5, 8, test::kPngGrey) + idat + iend),
       wrapped("it's empty or too big")},
      {"a height of 0", png_of_chunks(png_header_chunk(5, 0, 8, test::kPngGrey) + idat + iend),
       wrapped("it's empty or too big")},
      {"4000 × 4001 pixels", png_of_chunks(png_header_chunk(4000, 4001, 1, test::kPngGrey) + idat + iend),
       wrapped("it's empty or too big")},
      {"4 billion pixels each way", png_of_chunks(png_header_chunk(0xFFFFFFFF, 0xFFFFFFFF, 8, 0) + idat + iend),
       wrapped("it's empty or too big")},
      {"interlaced", png_of_chunks(png_header_chunk(1, 1, 8, test::kPngGrey, 1) + idat + iend),
       std::string(kInterlaced)},
      {"interlaced, of an unknown colour type", png_of_chunks(png_header_chunk(1, 1, 8, 7, 1) + idat + iend),
       std::string(kInterlaced)},
      {"colour type 1", png_of_chunks(png_header_chunk(1, 1, 8, 1) + idat + iend), wrapped("unknown colour type")},
      {"colour type 5", png_of_chunks(png_header_chunk(1, 1, 8, 5) + idat + iend), wrapped("unknown colour type")},
      {"colour type 7", png_of_chunks(png_header_chunk(1, 1, 8, 7) + idat + iend), wrapped("unknown colour type")},
      {"grey of 3 bits", png_of_chunks(png_header_chunk(1, 1, 3, test::kPngGrey) + idat + iend),
       wrapped("unknown bit depth")},
      {"RGB of 4 bits", png_of_chunks(png_header_chunk(1, 1, 4, test::kPngRgb) + idat + iend),
       wrapped("unknown bit depth")},
      {"grey and alpha of 1 bit", png_of_chunks(png_header_chunk(1, 1, 1, test::kPngGreyAlpha) + idat + iend),
       wrapped("unknown bit depth")},
      {"a palette of 16 bits, with no palette",
       png_of_chunks(png_header_chunk(1, 1, 16, test::kPngPalette) + idat + iend), wrapped("unknown bit depth")},
      {"a palette picture without PLTE", png_of_chunks(png_header_chunk(1, 1, 8, test::kPngPalette) + idat + iend),
       wrapped("no palette")},
      {"a PLTE of two bytes",
       png_of_chunks(png_header_chunk(1, 1, 8, test::kPngPalette) + png_chunk("PLTE", "ab") + idat + iend),
       wrapped("no palette")},
      {"filter 5", png_file(1, 1, 8, test::kPngGrey, bytes({5, 7})), wrapped("unknown filter")},
      {"filter 255 on the second row", png_file(1, 2, 8, test::kPngGrey, bytes({0, 7, 255, 7})),
       wrapped("unknown filter")},
  };
  // EXPECT and not ASSERT, so that one wrong sentence doesn't hide the cases after it.
  for (const auto& c : cases) EXPECT_EQ(refusal(read_png(c.file)), c.sentence) << c.what;
}

TEST(ReadPng, DecodesEveryColourTypeToEightBitSamples) {
  // Entry 0 is 10 20 30 and entry 1 is 40 50 60. Palette cases show their index through these
  // colours.
  const std::string two_colours = png_chunk("PLTE", bytes({10, 20, 30, 40, 50, 60}));
  struct Case {
    std::string_view what;
    std::string file;
    Samples expected;
  };
  // The expected values follow the field order of Samples: colour, alpha, grey, width, height,
  // with {} for no alpha. Grey below 8 bits is stretched to the full range: 2-bit samples are
  // multiplied by 85 and 4-bit ones by 17, so 7 becomes 119. Palette indices are left as they are.
  // Packed samples start at the high bits, so 0b00011011 is 0, 1, 2, 3. Alpha is judged opaque
  // after the cut to 8 bits, which is why 0xFFFE counts as opaque. Palette entries beyond the
  // transparency table get alpha 255.
  const std::vector<Case> cases = {
      {"2-bit grey",
       png_file(4, 1, 2, test::kPngGrey, bytes({0, 0b00011011})),
       {bytes({0, 85, 170, 255}), {}, true, 4, 1}},
      {"4-bit grey, 7 and 15",
       png_file(2, 1, 4, test::kPngGrey, bytes({0, 0x7F})),
       {bytes({119, 255}), {}, true, 2, 1}},
      // Nine pixels take two bytes a row; the unused bits of the second are ignored.
      {"1-bit grey, rows of nine",
       png_file(9, 2, 1, test::kPngGrey, bytes({0, 0b10100000, 0b11111111, 0, 0b01011111, 0})),
       {bytes({255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0}), {}, true, 9, 2}},
      {"16-bit grey keeps the high byte",
       png_file(2, 1, 16, test::kPngGrey, bytes({0, 0x12, 0xFF, 0xAB, 0x01})),
       {bytes({0x12, 0xAB}), {}, true, 2, 1}},
      {"grey with alpha",
       png_file(2, 1, 8, test::kPngGreyAlpha, bytes({0, 9, 255, 200, 0})),
       {bytes({9, 200}), bytes({255, 0}), true, 2, 1}},
      {"grey with opaque alpha",
       png_file(2, 1, 8, test::kPngGreyAlpha, bytes({0, 9, 255, 200, 255})),
       {bytes({9, 200}), {}, true, 2, 1}},
      {"RGB",
       png_file(2, 1, 8, test::kPngRgb, bytes({0, 1, 2, 3, 4, 5, 6})),
       {bytes({1, 2, 3, 4, 5, 6}), {}, false, 2, 1}},
      {"RGB with a transparency table, which is ignored",
       png_file(1, 1, 8, test::kPngRgb, bytes({0, 1, 2, 3}), png_chunk("tRNS", bytes({0, 1, 0, 2, 0, 3}))),
       {bytes({1, 2, 3}), {}, false, 1, 1}},
      {"16-bit RGB",
       png_file(1, 1, 16, test::kPngRgb, bytes({0, 1, 99, 2, 99, 3, 99})),
       {bytes({1, 2, 3}), {}, false, 1, 1}},
      {"RGBA",
       png_file(1, 1, 8, test::kPngRgba, bytes({0, 1, 2, 3, 128})),
       {bytes({1, 2, 3}), bytes({128}), false, 1, 1}},
      {"16-bit RGBA whose alpha is 65535 everywhere",
       png_file(2, 1, 16, test::kPngRgba, bytes({0, 1, 0, 2, 0, 3, 0, 255, 255, 4, 0, 5, 0, 6, 0, 255, 255})),
       {bytes({1, 2, 3, 4, 5, 6}), {}, false, 2, 1}},
      {"16-bit RGBA with alpha 0xFFFE, whose high byte is opaque",
       png_file(1, 1, 16, test::kPngRgba, bytes({0, 1, 0, 2, 0, 3, 0, 255, 254})),
       {bytes({1, 2, 3}), {}, false, 1, 1}},
      {"a 1-bit palette with a one-entry transparency table",
       png_file(2, 1, 1, test::kPngPalette, bytes({0, 0b01000000}), two_colours + png_chunk("tRNS", bytes({77}))),
       {bytes({10, 20, 30, 40, 50, 60}), bytes({77, 255}), false, 2, 1}},
      {"a palette index past the palette's end is black",
       png_file(2, 1, 8, test::kPngPalette, bytes({0, 1, 5}), two_colours),
       {bytes({40, 50, 60, 0, 0, 0}), {}, false, 2, 1}},
      {"a 4-bit palette index is never scaled",
       png_file(2, 1, 4, test::kPngPalette, bytes({0, 0x10}), two_colours),
       {bytes({40, 50, 60, 10, 20, 30}), {}, false, 2, 1}},
      {"a transparency table of opaque entries",
       png_file(1, 1, 8, test::kPngPalette, bytes({0, 0}), two_colours + png_chunk("tRNS", bytes({255, 255}))),
       {bytes({10, 20, 30}), {}, false, 1, 1}},
      {"an empty transparency table",
       png_file(1, 1, 8, test::kPngPalette, bytes({0, 0}), two_colours + png_chunk("tRNS", "")),
       {bytes({10, 20, 30}), {}, false, 1, 1}},
      {"a palette whose last triple is incomplete",
       png_file(2, 1, 8, test::kPngPalette, bytes({0, 0, 1}), png_chunk("PLTE", bytes({1, 2, 3, 4, 5}))),
       {bytes({1, 2, 3, 0, 0, 0}), {}, false, 2, 1}},
      {"a later palette replaces the earlier",
       png_file(1, 1, 8, test::kPngPalette, bytes({0, 0}), png_chunk("PLTE", bytes({9, 9, 9})) + two_colours),
       {bytes({10, 20, 30}), {}, false, 1, 1}},
  };
  for (const auto& c : cases) {
    // Kept in a variable so that the comparison and the failure message speak of the same read.
    const auto image = read_png(c.file);
    EXPECT_EQ(samples_of(image), c.expected) << c.what << ": " << refusal(image);
  }
}

TEST(ReadPng, UndoesEachRowFilter) {
  // Every way of filtering the grey picture 10 20 / 30 60: the filter byte, then the bytes as stored.
  struct Case {
    std::string_view what;
    std::string rows;
  };
  // Worked for the last pixel, 60, with 30 to its left, 20 above and 10 diagonally: average stores
  // 60 - (30 + 20) / 2 = 35; Paeth estimates 30 + 20 - 10 = 40, picks the nearest neighbour, 30,
  // and stores 30. The mixed case shows that "above" means the restored row: its first row is
  // stored as 10 10, and using that would give 35 + (30 + 10) / 2 = 55 in place of 60.
  const std::vector<Case> cases = {
      {"none", bytes({0, 10, 20, 0, 30, 60})},
      {"sub", bytes({1, 10, 10, 1, 30, 30})},
      {"up, the first row's above counting as zeros", bytes({2, 10, 20, 2, 20, 40})},
      {"average", bytes({3, 10, 15, 3, 25, 35})},
      {"Paeth", bytes({4, 10, 10, 4, 20, 30})},
      {"mixed", bytes({4, 10, 10, 3, 25, 35})},
  };
  for (const auto& c : cases) {
    const auto image = read_png(png_file(2, 2, 8, test::kPngGrey, c.rows));
    // The parentheses around Samples{...} keep the macro from taking the commas inside the braces
    // as argument separators.
    EXPECT_EQ(samples_of(image), (Samples{bytes({10, 20, 30, 60}), {}, true, 2, 2}))
        << c.what << ": " << refusal(image);
  }
  // Sums wrap at 256.
  EXPECT_EQ(samples_of(read_png(png_file(2, 1, 8, test::kPngGrey, bytes({1, 200, 100})))),
            (Samples{bytes({200, 44}), {}, true, 2, 1}));
  // A left neighbour is a whole pixel back: three bytes in RGB, two in 16-bit grey.
  EXPECT_EQ(samples_of(read_png(png_file(2, 1, 8, test::kPngRgb, bytes({1, 1, 2, 3, 1, 1, 1})))),
            (Samples{bytes({1, 2, 3, 2, 3, 4}), {}, false, 2, 1}));
  // Each byte is summed on its own, with no carry into the next. The low bytes give 250 + 10 =
  // 260, which wraps to 4, and the high bytes 5 + 1 = 6. Adding whole 16-bit values would carry
  // and give 7.
  EXPECT_EQ(samples_of(read_png(png_file(2, 1, 16, test::kPngGrey, bytes({1, 5, 250, 1, 10})))),
            (Samples{bytes({5, 6}), {}, true, 2, 1}));
}

TEST(ReadPng, ReadsChunksAsTheyComeWithoutCheckingChecksums) {
  // The s suffix keeps the NUL inside the text chunk's data. The reader has to step over this
  // chunk by its length, as it plays no part in the pixels.
  std::string file = png_file(1, 1, 8, test::kPngRgb, bytes({0, 1, 2, 3}), png_chunk("tEXt", "Comment\0hi"s));
  // Break every checksum.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    // Chunk lengths are big-endian. Going through uint8_t stops bytes above 127 from being
    // sign-extended into the upper bits.
    const std::uint32_t length = (std::uint32_t(std::uint8_t(file[at])) << 24) | (std::uint8_t(file[at + 1]) << 16) |
                                 (std::uint8_t(file[at + 2]) << 8) | std::uint8_t(file[at + 3]);
    // The checksum starts after 4 bytes of length, 4 of type and the data. For the IHDR at 8 with
    // its 13 bytes that is offset 29, and the next chunk starts at 33. XOR with a non-zero value
    // is sure to change the byte.
    file[at + 8 + length] = static_cast<char>(file[at + 8 + length] ^ 0x5A);
    at += 12 + length;
  }
  EXPECT_EQ(samples_of(read_png(file)), (Samples{bytes({1, 2, 3}), {}, false, 1, 1}));

  // IDAT data is joined across chunks, and reading stops at IEND.
  const std::string packed = test::zlib_deflate(bytes({0, 1, 2, 3}));
  // The first IDAT gets only the two-byte zlib header and one byte more, so neither piece inflates
  // alone. The four 0xFF bytes after IEND would read as a chunk length far past the file and bring
  // a "cut short" refusal if reading went on.
  const std::string split = std::string(test::kPngSignature) + png_header_chunk(1, 1, 8, test::kPngRgb) +
                            png_chunk("IDAT", packed.substr(0, 3)) + png_chunk("IDAT", packed.substr(3)) +
                            png_chunk("IEND", "") + "\xFF\xFF\xFF\xFFjunk after the end";
  EXPECT_EQ(samples_of(read_png(split)), (Samples{bytes({1, 2, 3}), {}, false, 1, 1}));

  // Inflated bytes past the last row are ignored.
  EXPECT_EQ(samples_of(read_png(png_file(1, 1, 8, test::kPngGrey, bytes({0, 9, 0, 1, 2, 3})))),
            (Samples{bytes({9}), {}, true, 1, 1}));
}

TEST(ReadPng, InflatesOnlyWhatTheHeaderAllows) {
  // About 250 KB of IDAT that would inflate to 256 MiB of zeros, behind a header for 2 × 2 RGBA pixels.
  z_stream stream{};
  // Runs of one byte, the way deflate packs tightest (about 1 : 1000).
  ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  // One mebibyte, fed 256 times, so the test never holds the 256 MiB in memory.
  const std::string zeros(1 << 20, '\0');
  std::string packed;
  std::string buffer(1 << 16, '\0');
  for (int round = 0; round < 256; ++round) {
    // zlib declares next_in without const by default; deflate only reads from it, so casting away
    // const here changes nothing in `zeros`.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    // Only the last round may finish the stream; finishing earlier would end it before all the
    // zeros are in.
    const int flush = round == 255 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    // A completely filled buffer means deflate may hold more output, so it is called again. In the
    // last round it also has to be repeated until it reports Z_STREAM_END, or the stream would
    // lack its tail.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, flush);
      packed.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  // Comes before the next ASSERT, which returns from the test on failure and would leave zlib's
  // state allocated.
  deflateEnd(&stream);
  ASSERT_LT(packed.size(), 400'000u);

  const std::string file = std::string(test::kPngSignature) + png_header_chunk(2, 2, 8, test::kPngRgba) +
                           png_chunk("IDAT", packed) + png_chunk("IEND", "");
  // Only read_png is timed; building the stream takes long itself and would drown the measurement.
  const auto start = std::chrono::steady_clock::now();
  const auto image = read_png(file);
  const auto took = std::chrono::steady_clock::now() - start;
  // Two rows of a filter byte and 2 × 4 samples make the 18 bytes the header allows: 12 for colour
  // and 4 for alpha without the filter bytes. The alpha stays because it is 0, not opaque.
  EXPECT_EQ(samples_of(image), (Samples{std::string(12, '\0'), std::string(4, '\0'), false, 2, 2})) << refusal(image);
  // Inflating the whole stream takes about a second; the reader stops after 18 bytes.
  EXPECT_LT(took, std::chrono::milliseconds(200));
}

TEST(ReadPng, TakesTheLargestPictureAllowed) {
  // 4000 × 4000 = 16,000,000 pixels, in 1-bit grey so that the file stays small.
  std::string rows;
  // A filter byte of 0 and 4000 / 8 = 500 bytes of pixels. Even rows are white and odd rows black,
  // so a row that starts in the wrong place shows at the boundary.
  for (int y = 0; y < 4000; ++y) rows += '\0' + std::string(500, y % 2 == 0 ? '\xFF' : '\0');
  const auto samples = samples_of(read_png(png_file(4000, 4000, 1, test::kPngGrey, rows)));
  ASSERT_TRUE(samples.has_value());
  // Has to hold before the indexing below. Checking a few samples also avoids a failure message
  // that lists 16 million numbers.
  ASSERT_EQ(samples->colour.size(), 16'000'000u);
  // The last pixel of row 0 is white and the next, the first of row 1, black. The last sample of
  // all is in row 3999, an odd one, so it is black too.
  EXPECT_EQ(samples->colour[3999], '\xFF');
  EXPECT_EQ(samples->colour[4000], '\0');
  EXPECT_EQ(samples->colour[15'999'999], '\0');
}

// Pictures written by ffmpeg's PNG encoder (another program's choice of filters, chunk layout and packing) read to
// the samples ffmpeg decodes from the same file.
TEST(ReadPng, ReadsWhatFfmpegWritesAsFfmpegReadsIt) {
  // An empty string from jpeg_logo is the sign that ffmpeg can't be run.
  if (test::jpeg_logo(2, 2).empty()) GTEST_SKIP() << "ffmpeg isn't installed";
  struct Case {
    std::string pix_fmt;
    std::string pred;
    std::string raw;  // the format ffmpeg decodes to for comparison
    unsigned colours;
    bool alpha;
    bool wide;  // 16-bit samples, of which the high byte is kept
  };
  // Formats that the reader expands are compared in their expanded form: monob as gray and pal8 as
  // rgb24. The others are decoded to the format they were written in.
  const std::vector<Case> cases = {
      {"rgb24", "none", "rgb24", 3, false, false},      {"rgb24", "sub", "rgb24", 3, false, false},
      {"rgb24", "up", "rgb24", 3, false, false},        {"rgb24", "avg", "rgb24", 3, false, false},
      {"rgb24", "paeth", "rgb24", 3, false, false},     {"rgb24", "mixed", "rgb24", 3, false, false},
      {"rgba", "mixed", "rgba", 3, true, false},        {"rgb48be", "mixed", "rgb48be", 3, false, true},
      {"rgba64be", "mixed", "rgba64be", 3, true, true}, {"gray", "mixed", "gray", 1, false, false},
      {"ya8", "mixed", "ya8", 1, true, false},          {"gray16be", "mixed", "gray16be", 1, false, true},
      {"ya16be", "mixed", "ya16be", 1, true, true},     {"monob", "mixed", "gray", 1, false, false},
      {"pal8", "mixed", "rgb24", 3, false, false},
  };
  test::TempDir dir;
  // A width of 37 isn't a multiple of 8, so 1-bit rows take 5 bytes with 3 bits unused. Halving
  // the alpha keeps it from being opaque; an opaque alpha would be left out by the reader, while
  // the cases with alpha expect one.
  const std::string picture = "testsrc2=size=37x11:rate=1,format=rgba,colorchannelmixer=aa=0.5";
  for (const auto& c : cases) {
    const std::string what = c.pix_fmt + " " + c.pred;
    const auto png =
        test::run_and_capture({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", picture, "-frames:v",
                               "1", "-pix_fmt", c.pix_fmt, "-pred", c.pred, "-f", "image2pipe", "-c:v", "png", "-"});
    ASSERT_TRUE(png.has_value()) << what;
    // The second ffmpeg run reads from a path, and the reader below gets the same bytes from
    // memory.
    const auto path = dir.write("picture.png", *png);
    const auto raw = test::run_and_capture(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", c.raw, "-"});
    ASSERT_TRUE(raw.has_value()) << what;

    Samples expected{{}, {}, c.colours == 1, 37, 11};
    const unsigned channels = c.colours + (c.alpha ? 1 : 0);
    const unsigned step = c.wide ? 2 : 1;
    // Creates the empty string that the loop appends to; without it the optional would be
    // dereferenced while empty.
    if (c.alpha) expected.alpha.emplace();
    // Walks one pixel at a time. For rgba64be a pixel is 4 channels × 2 bytes: colour is taken at
    // offsets 0, 2 and 4 and alpha at 6, each the high byte, as the samples are big-endian.
    for (std::size_t at = 0; at + channels * step <= raw->size(); at += channels * step) {
      for (unsigned k = 0; k < c.colours; ++k) expected.colour += (*raw)[at + k * step];
      if (c.alpha) *expected.alpha += (*raw)[at + c.colours * step];
    }
    // Makes sure ffmpeg gave a whole frame, so that a mismatch below points at the reader and not
    // at a short reference.
    ASSERT_EQ(expected.colour.size(), 37u * 11u * c.colours) << what;
    const auto image = read_png(*png);
    EXPECT_EQ(samples_of(image), expected) << what << ": " << refusal(image);
  }
}

// Height comes before width, as in the file, while PdfJpeg's values in the cases below list width
// first. The sampling byte holds the horizontal factor in its high four bits and the vertical one
// in its low four, so 0x10 has a vertical factor of 0 and 0x15 one of 5.
std::string frame_header(std::uint8_t marker, std::uint16_t height, std::uint16_t width, std::uint8_t components,
                         std::uint8_t sampling = 0x11, std::uint8_t precision = 8) {
  // The length counts its own two bytes but not the marker: 8 fixed bytes and 3 for each
  // component, so 17 for three components.
  std::string out = bytes({0xFF, marker, 0, 8u + 3u * components, precision, unsigned(height >> 8),
                           unsigned(height & 0xFF), unsigned(width >> 8), unsigned(width & 0xFF), components});
  for (unsigned i = 0; i < components; ++i) out += bytes({i + 1, sampling, 0});
  return out;
}

// A scan header over `components` components, then coded data holding a stuffed 0xFF and a restart marker.
std::string scan(unsigned components) {
  // The length is 6 fixed bytes and 2 for each component. A count of 0 still gives a well-formed
  // segment, which one refusal case relies on.
  std::string out = bytes({0xFF, 0xDA, 0, 6u + 2u * components, components});
  for (unsigned i = 0; i < components; ++i) out += bytes({i + 1, 0x00});
  // The coded data ends in two 0xFF bytes, which act as fill before whatever marker is appended
  // next. A reader has to skip them to find it; in the case without an end marker, nothing follows
  // them.
  return out + bytes({0, 63, 0}) + "\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF"s;
}

const std::string kStart = "\xFF\xD8"s;
// The s suffix is needed in these segments because they contain NULs; a plain literal would stop
// at the first one, leaving two bytes here.
const std::string kApp0 = "\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
// The length 0x43 is 67: its own two bytes, one byte of table number and precision, and 64 table
// entries.
const std::string kDqt = "\xFF\xDB\0\x43\0"s + std::string(64, '\x01');
// A Huffman table segment whose bytes would read as a frame's size if it were taken for one.
const std::string kDht = "\xFF\xC4\0\x0C\0\x10\x20\0\x40\x03\x01\x02\x03\x04"s;
const std::string kEnd = "\xFF\xD9"s;

// A whole JPEG around `frame`: its start, a JFIF header, the tables, one scan and the end.
std::string jpeg_around(const std::string& frame, unsigned scanned = 1) {
  // The scan's component count is given apart from the frame's, so the two can disagree. One
  // component in the scan of a three-component frame is accepted, more than the frame has is not.
  return kStart + kApp0 + kDqt + frame + kDht + scan(scanned) + kEnd;
}

TEST(ReadJpegSize, TakesTheSizeOfAJpegThatHoldsWhatADecoderNeeds) {
  struct Case {
    std::string_view what;
    std::string file;
    // Has a value when the file should be taken; when it is empty, `sentence` holds the expected
    // refusal.
    std::optional<PdfJpeg> image;  // with an empty data field: the whole file is checked apart
    std::string sentence;
  };
  const std::string baseline = frame_header(0xC0, 16, 32, 3);
  // The file that claimed 65,535 × 65,535 pixels in 41 bytes.
  const std::string huge = kStart + kApp0 + frame_header(0xC0, 65535, 65535, 3) + kEnd;
  // Several cases fix which reason wins. The huge file also lacks tables and a scan but is refused
  // for its size, and a height of 0 is reported before four components. A file that breaks off
  // before a complete frame header has "no image size found"; one that breaks off later is "cut
  // short". Missing Huffman tables are accepted in a baseline JPEG and refused in a progressive
  // one. The short frame header declares 11 bytes, enough for one component, but counts three.
  const std::vector<Case> cases = {
      {"baseline, three components", jpeg_around(baseline), PdfJpeg{"", 3, 32, 16}, ""},
      {"baseline, one component", jpeg_around(frame_header(0xC0, 480, 640, 1)), PdfJpeg{"", 1, 640, 480}, ""},
      {"extended sequential, 2×2 sampling", jpeg_around(frame_header(0xC1, 3, 4, 3, 0x22)), PdfJpeg{"", 3, 4, 3}, ""},
      {"progressive, tables between its scans",
       kStart + kDqt + frame_header(0xC2, 2, 65535, 3) + kDht + scan(3) + kDht + scan(1) + scan(1) + kEnd,
       PdfJpeg{"", 3, 65535, 2}, ""},
      {"the pixel cap exactly", jpeg_around(frame_header(0xC0, 4000, 4000, 1)), PdfJpeg{"", 1, 4000, 4000}, ""},
      {"the frame behind the table segments", kStart + kDht + kDqt + frame_header(0xC0, 7, 5, 3) + scan(3) + kEnd,
       PdfJpeg{"", 3, 5, 7}, ""},
      {"a baseline JPEG with the standard Huffman tables", kStart + kDqt + baseline + scan(3) + kEnd,
       PdfJpeg{"", 3, 32, 16}, ""},
      {"behind DAC and JPG segments, with bytes after its end",
       kStart + "\xFF\xCC\0\x04\x01\x01\xFF\xC8\0\x04\x01\x01"s + kDqt + baseline + kDht + scan(1) + kEnd + "tail",
       PdfJpeg{"", 3, 32, 16}, ""},
      {"behind fill bytes, stray bytes and lone markers",
       kStart + "\x12\x34\xFF\xFF\xD0\xFF\x01"s + kDqt + frame_header(0xC0, 1, 2, 3) + kDht + scan(1) + kEnd,
       PdfJpeg{"", 3, 2, 1}, ""},
      {"41 bytes claiming 65,535 × 65,535", huge, std::nullopt, wrapped("it's empty or too big")},
      {"one pixel over the cap", jpeg_around(frame_header(0xC0, 4000, 4001, 1)), std::nullopt,
       wrapped("it's empty or too big")},
      {"four components", jpeg_around(frame_header(0xC0, 16, 32, 4)), std::nullopt, std::string(kPrintColours)},
      {"two components", jpeg_around(frame_header(0xC0, 16, 32, 2)), std::nullopt, std::string(kPrintColours)},
      {"a width of 0", jpeg_around(frame_header(0xC0, 16, 0, 3)), std::nullopt, wrapped("it has no size")},
      {"a height of 0, four components", jpeg_around(frame_header(0xC0, 0, 32, 4)), std::nullopt,
       wrapped("it has no size")},
      {"lossless", jpeg_around(frame_header(0xC3, 9, 8, 1)), std::nullopt,
       wrapped("a lossless, hierarchical or arithmetic-coded JPEG")},
      {"arithmetic-coded", jpeg_around(frame_header(0xC9, 9, 8, 1)), std::nullopt,
       wrapped("a lossless, hierarchical or arithmetic-coded JPEG")},
      {"SOF15", jpeg_around(frame_header(0xCF, 9, 8, 1)), std::nullopt,
       wrapped("a lossless, hierarchical or arithmetic-coded JPEG")},
      {"12-bit samples", jpeg_around(frame_header(0xC1, 9, 8, 1, 0x11, 12)), std::nullopt,
       wrapped("not 8 bits a sample")},
      {"a sampling factor of 0", jpeg_around(frame_header(0xC0, 9, 8, 3, 0x10)), std::nullopt,
       wrapped("damaged frame header")},
      {"a sampling factor of 5", jpeg_around(frame_header(0xC0, 9, 8, 3, 0x15)), std::nullopt,
       wrapped("damaged frame header")},
      {"a frame header shorter than its components",
       jpeg_around(baseline.substr(0, 3) + "\x0B" + baseline.substr(4, 9)), std::nullopt,
       wrapped("damaged frame header")},
      {"two frame headers", kStart + kDqt + baseline + baseline + kDht + scan(1) + kEnd, std::nullopt,
       wrapped("damaged data")},
      {"a second start", kStart + kDqt + kStart + baseline + kDht + scan(1) + kEnd, std::nullopt,
       wrapped("damaged data")},
      {"no scan", kStart + kDqt + baseline + kDht + kEnd, std::nullopt, wrapped("no image data")},
      {"no quantisation tables", kStart + baseline + kDht + scan(1) + kEnd, std::nullopt,
       wrapped("no quantisation tables")},
      {"a progressive JPEG without Huffman tables", kStart + kDqt + frame_header(0xC2, 2, 2, 3) + scan(3) + kEnd,
       std::nullopt, wrapped("no Huffman tables")},
      {"a scan of no components", jpeg_around(baseline, 0), std::nullopt, wrapped("damaged scan header")},
      {"a scan of more components than the frame", jpeg_around(frame_header(0xC0, 2, 2, 1), 3), std::nullopt,
       wrapped("damaged scan header")},
      {"a scan before the frame", kStart + kDqt + kDht + scan(1) + baseline + kEnd, std::nullopt,
       wrapped("no image size found")},
      {"no end", kStart + kDqt + baseline + kDht + scan(1), std::nullopt, wrapped("cut short")},
      {"cut inside a table", kStart + kApp0 + baseline + kDqt.substr(0, 20), std::nullopt, wrapped("cut short")},
      {"FF D8 FF only", "\xFF\xD8\xFF"s, std::nullopt, wrapped("no image size found")},
      {"FF D8 only", "\xFF\xD8"s, std::nullopt, wrapped("no image size found")},
      {"a frame header cut after its width", kStart + baseline.substr(0, 9), std::nullopt,
       wrapped("no image size found")},
      {"a segment longer than the file", kStart + "\xFF\xE0\xFF\xF0JFIF"s + baseline, std::nullopt,
       wrapped("no image size found")},
      {"no frame header", kStart + kApp0 + kEnd, std::nullopt, wrapped("no image size found")},
      {"one byte", "\xFF"s, std::nullopt, wrapped("not a JPEG")},
      {"a PNG", std::string(test::kPngSignature), std::nullopt, wrapped("not a JPEG")},
      {"nothing", "", std::nullopt, wrapped("not a JPEG")},
  };
  // Ties the case's label to the real file: 2 bytes of start, 18 of JFIF header, 19 of frame
  // header and 2 of end.
  EXPECT_EQ(huge.size(), 41u);
  for (const auto& c : cases) {
    const auto image = read_jpeg_size(c.file);
    if (!c.image) {
      EXPECT_EQ(refusal(image), c.sentence) << c.what;
      // A refused file has no picture to look at, so the checks below would dereference an empty
      // result.
      continue;
    }
    ASSERT_TRUE(image.has_value()) << c.what << ": " << refusal(image);
    const auto* jpeg = std::get_if<PdfJpeg>(&*image);
    ASSERT_NE(jpeg, nullptr) << c.what;
    PdfJpeg expected = *c.image;
    // The reader is expected to hand back the file's bytes unchanged, including any after the end
    // marker, such as "tail".
    expected.data = c.file;
    EXPECT_EQ(*jpeg, expected) << c.what;
  }
}

TEST(ReadJpegSize, ReadsWhatFfmpegWrites) {
  const std::string wide = test::jpeg_logo(32, 16);
  if (wide.empty()) GTEST_SKIP() << "ffmpeg isn't installed";
  // A height of 300 is 0x012C, so both bytes of the size field count; in the smaller picture the
  // high bytes are 0. One wide and one tall picture also show up swapped dimensions.
  const std::string tall = test::jpeg_logo(40, 300);
  for (const auto& [file, expected] :
       {std::pair{wide, PdfJpeg{wide, 3, 32, 16}}, std::pair{tall, PdfJpeg{tall, 3, 40, 300}}}) {
    const auto image = read_jpeg_size(file);
    ASSERT_TRUE(image.has_value()) << refusal(image);
    // Checked first because std::get throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<PdfJpeg>(*image));
    EXPECT_EQ(std::get<PdfJpeg>(*image), expected);
  }
}

}  // namespace
}  // namespace vorn::reports
