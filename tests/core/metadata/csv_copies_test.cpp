// A filled-in tag sheet carried all the way into tagged copies: a folder with one file of every container the tag
// writers know, a sheet imported against it, a write into copies, and every copy read back by ourselves, by
// mutagen and by exiftool, its audio unchanged and the originals untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/metadata/csv.hpp"
#include "core/metadata/write_run.hpp"
#include "core/os/process.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;

// The keys under which mutagen shows the plainly stored fields of one container; empty when mutagen can't open it.
struct MutagenKeys {
  // The test looks at title alone to decide whether mutagen can open a container, so an entry that
  // mutagen reads must have its title key filled in.
  std::string title, artist, album, genre, bpm, isrc;
};

// Describes one container and what the outside readers can do with it. An empty keys.title leaves
// the file out of the mutagen pass and exiftool_reads = false leaves it out of the exiftool pass;
// our own read-back covers the container either way.
struct Container {
  std::string name;     // also part of the file's name and of its title
  std::string fixture;  // the generated fixture it starts from
  std::string file;     // its name in the folder
  TagFormat format;
  MutagenKeys keys;
  bool exiftool_reads = true;  // exiftool 12 refuses BW64 files, even untagged ones
};

const MutagenKeys kId3Keys = {"TIT2", "TPE1", "TALB", "TCON", "TBPM", "TSRC"};
// These stay in lower case because mutagen lists Vorbis comment keys in lower case, whatever case
// the file holds.
const MutagenKeys kVorbisKeys = {"title", "artist", "album", "genre", "bpm", "isrc"};
const MutagenKeys kMp4Keys = {"\xc2\xa9nam",
                              "\xc2\xa9"
                              "ART",
                              "\xc2\xa9"
                              "alb",
                              "\xc2\xa9gen",
                              "tmpo",
                              "----:com.apple.iTunes:ISRC"};

// The position in this list is the index i used throughout: it picks the sheet row, the imported
// row and the copy's path, and it sets the numbers that differ per file. The list copies the key
// sets above, so it has to stay below them, since objects in one source file are initialised in
// the order they are written.
const std::vector<Container> kContainers = {
    {"WAV", "wav_s16.wav", "Cue WAV.wav", TagFormat::Wav, kId3Keys},
    {"RF64", "rf64_s24.wav", "Cue RF64.wav", TagFormat::Wav, {}},  // mutagen knows no RF64 or BW64
    {"BW64", "bw64_s16.wav", "Cue BW64.wav", TagFormat::Wav, {}, false},
    {"AIFF", "aiff_s16.aiff", "Cue AIFF.aiff", TagFormat::Aiff, kId3Keys},
    {"AIFF-C", "aifc_sowt.aifc", "Cue AIFF-C.aifc", TagFormat::Aiff, kId3Keys},
    {"MP3", "mp3_lame.mp3", "Cue MP3.mp3", TagFormat::Mp3, kId3Keys},
    {"FLAC", "flac_s16.flac", "Cue FLAC.flac", TagFormat::Flac, kVorbisKeys},
    {"Ogg Vorbis", "ogg_vorbis.ogg", "Cue Ogg Vorbis.ogg", TagFormat::OggVorbis, kVorbisKeys},
    {"AAC", "m4a_aac.m4a", "Cue AAC.m4a", TagFormat::Mp4, kMp4Keys},
    {"ALAC", "m4a_alac16.m4a", "Cue ALAC.m4a", TagFormat::Mp4, kMp4Keys},
};

// After the file name, the order must be that of the TagField enumerators, because expected_tags
// turns a column number straight into a field. A header added or moved here needs its cell moved
// in sheet_row as well.
const std::vector<std::string> kHeaders = {"File Name",       "Title",        "Artist",   "Album",  "Composers",
                                           "Publishers",      "ISRC",         "ISWC",     "PRO",    "Catalogue Number",
                                           "Description",     "BPM",          "Key",      "Genre",  "Mood",
                                           "Instrumentation", "Version Type", "Explicit", "Vocals", "Tempo Feel",
                                           "Keywords"};

// One sheet row per container: text beyond ASCII, a credit list with shares and IPI numbers, item lists, a cell
// the CSV has to quote, and an ISRC typed with dashes. Title, catalogue number, ISRC and BPM differ per file, so a
// row written into the wrong file shows.
CsvRow sheet_row(const Container& c, std::size_t i) {
  // For i = 3 this gives ISRC gb-vrn-26-00013, catalogue number VRN-013 and BPM 93. The ISRC has
  // room for one digit of i, so with an eleventh container it would grow past twelve characters.
  // An e after a hex escape is written as \x65, since a plain e would be read as one more digit of
  // that escape.
  return {c.file,
          "Nocturne f\xc3\xbcr Stra\xc3\x9f\x65n \xe2\x80\x94 " + c.name,
          "Ren\xc3\xa9\x65 & The Echoes",
          "Night Drives \xf0\x9f\x8c\x99",
          "Jane Doe (PRS, IPI 00012345678) 50%; J\xc3\xbcrgen Smith (GEMA, IPI 00087654321) 50%",
          "Big Music Ltd (PRS, IPI 00011111111) 100%",
          "gb-vrn-26-0001" + std::to_string(i),
          "T-034.524.680-1",
          "PRS",
          "VRN-0" + std::to_string(10 + i),
          "A quiet cue, \"for\" late scenes",
          std::to_string(90 + i),
          "A minor",
          "Electronic, Ambient",
          "Calm, Dreamy",
          "Piano, Strings",
          "Main",
          "Yes",
          "Instrumental",
          "Slow",
          "night, city, rain"};
}

// What every reader should give back for that row. The sheet's columns after the file name stand in field order.
Tags expected_tags(const Container& c, std::size_t i) {
  const auto row = sheet_row(c, i);
  Tags tags;
  // Starts at 1 to pass over the file name: column 1, Title, becomes field 0. Apart from the ISRC,
  // values are expected back exactly as the sheet spells them.
  for (std::size_t col = 1; col < kHeaders.size(); ++col) {
    tags[static_cast<TagField>(col - 1)] = row[col];
  }
  tags[TagField::Isrc] = "GBVRN260001" + std::to_string(i);  // stored as its letters and digits
  return tags;
}

// Every text item mutagen finds, per file: key to its values as texts.
constexpr const char* kMutagenDump = R"(
import json, sys, mutagen
out = {}
for path in sys.argv[1:]:
    audio = mutagen.File(path)
    tags = {}
    if audio is not None and audio.tags is not None:
        for key in audio.tags.keys():
            value = audio.tags[key]
            items = value.text if hasattr(value, "text") else value
            if not isinstance(items, list):
                items = [items]
            tags[key] = [bytes(v).decode("utf-8") if isinstance(v, bytes) else str(v) for v in items]
    out[path] = tags
print(json.dumps(out))
)";

// Parsing without exceptions turns bad output into a discarded value, so the failure can print the
// text the tool really gave.
nlohmann::json json_of(const std::string& text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text;
  return parsed;
}

// Brings mutagen's list of values back to the sheet's spelling: a genre stored as two items,
// Electronic and Ambient, becomes "Electronic, Ambient", and one stored as a single text passes
// through as it is. A key mutagen didn't report arrives as null, which isn't an array, and shows
// up as "<missing>" in the failure.
std::string joined(const nlohmann::json& values) {
  std::string out;
  if (!values.is_array()) return "<missing>";
  for (const auto& value : values) out += (out.empty() ? "" : ", ") + value.get<std::string>();
  return out;
}

TEST(TagSheetIntoCopies, EveryContainerCarriesEverySheetValueReadableByOtherProgramsWithItsAudioUnchanged) {
  for (const char* tool : {"ffmpeg", "sox"}) {
    if (!os::system_command(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps adds it)";
  }
  test::TempDir dir;
  const auto root = dir / "Cues";
  const auto destination = dir / "Out";
  fs::create_directories(root);
  fs::create_directories(destination);
  for (const auto& c : kContainers) fs::copy_file(test::fixture_dir() / c.fixture, root / c.file);
  // Taken before anything reads or writes the folder, so the comparison after the write covers the
  // reads, the import and the write together.
  const auto originals = test::tree_digest(root);

  // The sheet, matched against the folder's files by file name.
  std::vector<TableFile> files;
  for (const auto& c : kContainers) {
    // Checking the format before the write keeps a wrongly recognised fixture apart from a fault
    // in writing. The tags already in the fixture go into the import as the file's current ones.
    const auto current = read_tags(root / c.file);
    ASSERT_TRUE(current) << c.name << ": " << core_error_message(current.error());
    EXPECT_EQ(current->format, c.format) << c.name;
    files.push_back({c.file, current->tags, std::nullopt});
  }
  std::vector<CsvRow> rows = {kHeaders};
  for (std::size_t i = 0; i < kContainers.size(); ++i) rows.push_back(sheet_row(kContainers[i], i));
  // The rows pass through the CSV writer and reader instead of being handed over as cells, so
  // quoting the comma and the quotes in the description is part of the journey. Empty notes then
  // mean that each row found a file and no file was named twice.
  const auto imported = import_tags_csv(write_csv_rows(rows), files, std::nullopt);
  ASSERT_TRUE(imported) << core_error_message(imported.error());
  EXPECT_TRUE(imported->notes.empty());
  EXPECT_TRUE(imported->files_without_row.empty());
  ASSERT_EQ(imported->rows.size(), kContainers.size());

  WriteRequest request{{}, write_target::Copies{destination}};
  for (std::size_t i = 0; i < kContainers.size(); ++i) {
    const auto& row = imported->rows[i];
    EXPECT_EQ(row.rel_path, kContainers[i].file);
    EXPECT_EQ(row.matched_by, "file name");
    // Stops here when a row has no file, because the next line dereferences the optional.
    ASSERT_TRUE(row.rel_path);
    request.items.push_back({*row.rel_path, row.values});
  }
  const auto result = run_tag_writes(TagWriteJob{root, [](std::string_view) { return true; }, nullptr}, request);
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->folder, destination / "Cues (tagged)");
  EXPECT_EQ(result->written, kContainers.size());
  for (const auto& [rel, why] : result->skipped) ADD_FAILURE() << rel << " was skipped: " << why;
  EXPECT_EQ(test::tree_digest(root), originals);

  std::vector<std::string> copy_paths;
  for (std::size_t i = 0; i < kContainers.size(); ++i) {
    const auto& c = kContainers[i];
    SCOPED_TRACE(c.name);
    const auto copy = result->folder / c.file;
    copy_paths.push_back(copy.string());
    const auto ours = read_tags(copy);
    ASSERT_TRUE(ours) << core_error_message(ours.error());
    EXPECT_EQ(ours->format, c.format);
    const auto wanted = expected_tags(c, i);
    // The comparison runs both ways. This loop finds values that were lost or changed, and the one
    // after it finds fields the sheet never asked for, such as a leftover from the fixture.
    for (const auto& [field, value] : wanted) {
      const auto found = ours->tags.find(field);
      EXPECT_EQ(found == ours->tags.end() ? "<missing>" : found->second, value) << display_name(field);
    }
    for (const auto& [field, value] : ours->tags) {
      EXPECT_TRUE(wanted.contains(field)) << display_name(field) << " read back as " << value;
    }
    const auto copy_hash = audio_content_hash(copy);
    const auto source_hash = audio_content_hash(root / c.file);
    // Both hashes must exist before they are compared, as a copy whose audio can't be read has
    // nothing to compare.
    ASSERT_TRUE(copy_hash && source_hash);
    EXPECT_EQ(*copy_hash, *source_hash);
  }

  if (test::have_mutagen()) {
    auto python = os::system_command("python3");
    ASSERT_TRUE(python);
    // With -c, Python puts the arguments that follow the script into sys.argv from index 1, which
    // is where the script starts reading paths.
    python->args = {"-c", kMutagenDump};
    for (std::size_t i = 0; i < kContainers.size(); ++i) {
      if (!kContainers[i].keys.title.empty()) python->args.push_back(copy_paths[i]);
    }
    const auto dump = os::run_capture(*python);
    ASSERT_TRUE(dump && dump->status.success()) << (dump ? dump->stderr_bytes : core_error_message(dump.error()));
    const auto theirs = json_of(dump->stdout_bytes);
    for (std::size_t i = 0; i < kContainers.size(); ++i) {
      const auto& c = kContainers[i];
      if (c.keys.title.empty()) continue;
      SCOPED_TRACE(c.name + " in mutagen");
      // A path absent from the dump falls back to an empty object, so each field fails by name as
      // "<missing>" instead of an exception ending the test.
      const auto tags = theirs.value(copy_paths[i], nlohmann::json::object());
      const auto wanted = expected_tags(c, i);
      const std::vector<std::pair<std::string, TagField>> plain = {
          {c.keys.title, TagField::Title}, {c.keys.artist, TagField::Artist}, {c.keys.album, TagField::Album},
          {c.keys.genre, TagField::Genre}, {c.keys.bpm, TagField::Bpm},       {c.keys.isrc, TagField::Isrc}};
      for (const auto& [key, field] : plain) {
        EXPECT_EQ(joined(tags.value(key, nlohmann::json())), wanted.at(field)) << key;
      }
    }
  } else {
    std::cout << "[ SKIPPED  ] the system python3 has no mutagen; its read-back was left out\n";
  }

  if (auto exiftool = os::system_command("exiftool")) {
    // The first charset sets how exiftool prints text and the second tells it how to read the
    // strings in RIFF files such as WAV. Without them the accents and the emoji could come back in
    // another encoding and fail the comparison.
    exiftool->args = {"-j", "-charset", "UTF8", "-charset", "RIFF=UTF8"};
    // Maps a position in exiftool's output back to a container. BW64, at index 2, is left out, so
    // output 2 belongs to container 3; the SourceFile check below confirms that the two stay in
    // step.
    std::vector<std::size_t> read;
    for (std::size_t i = 0; i < kContainers.size(); ++i) {
      if (!kContainers[i].exiftool_reads) continue;
      read.push_back(i);
      exiftool->args.push_back(copy_paths[i]);
    }
    const auto ran = os::run_capture(*exiftool);
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->stderr_bytes : core_error_message(ran.error()));
    const auto all = json_of(ran->stdout_bytes);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), read.size());
    for (std::size_t n = 0; n < read.size(); ++n) {
      const auto i = read[n];
      const auto& c = kContainers[i];
      SCOPED_TRACE(c.name + " in exiftool");
      const auto& exif = all[n];
      EXPECT_EQ(exif.value("SourceFile", ""), copy_paths[i]);
      const auto wanted = expected_tags(c, i);
      for (const auto& [key, field] : std::vector<std::pair<std::string, TagField>>{
               {"Title", TagField::Title}, {"Artist", TagField::Artist}, {"Album", TagField::Album}}) {
        // Comparing JSON values with a null default makes a missing key, or a value printed as
        // something other than a string, a plain mismatch instead of a type exception.
        EXPECT_EQ(exif.value(key, nlohmann::json()), nlohmann::json(wanted.at(field))) << key;
      }
    }
  } else {
    std::cout << "[ SKIPPED  ] exiftool is not installed; its read-back was left out\n";
  }
}

}  // namespace
}  // namespace vorn::metadata
