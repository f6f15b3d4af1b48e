/*
 * Splits a request head into a Request that owns copies of its parts, or gives the Status to
 * refuse it with. The request line is cut first, then the fields one by one; the first broken rule
 * ends the parse, so a caller never gets a half-read request. The query and cookie lookups work on
 * text already split off and return views into it, so that text must outlive their results. No
 * state is kept between calls.
 */
#include "app/shell/http_request.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace vorn::app::http {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMaxSessionIdBytes = 64;
constexpr std::size_t kMaxLengthDigits = 18;  // anything longer is over every body limit anyway

// Changes A to Z only, whatever the locale; bytes of non-ASCII text pass through as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Strips spaces and tabs only, so a stray CR or LF stays in the text. Text that is all blanks
// gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The characters HTTP allows in a method or field name. Space and colon are not among them, so
// "Host : x" is refused for the blank before its colon.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

}  // namespace

std::string_view reason_phrase(Status status) {
  switch (status) {
    case Status::Ok: return "OK";
    case Status::PartialContent: return "Partial Content";
    case Status::BadRequest: return "Bad Request";
    case Status::Forbidden: return "Forbidden";
    case Status::NotFound: return "Not Found";
    case Status::MethodNotAllowed: return "Method Not Allowed";
    case Status::RequestTimeout: return "Request Timeout";
    case Status::ContentTooLarge: return "Content Too Large";
    case Status::RangeNotSatisfiable: return "Range Not Satisfiable";
    case Status::HeadTooLarge: return "Request Header Fields Too Large";
    case Status::NotImplemented: return "Not Implemented";
    case Status::Unavailable: return "Service Unavailable";
    case Status::VersionNotSupported: return "HTTP Version Not Supported";
  }
  // Reached only by a value that is none of the enumerators, which a cast from int can make.
  return "Error";
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool is_session_id(std::string_view text) {
  return !text.empty() && text.size() <= kMaxSessionIdBytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The first pair with the key wins. In "a&b=2", "a" gives an empty value, "b" gives "2" and "c"
// gives nothing, so a caller can tell an empty value from a missing key.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == key) {
      return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Each pair is trimmed because cookies are separated by "; ". Unlike in a query, a pair without
// '=' is skipped.
std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const auto semicolon = cookies.find(';');
    const std::string_view pair = trimmed(cookies.substr(0, semicolon));
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    if (semicolon == std::string_view::npos) break;
    cookies.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

std::expected<Request, Status> parse_head(std::string_view head) {
  Request request;
  const auto line_end = head.find(kLineEnd);
  const std::string_view line = head.substr(0, line_end);
  // The line is cut at its outermost spaces: in "GET / HTTP/1.1" they are at 3 and 5, leaving the
  // target "/". Any extra space lands in the target, where the check below refuses it.
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return std::unexpected(Status::BadRequest);
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (!is_token(method) || !target.starts_with('/') || target.find_first_of(" \t\r\n") != std::string_view::npos) {
    return std::unexpected(Status::BadRequest);
  }
  if (version == "HTTP/1.0") {
    request.keep_open = false;
    request.takes_interim_answers = false;
  } else if (version != "HTTP/1.1") {
    // "HTTP/2.0" has the right shape and gets 505, "HTTP/2" gets 400. The size is tested before
    // the index, which a shorter text would overrun.
    const bool http = version.starts_with("HTTP/") && version.size() == 8 && version[6] == '.';
    return std::unexpected(http ? Status::VersionNotSupported : Status::BadRequest);
  }
  request.method = method;
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);

  // Tells a Content-Length of 0 already read from none read yet.
  bool has_length = false;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find(kLineEnd);
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const auto colon = field.find(':');
    // An empty line has no colon and is refused here, as is a folded line, whose leading blank
    // can't be part of a name.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon)) ||
        field.find_first_of("\r\n") != std::string_view::npos) {
      return std::unexpected(Status::BadRequest);
    }
    std::string name = lowered(field.substr(0, colon));
    const std::string_view value = trimmed(field.substr(colon + 1));
    if (name == "content-length") {
      std::size_t length = 0;
      const auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // Eighteen digits always fit a 64-bit size. The whole value must be digits: "+5" fails at
      // once and "5, 5" stops at the comma. A repeat is accepted when it gives the same number, so
      // 5 and 5 pass, 5 and 6 don't.
      if (value.empty() || value.size() > kMaxLengthDigits || ec != std::errc{} ||
          stop != value.data() + value.size() || (has_length && length != request.content_length)) {
        return std::unexpected(Status::BadRequest);
      }
      has_length = true;
      request.content_length = length;
    } else if (name == "host" && request.header("host")) {
      // The current field is appended only at the end of the loop, so a "host" found here came
      // from an earlier line.
      return std::unexpected(Status::BadRequest);
    } else if (name == "transfer-encoding") {
      // With this refused, Content-Length alone says where the body ends.
      return std::unexpected(Status::NotImplemented);
    } else if (name == "connection" && lowered(value).find("close") != std::string::npos) {
      // Matched anywhere in the value and in any case, as in "Keep-Alive, Close". Nothing sets the
      // flag back to true, so an HTTP/1.0 request stays at false.
      request.keep_open = false;
    }
    // Repeated fields are all kept in order, and Request::header finds the first. The name is
    // moved from here, so the comparisons must come before.
    request.headers.emplace_back(std::move(name), value);
  }
  return request;
}

}  // namespace vorn::app::http
