/*
 * Decides which addresses belong to the page and turns a local-file address into an open file
 * ready to send. A request is decoded to a path, looked up, checked against the grants by its real
 * path, and only then opened, measured and cut to the range asked for. Each step that fails
 * returns the reply as it stands, so the status set so far is the answer.
 */
#include "app/shell/schemes.hpp"

#include <array>
#include <string>
#include <utility>

#include "app/context.hpp"
#include "app/shell/byte_range.hpp"
#include "core/base/file_names.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kPageOrigin = "vorn://app";

// Keys are lower case without the dot, to match the lowered extension they are compared with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kLocalFileTypes{{
    {"wav", "audio/wav"},
    {"wave", "audio/wav"},
    {"bwf", "audio/wav"},
    {"rf64", "audio/wav"},
    {"w64", "audio/x-w64"},
    {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"aifc", "audio/aiff"},
    {"flac", "audio/flac"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_own_page(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  // Anything else after the host (a longer host name, user info, a port) is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::filesystem::path> local_file_path(std::string_view escaped_path) {
  std::string decoded;
  decoded.reserve(escaped_path.size());
  for (std::size_t i = 0; i < escaped_path.size(); ++i) {
    const char c = escaped_path[i];
    if (c != '%') {
      decoded += c;
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= escaped_path.size()) return std::nullopt;
    const int high = hex_value(escaped_path[i + 1]);
    const int low = hex_value(escaped_path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked after decoding, so an escaped NUL ("%00") is caught as well. The empty test comes
  // first because front() needs a character.
  if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

std::string_view local_file_type(const std::filesystem::path& path) {
  const std::string extension = lower_file_extension(path.filename().native());
  for (const auto& [known, type] : kLocalFileTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

LocalFileReply open_local_file(std::string_view escaped_path, std::optional<std::string_view> range_header,
                               const Grants& grants) {
  LocalFileReply reply;
  const auto path = local_file_path(escaped_path);
  if (!path) {
    reply.status = 403;
    return reply;
  }
  // The grant is checked on the file found, not on its path: a granted file swapped for a link to one outside
  // between a check and an open would otherwise be served.
  auto found = os::FoundFile::find(*path);
  if (!found) {
    // 404 is said only of paths inside the grants; elsewhere a missing file gets the same 403 as
    // one that exists.
    reply.status = grants.allowed(*path) ? 404 : 403;
    return reply;
  }
  const auto real = found->real_path();
  if (!real || !grants.allowed_real(*real)) {
    reply.status = 403;
    return reply;
  }
  // From here on a bare return means 404, the status a new reply starts with.
  if (!found->is_plain()) return reply;
  auto file = found->open_for_reading();
  if (!file) return reply;
  const auto size = file->length();
  if (!size) return reply;
  const RangeAnswer range = answer_range(range_header, *size);
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.status != 200) reply.headers.emplace_back("Content-Range", content_range(range, *size));
  reply.status = range.status;
  // `file` stays empty for a 416, so a caller must look at the status before using it.
  if (range.status == 416) return reply;
  if (range.first > 0 && !file->seek(range.first)) {
    // Starting afresh drops the range headers and the 200 or 206 already set, which makes this a
    // plain 404.
    reply = LocalFileReply{};
    return reply;
  }
  reply.file = std::move(*file);
  reply.length = range.length;
  // The type follows the name in the address, not the real path, so a link is typed by its own
  // extension.
  reply.content_type = local_file_type(*path);
  return reply;
}

}  // namespace vorn::app
