#include "core/base/text_forms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace vorn {
namespace {

TEST(UnicodeNfc, ComposesAndKeepsCase) {
  EXPECT_EQ(unicode_nfc("Cafe\u0301 LEAD\xff"), "Caf\u00e9 LEAD\ufffd");  // composed, case kept, bad byte marked
  EXPECT_EQ(unicode_nfc("\u30ad\u3099\u30bf\u30fc"), "\u30ae\u30bf\u30fc");
  EXPECT_EQ(unicode_nfc("\u0915\u094d\u0937"), "\u0915\u094d\u0937");  // nothing to compose
}

// Two names a case- and normalisation-blind disk takes for one file share a key; names it keeps apart don't.
TEST(FileNameKey, IsOneForNamesOneDiskFileWouldHold) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"Caf\u00e9 Lead.wav", "Cafe\u0301 Lead.wav", true},  // composed and decomposed
      {"Bass.wav", "BASS.wav", true},
      {"CAFE\u0301.wav", "caf\u00e9.wav", true},
      {"\u30ae\u30bf\u30fc", "\u30ad\u3099\u30bf\u30fc", true},
      {"Caf\u00e9.wav", "Cafe.wav", false},
      {"Bass 2.wav", "Bass.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_key(c.a) == file_name_key(c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(file_name_key("Cafe\u0301 LEAD"), "caf\u00e9 lead");
}

TEST(IsJoiningMark, MarksAndJoinersButNoLetters) {
  for (const char32_t mark : {U'\u0301', U'\u094D', U'\u0E48', U'\u3099', U'\u093E', U'\u20DD', U'\u200C', U'\u200D'}) {
    EXPECT_TRUE(is_joining_mark(mark)) << static_cast<std::uint32_t>(mark);
  }
  for (const char32_t other : {U'e', U'\u00e9', U'\u0915', U'\u200B', U' ', U'\u2060'}) {
    EXPECT_FALSE(is_joining_mark(other)) << static_cast<std::uint32_t>(other);
  }
}

}  // namespace
}  // namespace vorn
