/*
 * Checks how guess_links relates each file of a package to its track's full mix, from paths alone.
 * described() flattens each link into one line, so that a table of path lists can be compared
 * whole. A second test looks at single fields of a stem that fits no track.
 */
#include "core/check/version_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

// relation | parent title | parent file | version, for a compact comparison
std::vector<std::string> described(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  // Links come back in the order of the paths, so line i speaks of path i.
  for (const auto& link : guess_links(paths)) {
    out.push_back(link.relation + " | " + link.parent_title + " | " + link.parent_file + " | " + link.version);
  }
  return out;
}

TEST(VersionLinks, EachFileStandsToItsTracksFullMix) {
  struct Case {
    std::string what;
    std::vector<std::string> paths;
    std::vector<std::string> links;
  };
  // An empty third part means no parent file: the main mix has none, nor has a version without a
  // full mix.
  const Case cases[] = {
      {"a full mix with its versions and a stem",
       {"Mixes/Night Drive Instrumental.wav", "Mixes/Night Drive.wav", "Mixes/Night Drive 30s.wav",
        "Stems/Night Drive Bass.wav"},
       {"Alternate | Night Drive | Night Drive.wav | Instrumental", "Main | Night Drive |  | ",
        "Alternate | Night Drive | Night Drive.wav | 30 s cutdown", "Stem | Night Drive | Night Drive.wav | "}},
      {"a version whose track has no full mix",
       {"Night Drive Instrumental.wav"},
       {"Alternate | Night Drive |  | Instrumental"}},
      {"two full mixes of one track: the first given is the main one",
       {"B/Night Drive.wav", "A/Night Drive.wav"},
       {"Main | Night Drive |  | ", "Alternate | Night Drive | Night Drive.wav | "}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.paths), c.links) << c.what;
}

TEST(VersionLinks, AStemNoTrackTakesKeepsItsOwnTitleAndNoParent) {
  const auto links = guess_links(std::vector<std::string>{"Night Drive.wav", "Morning Run.wav", "Stems/Kick.wav"});
  // Guards the index 2 below.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[2].relation, "Stem");
  EXPECT_EQ(links[2].parent_file, "");
  EXPECT_EQ(links[2].version, "");
  // Only what the title must not be is fixed, not its wording.
  EXPECT_NE(links[2].parent_title, "Night Drive");
  EXPECT_NE(links[2].parent_title, "Morning Run");
}

}  // namespace
}  // namespace vorn::delivery
