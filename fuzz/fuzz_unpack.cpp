// Zip sources: the unpacker over any bytes as an archive, which must keep everything it writes inside its own
// folder, and the checks of stored item names.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "core/review/unpack.hpp"
#include "fuzz/support.hpp"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Small limits, so that an input declaring huge items is judged by the same rules without filling the disk; the
// whole archive's ratio is judged from 1 MiB.
constexpr review::ArchiveLimits kFuzzLimits{4u << 20, 2u << 20, 200, 1'000, 1u << 20};

bool inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

void check_name(std::string_view name) {
  const auto safe = review::safe_archive_path(name);
  if (!safe) return;
  fuzz::require(!safe->has_root_path(), "a safe item path with a root");
  for (const auto& part : *safe) {
    fuzz::require(part != ".." && part != "." && !part.empty(), "a safe item path with a dot part");
    fuzz::require(part.native().find('\\') == std::string::npos, "a safe item path part with a backslash");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_name(fuzz::as_text(data, size < 256 ? size : 256));

  const fuzz::TempDir dir;
  const auto archive = dir.write("source.zip", std::span<const std::uint8_t>(data, size));
  const auto imports = dir.path() / "Imports";
  const auto unpacked = review::extract_zip_safely(archive, imports, kFuzzLimits);
  // Nothing may appear in the temporary folder but the archive and the imports folder, nothing below imports may
  // be a link, and a failure leaves imports empty.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
    fuzz::require(entry.path() == archive || entry.path() == imports, "the unpacker wrote beside its folder");
  }
  if (fs::exists(imports, ec)) {
    std::uint64_t files = 0;
    for (auto it = fs::recursive_directory_iterator(imports, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fuzz::require(!it->is_symlink(), "the unpacker made a link");
      fuzz::require(unpacked.has_value(), "a failed unpack left something behind");
      fuzz::require(inside(it->path(), unpacked->folder) || it->path() == unpacked->folder,
                    "an item landed outside the unpacked folder");
      if (it->is_regular_file()) ++files;
    }
    if (unpacked) fuzz::require(files == unpacked->files, "the file count disagrees with the folder");
  }
  if (unpacked) fuzz::require(inside(unpacked->folder, imports), "the unpacked folder isn't under imports");
  return 0;
}
