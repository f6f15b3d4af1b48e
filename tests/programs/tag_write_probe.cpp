// Writes new titles into files in place, as `meta_run` does, and nothing else: a child for the tests that kill a
// write at each of its write points (VORN_KILL_AT_WRITE) and then undo it.
//
//   vorn_tag_write_probe ROOT REL_PATH...
//
// Each file gets the title "Retagged REL_PATH". Exits 0 when the run succeeded, 1 with its sentence otherwise.

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/metadata/write_run.hpp"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc < 3) {
    std::fputs("usage: vorn_tag_write_probe ROOT REL_PATH...\n", stderr);
    return 2;
  }
  metadata::WriteRequest request;
  request.target = metadata::write_target::InPlace{};
  for (int i = 2; i < argc; ++i) {
    request.items.push_back({argv[i], {{metadata::TagField::Title, std::string("Retagged ") + argv[i]}}});
  }
  const auto result = metadata::run_tag_writes(metadata::TagWriteJob{argv[1], nullptr, nullptr}, request);
  if (!result) {
    std::fprintf(stderr, "%s\n", core_error_message(result.error()).c_str());
    return 1;
  }
  return 0;
}
