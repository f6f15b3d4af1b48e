#include "app/window/window_clipboard.hpp"

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

TEST(WindowClipboard, OffersTheFileAsFileManagersDo) {
  EXPECT_EQ(clipboard_file("/music/Song (Vorn Audio).zip"),
            (ClipboardFile{"file:///music/Song%20%28Vorn%20Audio%29.zip\r\n",
                           "copy\nfile:///music/Song%20%28Vorn%20Audio%29.zip", "/music/Song (Vorn Audio).zip"}));
  // Any byte that could end a line or start a second address is encoded, so one file stays one entry.
  const ClipboardFile odd = clipboard_file("/music/a\nfile:///etc/passwd é.wav");
  EXPECT_EQ(odd.uri_list, "file:///music/a%0Afile%3A///etc/passwd%20%C3%A9.wav\r\n");
  EXPECT_EQ(odd.gnome_copied, "copy\nfile:///music/a%0Afile%3A///etc/passwd%20%C3%A9.wav");
}

}  // namespace
}  // namespace vorn::app
