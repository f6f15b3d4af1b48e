#include "core/documents/qc_markers.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/verdict/words.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// Splits one CSV text into rows of cells, honouring quoted cells with doubled quotes and line feeds inside.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      cell += c;
    }
  }
  EXPECT_TRUE(row.empty() && cell.empty()) << "the last line has no line feed";
  return rows;
}

std::vector<std::vector<std::string>> parse_tabbed(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      cells.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    cells.push_back(line.substr(start));
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

RuleResult failed(RuleId rule, std::string subject, std::vector<Span> spans, Outcome outcome = Outcome::Fail) {
  return test::rule_result({rule, outcome, std::move(subject), std::nullopt, "asked", "found it", "because", true},
                           RuleSeverity::MustPass, "Fix it, please", std::move(spans));
}

// Two failing results of one file, given late span first, and a passing result whose spans must not show.
DeliveryReport timed_report() {
  DeliveryReport report;
  report.root = "/deliveries/Album";
  report.results = {
      failed(RuleId::TruePeak, "Mixes/Song.final.wav", {Span{SpanKind::TruePeakOver, 12.0, 12.3, "-0.4 dBTP"}}),
      failed(RuleId::Clipping, "Mixes/Song.final.wav", {Span{SpanKind::Clipping, 3.5, 3.2, "full\tscale, \"hard\""}}),
      failed(RuleId::Loudness, "Mixes/Song.final.wav", {Span{SpanKind::ShortTermOver, 1.0, 2.0, "-5 LUFS"}},
             Outcome::Pass),
  };
  return report;
}

TEST(QcMarkers, MarkersAreTheFailingSpansOfOneSubjectSortedByStart) {
  const auto report = timed_report();
  const auto regions = parse_csv(reaper_regions_csv(report, "Mixes/Song.final.wav"));
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0], (std::vector<std::string>{"#", "Name", "Start", "End", "Length"}));
  const Span clip{SpanKind::Clipping, 3.5, 3.2, "full\tscale, \"hard\""};
  EXPECT_EQ(regions[1], (std::vector<std::string>{"R1", marker_name(RuleId::Clipping, clip), "3.500", "3.200",
                                                  "0.000"}));  // ends before it starts: no length
  EXPECT_EQ(regions[2][0], "R2");
  EXPECT_EQ(regions[2][2], "12.000");
  EXPECT_EQ(regions[2][4], "0.300");
  // Another subject, even one differing only in case, has no markers.
  EXPECT_EQ(reaper_regions_csv(report, "mixes/song.final.wav"), "#,Name,Start,End,Length\n");
}

TEST(QcMarkers, AudacityLabelsAreTabSeparatedWithTabsInNamesMadeSpaces) {
  const auto labels = parse_tabbed(audacity_labels_txt(timed_report(), "Mixes/Song.final.wav"));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0][0], "3.500000");
  EXPECT_EQ(labels[0][1], "3.200000");
  ASSERT_EQ(labels[0].size(), 3u);  // the tab inside the name didn't split it
  EXPECT_EQ(labels[0][2].find('\t'), std::string::npos);
  EXPECT_NE(labels[0][2].find("full scale, \"hard\""), std::string::npos);  // not quoted
  EXPECT_EQ(labels[1][0], "12.000000");
}

TEST(QcMarkers, TheMarkersCsvKeepsTheNameAndGivesSecondsAndClockTimes) {
  const auto rows = parse_csv(markers_csv(timed_report(), "Mixes/Song.final.wav"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Name", "Start (s)", "End (s)", "Start", "End"}));
  const Span clip{SpanKind::Clipping, 3.5, 3.2, "full\tscale, \"hard\""};
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{marker_name(RuleId::Clipping, clip), "3.500", "3.200", "0:03.5", "0:03.2"}));
  EXPECT_EQ(rows[2][3], "0:12.0");
}

TEST(QcMarkers, TheSheetListsSpansOneLineEachAndSpanlessResultsWithFoundAndEvidence) {
  auto report = timed_report();
  report.results.push_back(failed(RuleId::SampleRate, "=cmd|x.wav", {}, Outcome::Warn));
  const auto rows = parse_csv(qc_sheet_csv(report));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"File or track", "Start", "End", "Rule", "Result", "Severity", "Worst",
                                               "What", "How to fix"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Mixes/Song.final.wav", "0:12.0", "0:12.3",
                                               std::string(display_name(RuleId::TruePeak)), "Fail", "must pass",
                                               "-0.4 dBTP", "True peak over the ceiling", "Fix it, please"}));
  EXPECT_EQ(rows[2][7], "Clipping");
  // No spans: empty times, the found text as the worst, the evidence as the what; a name that a spreadsheet would
  // run as a formula is kept as text.
  EXPECT_EQ(rows[3], (std::vector<std::string>{"'=cmd|x.wav", "", "", std::string(display_name(RuleId::SampleRate)),
                                               "Check", "must pass", "found it", "because", "Fix it, please"}));
}

TEST(QcMarkers, StemsCutTheLastExtensionAndReplaceUnsafeCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Mixes/Song.final.wav", "Song.final"},
      {".wav", ".wav"},
      {"Stems\\Bass.wav", "Bass"},
      {"Song", "Song"},
      {"A/What? \"Now\" <1>|*:x.wav", "What_ _Now_ _1____x"},
      {"Song A (cutdowns)", "Song A (cutdowns)"},
      {std::string(225, 'L') + ".wav", std::string(200, 'L')},  // room left for the endings and a staging name
  };
  for (const auto& [subject, stem] : cases) EXPECT_EQ(marker_stem(subject), stem) << subject;
}

// A delivered file may have a name of up to 255 bytes; its marker files, with their endings, must still be names.
TEST(QcMarkers, AFileOfALongNameStillGetsItsMarkerFiles) {
  test::TempDir dir;
  DeliveryReport report;
  report.root = "/deliveries/" + std::string(250, 'D');
  std::string kana;
  for (int i = 0; i < 80; ++i) kana += "\u97f3";
  report.results = {failed(RuleId::Clipping, std::string(225, 'L') + ".wav", {Span{SpanKind::Clipping, 1, 2, "x"}}),
                    failed(RuleId::Clipping, "Stems/" + kana + ".wav", {Span{SpanKind::Clipping, 3, 4, "x"}})};
  auto written = write_qc_markers(report, dir.path());
  ASSERT_TRUE(written.has_value()) << core_error_message(written.error());
  EXPECT_EQ(written->size(), 7u);
  for (const auto& path : *written) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_LE(path.filename().string().size(), 255u);
  }
}

TEST(QcMarkers, AllPassingGivesTheHeaderAloneAndNoMarkersFolder) {
  test::TempDir dir;
  DeliveryReport report;
  report.root = "/deliveries/Album";
  report.results = {failed(RuleId::Clipping, "a.wav", {Span{SpanKind::Clipping, 1, 2, "x"}}, Outcome::Pass)};
  auto written = write_qc_markers(report, dir.path());
  ASSERT_TRUE(written.has_value());
  const auto sheet = dir.path() / "Album QC sheet" / "QC sheet.csv";
  EXPECT_EQ(*written, std::vector<fs::path>{sheet});
  EXPECT_EQ(slurp(sheet), "File or track,Start,End,Rule,Result,Severity,Worst,What,How to fix\n");
  EXPECT_FALSE(fs::exists(dir.path() / "Album QC sheet" / "Markers"));
}

TEST(QcMarkers, WritesIntoTheNextFreeNumberedFolderWithDistinctMarkerFiles) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "Delivery QC sheet");
  fs::create_directory(dir.path() / "Delivery QC sheet 2");
  auto report = timed_report();
  report.root = "/";
  report.results.push_back(failed(RuleId::Clipping, "Other/Song.final.wav", {Span{SpanKind::Clipping, 1, 2, "x"}}));
  report.results.push_back(failed(RuleId::Readable, "Other/Silent.wav", {}));  // no spans: no marker files

  auto written = write_qc_markers(report, dir.path());
  ASSERT_TRUE(written.has_value()) << core_error_message(written.error());
  const auto qc = dir.path() / "Delivery QC sheet 3";
  const auto markers = qc / "Markers";
  // Subjects in byte order; the second file of the same name gets a number instead of overwriting the first.
  const std::vector<fs::path> expected = {
      qc / "QC sheet.csv",
      markers / "Song.final (REAPER regions).csv",
      markers / "Song.final (Audacity labels).txt",
      markers / "Song.final (markers).csv",
      markers / "Song.final (2) (REAPER regions).csv",
      markers / "Song.final (2) (Audacity labels).txt",
      markers / "Song.final (2) (markers).csv",
  };
  EXPECT_EQ(*written, expected);
  for (const auto& path : expected) EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_EQ(slurp(markers / "Song.final (REAPER regions).csv"), reaper_regions_csv(report, "Mixes/Song.final.wav"));
  EXPECT_EQ(slurp(markers / "Song.final (2) (markers).csv"), markers_csv(report, "Other/Song.final.wav"));
  EXPECT_EQ(slurp(qc / "QC sheet.csv"), qc_sheet_csv(report));
  // Nothing staged is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(qc)) ++entries;
  EXPECT_EQ(entries, expected.size() + 1);  // the files and the Markers folder
}

// Copied to a disk that ignores case and how accents are written, such names would be one set of marker files.
TEST(QcMarkers, NamesOneDiskWouldTakeForOneGetMarkerFilesOfTheirOwn) {
  test::TempDir dir;
  DeliveryReport report;
  report.root = "/deliveries/Album";
  report.results = {failed(RuleId::Clipping, "A/Caf\u00e9.wav", {Span{SpanKind::Clipping, 1, 2, "x"}}),
                    failed(RuleId::Clipping, "B/CAFE\u0301.wav", {Span{SpanKind::Clipping, 3, 4, "x"}})};
  auto written = write_qc_markers(report, dir.path());
  ASSERT_TRUE(written.has_value()) << core_error_message(written.error());
  const auto markers = dir.path() / "Album QC sheet" / "Markers";
  EXPECT_TRUE(fs::is_regular_file(markers / "Caf\u00e9 (markers).csv"));
  EXPECT_TRUE(fs::is_regular_file(markers / "CAFE\u0301 (2) (markers).csv"));
  EXPECT_FALSE(fs::exists(markers / "CAFE\u0301 (markers).csv"));
}

TEST(QcMarkers, AFolderThatCantBeMadeIsAnErrorNamingItAndNothingIsWritten) {
  test::TempDir dir;
  DeliveryReport report;
  report.root = "/deliveries/Album";
  auto written = write_qc_markers(report, dir.path() / "missing");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(core_error_message(written.error()).find((dir.path() / "missing" / "Album QC sheet").string()),
            std::string::npos)
      << core_error_message(written.error());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A write that fails part-way, at the sheet or with the sheet already in, leaves nothing in the destination: no
// half-filled folder under the final name for a retry to number past, and no hidden one.
TEST(QcMarkers, AWriteThatFailsLeavesNothingAndALaterOneTakesThePlainName) {
  struct Case {
    std::string what;
    std::optional<rlim_t> file_limit;  // no file may grow past it, as a nearly full drive allows no more
    bool near_longest_path;            // the sheet's path fits, a marker file's of a long-named file doesn't
    std::string failing_file;          // inside the final folder
  };
  const std::string long_name(200, 'L');
  const std::vector<Case> cases = {
      {"no room for the sheet", 16, false, "QC sheet.csv"},
      {"a marker file after the sheet", std::nullopt, true, "Markers/" + long_name + " (REAPER regions).csv"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    fs::path destination = dir.path();
    if (c.near_longest_path) {
      // 150 bytes short of the longest path the system takes: room for the sheet's path (staged or not), none
      // for a marker file named after the 200-byte file name.
      constexpr std::size_t kDepth = 4096 - 150;
      while (destination.native().size() + 201 <= kDepth) destination /= std::string(200, 'd');
      destination /= std::string(kDepth - destination.native().size() - 1, 'd');
      fs::create_directories(destination);
    }
    DeliveryReport report;
    report.root = "/deliveries/Album";
    report.results = {
        failed(RuleId::TruePeak, "Mixes/Mix.wav", {Span{SpanKind::TruePeakOver, 1, 2, "-0.4 dBTP"}}),
        failed(RuleId::TruePeak, "Mixes/" + long_name + ".wav", {Span{SpanKind::TruePeakOver, 3, 4, "-0.2 dBTP"}})};

    ::rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.file_limit) {
      ::rlimit small = was;
      small.rlim_cur = *c.file_limit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const auto failed_write = write_qc_markers(report, destination);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(failed_write.has_value()) << c.what;
    const auto folder = destination / "Album QC sheet";
    const auto message = core_error_message(failed_write.error());
    EXPECT_NE(message.find((folder / c.failing_file).string()), std::string::npos) << c.what << ": " << message;
    EXPECT_TRUE(fs::is_empty(destination)) << c.what;

    report.results.pop_back();  // the long-named file, whose marker files no path here can hold
    const auto written = write_qc_markers(report, destination);
    ASSERT_TRUE(written.has_value()) << c.what << ": " << core_error_message(written.error());
    ASSERT_FALSE(written->empty());
    EXPECT_EQ(written->front(), folder / "QC sheet.csv") << c.what;
    for (const auto& path : *written) EXPECT_TRUE(fs::is_regular_file(path)) << path;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(destination)) entries.push_back(entry.path());
    EXPECT_EQ(entries, std::vector<fs::path>{folder}) << c.what;
  }
}

}  // namespace
}  // namespace vorn::delivery
