/*
 * Pins the mapping between field codes and their JSON names in both directions, and the error text
 * for a name that matches none.
 */
#include "core/tags/tag_field.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::metadata {
namespace {

// The position in the array is the code, so title is 0 and keywords is 19; reordering the enum
// without the array fails here.
TEST(TagField, EachCodeHasItsJsonNameAndIsFoundByIt) {
  const std::string_view names[] = {"title",     "artist",  "album",           "composers",   "publishers", "isrc",
                                    "iswc",      "pro",     "catalogueNumber", "description", "bpm",        "key",
                                    "genre",     "mood",    "instrumentation", "versionType", "explicit",   "vocals",
                                    "tempoFeel", "keywords"};
  // With unequal lengths the loop would read past the array or leave names unchecked.
  static_assert(std::size(names) == kTagFieldCount);
  for (std::size_t code = 0; code < kTagFieldCount; ++code) {
    const auto field = static_cast<TagField>(code);
    EXPECT_EQ(tag_field_name(field), names[code]);
    EXPECT_EQ(field_to_json(field), nlohmann::json(std::string(names[code])));
    EXPECT_EQ(metadata_field_from_name(names[code]), field);
  }
}

TEST(TagField, ANameIsMatchedWholeAndCaseSensitively) {
  // Wrong case, a trailing space and an unknown word all fail alike, and the error quotes the
  // input unchanged.
  for (const std::string_view name : {"ISRC", "Title", "isrc ", "year"}) {
    const auto field = metadata_field_from_name(name);
    ASSERT_FALSE(field) << name;
    EXPECT_EQ(field.error().text(),
              "unknown variant `" + std::string(name) +
                  "`, expected one of `title`, `artist`, `album`, `composers`, `publishers`, `isrc`, `iswc`, `pro`, "
                  "`catalogueNumber`, `description`, `bpm`, `key`, `genre`, `mood`, `instrumentation`, "
                  "`versionType`, `explicit`, `vocals`, `tempoFeel`, `keywords`");
  }
}

}  // namespace
}  // namespace vorn::metadata
