/*
 * Plans tag writes for small audio files in temporary folders and checks what each plan promises:
 * the changes, problems and error of a file, the totals and the folder for copies. tagged_wav puts
 * a file with known tags on disk, a WriteRequest names the wanted tags and the target, and
 * plan_tag_writes compares the two. Trouble with one file lands in that file's entry, while a
 * request that can't be planned as a whole fails the call. The last test takes requests and plans
 * through JSON.
 */
#include "core/metadata/apply.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::string_literals;

// A short WAV at root/rel carrying `tags`.
void tagged_wav(const fs::path& root, const std::string& rel, const Tags& tags) {
  // The untagged file is only a source for write_tags and is removed at the end, so the folder
  // holds just the tagged files. `rel` therefore must not be "plain.wav" itself.
  const auto plain = root / "plain.wav";
  test::write_wav(plain, 48000, 1, audio::SampleFormat::I16, test::exact_signal(480, 1, 3));
  fs::create_directories((root / rel).parent_path());
  const auto written = write_tags(plain, root / rel, tags);
  // A failed ASSERT leaves only this helper, not the test that called it, and it needs a function
  // returning void.
  ASSERT_TRUE(written) << core_error_message(written.error());
  fs::remove(plain);
}

WriteRequest in_place(std::vector<WriteItem> items) { return WriteRequest{std::move(items), write_target::InPlace{}}; }

TEST(TagWritePlan, ListsEveryDifferingFieldInFieldOrderAfterNormalising) {
  TempDir root;
  tagged_wav(root.path(), "sub/a.wav", {{TagField::Title, "Old"}, {TagField::Artist, "Jane"}, {TagField::Album, "X"}});
  // The wanted tags are the full set, not a patch: Album isn't listed, so the plan removes it. "
  // Jane " is trimmed and equals the stored artist, and a blank Genre counts as absent, so neither
  // is a change. The items are given out of order to show that the plan sorts by field.
  const WriteItem item{
      "sub/a.wav",
      {{TagField::Bpm, "120"}, {TagField::Artist, "  Jane "}, {TagField::Title, "New"}, {TagField::Genre, "   "}}};
  const auto plan = plan_tag_writes(root.path(), in_place({item}));
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_EQ(plan->items.size(), 1u);
  const auto& file = plan->items[0];
  EXPECT_EQ(file.format, TagFormat::Wav);
  EXPECT_FALSE(file.error);
  EXPECT_EQ(file.changes, (std::vector<TagChange>{{TagField::Title, "Old", "New"},
                                                  {TagField::Album, "X", std::nullopt},
                                                  {TagField::Bpm, std::nullopt, "120"}}));
  EXPECT_EQ(plan->writes, 1u);
  EXPECT_EQ(plan->out_dir, std::nullopt);
}

TEST(TagWritePlan, CountsEachItemOnceByTarget) {
  TempDir root;
  TempDir destination;
  const Tags tags{{TagField::Title, "Same"}, {TagField::Isrc, "BAD"}};
  tagged_wav(root.path(), "same.wav", {{TagField::Title, "Same"}, {TagField::Isrc, "BAD"}});
  tagged_wav(root.path(), "other.wav", {});
  const std::vector<WriteItem> items = {
      {"same.wav", tags}, {"other.wav", tags}, {"missing.wav", tags}, {"../same.wav", tags}};

  struct Case {
    WriteTarget target;
    std::uint64_t writes, unchanged, errors;
  };
  // The three counts add up to the four items in both rows. "same.wav" already carries the wanted
  // tags, so in place it is unchanged, but a copy has to be made anyway and counts as a write.
  const std::vector<Case> cases = {
      {write_target::InPlace{}, 1, 1, 2},
      {write_target::Copies{destination.path()}, 2, 0, 2},
  };
  for (const auto& c : cases) {
    const auto plan = plan_tag_writes(root.path(), WriteRequest{items, c.target});
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    EXPECT_EQ(plan->writes, c.writes);
    EXPECT_EQ(plan->unchanged, c.unchanged);
    EXPECT_EQ(plan->errors, c.errors);
    ASSERT_EQ(plan->items.size(), 4u);
    // Value problems are listed on every file, also on those that can't be written, and refuse nothing.
    for (const auto& file : plan->items) {
      ASSERT_FALSE(file.problems.empty()) << file.rel_path;
      EXPECT_EQ(file.problems[0].field, TagField::Isrc);
    }
    // Holds for copies too: the first file counts as a write there without a single change.
    EXPECT_TRUE(plan->items[0].changes.empty()) << *json::write_compact(plan->items[0]);
    const auto& missing = plan->items[2];
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->find("Couldn't access"), std::string::npos) << *missing.error;
    const auto& climbing = plan->items[3];
    EXPECT_EQ(climbing.error, "\"../same.wav\" isn't a file inside the folder.");
    EXPECT_EQ(climbing.format, std::nullopt);
    EXPECT_TRUE(climbing.changes.empty());
  }
}

TEST(TagWritePlan, AValueTheFileCantKeepMakesThatFileAnErrorWithItsSentence) {
  TempDir root;
  tagged_wav(root.path(), "a.wav", {{TagField::Title, "Old"}});
  struct Case {
    Tags wanted;
    std::optional<std::string> error;
  };
  // The s suffix keeps the text after the NUL; a plain literal would end at "Night". The long
  // title passes the limit of 15,728,640 bytes by itself. Line breaks and tabs are allowed, so the
  // last row is a write.
  for (const auto& c : std::vector<Case>{
           {{{TagField::Title, "Night\0Drive"s}},
            "Title holds a NUL character, which tags can't keep. Take it out and write again."},
           {{{TagField::Title, std::string(17'000'000, 'x')}},
            "The tags are too large for a WAV file (17,000,000 bytes; at most 15,728,640)."},
           {{{TagField::Title, "New"}, {TagField::Description, "Line one\nLine two\tend"}}, std::nullopt},
       }) {
    const auto plan = plan_tag_writes(root.path(), in_place({{"a.wav", c.wanted}}));
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    ASSERT_EQ(plan->items.size(), 1u);
    EXPECT_EQ(plan->items[0].error, c.error);
    EXPECT_EQ(plan->errors, c.error ? 1u : 0u);
    EXPECT_EQ(plan->writes, c.error ? 0u : 1u);
    EXPECT_EQ(plan->items[0].format.has_value(), !c.error);
  }
}

// The chunks that hold a WAV or AIFF file's tags read without its audio blocks, but a write is only kept once its
// audio matches the original's: such a file is refused in the plan, not promised and then skipped by the run.
TEST(TagWritePlan, AChunkedFileWhoseAudioDoesntOpenIsAnError) {
  TempDir root;
  TempDir destination;
  tagged_wav(root.path(), "good.wav", {});
  const std::string pcm_fmt("fmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0"s);
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // The byte strings need the s suffix because they hold zeros. The AIFF literal is split after
  // \x10, since the escape would otherwise take in the A of "AIFF" as a hex digit.
  for (const auto& c : std::vector<Case>{
           {"junk.wav", "RIFF\x24\0\0\0WAVEjunk\x04\0\0\0junk"s,
            "This file doesn't look like valid audio: there is no format block"},
           {"no data.wav", "RIFF\x24\0\0\0WAVE"s + pcm_fmt,
            "This file doesn't look like valid audio: there is no audio data block"},
           {"junk.aif",
            "FORM\0\0\0\x10"
            "AIFFjunk\0\0\0\x04junk"s,
            "This file doesn't look like valid audio: there is no format block"},
       }) {
    root.write(c.name, c.bytes);
    // The good file goes along in each request to show that a refused neighbour doesn't fail the
    // plan or stop the other write.
    const auto plan = plan_tag_writes(
        root.path(), WriteRequest{{{"good.wav", {{TagField::Title, "Good"}}}, {c.name, {{TagField::Title, "Junk"}}}},
                                  write_target::Copies{destination.path()}});
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    ASSERT_EQ(plan->items.size(), 2u);
    EXPECT_EQ(plan->items[0].error, std::nullopt) << c.name;
    EXPECT_EQ(plan->items[1].error, c.error) << c.name;
    EXPECT_EQ(plan->writes, 1u) << c.name;
    EXPECT_EQ(plan->errors, 1u) << c.name;
  }
}

// Other programs store line breaks as CR LF or a lone CR and several values in one ID3 frame with NULs between:
// the page sends back what was read, and that must plan as a write of the same file, not as a refusal.
TEST(TagWritePlan, ValuesReadFromAFileWithCarriageReturnsOrNulsPlanAsWritableAndUnchanged) {
  struct Case {
    Tags stored;
    Tags read;
  };
  // Reading turns CR LF and a lone CR into LF and trims the end. Values parted by NULs are joined
  // with a comma and a space, empty ones left out, so the doubled NUL before " CAT-3" adds no
  // extra comma. A plan has to compare with these read values, or an untouched file would show
  // changes.
  const std::vector<Case> cases = {
      {{{TagField::Description, "Take 1\r\nTake 2\r\n"}}, {{TagField::Description, "Take 1\nTake 2"}}},
      {{{TagField::Title, "Old\rMac"}}, {{TagField::Title, "Old\nMac"}}},
      {{{TagField::CatalogueNumber, "CAT-1\0CAT-2\0\0 CAT-3"s}}, {{TagField::CatalogueNumber, "CAT-1, CAT-2, CAT-3"}}},
  };
  for (const auto& c : cases) {
    TempDir root;
    tagged_wav(root.path(), "rec.wav", c.stored);
    const auto read = read_tags(root.path() / "rec.wav");
    ASSERT_TRUE(read) << core_error_message(read.error());
    EXPECT_EQ(read->tags, c.read);
    const auto plan = plan_tag_writes(root.path(), in_place({{"rec.wav", read->tags}}));
    ASSERT_TRUE(plan) << core_error_message(plan.error());
    ASSERT_EQ(plan->items.size(), 1u);
    EXPECT_EQ(plan->items[0].error, std::nullopt);
    EXPECT_TRUE(plan->items[0].changes.empty());
    EXPECT_EQ(plan->errors, 0u);
  }
}

// The relative path holds no "..", so a check of its text alone would let it pass; the link has to
// be resolved to see that the file lies outside.
TEST(TagWritePlan, AFileReachedThroughALinkIsNotWritten) {
  TempDir root;
  TempDir outside;
  tagged_wav(outside.path(), "a.wav", {{TagField::Title, "Outside"}});
  fs::create_directory_symlink(outside.path(), root / "linked");
  const auto plan = plan_tag_writes(root.path(), in_place({{"linked/a.wav", {{TagField::Title, "In"}}}}));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->errors, 1u);
  EXPECT_EQ(plan->items[0].error, "\"linked/a.wav\" isn't a file inside the folder.");
}

// The two paths differ as text but name one file, so duplicates have to be found after the paths
// are normalised. In place this refuses the whole request.
TEST(TagWritePlan, OneFileTwiceIsRefusedInPlaceButPlannedTwiceForCopies) {
  TempDir root;
  TempDir destination;
  tagged_wav(root.path(), "a/b.wav", {});
  const std::vector<WriteItem> items = {{"a/b.wav", {{TagField::Title, "One"}}},
                                        {"a/./b.wav", {{TagField::Title, "Two"}}}};
  const auto refused = plan_tag_writes(root.path(), in_place(items));
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "\"a/./b.wav\" is listed more than once. Each file can be written only once in one run.");

  const auto copies = plan_tag_writes(root.path(), WriteRequest{items, write_target::Copies{destination.path()}});
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies->writes, 2u);
  // The second item is compared with the source file as it stands, so its old title is unset and
  // not "One".
  EXPECT_EQ(copies->items[1].changes, (std::vector<TagChange>{{TagField::Title, std::nullopt, "Two"}}));
}

TEST(TagWritePlan, CopiesGoToTheFirstFreeTaggedFolder) {
  TempDir parent;
  const auto root = parent / "Mix";
  fs::create_directory(root);
  TempDir destination;

  const auto first = plan_tag_writes(root, WriteRequest{{}, write_target::Copies{destination.path()}});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->items.empty());
  EXPECT_EQ(first->writes + first->unchanged + first->errors, 0u);
  EXPECT_EQ(first->out_dir, destination / "Mix (tagged)");

  fs::create_directory(destination / "Mix (tagged)");
  destination.write("Mix (tagged) 2", "a file counts as taken too");
  EXPECT_EQ(copies_folder_for(root, destination.path()), destination / "Mix (tagged) 3");
  // A path ending in a slash has an empty last part, so the folder name has to be found another
  // way. The root "/" has no name at all and falls back to "Audio".
  EXPECT_EQ(copies_folder_for(parent.path() / "Mix/", destination.path()), destination / "Mix (tagged) 3");
  EXPECT_EQ(copies_folder_for("/", destination.path()), destination / "Audio (tagged)");

  // With the plain name and the numbers 2 to 999 all taken, the search gives up and returns the
  // plain name. A returned path is therefore no proof that the name is free.
  for (int n = 3; n <= 999; ++n) fs::create_directory(destination / ("Mix (tagged) " + std::to_string(n)));
  EXPECT_EQ(copies_folder_for(root, destination.path()), destination / "Mix (tagged)");
}

TEST(TagWritePlan, CopiesIntoSomethingThatIsntAFolderFailWhole) {
  TempDir root;
  tagged_wav(root.path(), "a.wav", {});
  const auto file = root.write("note.txt", "x");
  // An existing file and a path that doesn't exist get the same sentence, as the error of the
  // whole call and not of an item.
  for (const auto& destination : {file, root / "nowhere"}) {
    const auto plan = plan_tag_writes(root.path(), WriteRequest{{{"a.wav", {}}}, write_target::Copies{destination}});
    ASSERT_FALSE(plan);
    EXPECT_EQ(core_error_message(plan.error()), destination.string() + " isn't a folder Vorn can open");
  }
}

TEST(TagWritePlan, RequestsReadFromThePageAndPlansWrittenForIt) {
  struct Case {
    std::string text;
    std::string error;  // a part of the error; empty when it reads
  };
  // Unknown keys such as "x" are ignored, and a struct may also come as an array of its fields in
  // order, as in the second row. A short array, an unknown target kind or a field name in the
  // wrong case is refused.
  const std::vector<Case> cases = {
      {R"({"items":[{"relPath":"a.wav","meta":{"title":"T"}}],"target":{"kind":"copies","destination":"/out"},"x":1})",
       ""},
      {R"([[["a.wav",{}]],{"kind":"inPlace"}])", ""},
      {R"({})", "missing field `items`"},
      {R"({"items":[]})", "missing field `target`"},
      {R"([[]])", "struct WriteRequest with 2 elements"},
      {R"({"items":[],"target":{"kind":"elsewhere"}})", "elsewhere"},
      {R"({"items":[{"relPath":"a.wav","meta":{"Title":"T"}}],"target":{"kind":"inPlace"}})", "unknown variant"},
  };
  for (const auto& c : cases) {
    const auto tree = json::parse_tree(c.text);
    ASSERT_TRUE(tree) << c.text;
    const auto got = json::read_tree<WriteRequest>(*tree);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().text().find(c.error), std::string::npos) << got.error().text();
    }
  }
  // Relies on the copies request staying the first row. The parsed tree can be dereferenced at
  // once because the loop has already parsed the same text.
  const auto copies = json::read_tree<WriteRequest>(*json::parse_tree(cases[0].text));
  ASSERT_TRUE(copies);
  EXPECT_EQ(*copies, (WriteRequest{{{"a.wav", {{TagField::Title, "T"}}}}, write_target::Copies{"/out"}}));

  TempDir root;
  tagged_wav(root.path(), "a.wav", {});
  // One good and one refused item, so the text below shows both shapes of an entry.
  const auto plan = plan_tag_writes(root.path(), in_place({{"a.wav", {{TagField::Title, "T"}}}, {"/x.wav", {}}}));
  ASSERT_TRUE(plan);
  const auto text = json::write_compact(*plan);
  ASSERT_TRUE(text);
  // The text is compared exactly, so key order counts, and unset values have to be written as null
  // and not left out.
  EXPECT_EQ(*text, R"({"items":[{"relPath":"a.wav","format":"wav","changes":[{"field":"title","from":null,"to":"T"}],)"
                   R"("problems":[],"error":null},{"relPath":"/x.wav","format":null,"changes":[],"problems":[],)"
                   R"("error":"\"/x.wav\" isn't a file inside the folder."}],"outDir":null,"writes":1,"unchanged":0,)"
                   R"("errors":1})");
}

}  // namespace
}  // namespace vorn::metadata
