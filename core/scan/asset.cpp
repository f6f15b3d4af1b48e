/*
 * Turns an asset kind into a fixed lower-case word.
 */
#include "core/scan/asset.hpp"

namespace vorn::scan {

std::string_view asset_kind_name(AssetKind kind) {
  switch (kind) {
    case AssetKind::Audio: return "audio";
    case AssetKind::Video: return "video";
    case AssetKind::Midi: return "midi";
    case AssetKind::Archive: return "archive";
    case AssetKind::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, such as a cast 5.
  return "unknown";
}

}  // namespace vorn::scan
