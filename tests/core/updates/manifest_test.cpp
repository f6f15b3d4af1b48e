/*
 * Feeds hand-written JSON to the update manifest's parser and compares either the version it read
 * or the whole sentence it refused with. Manifests that parse then go to platform_update with a
 * host name, which decides whether their entry may be installed. Version texts are tested apart
 * from manifests: how they split into numbers, how two compare, and which may become part of a
 * file name.
 */
#include "core/updates/manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace vorn::updates {
namespace {

// A bare host name, with neither scheme nor port; the entries' URLs are judged against it.
constexpr std::string_view kSite = "updates.vorn.audio";

// Folds both results into one string, so one table can hold accepted and refused bodies.
std::string outcome(std::string_view body) {
  const auto manifest = parse_update_manifest(body);
  return manifest ? "version " + manifest->version : core_error_message(manifest.error());
}

TEST(UpdateManifest, ReadingAndItsRefusals) {
  // The sentences carry the parser's position, so editing a body can move the column:
  // {"notes":"x"} is 13 characters long, and the missing version is noticed at its closing brace,
  // column 13. A bare array is read by position, its first element being the version.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version":"0.2.0"})", "version 0.2.0"},
      {R"( {"version":"0.2.0","extra":[1,{"a":2}]} )", "version 0.2.0"},
      {R"(["0.3"])", "version 0.3"},
      {"", "The update information is damaged (EOF while parsing a value at line 1 column 0)."},
      {R"({"notes":"x"})", "The update information is damaged (missing field `version` at line 1 column 13)."},
      {R"({"version":"1","version":"2"})",
       "The update information is damaged (duplicate field `version` at line 1 column 24)."},
      {R"({"version":"1","notes":null})",
       "The update information is damaged (invalid type: null, expected a string at line 1 column 27)."},
      {R"({"version":"1"} x)", "The update information is damaged (trailing characters at line 1 column 17)."},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(outcome(body), expected) << body;
  const auto bare = parse_update_manifest(R"({"version":"0.2.0"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->notes.empty() && bare->url.empty() && bare->platforms.empty());
  EXPECT_FALSE(platform_update(*bare, kPlatformKey, kSite).has_value());
}

TEST(UpdateManifest, OnlyAnEntryOnTheSitesOwnHostOverHttpsIsInstalled) {
  struct Case {
    std::string url;
    std::string size;
    std::string signature;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"https://updates.vorn.audio/v/vorn-audio.deb", "536870912", "c2ln", true},
      {"https://www.updates.vorn.audio/v/vorn-audio.deb", "null", "c2ln", true},
      {"https://updates.vorn.audio/v/vorn-audio.deb", "536870913", "c2ln", false},
      {"https://updates.vorn.audio/v/vorn-audio.deb", "0", "c2ln", false},
      {"https://updates.vorn.audio/v/vorn-audio.deb", "10", "", false},
      {"http://updates.vorn.audio/v/vorn-audio.deb", "10", "c2ln", false},
      {"https://UPDATES.vorn.audio/v/vorn-audio.deb", "10", "c2ln", false},
      {"https://updates.vorn.audio.example.com/v/vorn-audio.deb", "10", "c2ln", false},
      {"https://updates.vorn.audio@example.com/v/vorn-audio.deb", "10", "c2ln", false},
      {"https://updates.vorn.audio:8443/v/vorn-audio.deb", "10", "c2ln", false},
      {"https://updates.vorn.audio/v/setup.exe", "10", "c2ln", false},
      {"https://updates.vorn.audio/v/vorn-audio.deb?x=1", "10", "c2ln", false},
  };
  for (const auto& c : cases) {
    const std::string body = R"({"version":"0.2.0","platforms":{")" + std::string(kPlatformKey) + R"(":{"url":")" +
                             c.url + R"(","signature":")" + c.signature + R"(","size":)" + c.size + "}}}";
    const auto manifest = parse_update_manifest(body);
    ASSERT_TRUE(manifest.has_value()) << body;
    EXPECT_EQ(platform_update(*manifest, kPlatformKey, kSite).has_value(), c.installed) << c.url << " " << c.size;
  }
  // An entry under a platform key in capitals isn't found: the key's case counts.
  const auto other_case = parse_update_manifest(
      R"({"version":"0.2.0","platforms":{"LINUX-X86_64-DEB":{"url":"https://updates.vorn.audio/a.deb","signature":"c2ln"}}})");
  ASSERT_TRUE(other_case.has_value());
  EXPECT_FALSE(platform_update(*other_case, kPlatformKey, kSite).has_value());
}

TEST(UpdateVersions, ParsingAndComparing) {
  // The suffix from the hyphen on is dropped. A part that isn't a number reads as 0, and so does
  // one too big for 64 bits: 99999999999999999999.1 gives 0 and 1.
  EXPECT_EQ(parse_version(" v1.2.3-beta.4 "), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(parse_version("2.0"), (std::vector<std::uint64_t>{2, 0}));
  EXPECT_EQ(parse_version("1.x.5"), (std::vector<std::uint64_t>{1, 0, 5}));
  EXPECT_EQ(parse_version(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(parse_version("vv+"), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(parse_version("99999999999999999999.1"), (std::vector<std::uint64_t>{0, 1}));
  // Parts compare as numbers and missing ones count as 0: 0.2 is older than 0.10 because 2 is less
  // than 10, and 1.0 equals 1.0.0.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"1.0", "1.0.0", false},   {"0.1.10", "0.1.9", true},      {"0.2", "0.10", false},
      {"v0.1.1", "0.1.0", true}, {"0.1.0-beta", "0.1.0", false},
  };
  for (const auto& [a, b, newer] : cases) EXPECT_EQ(version_is_newer(a, b), newer) << a << " " << b;
}

TEST(UpdateVersions, OnlyAPlainVersionReachesAFileName) {
  for (const char* fits : {"0.2.0", "1.0.0rc1", "2024.10"}) EXPECT_TRUE(version_fits_file_name(fits)) << fits;
  for (const char* refused : {"", "../0.2.0", "0.2.0/..", ".2", "0.2 0", "0.2-beta", "0.2\n", "0.2é"}) {
    EXPECT_FALSE(version_fits_file_name(refused)) << refused;
  }
}

}  // namespace
}  // namespace vorn::updates
