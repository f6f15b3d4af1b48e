/*
 * Gives delivery formats and spec origins their words for people, with one switch for each enum
 * and no default case.
 */
#include "core/spec/spec.hpp"

namespace vorn::delivery {

std::string_view display_name(DeliveryFormat format) {
  switch (format) {
    case DeliveryFormat::Wav: return "WAV";
    case DeliveryFormat::Aiff: return "AIFF";
    case DeliveryFormat::Flac: return "FLAC";
    case DeliveryFormat::Mp3: return "MP3";
    case DeliveryFormat::M4a: return "M4A/AAC";
    case DeliveryFormat::Ogg: return "Ogg Vorbis";
  }
  // Reached only by a value outside the enumerators, such as a cast 6, which gives an empty text.
  return "";
}

std::string_view display_name(OriginKind kind) {
  switch (kind) {
    case OriginKind::Official: return "Official";
    case OriginKind::Customer: return "Supplied by the customer";
    case OriginKind::VornExample: return "Vorn example (unofficial: check the source)";
  }
  return "";
}

}  // namespace vorn::delivery
