/*
 * Checks, row by row, that dropped_paths turns the text of a drag, a list of URIs, into the local
 * paths it names. A refused line adds no path and leaves the lines around it standing.
 */
#include "app/window/window_drop.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

struct UriListCase {
  // Shown on failure, as the rows carry only an index in their test names.
  const char* what;
  std::string uri_list;
  // In list order; empty when no line yields a path.
  std::vector<std::filesystem::path> paths;
};

class DroppedPaths : public testing::TestWithParam<UriListCase> {};

TEST_P(DroppedPaths, AreTheLocalFilesTheListNames) {
  // Vector equality also checks order and count, so a refused line that slipped through fails the
  // row.
  EXPECT_EQ(dropped_paths(GetParam().uri_list), GetParam().paths) << GetParam().what;
}

// Several rows pin the order of work: lines are split and fragments cut before escapes are
// decoded. Thus "%232" yields "#2" inside a name, while a bare "#t=3" is dropped, and "%0D%0A"
// can't start a second entry.
INSTANTIATE_TEST_SUITE_P(
    UriLists, DroppedPaths,
    testing::Values(
        UriListCase{"nothing", "", {}},
        UriListCase{"a file manager's two lines",
                    "file:///music/Kick.wav\r\nfile:///music/Song\r\n",
                    {"/music/Kick.wav", "/music/Song"}},
        UriListCase{"spaces and other escapes decoded",
                    "file:///music/Snare%20%232%20%28L%29.wav\r\nfile:///m%C3%BAsica/Caf%c3%a9\r\n",
                    {"/music/Snare #2 (L).wav", "/música/Café"}},
        UriListCase{"a line feed only, no end of line, outer blanks", "file:///a\n  file:///b  ", {"/a", "/b"}},
        UriListCase{"comments and blank lines skipped", "# from a file manager\r\n\r\nfile:///a\r\n", {"/a"}},
        UriListCase{"localhost and the short form are this machine",
                    "file://localhost/a\r\nFILE://LocalHost/b\r\nfile:/c",
                    {"/a", "/b", "/c"}},
        UriListCase{"another machine's files refused", "file://studio.example/music/a\r\nfile:///b\r\n", {"/b"}},
        UriListCase{"other schemes refused",
                    "https://example.com/a.wav\r\nsmb://nas/music/a.wav\r\ntrash:///a.wav\r\nfile:///b\r\n",
                    {"/b"}},
        UriListCase{
            "escapes that don't decode or hold a NUL refused", "file:///a%2\r\nfile:///a%zz\r\nfile:///a%00b\r\n", {}},
        UriListCase{"no path refused", "file://\r\nfile://localhost\r\nfile:\r\n", {}},
        UriListCase{"an encoded line break stays in one name",
                    "file:///a%0D%0Afile:///etc/passwd\r\n",
                    {"/a\r\nfile:///etc/passwd"}},
        UriListCase{"a fragment is no part of the name", "file:///music/a.wav#t=3\r\n", {"/music/a.wav"}}));

}  // namespace
}  // namespace vorn::app
