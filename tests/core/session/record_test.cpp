/*
 * Pins the JSON text of a build record: the exact form the writer gives and what the reader
 * accepts or refuses. Writing cases start from a Manifest fixture; most reading cases start from a
 * head string that has no braces and no file list, which they complete themselves. One case joins
 * the two by reading back what was written.
 */
#include "core/session/record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/session/record_json.hpp"

namespace vorn::session {
namespace {

// One file has a hash and the other has none, so both forms of that member get written, and the
// quotes in the source need escaping. Genre and mood stay unset. The first test spells out these
// values, so a change here must be made there too.
Manifest two_file_record() {
  Manifest m;
  m.created_unix = 1700000000;
  m.source = "/music/Song \"A\"";
  m.daw = daw::Daw::StudioOne;
  m.sample_rate = 48000;
  m.format = audio::SampleFormat::I24;
  m.files = {{"Audio/Kick.wav", 1024, std::string(64, 'a')}, {"How to open in Studio One.txt", 12, std::nullopt}};
  return m;
}

TEST(BuildRecord, IsWrittenInItsFixedTextForm) {
  const auto text = serialize_manifest_pretty(two_file_record());
  ASSERT_TRUE(text) << core_error_message(text.error());
  // Comparing the whole text also pins key order, the two-space indent and the lack of a final
  // newline. An absent hash is written as null, while an unset genre or mood leaves no key.
  EXPECT_EQ(*text,
            "{\n"
            "  \"createdBy\": \"Vorn\",\n"
            "  \"version\": 1,\n"
            "  \"createdUnix\": 1700000000,\n"
            "  \"source\": \"/music/Song \\\"A\\\"\",\n"
            "  \"daw\": \"studioOne\",\n"
            "  \"sampleRate\": 48000,\n"
            "  \"format\": \"i24\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"Audio/Kick.wav\",\n"
            "      \"bytes\": 1024,\n"
            "      \"hash\": \"" +
                std::string(64, 'a') +
                "\"\n"
                "    },\n"
                "    {\n"
                "      \"path\": \"How to open in Studio One.txt\",\n"
                "      \"bytes\": 12,\n"
                "      \"hash\": null\n"
                "    }\n"
                "  ]\n"
                "}");
}

TEST(BuildRecord, WritesGenreAndMoodOnlyWhenGivenAndAnEmptyListAsBrackets) {
  Manifest m = two_file_record();
  m.genre = "Pop";
  m.files.clear();
  m.created_unix = -5;
  const auto text = serialize_manifest_pretty(m);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"createdUnix\": -5,\n"), std::string::npos);
  // The fragment spans three lines, so it also proves that genre follows format directly and files
  // comes last.
  EXPECT_NE(text->find("\"format\": \"i24\",\n  \"genre\": \"Pop\",\n  \"files\": []\n}"), std::string::npos);
  EXPECT_EQ(text->find("mood"), std::string::npos);
}

TEST(BuildRecord, ReadsBackWhatItWrote) {
  Manifest m = two_file_record();
  m.mood = "Dark";
  const auto back = read_build_record(*serialize_manifest_pretty(m));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
}

TEST(BuildRecord, RefusesToWriteASourceThatIsNotUnicode) {
  Manifest m = two_file_record();
  // The bytes FF and FE occur in no valid UTF-8 text.
  m.source = std::string("/music/\xff\xfe");
  const auto text = serialize_manifest_pretty(m);
  ASSERT_FALSE(text);
  EXPECT_EQ(core_error_message(text.error()), "Internal error: path contains invalid UTF-8 characters");
}

constexpr std::string_view kHead =
    R"("createdBy":"Vorn","version":1,"createdUnix":5,"source":"/s","daw":"reaper","sampleRate":48000,"format":"i16")";

// The record's head with one value in it changed.
std::string head_with(std::string_view from, std::string_view to) {
  std::string head(kHead);
  // Only the first match is replaced. The text must occur in the head, because replace throws when
  // find gives npos.
  head.replace(head.find(from), from.size(), to);
  return head;
}

struct ReadCase {
  std::string name;
  std::string text;
  bool reads;
};

// Version, unknown keys, the maker's case and array entries are taken loosely. Format and daw
// names, integer types, repeated keys and the presence of files are not.
TEST(BuildRecord, ReadsLeniently) {
  const std::vector<ReadCase> cases = {
      {"plain", "{" + std::string(kHead) + R"(,"files":[]})", true},
      {"another version", "{" + head_with(R"("version":1)", R"("version":2)") + R"(,"files":[]})", true},
      {"unknown keys at both levels",
       "{" + std::string(kHead) + R"(,"extra":{"a":[1]},"files":[{"path":"a","bytes":1,"x":true}]})", true},
      {"null genre", "{" + std::string(kHead) + R"(,"genre":null,"files":[]})", true},
      {"entry as an array of two", "{" + std::string(kHead) + R"(,"files":[["a.wav",3]]})", true},
      {"a trailing newline", "{" + std::string(kHead) + R"(,"files":[]})" + "\n", true},
      {"maker in another case", "{" + head_with("Vorn", "vorn") + R"(,"files":[]})", true},
      {"Reaper with a capital", "{" + head_with("reaper", "Reaper") + R"(,"files":[]})", false},
      {"I24 with a capital", "{" + head_with("i16", "I24") + R"(,"files":[]})", false},
      {"rate with a fraction", "{" + head_with("48000", "48000.0") + R"(,"files":[]})", false},
      {"no files", "{" + std::string(kHead) + "}", false},
      {"text after the brace", "{" + std::string(kHead) + R"(,"files":[]} x)", false},
      {"a key twice", "{" + std::string(kHead) + R"(,"daw":"reaper","files":[]})", false},
      {"negative bytes", "{" + std::string(kHead) + R"(,"files":[{"path":"a","bytes":-1}]})", false},
  };
  for (const auto& c : cases) {
    const auto read = read_build_record(c.text);
    // The error is asked for only after a failed read, as a successful one has none to give.
    EXPECT_EQ(read.has_value(), c.reads) << c.name << ": " << (read ? std::string("read") : read.error().text());
  }
}

TEST(BuildRecord, ReadsAMissingOrNullHashAsAbsentAndNamesTheFirstMissingMember) {
  const auto read = read_build_record("{" + std::string(kHead) + R"(,"files":[{"path":"a","bytes":1,"hash":null}]})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->files.at(0).hash);
  EXPECT_FALSE(read->genre);

  // Several members are missing here; the message names createdBy, which comes first in the
  // written order.
  const auto missing = read_build_record(R"({"version":1,"files":[]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("missing field `createdBy`"), std::string::npos) << missing.error().text();
}

TEST(BuildRecord, InternalJsonErrorCarriesThePlace) {
  EXPECT_EQ(core_error_message(internal_json_error(json::Error{"expected value", 3, 7})),
            "Internal error: expected value at line 3 column 7");
  EXPECT_EQ(core_error_message(internal_json_error(json::Error{"bad", 0, 0})), "Internal error: bad");
}

}  // namespace
}  // namespace vorn::session
