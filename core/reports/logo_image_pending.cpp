#include "core/reports/branding.hpp"
#include "core/reports/pdf.hpp"

namespace vorn::reports {

// Stands in until the PNG and JPEG decoding lands; a report then goes without its logo.
Result<PdfImage> logo_pdf_image(const Logo&) {
  return std::unexpected(message_error("The logo has to be a PNG or JPEG image."));
}

}  // namespace vorn::reports
