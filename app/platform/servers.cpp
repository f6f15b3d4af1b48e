#include "app/platform/servers.hpp"

#include <cstdlib>
#include <string_view>

#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/os/process.hpp"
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

// Taken as set: the report client posts only to an https address, so reports kept for a server set to anything
// else stay on the machine rather than going elsewhere.
std::string report_server_base() { return setting("VORN_REPORT_SERVER", kReportServer); }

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
  settings.page_site = std::string(kProductSite);
  if (const auto key = updates::parse_public_key(setting("VORN_UPDATE_KEY", kUpdateKey))) {
    settings.trusted_keys.push_back(*key);
  }
  settings.https = server_https_options();
  if (const char* installer = std::getenv("VORN_UPDATE_INSTALLER"); installer != nullptr && *installer == '/') {
    settings.installer = {installer};
  } else if (const auto pkexec = os::system_program("pkexec"), apt = os::system_program("apt-get"); pkexec && apt) {
    settings.installer = {pkexec->string(), apt->string(), "install", "--yes"};
  } else if (const auto software = os::system_program("gnome-software")) {
    // The desktop's own installer, which asks the user itself: it only shows the package, and the user may install
    // it then, later or never, so what the package system has installed tells whether it is done.
    settings.installer = {software->string(), "--local-filename"};
    // Without the tool the question goes unanswered, which counts as not installed yet.
    const auto query = os::system_program("dpkg-query").value_or("/usr/bin/dpkg-query");
    settings.installed_version = {query.string(), "--show", "--showformat=${Version}", "vorn-audio"};
  }
  // With none of them the update is one to download by hand.
  return settings;
}

crash::SystemFacts system_facts() { return {std::string(program_version()), utf8_lossy(os::system_description())}; }

}  // namespace vorn::app
