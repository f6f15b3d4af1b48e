#pragma once

// What a real browser makes of a local HTML file: Debian's headless Chromium loads it once, and the test gets the
// errors the page raised (console.error calls, uncaught exceptions, rejected promises, resources that failed to
// load) and the text as the page renders it (the body's innerText).
//
// Chromium's own log prints every console message at one level, so it can't tell an error from a log line. The
// page is therefore loaded as a copy beside it (relative links and images still resolve) with a small listener
// first in its head that records what goes wrong; when the page has loaded, the listener writes the record into
// the document, and --dump-dom hands the document back.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

inline constexpr std::string_view kChromiumProgram = "/usr/bin/chromium";

struct ChromiumPage {
  bool loaded = false;              // false: Chromium didn't run or the page never finished loading (see `problem`)
  std::string problem;              // why it didn't load, with Chromium's own output
  std::vector<std::string> errors;  // in the order they happened
  std::string text;                 // the rendered text, line breaks as innerText gives them
};

inline bool chromium_installed() { return std::filesystem::exists(kChromiumProgram); }

namespace detail {

inline constexpr std::string_view kResultId = "vorn-chromium-result";

// First in the page, before any of its own scripts. Errors of loading images, styles and scripts don't bubble, so
// the error listener is set for the capture phase. The record is JSON with "<" written as \u003c, so nothing in it
// can end its script element.
inline constexpr std::string_view kListener = R"listener(<script>(function () {
  var errors = [];
  var original = console.error;
  console.error = function () {
    errors.push("console.error: " + Array.prototype.map.call(arguments, String).join(" "));
    return original.apply(console, arguments);
  };
  window.addEventListener("error", function (event) {
    var target = event.target;
    if (target && target !== window && (target.src || target.href)) {
      errors.push("failed to load " + (target.src || target.href));
    } else {
      errors.push("uncaught: " + event.message + " (line " + event.lineno + ")");
    }
  }, true);
  window.addEventListener("unhandledrejection", function (event) {
    errors.push("unhandled rejection: " + String(event.reason));
  });
  window.addEventListener("load", function () {
    var text = document.body ? document.body.innerText : "";
    var record = document.createElement("script");
    record.type = "application/json";
    record.id = "vorn-chromium-result";
    record.textContent = JSON.stringify({errors: errors, text: text}).replace(/</g, "\\u003c");
    document.documentElement.appendChild(record);
  });
})();</script>)listener";

// The page with the listener placed straight after its character set (which must stay within the first kilobyte)
// or else after its <head> tag, in any letter case; before everything when it has neither.
inline std::string with_listener(const std::string& page) {
  std::string lower = page;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t at = 0;
  for (const std::string_view tag : {"<meta charset", "<head"}) {
    const auto start = lower.find(tag);
    if (start == std::string::npos) continue;
    if (const auto close = lower.find('>', start); close != std::string::npos) at = close + 1;
    break;
  }
  return page.substr(0, at) + std::string(kListener) + page.substr(at);
}

inline std::optional<std::string> result_record(const std::string& dom) {
  const std::string opening = "id=\"" + std::string(kResultId) + "\">";
  const auto start = dom.find(opening);
  if (start == std::string::npos) return std::nullopt;
  const auto end = dom.find("</script>", start);
  if (end == std::string::npos) return std::nullopt;
  return dom.substr(start + opening.size(), end - start - opening.size());
}

}  // namespace detail

// Loads `page` (an HTML file) in headless Chromium, one browser start with its own fresh profile, given at most
// `timeout_secs` before it is stopped. The file itself is left as it was.
inline ChromiumPage load_in_chromium(const std::filesystem::path& page, int timeout_secs = 60) {
  ChromiumPage result;
  std::ifstream in(page, std::ios::binary);
  if (!in) {
    result.problem = "can't read " + page.string();
    return result;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto copy = page.parent_path() / ("." + page.filename().string() + ".chromium.html");
  std::ofstream(copy, std::ios::binary) << detail::with_listener(bytes.str());

  TempDir profile;
  auto command = os::system_command("timeout");
  if (!command) {
    result.problem = core_error_message(command.error());
    return result;
  }
  command->args = {"--kill-after=5",
                   std::to_string(timeout_secs),
                   std::string(kChromiumProgram),
                   "--headless=new",
                   "--disable-gpu",
                   "--no-sandbox",
                   "--no-first-run",
                   "--no-default-browser-check",
                   "--disable-extensions",
                   "--user-data-dir=" + profile.path().string(),
                   "--dump-dom",
                   "file://" + std::filesystem::absolute(copy).string()};
  const auto run = os::run_capture(*command);
  std::error_code ignored;
  std::filesystem::remove(copy, ignored);
  if (!run) {
    result.problem = core_error_message(run.error());
    return result;
  }
  const auto record = detail::result_record(run->stdout_bytes);
  if (!run->status.success() || !record) {
    result.problem = "Chromium ended with " +
                     (run->status.code ? "code " + std::to_string(*run->status.code)
                                       : "signal " + std::to_string(run->status.signal.value_or(0))) +
                     (record ? "" : " without the page's record") + ":\n" + run->stderr_bytes;
    return result;
  }
  const auto parsed = nlohmann::json::parse(*record, nullptr, false);
  if (parsed.is_discarded()) {
    result.problem = "the page's record isn't JSON: " + *record;
    return result;
  }
  result.loaded = true;
  for (const auto& error : parsed.at("errors")) result.errors.push_back(error.get<std::string>());
  result.text = parsed.at("text").get<std::string>();
  return result;
}

}  // namespace vorn::test
