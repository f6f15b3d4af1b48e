#include "app/platform/servers.hpp"

#include <cstdlib>
#include <string_view>

#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/os/system.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kReportServer = "https://reports.vorn.audio";

std::string setting(const char* name, std::string_view built_in) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(built_in);
}

}  // namespace

std::string report_server_base() {
  std::string base = setting("VORN_REPORT_SERVER", kReportServer);
  // Reports leave the machine only over https; any other address falls back to the built-in server.
  return base.starts_with("https://") ? base : std::string(kReportServer);
}

net::HttpsOptions server_https_options() {
  net::HttpsOptions options;
  if (const char* file = std::getenv("VORN_TRUSTED_CERTIFICATES"); file != nullptr && *file == '/') {
    options.trusted_certificates = std::filesystem::path(file);
  }
  return options;
}

crash::SystemFacts system_facts() { return {std::string(program_version()), utf8_lossy(os::system_description())}; }

}  // namespace vorn::app
