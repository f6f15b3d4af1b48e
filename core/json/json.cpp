#include "core/json/json.hpp"

#include <cstdint>
#include <span>

#include "core/json/text_reader.hpp"
#include "core/os/out_file.hpp"
#include "core/partial_files.hpp"

namespace vorn::json {

std::expected<nlohmann::json, Error> parse_tree(std::string_view text) {
  TextReader reader(text);
  auto tree = reader.parse_tree<nlohmann::json>();
  if (!tree) return tree;
  if (auto ok = reader.end(); !ok) return std::unexpected(ok.error());
  return tree;
}

Result<void> save_text(const std::filesystem::path& target, std::string_view text) {
  const auto staged = staged_file_path(target.parent_path(), target.filename().string());
  const auto give_up = [&](CoreError error) -> Result<void> {
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    return std::unexpected(std::move(error));
  };
  {
    auto file = OutFile::create(staged);
    if (!file) return std::unexpected(file.error());
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto ok = file->write(bytes); !ok) return give_up(ok.error());
    if (auto ok = file->flush(); !ok) return give_up(ok.error());
    if (auto ok = file->sync(); !ok) return give_up(ok.error());
    if (auto ok = file->close(); !ok) return give_up(ok.error());
  }
  std::error_code ec;
  std::filesystem::rename(staged, target, ec);
  if (ec) return give_up(io_error_errno(target, ec.value()));
  return {};
}

}  // namespace vorn::json
