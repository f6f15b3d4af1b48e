#include "app/shell/window_drag.hpp"

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

TEST(WindowDrag, OffersOneAddressPerFileInOrder) {
  EXPECT_EQ(drag_uri_list({}), "");
  EXPECT_EQ(drag_uri_list({"/music/Kick.wav", "/music/Snare #2 (L).wav"}),
            "file:///music/Kick.wav\r\nfile:///music/Snare%20%232%20%28L%29.wav\r\n");
  // A line break in a name is encoded, so no name can add a second file to the drag.
  EXPECT_EQ(drag_uri_list({"/music/a\r\nfile:///etc/passwd"}), "file:///music/a%0D%0Afile%3A///etc/passwd\r\n");
}

}  // namespace
}  // namespace vorn::app
