#pragma once

// The two picture formats a report logo may come in, read far enough to embed them in a PDF. A JPEG goes in as it
// is, so only its markers are walked, far enough to know a reader can decode it; a PNG is decoded by our own reader
// into 8-bit colour and opacity samples, compressed again for FlateDecode. Both take the whole file in memory, index
// only inside it and answer a sentence about "the logo" for anything they can't use, since logos are all they read.

#include <string_view>

#include "core/base/result.hpp"
#include "core/reports/pdf.hpp"

namespace vorn::reports {

// The most pixels a logo may have (width × height). It bounds every buffer the PNG reader sizes from the header,
// and the work a PDF reader is handed by a JPEG.
inline constexpr std::uint64_t kMaxLogoPixels = 16'000'000;
inline constexpr std::uint64_t kMaxPngPixels = kMaxLogoPixels;

// A PNG of any colour type and bit depth, not interlaced, as the deflated kind of image: one grey or three colour
// samples a pixel, and opacity samples only when some pixel isn't fully opaque. Chunk checksums aren't checked.
Result<PdfImage> read_png(std::string_view file);

// The size and component count from a JPEG's frame header, with the whole file as the image's data. Taken only
// when the file holds what a decoder needs, in order: the start, one frame header of a Huffman-coded baseline,
// extended or progressive JPEG with 8-bit samples, a size of at most `kMaxLogoPixels` and sane sampling, the
// quantisation tables and the Huffman tables (a baseline one may use the standard tables) before the first scan,
// a scan and the end. Only grey (1) and colour (3) JPEGs are taken; a four-component one is in print colours.
Result<PdfImage> read_jpeg_size(std::string_view file);

}  // namespace vorn::reports
