/*
 * Checks where a ZIP archive's entries lie in the file, and that the reader turns down records
 * that contradict one another. layout_of opens an archive and reads its layout, turning both kinds
 * of failure into one string, so a test can compare the reason. The first two tests build their
 * archives in a TempDir, while the overlap test uses no files and hands spans straight to
 * overlapping_zip_entries. Ranges are half-open: an entry's end is the first byte after its data,
 * so it may equal the next entry's start.
 */
#include "core/formats/zip_layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::formats {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The default limit is far above the three entries these archives hold at most, so it plays no
// part unless a test passes its own.
std::expected<std::vector<ZipEntrySpan>, std::string> layout_of(const fs::path& archive,
                                                                std::uint64_t most_entries = 1000) {
  auto file = os::ReadFile::open(archive);
  if (!file) return std::unexpected(core_error_message(file.error()));
  return read_zip_layout(*file, most_entries);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(const std::vector<ZipEntrySpan>& spans) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& span : spans) out.emplace_back(span.start, span.end);
  return out;
}

TEST(ZipLayout, ReadsWhereEachEntryLiesFromHeaderToData) {
  TempDir dir;
  // Headers are 30 bytes, then the name, any extra field (a ZIP64 one of 20 bytes here) and the data.
  const fs::path raw = test::write_raw_zip(
      dir / "raw.zip", {{"a.wav", "12345"}, {"bb.wav", ""}, {"wide.wav", "xy", std::uint64_t{1} << 33}});
  const auto spans = layout_of(raw);
  ASSERT_TRUE(spans.has_value()) << spans.error();
  // Traced by hand: 30 + 5 name + 5 data gives 40; 30 + 6 + 0 adds 36 and ends at 76; 30 + 8 + 20
  // extra + 2 adds 60 and ends at 136.
  EXPECT_EQ(ranges(*spans), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 40}, {40, 76}, {76, 136}}));
  EXPECT_EQ((*spans)[2].name, "wide.wav");
  // Neighbours that touch, such as 40 and 40, don't count as sharing a byte.
  EXPECT_FALSE(overlapping_zip_entries(*spans).has_value());

  // An archive libzip writes, deflated: every entry in order, each after the last, all before the directory.
  const fs::path made = dir / "made.zip";
  test::write_zip(made, {{"Drums/", ""}, {"Drums/kick.wav", std::string(5000, 'k')}, {"notes.txt", "words"}});
  const auto written = layout_of(made);
  ASSERT_TRUE(written.has_value()) << written.error();
  ASSERT_EQ(written->size(), 3u);
  EXPECT_EQ((*written)[1].name, "Drums/kick.wav");
  EXPECT_EQ((*written)[0].start, 0u);
  for (std::size_t i = 1; i < written->size(); ++i) EXPECT_EQ((*written)[i].start, (*written)[i - 1].end);
  EXPECT_LT(written->back().end, fs::file_size(made));
}

TEST(ZipLayout, RefusesRecordsThatDontHoldTogether) {
  TempDir dir;
  const std::string entry = test::stored_local_entry("a.wav", "x");
  const std::string whole = test::raw_zip({{"a.wav", "x"}});
  std::string unsigned_header = entry;
  // Breaks the first byte of the local header's signature, which is a P on disk, and leaves the
  // lengths and data as they were.
  unsigned_header[0] = 'Q';
  struct Case {
    std::string what;
    fs::path archive;
    std::string reason;
  };
  // An end record without a comment is 22 bytes, so cutting 22 off the tail removes exactly that
  // record. The long case has a directory promising 1000 bytes where the entry stores one.
  const std::vector<Case> cases = {
      {"cut short", dir.write("short.zip", whole.substr(0, 10)), "its end record is missing"},
      {"no end record", dir.write("headless.zip", whole.substr(0, whole.size() - 22)), "its end record is missing"},
      {"a header past the directory", test::write_zip_with_directory(dir / "far.zip", entry, {{"a.wav", 5000, "x"}}),
       "an item's header lies outside the file"},
      {"a damaged header", test::write_zip_with_directory(dir / "damaged.zip", unsigned_header, {{"a.wav", 0, "x"}}),
       "an item's header is damaged"},
      {"data past the directory",
       test::write_zip_with_directory(dir / "long.zip", entry, {{"a.wav", 0, std::string(1000, 'x')}}),
       "an item's data runs past the directory"},
  };
  for (const auto& c : cases) {
    const auto spans = layout_of(c.archive);
    ASSERT_FALSE(spans.has_value()) << c.what;
    EXPECT_EQ(spans.error(), c.reason) << c.what;
  }
  // Three entries against a limit of two: the whole archive is refused, not shortened to the first
  // two.
  const auto many = layout_of(test::write_raw_zip(dir / "three.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}}), 2);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error(), "its directory lists more items than it may");
}

TEST(ZipLayout, FindsTheFirstEntriesSharingBytes) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::optional<std::pair<std::size_t, std::size_t>> shared;
  };
  // The expected pair holds positions in the list, with the entry that starts earlier in the file
  // first. For {50, 80} and {0, 60} that gives {1, 0}; two entries with the same start keep their
  // list order, as in {0, 2}.
  const std::vector<Case> cases = {
      {"one after another", {{0, 40}, {40, 90}, {90, 91}}, std::nullopt},
      {"listed out of order", {{90, 100}, {0, 40}, {40, 90}}, std::nullopt},
      {"one offset twice", {{0, 40}, {40, 90}, {0, 40}}, std::pair<std::size_t, std::size_t>{0, 2}},
      {"one inside another", {{0, 100}, {100, 120}, {10, 20}}, std::pair<std::size_t, std::size_t>{0, 2}},
      {"overlapping tails", {{50, 80}, {0, 60}}, std::pair<std::size_t, std::size_t>{1, 0}},
      {"inside an earlier, longer one", {{0, 100}, {20, 30}, {40, 50}}, std::pair<std::size_t, std::size_t>{0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<ZipEntrySpan> spans;
    for (const auto& [start, end] : c.ranges) spans.push_back({"", start, end});
    EXPECT_EQ(overlapping_zip_entries(spans), c.shared) << c.what;
  }
}

}  // namespace
}  // namespace vorn::formats
