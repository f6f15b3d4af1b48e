// The logo pictures, over any bytes: the PNG reader and the JPEG size reader, then the same bytes as a logo file
// (`sniff_logo`) and as a stored logo's Base64 text. A picture that reads must hold exactly the samples its size
// calls for, a soft mask only when some pixel is see-through, and every refusal must be a sentence for the user;
// a logo that is taken must draw and give the data URI of its own bytes.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/base/base64.hpp"
#include "core/reports/branding.hpp"
#include "core/reports/images.hpp"
#include "core/reports/pdf.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

// The whole of a zlib stream the reader wrote.
std::string inflated(const std::string& packed, std::size_t expected) {
  std::string out(expected + 1, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size()));
  fuzz::require(status == Z_OK, "a sample stream the reader wrote doesn't inflate");
  out.resize(size);
  return out;
}

void check_refusal(const CoreError& error) {
  const auto* message = error.as<error::Message>();
  fuzz::require(message != nullptr && !message->text.empty(), "a picture was refused without a sentence");
}

void check_pixels(const reports::PdfPixels& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  fuzz::require(pixels > 0 && pixels <= reports::kMaxLogoPixels, "a PNG read at a size it may not have");
  const std::size_t colours = static_cast<std::size_t>(pixels) * (image.grey ? 1 : 3);
  fuzz::require(inflated(image.colour, colours).size() == colours, "a PNG's colour samples don't fill its size");
  if (image.alpha) {
    const std::string alpha = inflated(*image.alpha, static_cast<std::size_t>(pixels));
    fuzz::require(alpha.size() == pixels, "a PNG's opacity samples don't fill its size");
    fuzz::require(alpha.find_first_not_of('\xFF') != std::string::npos, "an opaque PNG kept a soft mask");
  }
}

void check_png(std::string_view bytes) {
  const auto image = reports::read_png(bytes);
  if (!image) return check_refusal(image.error());
  const auto* pixels = std::get_if<reports::PdfPixels>(&*image);
  fuzz::require(pixels != nullptr, "a PNG read as a JPEG");
  check_pixels(*pixels);
}

void check_jpeg(std::string_view bytes) {
  const auto image = reports::read_jpeg_size(bytes);
  if (!image) return check_refusal(image.error());
  const auto* jpeg = std::get_if<reports::PdfJpeg>(&*image);
  fuzz::require(jpeg != nullptr, "a JPEG read as pixels");
  fuzz::require(jpeg->data == bytes, "a JPEG isn't embedded as it is");
  fuzz::require(jpeg->components == 1 || jpeg->components == 3, "a JPEG of print colours was taken");
  fuzz::require(jpeg->width > 0 && jpeg->height > 0, "a JPEG without a size was taken");
  fuzz::require(std::uint64_t{jpeg->width} * jpeg->height <= reports::kMaxLogoPixels, "a JPEG too big was taken");
}

void check_logo_file(std::string_view bytes) {
  const auto logo = reports::sniff_logo(bytes, "logo.png");
  if (!logo) return check_refusal(logo.error());
  fuzz::require(base64_decode(logo->data) == bytes, "a logo doesn't hold its file's bytes");
  fuzz::require(reports::logo_pdf_image(*logo).has_value(), "a logo that was taken can't be drawn");
  const auto uri = reports::logo_data_uri(*logo);
  fuzz::require(uri == "data:" + logo->mime + ";base64," + logo->data, "a logo's data URI isn't its own bytes");
}

// The input as a stored logo's data, which may be anything the page or a profile sent.
void check_stored_logo(std::string_view text) {
  const reports::Logo logo{"image/png", std::string(text), ""};
  const auto image = reports::logo_pdf_image(logo);
  if (!image) check_refusal(image.error());
  const auto uri = reports::logo_data_uri(logo);
  if (uri) {
    const auto bytes = base64_decode(text);
    fuzz::require(bytes.has_value() && bytes->size() <= reports::kMaxLogoBytes, "a data URI of data not taken");
    fuzz::require(uri->ends_with(base64_encode(*bytes)), "a data URI of other bytes than the logo's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  check_png(bytes);
  check_jpeg(bytes);
  check_logo_file(bytes);
  check_stored_logo(bytes);
  return 0;
}
