#pragma once

// How serve mode reads a request: the request line and header fields of its head, refused with the status that
// says why when they break HTTP/1.1's rules or the server's (one Host, one Content-Length of sane length, no
// Transfer-Encoding), and the parts of a request the server looks into (query values, cookies, session ids).
// Reading the body and answering are the server's (serve.cpp).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::app::http {

enum class Status : int {
  Ok = 200,
  PartialContent = 206,
  BadRequest = 400,
  Forbidden = 403,
  NotFound = 404,
  MethodNotAllowed = 405,
  RequestTimeout = 408,
  ContentTooLarge = 413,
  RangeNotSatisfiable = 416,
  HeadTooLarge = 431,
  NotImplemented = 501,
  Unavailable = 503,
  VersionNotSupported = 505,
};

// The phrase after the code in a status line ("Not Found").
std::string_view reason_phrase(Status status);

// ASCII letters lowered, as header names and the values compared without case are.
std::string lowered(std::string_view text);

bool same_ignoring_case(std::string_view a, std::string_view b);

// Session ids are made by the page; they become map keys and nothing else, so a plain alphabet is enough.
bool is_session_id(std::string_view text);

// The value of `key` in a query "a=1&b=2", as it stands (tokens and session ids need no decoding).
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);

std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name);

struct Request {
  std::string method;
  std::string path;   // the target up to '?'
  std::string query;  // after '?'
  bool keep_open = true;
  // An HTTP/1.0 client takes the first answer it reads for the whole answer, so it is never sent an interim one.
  bool takes_interim_answers = true;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::size_t content_length = 0;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// Reads the request line and header fields (without the blank line that ends them).
std::expected<Request, Status> parse_head(std::string_view head);

}  // namespace vorn::app::http
