#pragma once

// The program's own addresses on the web: the only pages `open_url` opens, the update check's download page and
// the support address of the problem report.

#include <string_view>

namespace vorn::app {

inline constexpr std::string_view kProductSite = "https://vorn.audio";
inline constexpr std::string_view kMakerSite = "https://vornlabs.com";
inline constexpr std::string_view kSupportAddress = "support@vorn.audio";
// Where people who haven't got the program yet get it: named in the message of a spec's package for senders.
inline constexpr std::string_view kDownloadPage = "https://vorn.audio/download";

}  // namespace vorn::app
