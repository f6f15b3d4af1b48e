#include "core/review/unpack.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/os/file.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using test::RawZipEntry;
using test::slurp;
using test::TempDir;
using test::tree_of;
using test::ZipMember;

TEST(SafeArchivePath, KeepsOnlyNamesThatStayInside) {
  struct Case {
    std::string stored;
    std::optional<std::string> inside;
  };
  const std::vector<Case> cases = {
      {"kick.wav", "kick.wav"},
      {"Drums/kick.wav", "Drums/kick.wav"},
      {"Drums\\kick.wav", "Drums/kick.wav"},
      {"a/../b.wav", "b.wav"},
      {"./a//b/./c.wav", "a/b/c.wav"},
      {"a/b/../../c.wav", "c.wav"},
      {"...", "..."},
      {"../evil.wav", std::nullopt},
      {"a/../../evil.wav", std::nullopt},
      {"..\\..\\evil.wav", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\x.wav", std::nullopt},
      {"C:\\Windows\\evil.wav", std::nullopt},
      {"c:evil.wav", std::nullopt},
      {std::string("evil.wav\0.txt", 13), std::nullopt},
      {"./", ""},
  };
  for (const auto& c : cases) {
    const auto got = safe_archive_path(c.stored);
    ASSERT_EQ(got.has_value(), c.inside.has_value()) << c.stored;
    if (got) {
      EXPECT_EQ(got->generic_string(), *c.inside) << c.stored;
    }
  }
}

TEST(ArchiveFolderName, IsTheStemWhenThereIsOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Stems.zip", "Stems"},
      {"Song.v2.dawproject", "Song.v2"},
      {"README", "README"},
      {".zip", ".zip"},
      {"..", ".."},
      {"....zip", "..."},
      {"a.", "a"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(archive_folder_name(fs::path("/x") / name), stem) << name;
  EXPECT_EQ(archive_folder_name(fs::path("/x") / std::string("bad\xff.zip")), "Import");
}

class Unpack : public ::testing::Test {
 protected:
  fs::path imports() const { return dir_ / "data" / "Imports"; }

  Unpack() { fs::create_directories(dir_ / "data"); }

  Result<ImportedFolder> unpack_raw(const std::string& name, const std::vector<RawZipEntry>& entries,
                                    const ArchiveLimits& limits = kSourceArchiveLimits) {
    return extract_zip_safely(test::write_raw_zip(dir_ / name, entries), imports(), limits);
  }

  // Everything the test folder holds outside `Imports`, which an unpack must never add to.
  std::set<std::string> outside_imports() const {
    std::set<std::string> out;
    for (const auto& p : tree_of(dir_.path())) {
      if (!p.starts_with("data/Imports/")) out.insert(p);
    }
    return out;
  }

  TempDir dir_;
};

TEST_F(Unpack, WritesAWellMadeArchiveAndDropsClutter) {
  const fs::path zip = dir_ / "Stems.zip";
  test::write_zip(zip, {{"Drums/", ""},
                        {"Drums/kick.wav", "kick bytes"},
                        {"Drums/.DS_Store", "junk"},
                        {"__MACOSX/Drums/._kick.wav", "junk"},
                        {"Thumbs.db", "junk"},
                        {"thumbs.db", "kept: other case"},
                        {"Empty/", ""},
                        {"bass.wav", std::string(100000, 'b')}});
  auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->folder, imports() / "Stems");
  EXPECT_EQ(tree_of(result->folder),
            (std::set<std::string>{"Drums/", "Drums/kick.wav", "Empty/", "bass.wav", "thumbs.db"}));
  EXPECT_EQ(slurp(result->folder / "Drums/kick.wav"), "kick bytes");
  EXPECT_EQ(slurp(result->folder / "bass.wav"), std::string(100000, 'b'));
  EXPECT_TRUE(result->skipped.empty());
  EXPECT_EQ(result->files, 3u);
  EXPECT_EQ(result->bytes, 10u + 100000u + 16u);
  // Only the finished folder is left: no staging folder beside it.
  EXPECT_EQ(tree_of(imports()).count("Stems/"), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(imports()), fs::directory_iterator()), 1);
}

TEST_F(Unpack, GivesEachFileTheTimeTheArchiveStores) {
  // Which version of a stem is newest and which bounce was saved last are read from these times.
  const std::time_t march = 1772323200;    // 2026-03-01 00:00 UTC
  const std::time_t january = 1767225600;  // 2026-01-01 00:00 UTC
  const fs::path zip = dir_ / "Bass.zip";
  test::write_zip(zip, {{"Bass/", ""}, {"Bass/Bass.wav", "newest", march}, {"Bass/Bass final.wav", "oldest", january}});
  auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  // A zip keeps times to two seconds.
  const auto near = [](const fs::path& file, std::time_t stored) {
    const auto kept = os::file_modified_unix(file);
    return kept && std::llabs(static_cast<long long>(*kept) - static_cast<long long>(stored)) <= 2;
  };
  EXPECT_TRUE(near(result->folder / "Bass/Bass.wav", march));
  EXPECT_TRUE(near(result->folder / "Bass/Bass final.wav", january));
}

std::string little_endian_bytes(std::uint64_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return bytes;
}

// The zone the process reads wall-clock times in, for the length of a test.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(zone);
  }
  ~TimeZone() { old_ ? set(old_->c_str()) : (void)(::unsetenv("TZ"), ::tzset()); }
  void set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(Unpack, TakesTheTrueTimeAZipStoresBesideItsWallClockTime) {
  // Zipped on the Chatham Islands (12 h 45 min ahead of UTC in March), unpacked where the clock reads UTC: the
  // DOS time alone would put every file 12 h 45 min late, and a stem zipped abroad after another before it.
  const std::time_t march = 1772323200;  // 2026-03-01 00:00 UTC
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600;
  const std::string info_zip = "\x01" + little_endian_bytes(march, 4);
  const std::string ntfs = std::string(4, '\0') + little_endian_bytes(1, 2) + little_endian_bytes(24, 2) +
                           little_endian_bytes((march + kSecondsFrom1601To1970) * 10'000'000, 8) +
                           std::string(16, '\0');
  struct Case {
    const char* kind;
    std::vector<std::pair<std::uint16_t, std::string>> extra;
  };
  const std::vector<Case> cases = {
      {"Info-ZIP's timestamp", {{0x5455, info_zip}}},
      {"the NTFS times", {{0x000a, ntfs}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path zip = dir_ / (std::string(c.kind) + ".zip");
    {
      const TimeZone chatham("Pacific/Chatham");
      test::write_zip(zip, {{"Bass.wav", "bass", march, c.extra}});
    }
    const TimeZone utc("UTC");
    auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
    ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
    EXPECT_EQ(os::file_modified_unix(result->folder / "Bass.wav"), march);
  }
}

TEST_F(Unpack, TakesNumberedNamesWhenTheFolderExists) {
  const fs::path zip = dir_ / "Stems.zip";
  test::write_zip(zip, {{"a.wav", "a"}});
  std::vector<fs::path> folders;
  for (int i = 0; i < 3; ++i) {
    auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
    ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
    folders.push_back(result->folder);
  }
  EXPECT_EQ(folders, (std::vector<fs::path>{imports() / "Stems", imports() / "Stems (1)", imports() / "Stems (2)"}));
}

TEST_F(Unpack, GivesImportsRunningAtOnceFoldersOfTheirOwn) {
  const fs::path zip = dir_ / "Stems.zip";
  test::write_zip(zip, {{"a.wav", std::string(200000, 'a')}, {"b/c.wav", "c"}});
  std::vector<Result<ImportedFolder>> results(4, std::unexpected(internal_error("not run")));
  std::vector<std::thread> threads;
  for (auto& slot : results) {
    threads.emplace_back([&, out = &slot] { *out = extract_zip_safely(zip, imports(), kSourceArchiveLimits); });
  }
  for (auto& t : threads) t.join();
  std::set<fs::path> folders;
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << core_error_message(r.error());
    EXPECT_EQ(tree_of(r->folder), (std::set<std::string>{"a.wav", "b/", "b/c.wav"}));
    folders.insert(r->folder);
  }
  EXPECT_EQ(folders, (std::set<fs::path>{imports() / "Stems", imports() / "Stems (1)", imports() / "Stems (2)",
                                         imports() / "Stems (3)"}));
}

TEST_F(Unpack, NamesTheFolderAfterTheArchiveSafely) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"Song #1 [take 2].zip", "Song _1 _take 2_"},
                                                                  {"....zip", "Import"}};
  for (const auto& [archive, folder] : cases) {
    test::write_zip(dir_ / archive, {{"a.wav", "a"}});
    auto result = extract_zip_safely(dir_ / archive, imports(), kSourceArchiveLimits);
    ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
    EXPECT_EQ(result->folder.filename(), folder);
  }
}

// Archives a stranger could send: each item that can't be written safely is left out with its reason, and nothing
// lands outside the new folder.
TEST_F(Unpack, LeavesOutHostileItemsWithTheirReasons) {
  const std::string absolute_target = (dir_ / "absolute-evil.wav").string();
  struct Case {
    std::string what;
    std::vector<RawZipEntry> entries;
    std::vector<SkippedItem> skipped;
    std::set<std::string> written;
  };
  const RawZipEntry good{"good.wav", "good"};
  const std::vector<Case> cases = {
      {"traversal",
       {{"../../evil.wav", "x"}, good},
       {{"../../evil.wav", "its path points outside the archive"}},
       {"good.wav"}},
      {"traversal with backslashes",
       {{"..\\..\\evil.wav", "x"}, good},
       {{"..\\..\\evil.wav", "its path points outside the archive"}},
       {"good.wav"}},
      {"absolute",
       {{absolute_target, "x"}, good},
       {{absolute_target, "its path points outside the archive"}},
       {"good.wav"}},
      {"drive letter",
       {{"C:\\evil.wav", "x"}, {"D:evil.wav", "x"}, good},
       {{"C:\\evil.wav", "its path points outside the archive"}, {"D:evil.wav", "its path points outside the archive"}},
       {"good.wav"}},
      {"folder climbing out",
       {{"../up/", ""}, good},
       {{"../up/", "its path points outside the archive"}},
       {"good.wav"}},
      {"symbolic link",
       {{"link.wav", "/etc/passwd", {}, {}, 3, 0120777}, good},
       {{"link.wav", "it is a link, which Vorn never follows"}},
       {"good.wav"}},
      {"link bits from DOS mean nothing", {{"dos.wav", "data", {}, {}, 0, 0120777}}, {}, {"dos.wav"}},
      {"duplicate names",
       {{"a.wav", "first"}, {"x/../a.wav", "second"}, {"a.wav", "third"}},
       {{"x/../a.wav", "a file with the same name was already extracted"},
        {"a.wav", "a file with the same name was already extracted"}},
       {"a.wav"}},
      {"inside climbs back", {{"a/../b.wav", "b"}}, {}, {"b.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(imports());
    const fs::path zip = test::write_raw_zip(dir_ / "hostile.zip", c.entries);
    const auto before = outside_imports();
    auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
    ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
    EXPECT_EQ(result->skipped, c.skipped);
    std::set<std::string> written;
    for (const auto& p : tree_of(result->folder)) written.insert(p);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(outside_imports(), before);
    EXPECT_FALSE(fs::exists(absolute_target));
    EXPECT_FALSE(fs::exists(dir_ / "evil.wav"));
  }
}

TEST_F(Unpack, KeepsTheFirstItemOfAName) {
  auto result = unpack_raw("twice.zip", {{"a.wav", "first"}, {"a.wav", "second"}});
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(slurp(result->folder / "a.wav"), "first");
  EXPECT_EQ(result->files, 1u);
  EXPECT_EQ(result->bytes, 5u);
}

// Windows zip programs store a name outside ASCII in the DOS code page and add its UTF-8 form in a Unicode Path
// field, which the zip library reads in its place: the archive reads one way, by the name the user gave.
TEST_F(Unpack, TakesTheNameOfAUnicodePathField) {
  RawZipEntry cafe{"Caf\x82.wav", "audio"};
  cafe.made_on = 0;
  cafe.unicode_name = "Caf\xC3\xA9.wav";
  auto result = unpack_raw("cafe.zip", {cafe, {"plain.wav", "more"}});
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(tree_of(result->folder), (std::set<std::string>{"Caf\xC3\xA9.wav", "plain.wav"}));
  EXPECT_EQ(slurp(result->folder / "Caf\xC3\xA9.wav"), "audio");
}

TEST_F(Unpack, SkipsAnItemAboveThePerFileLimit) {
  ArchiveLimits limits = kSourceArchiveLimits;
  limits.max_file_bytes = 10;
  auto result = unpack_raw("x.zip", {{"big.wav", std::string(11, 'b')}, {"fits.wav", std::string(10, 'f')}}, limits);
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->skipped, (std::vector<SkippedItem>{{"big.wav", "it is larger than the per-file limit"}}));
  EXPECT_EQ(tree_of(result->folder), (std::set<std::string>{"fits.wav"}));
}

// Archives refused whole: the sentence says why and nothing is left under `Imports`.
TEST_F(Unpack, RefusesUnsafeArchivesAndLeavesNothing) {
  ArchiveLimits small = kSourceArchiveLimits;
  small.max_items = 3;
  ArchiveLimits budget = kSourceArchiveLimits;
  budget.max_total_bytes = 30;
  const std::uint64_t mib = 1 << 20;
  struct Case {
    std::string what;
    std::vector<RawZipEntry> entries;
    ArchiveLimits limits;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"too many items",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
       small,
       "This archive can't be opened safely: it holds 4 items, more than the limit of 3"},
      {"ratio bomb",
       {{"ok.wav", "fine"}, {"bomb.wav", std::string(100 * 1024, '\0'), 200 * mib}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: bomb.wav expands 2048x, which looks like a zip bomb"},
      // A damaged deflate stream decodes to more than its entry declares the same way.
      {"declared size lies",
       {{"ok.wav", "fine"}, {"liar.wav", std::string(1000, 'x'), 10}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: liar.wav couldn't be extracted (it holds more than the archive says it "
       "does)"},
      {"declared size lies past the per-file limit",
       {{"ok.wav", "fine"}, {"liar.wav", std::string(1000, 'x'), 10}},
       [] {
         ArchiveLimits tight = kSourceArchiveLimits;
         tight.max_file_bytes = 10;
         return tight;
       }(),
       "This archive can't be opened safely: it expands beyond the size limit"},
      {"total budget runs out",
       {{"a.wav", std::string(20, 'a')}, {"b.wav", std::string(20, 'b')}},
       budget,
       "This archive can't be opened safely: it expands beyond the size limit"},
      {"damaged data",
       {{"ok.wav", "fine"}, {"bad.wav", "payload", {}, {}, 3, 0100644, 0x12345678u}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: bad.wav couldn't be extracted (CRC error)"},
      // Told as the archive's items, never as the hidden folder they were being unpacked into.
      {"an item where another's folder should be",
       {{"x", "1"}, {"x/y.wav", "2"}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: x/y.wav couldn't be extracted (another item of the archive stands where "
       "its folder should be)"},
      {"a folder entry where a file stands",
       {{"Drums", "1"}, {"Drums/", ""}, {"Drums/kick.wav", "2"}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: Drums/ couldn't be extracted (another item of the archive stands where "
       "its folder should be)"},
      {"a folder entry too long for the drive",
       {{"ok.wav", "fine"}, {std::string(300, 'f') + "/", ""}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: " + std::string(300, 'f') +
           "/ couldn't be extracted (its name is too long for this drive)"},
      // Vorn asks for no password: told with what to do, not in the zip library's words.
      {"an item locked with a password",
       {{"ok.wav", "fine"}, {.name = "Piano L.wav", .data = std::string(12, '\x5a') + "payload", .flags = 1}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: Piano L.wav couldn't be extracted (it is locked with a password: unzip "
       "the archive with its password, then drop the folder)"},
      {"a name too long for the drive",
       {{"ok.wav", "fine"}, {std::string(300, 'n') + ".wav", "2"}},
       kSourceArchiveLimits,
       "This archive can't be opened safely: " + std::string(300, 'n') +
           ".wav couldn't be extracted (its name is too long for this drive)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = unpack_raw("refused.zip", c.entries, c.limits);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(core_error_message(result.error()), c.sentence);
    EXPECT_EQ(tree_of(imports()), std::set<std::string>{});
  }
  // Too many items is found before anything at all is made.
  fs::remove_all(imports());
  auto many = unpack_raw("many.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, small);
  ASSERT_FALSE(many.has_value());
  EXPECT_FALSE(fs::exists(imports()));
}

// Archives that unpack into far more than they hold, each item within every per-item limit: refused before
// anything is made, so not even the imports folder appears.
TEST_F(Unpack, RefusesBombsBeforeMakingAnything) {
  // Nine directory entries pointing at one stored stream.
  const std::string stream(100'000, 's');
  std::vector<test::DirectoryEntryAt> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({std::to_string(i) + ".wav", 0, stream});
  const fs::path shared =
      test::write_zip_with_directory(dir_ / "shared.zip", test::stored_local_entry("stream.wav", stream), nine);

  // An entry whose data holds a whole second entry, its header and all.
  const std::string outer_data = test::stored_local_entry("inner.wav", "inner data") + "and more";
  const std::uint32_t inner_offset = 30 + 9;  // past the outer entry's header and name
  const fs::path nested =
      test::write_zip_with_directory(dir_ / "nested.zip", test::stored_local_entry("outer.wav", outer_data),
                                     {{"outer.wav", 0, outer_data}, {"inner.wav", inner_offset, "inner data"}});

  // Twenty items of silence, each too small to be judged alone, that together pack hundreds of times over.
  std::vector<ZipMember> silence;
  for (int i = 0; i < 20; ++i) silence.push_back({"quiet" + std::to_string(i) + ".wav", std::string(100 * 1024, '\0')});
  const fs::path quiet = dir_ / "quiet.zip";
  test::write_zip(quiet, silence);
  ArchiveLimits judged = kSourceArchiveLimits;
  judged.ratio_judged_above = 1 << 20;
  judged.max_ratio = 100;

  // More declared in all than the limit, though each item is small.
  ArchiveLimits budget = kSourceArchiveLimits;
  budget.max_total_bytes = 30;
  const fs::path declared =
      test::write_raw_zip(dir_ / "declared.zip", {{"a.wav", std::string(20, 'a')}, {"b.wav", std::string(20, 'b')}});

  struct Case {
    fs::path archive;
    ArchiveLimits limits;
    std::string starts;
    std::string ends;
  };
  const std::string unsafe = "This archive can't be opened safely: ";
  const std::vector<Case> cases = {
      {shared, kSourceArchiveLimits, unsafe + "0.wav and 1.wav share their bytes, which looks like a zip bomb", ""},
      {nested, kSourceArchiveLimits, unsafe + "outer.wav and inner.wav share their bytes, which looks like a zip bomb",
       ""},
      {quiet, judged, unsafe + "its items expand ", "x in all, which looks like a zip bomb"},
      {declared, budget, unsafe + "it expands beyond the size limit", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.filename());
    auto result = extract_zip_safely(c.archive, imports(), c.limits);
    EXPECT_FALSE(result.has_value());
    const std::string sentence = result ? std::string() : core_error_message(result.error());
    EXPECT_TRUE(sentence.starts_with(c.starts) && sentence.ends_with(c.ends)) << sentence;
    EXPECT_FALSE(fs::exists(imports()));
    fs::remove_all(imports());
  }
}

TEST_F(Unpack, TakesALargeArchiveThatPacksLittle) {
  // Two megabytes of varied bytes in twenty items, judged as a whole from one megabyte up.
  std::vector<ZipMember> members;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20; ++i) {
    std::string content(100 * 1024, '\0');
    for (char& c : content) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    members.push_back({"take" + std::to_string(i) + ".wav", std::move(content)});
  }
  const fs::path zip = dir_ / "takes.zip";
  test::write_zip(zip, members);
  ArchiveLimits judged = kSourceArchiveLimits;
  judged.ratio_judged_above = 1 << 20;
  judged.max_ratio = 100;
  auto result = extract_zip_safely(zip, imports(), judged);
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->files, 20u);
  EXPECT_EQ(result->bytes, 20u * 100 * 1024);
  EXPECT_EQ(slurp(result->folder / "take7.wav"), members[7].content);
}

TEST_F(Unpack, JudgesOnlyLargeItemsByTheirRatio) {
  // 50 MiB of silence deflates more than a thousandfold, but an item under 100 MiB is never judged by its ratio.
  const fs::path zip = dir_ / "quiet.zip";
  test::write_zip(zip, {{"silence.wav", std::string(50u << 20, '\0')}});
  auto result = extract_zip_safely(zip, imports(), kSourceArchiveLimits);
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(fs::file_size(result->folder / "silence.wav"), 50u << 20);
}

TEST_F(Unpack, RefusesWhatTheDriveCantHold) {
  ArchiveLimits vast = kSourceArchiveLimits;
  vast.max_file_bytes = vast.max_total_bytes = std::uint64_t{1} << 60;
  // A petabyte declared: no test machine has the room. A file that small can't honestly claim to hold so much
  // packed data, so the ratio is let go here to judge the room alone.
  vast.max_ratio = std::numeric_limits<std::uint64_t>::max();
  auto result = unpack_raw("huge.zip", {{"huge.wav", "x", std::uint64_t{1} << 50}}, vast);
  ASSERT_FALSE(result.has_value());
  const std::string sentence = core_error_message(result.error());
  EXPECT_TRUE(sentence.starts_with("Not enough space to unpack this archive: it needs about ")) << sentence;
  EXPECT_TRUE(sentence.ends_with(" free. Nothing was written.")) << sentence;
  EXPECT_FALSE(fs::exists(imports()));
}

TEST_F(Unpack, RefusesAFileThatIsNotAZip) {
  const fs::path not_zip = dir_.write("notes.zip", "just some text, not an archive at all");
  auto result = extract_zip_safely(not_zip, imports(), kSourceArchiveLimits);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(core_error_message(result.error()),
            "This archive can't be opened safely: it isn't a readable zip file (Not a zip archive)");
  auto missing = extract_zip_safely(dir_ / "missing.zip", imports(), kSourceArchiveLimits);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<error::Io>());
  EXPECT_FALSE(fs::exists(imports()));
}

TEST_F(Unpack, AllowsExactlyTheItemLimit) {
  // Clutter counts towards the limit like any entry but costs nothing to unpack.
  std::vector<RawZipEntry> entries;
  for (std::uint64_t i = 0; i + 1 < kSourceArchiveLimits.max_items; ++i) {
    entries.push_back({"__MACOSX/" + std::to_string(i), ""});
  }
  entries.push_back({"kick.wav", "kick"});
  auto at_limit = unpack_raw("full.zip", entries);
  ASSERT_TRUE(at_limit.has_value()) << core_error_message(at_limit.error());
  EXPECT_EQ(at_limit->files, 1u);

  entries.push_back({"one-more.wav", "x"});
  auto over = unpack_raw("over.zip", entries);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(core_error_message(over.error()),
            "This archive can't be opened safely: it holds 50001 items, more than the limit of 50000");
}

}  // namespace
}  // namespace vorn::review
