#pragma once

// Small WAV files carrying chosen tags, made through the program's own tag writer, for the tests of tag writes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::test {

// A short mono WAV at root/rel carrying `tags`; `seed` makes its audio differ from its neighbours'.
inline void tagged_wav(const std::filesystem::path& root, const std::string& rel, const metadata::Tags& tags,
                       std::size_t seed = 3) {
  const auto plain = root / ".plain.wav";
  write_wav(plain, 48000, 1, audio::SampleFormat::I16, exact_signal(480, 1, seed));
  std::filesystem::create_directories((root / rel).parent_path());
  const auto written = metadata::write_tags(plain, root / rel, tags);
  ASSERT_TRUE(written) << core_error_message(written.error());
  std::filesystem::remove(plain);
}

// The tags of a file as the program reads them; empty when it can't.
inline metadata::Tags tags_of(const std::filesystem::path& path) {
  auto read = metadata::read_tags(path);
  EXPECT_TRUE(read) << path;
  return read ? read->tags : metadata::Tags{};
}

// The hidden leftovers of a write (".NAME.vorn-partial", ".NAME.vorn-partial-PID") anywhere below `root`, the
// backup folder left out.
inline std::vector<std::string> partials_below(const std::filesystem::path& root) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(root)) return found;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    if (name == ".vorn-metadata-backup") {
      it.disable_recursion_pending();
      continue;
    }
    if (name.find(".vorn-partial") != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace vorn::test
