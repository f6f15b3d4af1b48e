/*
 * Feeds addresses and paths to the scheme helpers and compares what they answer; no server runs
 * and no file has to exist.
 */
#include "app/shell/schemes.hpp"

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

TEST(Schemes, OwnPageIsTheAppOriginOnly) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"vorn://app/index.html", true},
      {"vorn://app/", true},
      {"vorn://app", true},
      {"vorn://app?x=1", true},
      {"vorn://app#top", true},
      {"vorn://application/index.html", false},
      {"vorn://app.example.com/", false},
      {"vorn://app@example.com/", false},
      {"vorn://app:8080/", false},
      {"vorn-file:///home/me/a.wav", false},
      {"http://127.0.0.1:5173/", false},
      {"https://vorn.audio/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
}

TEST(Schemes, LocalFilePathDecodesAbsolutePathsOnly) {
  EXPECT_EQ(local_file_path("/home/me/a%20b/Mix%231.wav"), std::filesystem::path("/home/me/a b/Mix#1.wav"));
  // %C3%BA decodes to the two bytes C3 BA, kept as they are in the path.
  EXPECT_EQ(local_file_path("/m%C3%BAsica/take.flac"), std::filesystem::path("/m\xC3\xBAsica/take.flac"));
  EXPECT_EQ(local_file_path("/plain/path.mp3"), std::filesystem::path("/plain/path.mp3"));
  // Empty and relative inputs give no path, as do the bad escapes below.
  EXPECT_FALSE(local_file_path(""));
  EXPECT_FALSE(local_file_path("relative/a.wav"));
  EXPECT_FALSE(local_file_path("/a%00b.wav"));  // a NUL would cut the path short
  EXPECT_FALSE(local_file_path("/a%2"));        // an escape cut short
  EXPECT_FALSE(local_file_path("/a%zz"));       // not hex
}

TEST(Schemes, LocalFileTypeFollowsTheExtensionInAnyCase) {
  EXPECT_EQ(local_file_type("/a/take.WAV"), "audio/wav");
  EXPECT_EQ(local_file_type("/a/take.mp3"), "audio/mpeg");
  EXPECT_EQ(local_file_type("/a/take.flac"), "audio/flac");
  EXPECT_EQ(local_file_type("/a/take.m4a"), "audio/mp4");
  EXPECT_EQ(local_file_type("/a/cover.Jpeg"), "image/jpeg");
  // No extension and an unlisted one both fall back to the general byte type.
  EXPECT_EQ(local_file_type("/a/notes"), "application/octet-stream");
  EXPECT_EQ(local_file_type("/a/notes.txt"), "application/octet-stream");
}

}  // namespace
}  // namespace vorn::app
