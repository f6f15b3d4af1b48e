/*
 * Exercises the cycle by which a user's class changes are collected, stored and applied to later
 * sounds. A change becomes a correction only with a whole ear written as hex text; recording puts
 * it in a JSON-lines file, from which lookups take the class of the nearest learned ear. Most
 * tests use their own temporary folder, passed to each call. The lookup by ear alone takes no
 * folder, so its test must first name one through `set_sample_types_dir`, state that lives outside
 * the test's own objects.
 */
#include "core/samples/corrections.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/samples/descriptors.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::samples {
namespace {

// Two such ears differ by the same amount in each byte, so their distance is easy to work out:
// fills 100 and 101 are 50 / 12,750 ≈ 0.004 apart.
std::vector<std::uint8_t> ear_of(std::uint8_t fill) { return std::vector<std::uint8_t>(kEarBytes, fill); }

// The form stored in a correction and in a sample: two hex digits a byte, so fill 1 gives "0101…".
std::string ear_text(std::uint8_t fill) { return hex_bytes(ear_of(fill)); }

// Reads the raw lines rather than going through `read_sample_types`, which drops what it can't use
// and so would hide stray lines from a count.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cases place the limit between 0.0039, which still matches, and 0.06, which no longer does.
TEST(NearestCorrection, MatchesOnlyWithinTheDistanceAndPrefersTheEarlierOfEqualOnes) {
  std::vector<std::uint8_t> near = ear_of(100);
  for (std::size_t i = 0; i < 25; ++i) near[i] = 101;  // 25 / 12,750 ≈ 0.002
  std::vector<std::uint8_t> far = ear_of(0);
  for (std::size_t i = 0; i < 3; ++i) far[i] = 255;  // 765 / 12,750 = 0.06
  const std::vector<LearnedEar> learned{{near, SampleClass::Clap}};
  EXPECT_EQ(nearest_correction(learned, ear_of(100)), SampleClass::Clap);
  const std::vector<LearnedEar> too_far{{far, SampleClass::Clap}};
  EXPECT_EQ(nearest_correction(too_far, ear_of(0)), std::nullopt);
  // Both ears lie 50 / 12,750 from the one asked for, one above and one below, so only their order
  // can decide.
  const std::vector<LearnedEar> tie{{ear_of(101), SampleClass::Hat}, {ear_of(99), SampleClass::Snare}};
  EXPECT_EQ(nearest_correction(tie, ear_of(100)), SampleClass::Hat);
  // Here the distances are 100 and 50 out of 12,750: order breaks ties only and never beats a
  // nearer ear.
  const std::vector<LearnedEar> closer_later{{ear_of(102), SampleClass::Hat}, {ear_of(101), SampleClass::Snare}};
  EXPECT_EQ(nearest_correction(closer_later, ear_of(100)), SampleClass::Snare);
  EXPECT_EQ(nearest_correction({}, ear_of(100)), std::nullopt);
}

TEST(MakeCorrection, OnlyForAChangedClassAndAWholeEar) {
  const auto made = make_correction(ear_text(1), SampleClass::Clap, SampleClass::Snare, "a.wav");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->input, ear_text(1));
  EXPECT_FALSE(make_correction(ear_text(1), SampleClass::Snare, SampleClass::Snare, "a.wav"));
  EXPECT_FALSE(make_correction("", SampleClass::Clap, SampleClass::Snare, "a.wav"));
  // Cutting two digits removes exactly one byte, so the text is still valid hex and is refused for
  // its length alone.
  EXPECT_FALSE(make_correction(ear_text(1).substr(2), SampleClass::Clap, SampleClass::Snare, "a.wav"));
}

TEST(ReadSampleTypes, SkipsLinesThatAreNotWholeCorrections) {
  test::TempDir dir;
  const std::string good = R"({"file":"f.wav","was":"snare","class":"clap","input":"00"})";
  // Six lines, three of them usable. Keys may come in any order, a line may end in CRLF, an array
  // stands for the fields in the order input, class, was, file, and an unknown key is ignored.
  // Refused are "Kick" with a capital, the blank line and the object without a file. The one-byte
  // inputs show that reading doesn't check the ear's length.
  dir.write("sample-types.jsonl", good + "\r\n" + R"({"input":"00","class":"Kick","was":"snare","file":"a"})" + "\n\n" +
                                      R"({"input":"00","class":"kick","was":"snare"})" + "\n" +
                                      R"(["ff","kick","snare","g.wav"])" + "\n" +
                                      R"({"input":"01","class":"hat","was":"snare","file":"h","extra":1})");
  const auto read = read_sample_types(dir.path());
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], (Correction{"00", SampleClass::Clap, SampleClass::Snare, "f.wav"}));
  EXPECT_EQ(read[1], (Correction{"ff", SampleClass::Kick, SampleClass::Snare, "g.wav"}));
  EXPECT_EQ(read[2].file, "h");
  EXPECT_TRUE(read_sample_types(dir / "missing").empty());
}

TEST(RecordClassCorrections, OneLinePerEarAndTheNewestTwoThousand) {
  test::TempDir dir;
  const auto store = dir / "sample-types.jsonl";
  {
    std::ofstream out(store);
    for (int i = 0; i < 1995; ++i) {
      // Spreads `i` over two bytes, since one holds only 256 values; repeated ears would break the
      // rule of one line per ear. The last, 1994, becomes bytes 202 and 7.
      std::vector<std::uint8_t> ear = ear_of(0);
      ear[0] = static_cast<std::uint8_t>(i % 256);
      ear[1] = static_cast<std::uint8_t>(i / 256);
      out << json::write_compact(Correction{hex_bytes(ear), SampleClass::Hat, SampleClass::Snare, "old.wav"}).value()
          << "\n";
    }
  }
  std::vector<Correction> added;
  for (int i = 0; i < 10; ++i) {
    added.push_back({ear_text(static_cast<std::uint8_t>(10 + i)), SampleClass::Kick, SampleClass::Other, "new.wav"});
  }
  // 1995 old lines and 10 new ones make 2005, so five must go from the front. The oldest left is
  // `i` = 5, whose ear starts with bytes 5 and 0, hence "0500".
  ASSERT_TRUE(record_class_corrections(dir.path(), added));
  const auto lines = lines_of(store);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(read_sample_types(dir.path()).front().input.substr(0, 4), "0500");  // the five oldest are gone
  EXPECT_EQ(lines.back(), json::write_compact(added.back()).value());

  // A new class for an ear already there replaces its line, at the end.
  const Correction again{ear_text(10), SampleClass::Perc, SampleClass::Kick, "new.wav"};
  ASSERT_TRUE(record_class_corrections(dir.path(), std::vector<Correction>{again}));
  const auto after = read_sample_types(dir.path());
  EXPECT_EQ(std::ranges::count(after, ear_text(10), &Correction::input), 1);
  EXPECT_EQ(after.back(), again);
}

TEST(RecordClassCorrections, NothingUsableTouchesNothing) {
  test::TempDir dir;
  const auto folder = dir / "not made";
  // Three hex digits can't be whole bytes. Having nothing to record counts as success, and the
  // folder isn't even created.
  const std::vector<Correction> unusable{{"abc", SampleClass::Kick, SampleClass::Snare, "x.wav"}};
  ASSERT_TRUE(record_class_corrections(folder, unusable));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(RecordClassCorrections, FailsWithTheFolderThatCantBeMade) {
  test::TempDir dir;
  // A regular file stands where a parent folder would have to be, so creating the folder fails
  // whatever the user's permissions.
  dir.write("file", "x");
  const std::vector<Correction> one{{ear_text(3), SampleClass::Kick, SampleClass::Snare, "x.wav"}};
  EXPECT_FALSE(record_class_corrections(dir / "file" / "below", one));
}

// A store that is there but can't be read just now (here: larger than any store of ours) may hold every class
// the user taught; it is never replaced by the new corrections alone.
TEST(RecordClassCorrections, AStoreThatCantBeReadIsLeftAsItWas) {
  test::TempDir dir;
  const std::vector<Correction> taught{{ear_text(1), SampleClass::Clap, SampleClass::Snare, "a.wav"}};
  ASSERT_TRUE(record_class_corrections(dir.path(), taught));
  const auto store = dir.path() / kSampleTypesFile;
  const auto before = lines_of(store);
  ASSERT_EQ(before.size(), 1u);
  const std::uintmax_t size = std::uintmax_t{65} << 20;
  // Growing the file fills it with zero bytes after the recorded line, so that line can still be
  // compared afterwards. Size and first line together show that nothing was rewritten.
  std::filesystem::resize_file(store, size);

  const std::vector<Correction> more{{ear_text(2), SampleClass::Hat, SampleClass::Snare, "b.wav"}};
  EXPECT_FALSE(record_class_corrections(dir.path(), more));
  EXPECT_EQ(std::filesystem::file_size(store), size);
  std::ifstream in(store);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, before[0]);
}

TEST(ClassByCorrections, FollowsTheStoreAndWhatIsRecordedLater) {
  test::TempDir dir;
  set_sample_types_dir(dir.path());
  const std::vector<Correction> first{{ear_text(201), SampleClass::Clap, SampleClass::Snare, "a.wav"}};
  ASSERT_TRUE(record_class_corrections(dir.path(), first));
  EXPECT_EQ(class_by_corrections(ear_of(201)), SampleClass::Clap);
  // Fill 150 is 51 / 255 = 0.2 away from the only learned ear, far past the limit.
  EXPECT_EQ(class_by_corrections(ear_of(150)), std::nullopt);
  const std::vector<Correction> changed{{ear_text(201), SampleClass::Perc, SampleClass::Clap, "a.wav"}};
  // The lookup above has already used the store, so this also checks that a later recording isn't
  // hidden by what was learned earlier.
  ASSERT_TRUE(record_class_corrections(dir.path(), changed));
  EXPECT_EQ(class_by_corrections(ear_of(201)), SampleClass::Perc);

  // A reused sample takes the class taught, unless its class came from its name, it is a loop or has a problem.
  SampleItem item;
  item.file_name = "hit.wav";
  item.ear = ear_text(201);
  item.sample_class = SampleClass::Snare;
  item.reason = "Sounds like a snare";
  SampleItem taught = item;
  relearn_sample_class(taught);
  EXPECT_EQ(taught.sample_class, SampleClass::Perc);
  EXPECT_EQ(taught.confidence, lexicon::Confidence::Medium);
  EXPECT_EQ(taught.reason, "Like sounds you typed as perc");
  EXPECT_EQ(taught.suggested_name, "Perc - hit");
  // Each change breaks one condition and leaves the rest fit for relearning. The unary plus turns
  // each lambda into a plain function pointer; without it the list would hold four different types
  // and wouldn't compile.
  for (auto spoil : {+[](SampleItem& i) { i.reason = "Named \u201csnare\u201d"; },
                     +[](SampleItem& i) { i.sample_class = SampleClass::Loop; },
                     +[](SampleItem& i) { i.problem = "Damaged."; }, +[](SampleItem& i) { i.ear.clear(); }}) {
    SampleItem kept = item;
    spoil(kept);
    const SampleItem before = kept;
    relearn_sample_class(kept);
    EXPECT_EQ(kept.sample_class, before.sample_class);
    EXPECT_EQ(kept.reason, before.reason);
  }
}

TEST(CollectClassCorrections, OneForEachChangedClassInSampleOrder) {
  std::vector<SampleItem> items(3);
  items[0].id = "a";
  items[0].ear = ear_text(1);
  items[0].sample_class = SampleClass::Snare;
  items[0].file_name = "a.wav";
  // Sample b is given the class it already has, and c a new class but no ear to learn from, so
  // only a yields a correction.
  items[1] = items[0];
  items[1].id = "b";
  items[2] = items[0];
  items[2].id = "c";
  items[2].ear.clear();
  const std::map<std::string, SampleClass> classes{
      {"a", SampleClass::Clap}, {"b", SampleClass::Snare}, {"c", SampleClass::Hat}};
  const auto made = collect_class_corrections(classes, items);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], (Correction{ear_text(1), SampleClass::Clap, SampleClass::Snare, "a.wav"}));
  EXPECT_TRUE(collect_class_corrections({}, items).empty());
}

}  // namespace
}  // namespace vorn::samples
