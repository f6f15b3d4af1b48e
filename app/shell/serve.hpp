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
//                             {"ok":true,"value":…} or {"ok":false,"error":"sentence"}.
//   GET  /events?token=T&session=S
//                             text/event-stream; each message `data: {"channel":N,"message":…}`, in send order.
//   GET  /PATH?token=T        a file of the page, with its Content-Security-Policy. A page response also sets
//                             the token as a strict, HTTP-only cookie, which later page files (scripts, styles,
//                             images the page names) may carry instead of the query.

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
  std::size_t max_body_bytes = std::size_t{64} << 20;
  std::size_t max_queued_messages = 4096;  // per session; the oldest go first when a page stops reading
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

  // Stops accepting, ends open connections and event streams, drops calls not yet run and waits for the
  // server's threads. A main-thread command that is running finishes first. Safe to call more than once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::app
