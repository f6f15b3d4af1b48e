/*
 * Checks the package made from a delivery spec for its senders: a folder with the spec, a read-me
 * and a message, and a zip of that folder beside it. The tests that write one use a fresh
 * temporary directory and compare the answer of write_spec_package() with what is on disk, while
 * spec_package_name() and spec_read_me_text() are also tested directly. The later tests cover
 * taken names, refused destinations and failures on the way: a failed file takes the folder with
 * it, a failed zip leaves it standing.
 */
#include "core/stems/spec_package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/os/partial_files.hpp"
#include "core/spec/spec_read.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::stems {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDownload = "https://example.com/get";

// Id and author stay unset, which is why the read-me is expected to say "from us" and to name no
// id.
delivery::DeliverySpec library_spec() {
  delivery::DeliverySpec spec;
  spec.name = "Library";
  spec.revision = 3;
  spec.audio.formats = {delivery::DeliveryFormat::Wav};
  spec.audio.sample_rates = {48000};
  spec.true_peak = delivery::TruePeakRule{-1, 0, delivery::AppliesTo::Mixes};
  return spec;
}

// Directory order is unspecified, so the names are sorted to be compared with fixed lists. Only
// the top level is listed.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

std::string kanji(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\u7D0D";
  return out;
}

// Length is limited in characters and in bytes. 79 letters, a space and "b" are cut after 80
// characters, and the space then left at the end is trimmed, giving 79. 79 letters and two
// accented ones keep one of them, whole: 80 characters in 81 bytes. The three-byte characters stop
// at 71, which is 213 bytes; a 72nd would make 216.
TEST(SpecPackageName, KeepsANameEveryFileSystemTakes) {
  // Characters that some file systems refuse each become a dash, and tabs and line ends become
  // spaces. Dots and spaces at either end go, and a name with nothing left falls back to "Delivery
  // spec". Windows reserves device names even with an extension, so "LPT1.final" gets its
  // underscore before the dot, while "Console" only begins like one and stays.
  const struct {
    std::string name;
    std::string safe;
  } cases[] = {
      {"Netflix Originals", "Netflix Originals"},
      {"A/B: \"C\" <d>? e*f\\g|h", "A-B- -C- -d-- e-f-g-h"},
      {"tab\there\nand line", "tab here and line"},
      {"  ..Trailing dots and spaces .. ", "Trailing dots and spaces"},
      {"", "Delivery spec"},
      {" . . ", "Delivery spec"},
      {"..", "Delivery spec"},
      {"con", "con_"},
      {"LPT1.final", "LPT1_.final"},
      {"Console", "Console"},
      {std::string(79, 'a') + " b", std::string(79, 'a')},
      {std::string(79, 'x') + "\xc3\xa9\xc3\xa9", std::string(79, 'x') + "\xc3\xa9"},
      // Eighty characters of three bytes each leave room for the package's folder and zip names.
      {kanji(80), kanji(71)},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_package_name(c.name), c.safe) << c.name;
}

TEST(SpecPackage, WritesTheFolderItsThreeFilesAndItsZip) {
  test::TempDir dir;
  const auto spec = library_spec();
  const auto made = write_spec_package(spec, dir.path(), kDownload);
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  const fs::path folder = dir / "Library (revision 3) for senders";
  EXPECT_EQ(made->folder, folder);
  EXPECT_EQ(made->zip, dir / "Library (revision 3) for senders.zip");
  // The order is part of the answer: the next test takes files[0] as the spec and files[1] as the
  // read-me, and the zip must hold its entries in this order.
  EXPECT_EQ(made->files, (std::vector<fs::path>{folder / "Library.vornspec", folder / "Read me first.txt",
                                                folder / "Message for your composer guide.txt"}));
  EXPECT_EQ(entries_of(dir.path()),
            (std::vector<std::string>{"Library (revision 3) for senders", "Library (revision 3) for senders.zip"}));
  EXPECT_EQ(entries_of(folder),
            (std::vector<std::string>{"Library.vornspec", "Message for your composer guide.txt", "Read me first.txt"}));

  auto saved = delivery::open_spec(folder / "Library.vornspec");
  ASSERT_TRUE(saved.has_value()) << core_error_message(saved.error());
  // Takes this one field out of the comparison, so the next line judges the rest of the spec.
  saved->vornspec = spec.vornspec;
  EXPECT_EQ(*saved, spec);

  const std::string read_me = test::slurp(folder / "Read me first.txt");
  EXPECT_NE(read_me.find("\"Library\" (revision 3), from us."), std::string::npos) << read_me;
  EXPECT_NE(read_me.find("- Format: WAV\n- Sample rate: 48 kHz\n- True peak at most -1.0 dBTP\n"), std::string::npos)
      << read_me;

  EXPECT_EQ(test::slurp(folder / "Message for your composer guide.txt"), made->message);
  EXPECT_TRUE(made->message.starts_with("Delivery spec: Library (revision 3)\n")) << made->message;
  EXPECT_NE(made->message.find("the attached \"Library.vornspec\""), std::string::npos);
  EXPECT_TRUE(made->message.ends_with("Download it from https://example.com/get\n")) << made->message;

  const auto zipped = test::read_zip_entries(made->zip.value());
  ASSERT_EQ(zipped.size(), 3u);
  for (std::size_t i = 0; i < zipped.size(); ++i) {
    // Entries carry the folder's name, so unpacking the zip gives one folder and not three loose
    // files.
    EXPECT_EQ(zipped[i].name, "Library (revision 3) for senders/" + made->files[i].filename().string());
    EXPECT_EQ(zipped[i].content, test::slurp(made->files[i]));
  }
}

TEST(SpecPackage, NamesTheIdAndTheAuthorInTheReadMe) {
  test::TempDir dir;
  auto spec = library_spec();
  // The colon and both quotes can't stand in a Windows file name: the folder and the spec file
  // must show dashes, while the read-me keeps the name as given.
  spec.name = "Trailers: \"loud\"";
  spec.author = "Acme Films";
  spec.id = "spec-0011223344556677";
  spec.origin = delivery::Origin{delivery::OriginKind::Customer, "Acme's mail", "", false, "", std::nullopt};
  const auto made = write_spec_package(spec, dir.path(), kDownload);
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  EXPECT_EQ(made->folder.filename(), "Trailers- -loud- (revision 3) for senders");
  EXPECT_EQ(made->files[0].filename(), "Trailers- -loud-.vornspec");
  const std::string read_me = test::slurp(made->files[1]);
  EXPECT_NE(read_me.find("\"Trailers: \"loud\"\" (revision 3, id spec-0011223344556677), from Acme Films."),
            std::string::npos)
      << read_me;
  EXPECT_NE(read_me.find("Supplied by the customer \u00b7 Acme's mail"), std::string::npos) << read_me;
  // The message names the file the package holds, not the spec's name.
  EXPECT_NE(made->message.find("the attached \"Trailers- -loud-.vornspec\""), std::string::npos) << made->message;
}

TEST(SpecPackage, TheReadMeListsAudiobookAndTagRulesToo) {
  // A spec of tag or audiobook rules alone still fails files, so its senders must read them before sending.
  delivery::DeliverySpec tags_only;
  tags_only.name = "Tags only";
  tags_only.metadata = delivery::MetadataRules{
      {metadata::TagField::Isrc, metadata::TagField::Title}, true, true, {metadata::TagField::Composers}};
  delivery::DeliverySpec book;
  book.name = "Book";
  // Gives audiobook a value first; the lines below write through it and need one there.
  book.audiobook = delivery::AudiobookRules{};
  book.audiobook->rms_min_db = -23;
  book.audiobook->rms_max_db = -18;
  book.audiobook->peak_max_db = -3;
  book.audiobook->noise_floor_max_db = -60;
  book.audiobook->head_room_tone = delivery::SecsRange{0.5, 1};
  book.audiobook->mp3_constant_bit_rate = true;
  book.audiobook->mp3_min_kbps = 192;
  book.audiobook->max_file_secs = 120 * 60;
  book.audiobook->naming = delivery::BookNaming::IsbnNumbered;
  // The check holds only MP3 files to the bit rate, so a book that may come as FLAC must not read as MP3 only.
  book.audio.formats = {delivery::DeliveryFormat::Mp3, delivery::DeliveryFormat::Flac};
  delivery::DeliverySpec nothing;
  nothing.name = "Nothing";
  // Points at the specs above, so the loop can tell the one without rules by its address. Each
  // string ends in a line break, which makes the match reach the end of its line: extra words
  // there would fail.
  struct Case {
    const delivery::DeliverySpec* spec;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {&tags_only,
       {"What the delivery has to meet:\n", "- Tags every file must hold, stems included: ISRC, Title\n",
        "- ISRC, ISWC and IPI codes well formed\n", "- Tags the same in every version of a track: Composers\n"}},
      {&book,
       {"- Audiobook files: RMS level between -23 and -18 dB\n", "- Audiobook files: peaks at most -3 dB\n",
        "- Audiobook files: noise floor at most -60 dB\n",
        "- Audiobook files: room tone 0.5 to 1 s before the first word\n",
        "- Audiobook MP3 files: at a constant bit rate of at least 192 kbps\n",
        "- Audiobook files: each at most 120 minutes long\n",
        "- Files named by the book's 13-digit ISBN, an underscore and the part: ISBN_01, ISBN_02 and so on (the "
        "retail sample ISBN_sample)\n"}},
      {&nothing, {"This spec sets no rules on the files.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec->name);
    const auto read_me = spec_read_me_text(*c.spec, "x.vornspec");
    for (const auto& line : c.lines) EXPECT_NE(read_me.find(line), std::string::npos) << line << read_me;
    if (c.spec != &nothing) {
      EXPECT_EQ(read_me.find("sets no rules"), std::string::npos) << read_me;
    }
  }
}

TEST(SpecPackage, ATakenFolderOrZipNameMovesToTheNextNumber) {
  test::TempDir dir;
  const auto first = write_spec_package(library_spec(), dir.path(), kDownload);
  const auto second = write_spec_package(library_spec(), dir.path(), kDownload);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Folder and zip move on together and keep the same number.
  EXPECT_EQ(second->folder, dir / "Library (revision 3) for senders 2");
  EXPECT_EQ(second->zip, dir / "Library (revision 3) for senders 2.zip");

  // A zip of the name alone takes it too.
  dir.write("Library (revision 3) for senders 3.zip", "not ours");
  const auto third = write_spec_package(library_spec(), dir.path(), kDownload);
  ASSERT_TRUE(third.has_value());
  // No folder has number 3, but one number serves both names, so the stray zip pushes the folder
  // on to 4.
  EXPECT_EQ(third->folder, dir / "Library (revision 3) for senders 4");
  EXPECT_EQ(test::slurp(dir / "Library (revision 3) for senders 3.zip"), "not ours");
}

TEST(SpecPackage, RefusesWhatIsntAFolderAndLeavesNothingWhenAFileFails) {
  test::TempDir dir;
  const fs::path file = dir.write("notes.txt", "x");
  const fs::path real = dir / "Real";
  fs::create_directory(real);
  const fs::path link = dir / "Link";
  fs::create_directory_symlink(real, link);
  // The link leads to a real directory and is refused all the same; Real staying empty shows that
  // nothing was written through it.
  for (const auto& path : {file, link, dir / "Missing"}) {
    const auto refused = write_spec_package(library_spec(), path, kDownload);
    ASSERT_FALSE(refused.has_value()) << path;
    EXPECT_TRUE(refused.error().is<error::NotAFolder>()) << path;
  }
  EXPECT_TRUE(fs::is_empty(real));

  // A spec with values out of range can't be saved: the folder begun for it goes again.
  auto broken = library_spec();
  broken.audio.sample_rates = {5};
  const auto failed = write_spec_package(broken, real, kDownload);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(core_error_message(failed.error()), "A sample rate is outside 8 kHz to 768 kHz.");
  EXPECT_TRUE(fs::is_empty(real));
}

TEST(SpecPackage, AZipThatFailsLeavesTheFolderAndNoZipAndAnswersThePackageWithANote) {
  test::TempDir dir;
  // Something where the zip is staged stops it from being written.
  const fs::path staged = os::staged_file_path(dir.path(), "Library (revision 3) for senders.zip");
  // A directory at this path can't be opened as a file for writing, so the zip fails while the
  // folder beside it can still be written.
  fs::create_directory(staged);
  const auto made = write_spec_package(library_spec(), dir.path(), kDownload);
  // A lost zip isn't an error: the answer holds a value, with no zip path and one note that says
  // why.
  ASSERT_TRUE(made.has_value()) << core_error_message(made.error());
  EXPECT_EQ(made->folder, dir / "Library (revision 3) for senders");
  EXPECT_FALSE(made->zip);
  ASSERT_EQ(made->notes.size(), 1u);
  EXPECT_TRUE(made->notes[0].starts_with("The folder is saved, but its zip wasn't made: Couldn't access "))
      << made->notes[0];
  // The staged name must sort before "Library" for this list to match, as entries_of() sorts.
  EXPECT_EQ(entries_of(dir.path()),
            (std::vector<std::string>{staged.filename().string(), "Library (revision 3) for senders"}));
  EXPECT_EQ(entries_of(dir / "Library (revision 3) for senders").size(), 3u);
  // Cleaning up after the failed zip must neither remove a directory it didn't make nor leave
  // anything in it.
  EXPECT_TRUE(fs::is_empty(staged));
}

}  // namespace
}  // namespace vorn::stems
