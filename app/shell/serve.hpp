#pragma once

// Serve mode: the page and the dispatcher behind a small HTTP/1.1 server on a loopback address, for machines
// without a display and for browser tests.
//
// Every request must carry the run's token, name this server in its Host header (so a rebound DNS name can't
// reach it) and, when it has an Origin, come from this server's own origin. Commands are POSTs; their progress
// channels arrive on one ordered event stream per page session; every other GET is a file of the page.
//
//   POST /invoke/NAME         X-Vorn-Token, optional X-Vorn-Session; body: the JSON argument object (empty means
//                             none), or raw bytes as application/octet-stream. Answers 200 with
//                             {"ok":true,"value":…} or {"ok":false,"error":"sentence"}; a body refused for its
//                             size answers 413, one refused while other bodies fill the server's memory budget
//                             503, both with {"ok":false,"error":"sentence"}.
//   GET  /events?token=T&session=S
//                             text/event-stream; each message `data: {"channel":N,"message":…}`, in send order.
//   GET  /PATH?token=T        a file of the page, with its Content-Security-Policy. A page response also sets a
//                             media cookie: a key of its own (never the token), strict and HTTP-only, sent only
//                             with the page's assets (/assets/…) and granted local files (/file/…) and taken
//                             only there, so that the scripts, styles, fonts and sounds the page names load
//                             without the token in their address. Cookies ignore ports: another server on this
//                             host that the browser visits may be sent it, so it opens nothing but those files.
//
// A connection is admitted once a request on it shows the token. Until then it has a deadline for its whole
// request head and a share of the connections (the oldest such connection makes room for a new one), so that
// clients without the token can't hold the connections a page needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/page_table.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

// The bytes and type of one page file as the page requests it ("/" for the index), or nothing.
using PageSource = std::function<std::optional<PageResponse>(std::string_view path)>;

struct ServeOptions {
  std::string host = "127.0.0.1";       // an IPv4 loopback address; any other is refused
  std::uint16_t port = 0;               // 0: a free port the system picks
  PageSource pages;                     // no pages when empty (run_serve puts the embedded page table here)
  std::string content_security_policy;  // sent with every page file; run_serve takes the page table's
  std::function<void(std::string_view address)> on_ready;  // the address to open, once listening
  std::size_t max_queued_messages = 4096;                  // per session; the oldest go first when a page stops reading
  // The messages waiting in every session together: a page reloaded while a job runs leaves its session behind,
  // sent to and never read again, at up to a few kilobytes a scanned file.
  std::size_t max_queued_bytes = std::size_t{64} << 20;

  // The largest request body. The page's largest requests are an export (a findings table of a whole library,
  // a few megabytes) and a build or stems request for thousands of tracks with a logo image; 32 MiB holds any
  // of them many times over.
  std::size_t max_body_bytes = std::size_t{32} << 20;
  // The memory that bodies being read and the arguments of calls still running may take together. A request is
  // charged twice its body (the text and the strings parsed out of it) and 128 bytes for each value of its
  // arguments, until its answer is sent; one that doesn't fit is refused with 503.
  std::size_t max_bytes_in_flight = std::size_t{256} << 20;
  // The most values (objects, arrays, scalars) one command's arguments may hold; a real request holds a few per
  // track or finding. Nested empty arrays would otherwise make a tree some twenty times the size of its text.
  std::size_t max_argument_values = 1'000'000;

  std::size_t max_connections = 64;
  std::size_t max_unadmitted_connections = 16;  // connections no request has shown the token on yet
  // How long a request head may take from its first byte (a new connection's from when it is accepted), however
  // slowly its bytes come.
  std::chrono::milliseconds head_deadline{10'000};
  // How long `stop` waits for the server's threads, one busy with a command included, before giving up on them.
  std::chrono::milliseconds stop_grace{3'000};
};

// One running server. `start` listens and serves from threads of its own until `stop` (or destruction).
class ServeServer {
 public:
  ServeServer(AppContext& app, const Dispatcher& dispatcher, ServeOptions options);
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Makes the token, binds, and starts the dispatcher thread and the accepting thread; then calls on_ready.
  Result<void> start();

  std::uint16_t port() const;
  const std::string& token() const;
  std::string origin() const;   // "http://127.0.0.1:PORT"
  std::string address() const;  // the page to open: "http://127.0.0.1:PORT/?token=…"

  // Stops accepting, ends open connections and event streams, drops calls not yet run and waits up to
  // options.stop_grace for the server's threads, a main-thread command that is running included. False when some
  // are still held by work that doesn't end (a command stuck reading a hung disk): they stay this server's, and
  // its destruction waits for them, so a program that must end now ends its process instead. Safe to call more
  // than once.
  bool stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::app
