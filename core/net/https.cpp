/*
 * Runs single HTTPS requests on libcurl, collecting each body into a string or an open file. The
 * three public calls share one path: a Sink gets its limit, new_request checks the address and
 * builds a handle pointing at that Sink, perform runs it and turns curl's outcome into a status or
 * a NoAnswer, and the two GETs then turn away a status outside 2xx. The handle keeps plain
 * pointers to the Sink, the header list, the posted body and the watch, so these must stay in
 * place until perform returns. A transfer blocks the calling thread.
 */
#include "core/net/https.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/base/version.hpp"

namespace vorn::net {

namespace {

constexpr std::string_view kScheme = "https://";

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What a body is collected into: memory, or a file, both with a limit.
struct Sink {
  // Takes the body when set; fd is used only when this is null.
  std::string* text = nullptr;
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
  bool too_big = false;
  bool write_failed = false;
};

// Curl takes an answer smaller than the piece it handed over as a write error, so the two flags
// keep the real reason for perform. A piece that would pass the limit is refused whole: with a
// limit of 100 and 90 written, a piece of 20 leaves written at 90.
std::size_t take_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink.written + bytes > sink.limit) {
    sink.too_big = true;
    return 0;  // ends the transfer
  }
  if (sink.text != nullptr) {
    sink.text->append(data, bytes);
  } else {
    std::size_t done = 0;
    // One write may take only part of the piece, so the loop goes on from where it stopped; an
    // interruption by a signal is simply tried again.
    while (done < bytes) {
      const ssize_t n = ::write(sink.fd, data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        sink.write_failed = true;
        return 0;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  sink.written += bytes;
  return bytes;
}

const std::string& user_agent() {
  static const std::string agent = "VornAudio/" + std::string(program_version());
  return agent;
}

std::expected<CurlHandle, NoAnswer> new_request(const std::string& address, const HttpsOptions& options, Sink& sink) {
  static std::once_flag once;
  // Curl's global setup has to come before the first handle, and several threads may arrive here
  // at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!https_authority(address)) return std::unexpected(NoAnswer{"the address isn't an https address", false});
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::unexpected(NoAnswer{"curl couldn't start", false});
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect comes back as its own 3xx status, which success_only turns away and https_post_json
  // hands on.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which don't go together with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent().c_str());
  if (options.trusted_certificates) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options.trusted_certificates->c_str());
    // Without this, curl's default certificate folder could still be consulted beside the given
    // file.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_bytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // A server that announces more than the limit is refused before anything is taken.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  return curl;
}

// What the transfer callback keeps between its calls: the watch, and how much it last told.
struct Watching {
  const DownloadWatch* watch = nullptr;
  curl_off_t told = -1;
};

// Called by curl while it transfers, data or not: a non-zero answer ends the transfer.
int watch_transfer(void* user, curl_off_t announced, curl_off_t taken, curl_off_t, curl_off_t) {
  auto& watching = *static_cast<Watching*>(user);
  if (watching.watch->stop != nullptr && watching.watch->stop->load()) return 1;
  if (watching.watch->progress && taken > 0 && taken != watching.told) {
    watching.told = taken;
    watching.watch->progress(static_cast<std::uint64_t>(taken),
                             static_cast<std::uint64_t>(std::max<curl_off_t>(announced, 0)));
  }
  return 0;
}

// The order of the checks matters: a refusal by take_bytes reaches curl as a plain write error, so
// the Sink's flags are read before the general failure, or too_big would be lost.
std::expected<std::uint16_t, NoAnswer> perform(CURL* curl, const Sink& sink) {
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(NoAnswer{"the download was stopped", false, true});
  if (sink.too_big || code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(NoAnswer{"the answer is too big", true});
  if (sink.write_failed) return std::unexpected(NoAnswer{"the answer couldn't be written", false});
  if (code != CURLE_OK) {
    const bool transient = code == CURLE_COULDNT_CONNECT || code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR ||
                           code == CURLE_SEND_ERROR || code == CURLE_PARTIAL_FILE;
    return std::unexpected(NoAnswer{curl_easy_strerror(code), false, false, transient});
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Curl reports 0 when no status came; the upper bound keeps the narrowing to 16 bits exact.
  if (status <= 0 || status > 65535) return std::unexpected(NoAnswer{"the server gave no status", false});
  return static_cast<std::uint16_t>(status);
}

// To curl a 404 is a completed transfer, so it becomes an error only here; a 503 is marked
// transient as well, a 404 isn't.
std::expected<void, NoAnswer> success_only(std::uint16_t status) {
  if (status < 200 || status > 299) {
    const bool transient =
        status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
    return std::unexpected(NoAnswer{"the server answered " + std::to_string(status), false, false, transient, status});
  }
  return {};
}

}  // namespace

// The scheme is matched in lower case only, and the answer is a view into the caller's text. Past
// the scheme, host:8443/a gives host:8443, while host without a slash gives none.
std::optional<std::string_view> https_authority(std::string_view address) {
  if (!address.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = address.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  // A ? or # ahead of the first slash means that slash doesn't start the path: host?x/y would
  // otherwise give host?x.
  if (authority.find_first_of("@\\?#") != std::string_view::npos) return std::nullopt;
  return authority;
}

std::expected<HttpAnswer, NoAnswer> https_post_json(const std::string& address, std::string_view body,
                                                    const HttpsOptions& options) {
  std::string text;
  constexpr std::uint64_t kAnswerLimit = 1024 * 1024;
  Sink sink{&text, -1, kAnswerLimit};
  auto curl = new_request(address, options, sink);
  if (!curl) return std::unexpected(curl.error());
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(curl->get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl->get(), CURLOPT_POST, 1L);
  // Curl doesn't copy the body. Its size is set too, as a view needn't end in a null byte.
  curl_easy_setopt(curl->get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl->get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  const auto status = perform(curl->get(), sink);
  if (!status) return std::unexpected(status.error());
  return HttpAnswer{*status, std::move(text)};
}

std::expected<std::string, NoAnswer> https_get(const std::string& address, std::uint64_t max_bytes,
                                               const HttpsOptions& options) {
  std::string text;
  Sink sink{&text, -1, max_bytes};
  auto curl = new_request(address, options, sink);
  if (!curl) return std::unexpected(curl.error());
  const auto status = perform(curl->get(), sink);
  if (!status) return std::unexpected(status.error());
  if (auto ok = success_only(*status); !ok) return std::unexpected(ok.error());
  return text;
}

// The status is checked only after the body has gone to fd, so after a failure the file may hold
// part of the download or an error answer's text. fd stays open for the caller.
std::expected<std::uint64_t, NoAnswer> https_download(const std::string& address, int fd, std::uint64_t max_bytes,
                                                      const HttpsOptions& options, const DownloadWatch& watch) {
  Sink sink{nullptr, fd, max_bytes};
  auto curl = new_request(address, options, sink);
  if (!curl) return std::unexpected(curl.error());
  Watching watching{&watch};
  if (watch.progress || watch.stop != nullptr) {
    curl_easy_setopt(curl->get(), CURLOPT_XFERINFOFUNCTION, watch_transfer);
    curl_easy_setopt(curl->get(), CURLOPT_XFERINFODATA, &watching);
    // Curl calls no progress function until this is set to 0.
    curl_easy_setopt(curl->get(), CURLOPT_NOPROGRESS, 0L);
  }
  const auto status = perform(curl->get(), sink);
  if (!status) return std::unexpected(status.error());
  if (auto ok = success_only(*status); !ok) return std::unexpected(ok.error());
  return sink.written;
}

}  // namespace vorn::net
