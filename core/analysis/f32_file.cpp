/*
 * Loads a whole headerless file into memory under a size cap, then decodes it into floats four
 * bytes at a time.
 */
#include "core/analysis/f32_file.hpp"

#include <bit>
#include <span>
#include <string>

#include "core/base/le_bytes.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

Result<std::vector<float>> read_f32_file(const std::filesystem::path& path) {
  const std::string bytes = VORN_TRY(os::read_whole_file(path, kMaxF32FileBytes));
  const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::vector<float> values(in.size() / 4);
  // Decoding by byte offset asks no float alignment of the buffer; 10 bytes give two values, from
  // offsets 0 and 4.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::bit_cast<float>(get_le32(in, i * 4));
  return values;
}

}  // namespace vorn::analysis
