// The batch record apart from the rest of the batch's JSON, so that a reader of records alone (the audit trail, the
// record's fuzz target) compiles only what it reads.

#include "core/batch/batch.hpp"
#include "core/batch/batch_json.hpp"
#include "core/os/whole_file.hpp"

VORN_JSON_INSTANTIATE(read_text, vorn::delivery::BatchResult);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::BatchResult);
VORN_JSON_INSTANTIATE(write_indented, vorn::delivery::BatchResult);

namespace vorn::delivery {

Result<BatchResult> parse_batch_record(std::string_view text) {
  auto read = json::read_text<BatchResult>(text);
  if (!read) return std::unexpected(message_error("This batch record couldn't be read (" + read.error().text() + ")."));
  return std::move(*read);
}

Result<BatchResult> read_batch_record(const std::filesystem::path& run_folder) {
  const std::string text = VORN_TRY(os::read_whole_file(run_folder / kBatchRecordName, kMaxBatchRecordBytes));
  return parse_batch_record(text);
}

}  // namespace vorn::delivery
