#pragma once

// HTTPS requests over libcurl, and only HTTPS: every request refuses another scheme, follows no redirect, checks
// the server's certificate and name, and has a time limit. The program's report and update servers are reached
// only through here.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::net {

struct HttpsOptions {
  std::chrono::seconds time_limit{12};
  // The certificates to trust instead of the system's store (a test server's own); none: the system's store.
  std::optional<std::filesystem::path> trusted_certificates;
};

// An answer of the server: its status and its body.
struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// Why a request got no answer; `what` is curl's own description.
struct NoAnswer {
  std::string what;
  bool too_big = false;  // the body went past the limit given
  bool stopped = false;  // the caller's stop flag ended it
  // A failure that may pass: the server busy or failing for a moment (408, 429, 500, 502, 503, 504) or the
  // connection refused or dropped. Not the time limit running out: that already waited the whole time.
  bool transient = false;
  std::uint16_t status = 0;  // the server's status, when it answered with one that isn't 2xx
};

// Watching a download: `progress` hears the bytes taken so far and the size the server announced (0 when it
// announced none) each time more has come; a raised `stop` ends the download within a moment, as a NoAnswer that
// is `stopped`.
struct DownloadWatch {
  std::function<void(std::uint64_t taken, std::uint64_t announced)> progress;
  const std::atomic<bool>* stop = nullptr;
};

// "https://HOST[:PORT]/…" → "HOST[:PORT]"; none for another scheme, an address without a path, or an authority
// holding user information ("@"), a backslash or nothing.
std::optional<std::string_view> https_authority(std::string_view address);

// POSTs `body` as "application/json" and collects the answer, whatever its status.
std::expected<HttpAnswer, NoAnswer> https_post_json(const std::string& address, std::string_view body,
                                                    const HttpsOptions& options);

// GETs the address; a body longer than `max_bytes` ends the request (too_big). Only a 2xx answer is one; any other
// status is a NoAnswer naming it.
std::expected<std::string, NoAnswer> https_get(const std::string& address, std::uint64_t max_bytes,
                                               const HttpsOptions& options);

// GETs the address into the open file `fd` from its current position; more than `max_bytes` ends the download
// (too_big). Answers the bytes written. Only a 2xx answer counts.
std::expected<std::uint64_t, NoAnswer> https_download(const std::string& address, int fd, std::uint64_t max_bytes,
                                                      const HttpsOptions& options, const DownloadWatch& watch = {});

}  // namespace vorn::net
