/*
 * Checks that check_report_paths accepts a report only when the files it names are regular files
 * inside the delivery, on a real tree with links that stay in and links that lead out. The fixture
 * builds the tree, and report() gives a fresh valid report that a test then bends. Refusals are
 * compared by their full text, so they must name the offending path as the report wrote it.
 */
#include "core/fix/report_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;

delivery::FileFacts facts_of(std::string rel) {
  delivery::FileFacts facts;
  facts.rel_path = std::move(rel);
  return facts;
}

std::string refusal(std::string_view rel) {
  return "The check report names a file that isn't in the delivery (" + std::string(rel) +
         "): check the delivery again, then make it pass.";
}

// A delivery "Song" beside a file of the user's that isn't part of it, with one stem in a folder, a link to a file
// inside the delivery and a link to the file outside it.
class ReportPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = work_ / "Song";
    test::write_file(root_ / "Song.wav", "mix");
    test::write_file(root_ / "Stems/Bass.wav", "bass");
    test::write_file(work_ / "Private.wav", "not part of the delivery");
    fs::create_symlink(root_ / "Song.wav", root_ / "Song link.wav");
    fs::create_symlink(work_ / "Private.wav", root_ / "Escape.wav");
    // Up leads to the folder that holds the delivery, so "Up/Private.wav" reaches the user's file
    // without any ".." in its text.
    fs::create_directory_symlink(work_.path(), root_ / "Up");
  }

  delivery::DeliveryReport report() const {
    delivery::DeliveryReport out;
    out.root = root_;
    out.files = {facts_of("Song.wav"), facts_of("Stems/Bass.wav")};
    out.tracks = {delivery::TrackVersions{
        .track = "Song",
        .found = {delivery::FoundVersion{.kind = delivery::VersionKind::FullMix, .files = {"Song.wav"}}},
        .stems = {"Stems/Bass.wav"}}};
    return out;
  }

  test::TempDir work_;
  fs::path root_;
};

TEST_F(ReportPaths, AReportOfTheDeliveryAsItStandsIsAccepted) {
  auto linked = report();
  // A link counts by where it leads: this one ends at Song.wav inside the root.
  linked.files.push_back(facts_of("Song link.wav"));
  linked.loose_stems = {"Stems/Bass.wav"};
  const auto checked = check_report_paths(linked);
  EXPECT_TRUE(checked) << core_error_message(checked.error());
}

TEST_F(ReportPaths, AFileWhoseNameHoldsABackslashOrBeginsLikeADriveIsADeliveredFile) {
  for (const std::string rel : {"Song\\Instrumental.wav", "C:Song.wav", "Stems/C:\\Keys.wav"}) {
    SCOPED_TRACE(rel);
    // The file must exist under exactly this name, or the check would refuse it as not there. On
    // POSIX a backslash is an ordinary character, so "Song\Instrumental.wav" is one file directly
    // in the root and not a file in a folder Song.
    test::write_file(root_ / rel, "audio");
    auto named = report();
    named.files.push_back(facts_of(rel));
    named.tracks[0].found[0].files.push_back(rel);
    const auto checked = check_report_paths(named);
    EXPECT_TRUE(checked) << core_error_message(checked.error());
  }
}

TEST_F(ReportPaths, EveryPlaceAReportNamesAFileIsHeldToTheDelivery) {
  using Change = std::function<void(delivery::DeliveryReport&, const std::string&)>;
  const std::vector<std::pair<std::string, Change>> places = {
      {"a file's facts", [](auto& r, const auto& rel) { r.files.push_back(facts_of(rel)); }},
      {"a track's stems", [](auto& r, const auto& rel) { r.tracks[0].stems.push_back(rel); }},
      {"a found version", [](auto& r, const auto& rel) { r.tracks[0].found[0].files.push_back(rel); }},
      {"the loose stems", [](auto& r, const auto& rel) { r.loose_stems.push_back(rel); }},
  };
  // "Stems\Bass.wav" is refused though Stems/Bass.wav exists, because no file bears the name with
  // the backslash; a check that turned backslashes into slashes would let it through.
  const std::vector<std::string> outside = {
      "../Private.wav",                  // climbs out
      (work_ / "Private.wav").string(),  // absolute
      "Stems/../Song.wav",               // a ".." even when it lands inside
      "Stems\\Bass.wav",                 // a backslash means a folder on Windows only
      "Gone.wav",                        // not there (any more)
      "Stems",                           // a folder, not a file
      "Escape.wav",                      // a link that leads out
      "Up/Private.wav",                  // through a folder link that leads out
      "",                                // empty
  };
  for (const auto& [place, change] : places) {
    // Four places times nine paths make 36 reports, each bent from a fresh one so that a refusal
    // has a single cause.
    for (const auto& rel : outside) {
      SCOPED_TRACE(place + ": " + rel);
      auto crafted = report();
      change(crafted, rel);
      const auto checked = check_report_paths(crafted);
      ASSERT_FALSE(checked);
      EXPECT_EQ(core_error_message(checked.error()), refusal(rel));
    }
  }
}

TEST_F(ReportPaths, CheckingReadsTheDeliveryAndWritesNothing) {
  // The digest covers the whole work folder, so a change to Private.wav outside the delivery would
  // show as well.
  const auto before = test::tree_digest(work_.path());
  auto crafted = report();
  crafted.files.push_back(facts_of("../Private.wav"));
  EXPECT_FALSE(check_report_paths(crafted));
  EXPECT_TRUE(check_report_paths(report()));
  EXPECT_EQ(test::tree_digest(work_.path()), before);
}

TEST_F(ReportPaths, ARootThatIsNoFolderIsRefusedAsSuch) {
  auto moved = report();
  // Song.wav exists but is a regular file; the root's own error is expected here, not a refusal
  // naming one of the files.
  moved.root = root_ / "Song.wav";
  const auto checked = check_report_paths(moved);
  ASSERT_FALSE(checked);
  EXPECT_EQ(core_error_message(checked.error()), core_error_message(not_a_folder(moved.root)));
}

}  // namespace
}  // namespace vorn::fix
