#include "core/json/lines_store.hpp"

#include "core/json/text_reader.hpp"
#include "core/os/disk.hpp"
#include "core/os/file_lock.hpp"
#include "core/os/out_file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::json {

namespace fs = std::filesystem;

fs::path beside_store(const fs::path& store, std::string_view extension) {
  fs::path path = store;
  path.replace_extension(extension);
  return path;
}

std::vector<std::string_view> store_lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::string> read_store_text(const fs::path& store, std::uint64_t max_bytes) {
  auto text = os::read_whole_file(store, max_bytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> read_store_text_to_rewrite(const fs::path& store, std::uint64_t max_bytes) {
  auto text = os::read_whole_file(store, max_bytes);
  if (text) return std::move(*text);
  const auto* io = text.error().as<error::Io>();
  if (io != nullptr && io->io.kind == IoKind::NotFound) return std::string();
  return std::unexpected(text.error());
}

std::vector<std::string_view> store_record_lines(const std::string& text) {
  auto lines = store_lines(text);
  // A line cut off inside a character by a crash or a full disk loses only itself, not every record after it.
  std::erase_if(lines, [](std::string_view line) { return !is_utf8(line); });
  return lines;
}

namespace lines_detail {

Result<void> with_store_turn(const fs::path& store, const std::function<Result<void>()>& work) {
  if (store.has_parent_path()) VORN_TRY(os::make_folders(store.parent_path()));
  // Held from the reading to the last write: a rewrite by one writer between another's reading and its append
  // would otherwise drop that other writer's lines, or its own.
  const auto lock = VORN_TRY(os::FileLock::take(beside_store(store, "lock")));
  return work();
}

// A line an earlier writer left cut short keeps its damage to itself: the lines added start on a line of their own.
Result<void> append_text(const fs::path& store, std::string_view text) { return os::append_line_to_file(store, text); }

Result<void> rewrite_text(const fs::path& store, std::string_view text) {
  const fs::path part = beside_store(store, "part");
  auto file = VORN_TRY(os::OutFile::create(part));
  VORN_TRY(file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  VORN_TRY(file.flush());
  ignore_failure(file.sync(), "the rename still replaces the store whole; only a power cut could cost the lines");
  VORN_TRY(file.close());
  return os::rename_replacing(part, store);
}

}  // namespace lines_detail

}  // namespace vorn::json
