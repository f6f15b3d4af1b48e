#pragma once
// What the fuzz targets share: a temporary folder that is removed again, and a stop for broken promises.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace vorn::fuzz {

// A fresh folder under the system's temporary folder, removed with everything in it when this goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` as the file `name` inside the folder and answers its path.
  std::filesystem::path write(std::string_view name, std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

// Aborts with `what` when `ok` is false, so that libFuzzer keeps the input as a crash.
void require(bool ok, std::string_view what);

// The input as text and as bytes.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vorn::fuzz
