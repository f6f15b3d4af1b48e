// The tag rules through a real check: a delivery whose files were tagged by another program (mutagen) in WAV,
// FLAC and MP3, with a WAV stem whose audio can't be read at all.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/os/process.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using metadata::TagField;
using test::TempDir;

// Writes Vorbis comments into FLAC, or an ID3v2.4 tag into MP3 and into a WAV's "id3 " chunk: TITLE and ISRC in
// their own frames, every other key in a TXXX frame of that name.
constexpr const char* kTagWithMutagen = R"(
import json, sys
from mutagen.flac import FLAC
from mutagen.id3 import ID3, TIT2, TSRC, TXXX
from mutagen.wave import WAVE
path, tags = sys.argv[1], json.loads(sys.argv[2])
if path.endswith('.flac'):
    f = FLAC(path)
    for k, v in tags.items():
        f[k] = v
    f.save()
else:
    frames = []
    for k, v in tags.items():
        if k == 'TITLE':
            frames.append(TIT2(encoding=3, text=v))
        elif k == 'ISRC':
            frames.append(TSRC(encoding=3, text=v))
        else:
            frames.append(TXXX(encoding=3, desc=k, text=v))
    if path.endswith('.wav'):
        f = WAVE(path)
        f.add_tags()
        for frame in frames:
            f.tags.add(frame)
        f.save()
    else:
        id3 = ID3()
        for frame in frames:
            id3.add(frame)
        id3.save(path, v2_version=4)
)";

// With -c, Python puts the arguments after the script into sys.argv from index 1: the file, then
// the JSON. The script picks the container by lower-case extension and treats whatever is not
// .flac or .wav as MP3. Each file here is tagged once, and only after its audio has been written.
void tag_with_mutagen(const fs::path& file, const std::string& tags_json) {
  test::tool_output("python3", {"-c", kTagWithMutagen, file.string(), tags_json});
}

// The plain tone encoded into `path` by the system tool for its extension.
fs::path encoded(const fs::path& path) {
  // The name keeps the temporary WAV from overwriting a real one: for Song Instrumental.flac it is
  // ".source Song Instrumental.wav". It lies in the target's own folder.
  const fs::path source = path.parent_path() / (".source " + path.stem().string() + ".wav");
  test::plain_wav(source);
  const std::string ext = path.extension().string();
  if (ext == ".flac") {
    test::tool_output("flac", {"--silent", "-o", path.string(), source.string()});
  } else {
    // Any extension other than .flac ends up here and is encoded as a 192 kbps MP3.
    test::tool_output("lame", {"--quiet", "-b", "192", source.string(), path.string()});
  }
  // Removed before returning, or the check would take the source for one more file of the
  // delivery.
  fs::remove(source);
  return path;
}

// The subject is a relative path for the rules judged per file and a track name, such as "Song",
// for the agreement rule. Null means no such result; otherwise the pointer is good only as long as
// the report is.
const RuleResult* result_for(const DeliveryReport& report, RuleId rule, std::string_view subject) {
  for (const auto& result : report.results) {
    if (result.rule == rule && result.subject == subject) return &result;
  }
  return nullptr;
}

// One expected tag result. The position in the list counts as well, since the test compares the
// order of the results.
struct Expect {
  RuleId rule;
  std::string subject;
  Outcome outcome;
  std::string found;
  std::string evidence;
};

// Builds three tracks, Song, Calm and Other, with their faults spread over them, runs one check,
// and compares the tag results first as an ordered list and then one by one.
TEST(DeliveryCheckTagRules, ATaggedDeliveryIsJudgedOnItsRequiredFieldsCodesAndAgreement) {
  if (!test::have_mutagen()) GTEST_SKIP() << "/usr/bin/python3 has no mutagen to tag the delivery with";
  const TempDir dir;
  const fs::path root = dir / "Delivery";
  // Stems has to exist before a stem is encoded into it.
  fs::create_directories(root / "Stems");

  // The ISRC here and the one on the FLAC below differ only in hyphens and case and must count as
  // equal, while the titles "My Song" and "my song" must count as different. The IPI 123 is the
  // one faulty code in this file.
  tag_with_mutagen(test::plain_wav(root / "Song.wav"),
                   R"({"TITLE":"My Song","ISRC":"GB-ABC-26-00012","VORN_COMPOSERS":"A (IPI 123) 50%; B 50%"})");
  tag_with_mutagen(encoded(root / "Song Instrumental.flac"), R"({"TITLE":"my song","ISRC":"gbabc2600012"})");
  // Left untagged on purpose of the expected list: it accounts for the missing title and the
  // missing ISRC in Song's result, and has no code to judge.
  encoded(root / "Stems" / "Song Bass.mp3");
  tag_with_mutagen(encoded(root / "Calm.mp3"), R"({"TITLE":"Calm","ISRC":"GB-ABC-26-00013"})");
  // The space after "Calm" must not count as a difference from Calm.mp3. The ISWC is valid: its
  // nine digits weighted 1 to 9, plus 1, add up to 179, and 1 more reaches the next multiple of
  // ten, so the check digit is 1.
  tag_with_mutagen(test::plain_wav(root / "Calm Instrumental.wav"),
                   R"({"TITLE":"Calm ","ISRC":"GBABC2600013","ISWC":"T-034.524.680-1"})");
  // The same ISWC digits with check digit 2, so the evidence can name 1 as the right one. With no
  // ISRC the file also fails the required fields, and as the only file of its track it has nothing
  // to be compared with.
  tag_with_mutagen(encoded(root / "Other.flac"), R"({"TITLE":"Other","ISWC":"T-034.524.680-2"})");
  dir.write("Delivery/Stems/Song Broken.wav", std::string("RIFF\x0c\0\0\0WAVEjunk\0\0\0\0", 20));

  DeliverySpec spec{.name = "Tagged"};
  // required_on_stems isn't set, so the two stems get no MetadataRequired entry in the expected
  // list.
  spec.metadata = MetadataRules{.required = {TagField::Title, TagField::Isrc},
                                .valid_codes = true,
                                .same_across_versions = {TagField::Title, TagField::Isrc}};
  const std::atomic<bool> cancel{false};
  const auto report = run_delivery_check(root, spec, {}, cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());

  const auto broken = std::ranges::find(report->files, std::string("Stems/Song Broken.wav"), &FileFacts::rel_path);
  ASSERT_NE(broken, report->files.end());
  ASSERT_TRUE(broken->error) << "a WAV without a format chunk has no readable audio";
  // Built from the error the check itself stored, so a change in the reader's wording doesn't
  // break this test. The assertion above makes the dereference valid.
  const std::string broken_evidence = "Vorn couldn't read this file's tags: " + *broken->error;
  const std::string codes_pass =
      "Every code is the right shape (and ISWC check digits add up). Vorn can't tell whether a well-formed code was "
      "registered for this work.";
  const std::string no_codes = "This file has no ISRC, ISWC or IPI to check.";
  const std::string fix_it = " Vorn doesn't choose which is right: correct them in Metadata.";

  // Files come in path order, each with its required fields before its codes, and the tracks
  // follow. "Calm Instrumental.wav" precedes "Calm.mp3" because a space sorts before a dot. Song's
  // three differences are the title that differs, the title missing on the bass and the ISRC
  // missing on the bass; the broken stem is only mentioned as not compared.
  const std::vector<Expect> expected{
      {RuleId::MetadataRequired, "Calm Instrumental.wav", Outcome::Pass, "all there",
       "Every required field has a value."},
      {RuleId::MetadataCodes, "Calm Instrumental.wav", Outcome::Pass, "well formed", codes_pass},
      {RuleId::MetadataRequired, "Calm.mp3", Outcome::Pass, "all there", "Every required field has a value."},
      {RuleId::MetadataCodes, "Calm.mp3", Outcome::Pass, "well formed", codes_pass},
      {RuleId::MetadataRequired, "Other.flac", Outcome::Fail, "missing ISRC",
       "No value for ISRC in this file's tags. Vorn doesn't fill it in: add it in Metadata and write a tagged copy."},
      {RuleId::MetadataCodes, "Other.flac", Outcome::Fail, "1 not right",
       "The ISWC \"T-034.524.680-2\" has the wrong check digit (the last digit should be 1). Check it for a typo."},
      {RuleId::MetadataRequired, "Song Instrumental.flac", Outcome::Pass, "all there",
       "Every required field has a value."},
      {RuleId::MetadataCodes, "Song Instrumental.flac", Outcome::Pass, "well formed", codes_pass},
      {RuleId::MetadataRequired, "Song.wav", Outcome::Pass, "all there", "Every required field has a value."},
      {RuleId::MetadataCodes, "Song.wav", Outcome::Fail, "1 not right",
       "A: \"123\" isn't an IPI name number (up to 11 digits, e.g. 00123456789)."},
      // A stem isn't held to the required fields, but its codes are judged and it is compared with its track.
      {RuleId::MetadataCodes, "Stems/Song Bass.mp3", Outcome::NotChecked, "couldn't measure", no_codes},
      {RuleId::MetadataCodes, "Stems/Song Broken.wav", Outcome::NotChecked, "couldn't measure", broken_evidence},
      {RuleId::MetadataConsistent, "Calm", Outcome::Pass, "same on 2 files",
       "Every file of Calm carries the same values."},
      {RuleId::MetadataConsistent, "Other", Outcome::NotChecked, "couldn't measure",
       "Other has only one file, so there's nothing to compare."},
      {RuleId::MetadataConsistent, "Song", Outcome::Fail, "3 difference(s)",
       "Title differs: \"My Song\" on Song.wav; \"my song\" on Song Instrumental.flac. Title is missing on Song "
       "Bass.mp3 (the other files have it). ISRC is missing on Song Bass.mp3 (the other files have it)." +
           fix_it + " 1 file(s) couldn't be read and weren't compared."},
  };
  std::vector<std::string> tag_results;
  // Results of other rules are left out, so the list holds only what the tag rules reported.
  for (const auto& result : report->results) {
    if (result.rule == RuleId::MetadataRequired || result.rule == RuleId::MetadataCodes ||
        result.rule == RuleId::MetadataConsistent) {
      tag_results.push_back(std::string(display_name(result.rule)) + " " + result.subject);
    }
  }
  std::vector<std::string> want_order;
  for (const auto& want : expected) want_order.push_back(std::string(display_name(want.rule)) + " " + want.subject);
  // Comparing whole lists catches an extra, missing, repeated or misplaced result, which the
  // lookups below could miss. As an EXPECT it still lets those lookups run and show the details.
  EXPECT_EQ(tag_results, want_order);
  for (const auto& want : expected) {
    SCOPED_TRACE(std::string(display_name(want.rule)) + " " + want.subject);
    const RuleResult* result = result_for(*report, want.rule, want.subject);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, want.outcome);
    EXPECT_EQ(result->found, want.found);
    EXPECT_EQ(result->evidence, want.evidence);
  }
  // Four of the expected results are failures: both of Other.flac's, the codes of Song.wav and the
  // agreement of Song.
  EXPECT_FALSE(report->passed);
}

}  // namespace
}  // namespace vorn::delivery
