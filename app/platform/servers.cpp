#include "app/platform/servers.hpp"

#include <cstdlib>
#include <string_view>

#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/os/system.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kReportServer = "https://reports.vorn.audio";
constexpr std::string_view kUpdateSite = "https://updates.vorn.audio";
// The public half of the key the maker signs updates with.
constexpr std::string_view kUpdateKey = "37e81a8a32e34c1b96f75785050ad163c1f5573e9888873a9e8ebfad6a594a6b";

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

updates::UpdateSettings update_settings() {
  updates::UpdateSettings settings;
  settings.site = setting("VORN_UPDATE_SITE", kUpdateSite);
  while (settings.site.ends_with('/')) settings.site.pop_back();
  if (const auto key = updates::parse_public_key(setting("VORN_UPDATE_KEY", kUpdateKey))) {
    settings.trusted_keys.push_back(*key);
  }
  settings.https = server_https_options();
  if (const char* installer = std::getenv("VORN_UPDATE_INSTALLER"); installer != nullptr && *installer == '/') {
    settings.installer = {installer};
  } else {
    settings.installer = {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "--yes"};
  }
  return settings;
}

crash::SystemFacts system_facts() { return {std::string(program_version()), utf8_lossy(os::system_description())}; }

}  // namespace vorn::app
