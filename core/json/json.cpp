/*
 * Parses JSON text into trees and puts finished text in place by renaming a staged file. Both
 * parsing functions run a TextReader over one value and then call its `end`, without which text
 * after the value would go unnoticed.
 */
#include "core/json/json.hpp"

#include "core/base/result.hpp"
#include "core/json/text_reader.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::json {

std::expected<nlohmann::json, Error> parse_tree(std::string_view text) {
  TextReader reader(text);
  auto tree = reader.parse_tree<nlohmann::json>();
  if (!tree) return tree;
  VORN_TRY(reader.end());
  return tree;
}

BoundedTree parse_tree(std::string_view text, std::size_t max_values) {
  TextReader reader(text);
  reader.limit_values(max_values);
  auto tree = reader.parse_tree<nlohmann::json>();
  if (tree) {
    // Text after the value replaces the tree with an error; the count of values still goes to the
    // caller.
    if (auto ended = reader.end(); !ended) tree = std::unexpected(std::move(ended.error()));
  }
  return BoundedTree{std::move(tree), reader.values_built(), reader.passed_value_limit()};
}

Result<void> save_text(const std::filesystem::path& target, std::string_view text) {
  // A name of this call's own: two running copies of the program saving one record never write into, nor rename
  // away, each other's staged file.
  const auto staged = os::own_staged_file_path(target.parent_path(), target.filename().string());
  const auto give_up = [&](CoreError error) -> Result<void> {
    std::error_code ignored;
    // Best effort: a failed removal is ignored, so the caller gets the error that stopped the
    // save.
    std::filesystem::remove(staged, ignored);
    return std::unexpected(std::move(error));
  };
  if (auto ok = os::write_whole_file(staged, text); !ok) return give_up(ok.error());
  std::error_code ec;
  std::filesystem::rename(staged, target, ec);
  if (ec) return give_up(io_error_errno(target, ec.value()));
  return {};
}

}  // namespace vorn::json
