#pragma once

// A JSON-lines store: one compact record a line, read whole and line by line, grown by appending one line per
// record, and rewritten with its newest records only when an append would pass the store's cap. Writers take
// turns through a lock file beside the store, held from their reading to their last write, so that two processes
// appending at once lose nothing.
//
// Entry points, in the order a caller uses them:
//   read_store_records    every line of the store that reads as one whole record, in file order
//   read_store_text_to_rewrite  the text a writer rewrites the store from, refused when it can't be read now
//   append_store_records  adds records under the store's lock, rewriting it at its cap

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/json/json.hpp"

namespace vorn::json {

// The store's name with its extension replaced: "cutdown-notes.part" and "cutdown-notes.lock" beside
// "cutdown-notes.jsonl".
[[nodiscard]] std::filesystem::path beside_store(const std::filesystem::path& store, std::string_view extension);

// The lines of the store's text: split at each line feed, a carriage return before it dropped, no empty line after
// a final line feed. The store's text is none when the store is missing, can't be read or is larger than
// `max_bytes`; its record lines are those of its lines that are UTF-8.
[[nodiscard]] std::vector<std::string_view> store_lines(const std::string& text);
[[nodiscard]] std::optional<std::string> read_store_text(const std::filesystem::path& store, std::uint64_t max_bytes);
[[nodiscard]] std::vector<std::string_view> store_record_lines(const std::string& text);

// The store's text for a writer about to rewrite the store whole: empty when the store is missing; the I/O error
// when it is there but can't be read just now or has grown past `max_bytes`, since a rewrite from nothing would
// lose every record it holds.
[[nodiscard]] Result<std::string> read_store_text_to_rewrite(const std::filesystem::path& store,
                                                             std::uint64_t max_bytes);

// The records of a store's text, in file order; a line that isn't one whole T (blank, damaged, not UTF-8, a key
// twice, text after the record) is skipped without a word.
template <class T>
[[nodiscard]] std::vector<T> store_records_in(const std::string& text) {
  std::vector<T> records;
  for (const std::string_view line : store_record_lines(text)) {
    if (auto record = read_text<T>(line)) records.push_back(std::move(*record));
  }
  return records;
}

// The records of the store, as `store_records_in` takes them; none when the store's text is none. Never fails.
template <class T>
[[nodiscard]] std::vector<T> read_store_records(const std::filesystem::path& store, std::uint64_t max_bytes) {
  const auto text = read_store_text(store, max_bytes);
  if (!text) return {};
  return store_records_in<T>(*text);
}

namespace lines_detail {

// Creates the store's folder, takes the store's lock and runs `work` holding it.
[[nodiscard]] Result<void> with_store_turn(const std::filesystem::path& store,
                                           const std::function<Result<void>()>& work);
[[nodiscard]] Result<void> append_text(const std::filesystem::path& store, std::string_view text);
// Writes `text` to the part file beside the store, flushes it and renames it over the store, so that a rewrite
// cut short leaves the old store whole.
[[nodiscard]] Result<void> rewrite_text(const std::filesystem::path& store, std::string_view text);

template <class T>
Result<std::string> record_lines(std::span<const T> records) {
  std::string text;
  for (const auto& record : records) {
    auto line = write_compact(record);
    if (!line) return std::unexpected(internal_error(line.error().text()));
    text += *line;
    text += '\n';
  }
  return text;
}

}  // namespace lines_detail

// Adds `added` to the store under its lock, creating the store and its folder when missing. `read` gives the
// records the store holds as its owner counts them (merged or not); while they and `added` stay within `cap`,
// `added` is appended as one line each, otherwise the store is rewritten with the last `cap` of them followed by
// `added`. An empty `added` touches nothing. Errors are the I/O errors of the folder, the lock, the store or the
// part file, each naming its path.
template <class T, class Read>
[[nodiscard]] Result<void> append_store_records(const std::filesystem::path& store, std::size_t cap,
                                                std::span<const T> added, const Read& read) {
  if (added.empty()) return {};
  return lines_detail::with_store_turn(store, [&]() -> Result<void> {
    std::vector<T> held = read(store);
    if (held.size() + added.size() <= cap) {
      return lines_detail::append_text(store, VORN_TRY(lines_detail::record_lines(added)));
    }
    held.insert(held.end(), added.begin(), added.end());
    const std::span<const T> kept = std::span<const T>(held).last(std::min(cap, held.size()));
    return lines_detail::rewrite_text(store, VORN_TRY(lines_detail::record_lines(kept)));
  });
}

}  // namespace vorn::json
