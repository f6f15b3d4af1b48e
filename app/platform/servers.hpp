#pragma once

// Where the maker's report and update servers are, and what the program trusts of them. Each is a setting with a
// built-in value, read from the environment afresh on every call:
//
//   VORN_REPORT_SERVER         the report server's base address; reports go only to an https one
//   VORN_UPDATE_SITE           the update site, "https://HOST[:PORT]", whose /latest.json names the newest version
//   VORN_UPDATE_KEY            the update-signing public key, 32 bytes as hex or base64 (public, never a secret)
//   VORN_UPDATE_INSTALLER      the program a verified package is handed to, with the package's path as its one
//                              argument; built in: pkexec with apt-get install, else GNOME Software
//   VORN_TRUSTED_CERTIFICATES  a certificate file trusted in place of the system's store (a test server's own)

#include <string>

#include "app/shell/web_addresses.hpp"
#include "core/crash/send.hpp"
#include "core/net/https.hpp"
#include "core/updates/install.hpp"

namespace vorn::app {

std::string report_server_base();
net::HttpsOptions server_https_options();
updates::UpdateSettings update_settings();

// The program's version and the system it runs on ("Debian GNU/Linux 12 (bookworm)").
crash::SystemFacts system_facts();

}  // namespace vorn::app
