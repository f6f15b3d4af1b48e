/*
 * Gives a fuzz target a folder of its own for input files and turns a broken check into an abort.
 * Failing to make the folder or write a file goes through the same check, so it stops the run too.
 */
#include "fuzz/support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace vorn::fuzz {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the path is taken from the pattern only afterwards.
  if (!mkdtemp(pattern.data())) require(false, "can't make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a late write error also shows in the state checked next.
  out.close();
  require(static_cast<bool>(out), "can't write the input file");
  return file;
}

void require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace vorn::fuzz
