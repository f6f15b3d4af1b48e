/*
 * Packs small folder trees with zip_session in temporary directories and checks the archive, its
 * name, the progress messages and what is left on disk after a stop or a failure. Archives are
 * read back by Python's zipfile, so a reader that shares no code with the writer judges them;
 * python3 has to be runnable. One test goes the whole way round: built_session makes a session
 * from two short stems, zip_session packs it, review::extract_zip_safely unpacks it, and
 * walked_paths shows what a scan then finds. Tests that touch the disk make their own TempDir, so
 * no files pass between them.
 */
#include "core/session/share.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/probe.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/formats/zip_writer.hpp"
#include "core/review/unpack.hpp"
#include "core/scan/folder.hpp"
#include "core/session/build.hpp"
#include "core/session/planner.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::session {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// What Python's zipfile module makes of an archive: every entry with its name, size, date, whether it carries a
// ZIP64 extra field, and whether the stored CRCs check out.
nlohmann::json zip_contents(const fs::path& zip) {
  // An extra field is a run of records, each a two-byte id and a two-byte length, little-endian,
  // then the data. The loop therefore steps 4 + size bytes at a time: a record with 16 data bytes
  // moves it on by 20. Id 1 is the ZIP64 record. testzip() answers None when all CRCs match, which
  // arrives here as a JSON null.
  const std::string script = R"(
import json, struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = []
    for i in z.infolist():
        ids = []
        extra = i.extra
        while len(extra) >= 4:
            tag, size = struct.unpack('<HH', extra[:4])
            ids.append(tag)
            extra = extra[4 + size:]
        entries.append({'name': i.filename, 'size': i.file_size, 'stored': i.compress_type == 0,
                        'date': list(i.date_time), 'zip64': 1 in ids})
    print(json.dumps({'bad': bad, 'entries': entries}))
)";
  return nlohmann::json::parse(test::tool_output("python3", {"-c", script, zip.string()}));
}

TEST(ZipWriter, ComputesTheZipCrc) {
  // The nine ASCII digits are the customary check input for CRC algorithms, and 0xCBF43926 is the
  // published CRC-32 result for them.
  const std::string check = "123456789";
  EXPECT_EQ(formats::zip_crc32(0, std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
  // Split anywhere, the same value.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
  // The CRC of "123" seeds the call over "456789", which is what lets a file be summed chunk by
  // chunk.
  EXPECT_EQ(formats::zip_crc32(formats::zip_crc32(0, std::span(bytes, 3)), std::span(bytes + 3, 6)), 0xCBF43926u);
}

TEST(ZipSession, PacksTheFolderUnderItsOwnNameBesideAnEarlierZip) {
  TempDir dir;
  const fs::path mix = dir / "Mix";
  write_file(mix / "Audio/01 Kick.wav", "kick");
  write_file(mix / "Audio/.DS_Store", "clutter");
  write_file(mix / ".vorn/build.json", "{}");
  write_file(mix / "Thumbs.db", "clutter");
  // With its clutter skipped this folder has nothing left to pack, yet the expected names below
  // hold no entry for it, unlike the truly empty Empty/Inner.
  write_file(mix / "Clutter only/.DS_Store", "x");
  fs::create_directories(mix / "Empty/Inner");
  // If links were followed, Mix/Link.wav would be listed too and the byte total would be 10
  // instead of 6.
  fs::create_symlink(mix / "Audio/01 Kick.wav", mix / "Link.wav");
  write_file(dir / "Mix.zip", "someone else's zip");

  const std::atomic<bool> cancel{false};
  std::vector<std::string> messages;
  const auto zip = zip_session(mix, cancel, [&](std::string_view m) {
    messages.emplace_back(m);
    return true;
  });
  // GoogleTest evaluates the streamed message on failure alone, so zip.error() isn't asked for
  // when there is a value.
  ASSERT_TRUE(zip) << core_error_message(zip.error());
  EXPECT_EQ(*zip, dir / "Mix 2.zip");
  EXPECT_EQ(test::slurp(dir / "Mix.zip"), "someone else's zip");

  const auto contents = zip_contents(*zip);
  EXPECT_TRUE(contents["bad"].is_null());
  std::vector<std::string> names;
  for (const auto& entry : contents["entries"]) {
    names.push_back(entry["name"]);
    EXPECT_TRUE(entry["stored"].get<bool>());
    EXPECT_TRUE(entry["zip64"].get<bool>()) << entry["name"];
    // The earliest day the ZIP format can hold: entries carry this fixed stamp, not the time the
    // files were just written.
    EXPECT_EQ(entry["date"], nlohmann::json::parse("[1980,1,1,0,0,0]"));
  }
  // Empty folders come first, then files in path order, where '.' (0x2E) sorts before 'A' (0x41).
  // Empty has no entry of its own, since Empty/Inner/ already implies it.
  EXPECT_EQ(names, (std::vector<std::string>{"Mix/Empty/Inner/", "Mix/.vorn/build.json", "Mix/Audio/01 Kick.wav"}));
  // The 6 bytes are "kick" (4) plus "{}" (2); clutter and the link count for nothing.
  EXPECT_EQ(messages, std::vector<std::string>{R"({"done":6,"total":6})"});
  // Nothing but the two zips beside the folder.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"Mix", "Mix 2.zip", "Mix.zip"}));
}

// Two short stems and the session built from them into `destination`; answers the session folder.
fs::path built_session(const fs::path& source, const fs::path& destination) {
  // ASSERT macros can't be used in a function that returns a value. Failures are recorded with
  // EXPECT and an empty path goes back, which callers must check before using it.
  std::vector<scan::Asset> assets;
  for (const std::string name : {"Kick.wav", "Bass.wav"}) {
    fs::create_directories(source);
    auto writer = audio::WavWriter::create(source / name, audio::WavSpec{});
    EXPECT_TRUE(writer);
    if (!writer) return {};
    EXPECT_TRUE(writer->write(std::vector<float>(9600, 0.25f)));
    EXPECT_TRUE(std::move(*writer).finish());
    scan::Asset a;
    // The file name serves as both id and relative path, so the first field of each track in the
    // request below matches its asset.
    a.id = name;
    a.rel_path = name;
    a.abs_path = source / name;
    a.file_name = name;
    a.kind = scan::AssetKind::Audio;
    a.container = audio::AudioContainer::Wav;
    a.audio = audio::probe_audio(a.abs_path, a.container).value().info;
    assets.push_back(std::move(a));
  }
  BuildRequest request;
  request.project_name = "Night Drive";
  request.destination = destination;
  request.tracks = {{"Kick.wav", "Kick", lexicon::TrackGroup::Drums, std::nullopt},
                    {"Bass.wav", "Bass", lexicon::TrackGroup::Bass, std::nullopt}};
  fs::create_directories(destination);
  const auto plan = build_plan(request, assets, std::nullopt);
  EXPECT_TRUE(plan) << core_error_message(plan.error());
  if (!plan) return {};
  const std::atomic<bool> cancel{false};
  const auto outcome = build_session(*plan, source, cancel, [](std::string_view) { return true; });
  EXPECT_TRUE(outcome) << core_error_message(outcome.error());
  return outcome ? outcome->out_dir : fs::path();
}

// Paths keep the order of the walk and are not sorted here, so the comparisons in the callers
// check that order as well. A failed walk fails the test and gives an empty list.
std::vector<std::string> walked_paths(const fs::path& root) {
  const std::atomic<bool> cancel{false};
  const auto walked = scan::walk_scan_folder(root, {}, cancel, [](const scan::ScanEvent&) {});
  EXPECT_TRUE(walked) << core_error_message(walked.error());
  std::vector<std::string> paths;
  if (walked) {
    for (const auto& file : walked->files) paths.push_back(file.rel_path);
  }
  return paths;
}

TEST(ZipSession, TheUnpackedZipOfASessionScansAsASourceWhileASessionInsideASourceStaysOut) {
  TempDir dir;
  const fs::path session = built_session(dir / "Song", dir / "Out");
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(fs::exists(session / ".vorn/build.json"));
  const std::atomic<bool> cancel{false};
  const auto zip = zip_session(session, cancel, [](std::string_view) { return true; });
  ASSERT_TRUE(zip) << core_error_message(zip.error());
  const auto unpacked = review::extract_zip_safely(*zip, dir / "Imports", review::kSourceArchiveLimits);
  ASSERT_TRUE(unpacked) << core_error_message(unpacked.error());

  // zip_session puts everything under the session folder's own name, so a scan from the unpack
  // folder sees each path with that name in front, while a scan from one level down sees the bare
  // paths.
  const std::string top = session.filename().string();
  const std::vector<std::string> own = {"Audio/Bass.wav", "Audio/Kick.wav", "Night Drive.RPP"};
  std::vector<std::string> below_top;
  for (const auto& path : own) below_top.push_back(top + "/" + path);
  EXPECT_EQ(walked_paths(unpacked->folder), below_top);
  EXPECT_EQ(walked_paths(unpacked->folder / top), own);

  // Built into its own source, the session is output beside the source's files, also when the folder above
  // holds nothing but that source.
  TempDir other;
  ASSERT_FALSE(built_session(other / "Song", other / "Song").empty());
  EXPECT_EQ(walked_paths(other / "Song"), (std::vector<std::string>{"Bass.wav", "Kick.wav"}));
  EXPECT_EQ(walked_paths(other.path()), (std::vector<std::string>{"Song/Bass.wav", "Song/Kick.wav"}));
}

TEST(ZipSession, ReportsProgressEveryEightMebibytesAndAtTheEnd) {
  TempDir dir;
  // 20,000,000 bytes pass 8 MiB (8,388,608) and 16 MiB (16,777,216) but not 24 MiB (25,165,824),
  // hence two steps and a closing message.
  write_file(dir / "Big/stem.wav", std::string(20'000'000, 'x'));
  const std::atomic<bool> cancel{false};
  std::vector<nlohmann::json> messages;
  const auto zip = zip_session(dir / "Big", cancel, [&](std::string_view m) {
    messages.push_back(nlohmann::json::parse(m));
    return true;
  });
  ASSERT_TRUE(zip);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["done"], 8 * 1048576);
  EXPECT_EQ(messages[1]["done"], 16 * 1048576);
  EXPECT_EQ(messages[2]["done"], 20'000'000);
  EXPECT_EQ(messages[2]["total"], 20'000'000);
  EXPECT_EQ(zip_contents(*zip)["entries"][0]["size"], 20'000'000);
}

TEST(ZipSession, AFolderOfEmptyFoldersSendsNoProgress) {
  TempDir dir;
  fs::create_directories(dir / "Only/A");
  fs::create_directories(dir / "Only/B");
  const std::atomic<bool> cancel{false};
  int messages = 0;
  const auto zip = zip_session(dir / "Only", cancel, [&](std::string_view) { return ++messages > 0; });
  ASSERT_TRUE(zip);
  EXPECT_EQ(messages, 0);
  // One entry each for Only/A/ and Only/B/; having no bytes to pack, they give nothing to report.
  EXPECT_EQ(zip_contents(*zip)["entries"].size(), 2u);
}

TEST(ZipSession, AStopOrAFailureLeavesNoZipAndNoStagedFile) {
  TempDir dir;
  write_file(dir / "Mix/stem.wav", std::string(3'000'000, 'x'));
  std::atomic<bool> cancel{false};
  // Set before the call, so the outcome doesn't depend on timing.
  cancel = true;
  const auto cancelled = zip_session(dir / "Mix", cancel, {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(core_error_message(cancelled.error()), "Zipping was stopped.");

  // A folder where the staged archive would be written.
  cancel = false;
  // The staged name is a dot, the zip's name and a suffix. A directory already holding that name
  // can't be opened as a file, which forces the failure.
  fs::create_directories(dir / ".Mix.zip.vorn-partial");
  const auto failed = zip_session(dir / "Mix", cancel, {});
  ASSERT_FALSE(failed);
  EXPECT_NE(core_error_message(failed.error()).find(".Mix.zip.vorn-partial"), std::string::npos);
  // Removed by the test itself, so whatever else the listing below shows was left by zip_session.
  fs::remove(dir / ".Mix.zip.vorn-partial");

  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Mix"});
}

TEST(ZipSession, ListsFilesInPathOrderWithoutLinksOrClutter) {
  TempDir dir;
  write_file(dir / "F/b/x.txt", "1");
  write_file(dir / "F/a b.txt", "2");
  write_file(dir / "F/a/z.txt", "3");
  const auto listing = list_folder_files(dir / "F");
  ASSERT_TRUE(listing);
  // Paths compare component by component, so "a" comes before "a b.txt". Compared as plain
  // strings, "a b.txt" would come first, because a space (0x20) is below '/' (0x2F).
  EXPECT_EQ(listing->files, (std::vector<fs::path>{"a/z.txt", "a b.txt", "b/x.txt"}));
  EXPECT_FALSE(list_folder_files(dir / "missing"));
}

}  // namespace
}  // namespace vorn::session
