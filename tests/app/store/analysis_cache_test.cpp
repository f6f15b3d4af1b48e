/*
 * Checks that a scan written to disk comes back only from a whole file of the same format version,
 * build and root, and that anything else reads as an empty scan instead of an error. The root
 * picks the file and the build is stored inside it, so writer and reader must be given the same
 * pair. Further tests cover the removal of staged files left by ended processes, and the two
 * hashes behind this: the file stem made from the root and the fingerprint made from the model
 * files. The process handling uses POSIX calls.
 */
#include "app/store/analysis_cache.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/blake3.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// file_id is left unset, which the tests rely on when they expect a record to come back without
// one.
StoredScan one_file_scan(const fs::path& root) {
  scan::Asset asset;
  asset.id = "0123456789abcdef";
  asset.rel_path = "Drums/Kick.wav";
  asset.abs_path = root / "Drums/Kick.wav";
  asset.file_name = "Kick.wav";
  asset.size_bytes = 1234;
  asset.modified_unix = 1'700'000'000;
  asset.kind = scan::AssetKind::Audio;
  return {{asset.rel_path, asset}};
}

TEST(AnalysisCache, WhatIsWrittenIsReadBackForTheSameBuildAndRoot) {
  const TempDir data;
  const fs::path root = "/music/Song One";
  const std::string build = analysis_cache_build("0011223344556677");
  const StoredScan scan = one_file_scan(root);
  write_analysis_cache(data.path(), root, build, scan);

  const fs::path file = analysis_cache_file(data.path(), root);
  EXPECT_EQ(file.parent_path(), data.path() / "Analysis");
  // The stem is 24 hex digits and ".json" adds 5 characters, 29 in all.
  EXPECT_EQ(file.filename().string().size(), 24u + 5u);
  const std::string text = test::slurp(file);
  // Compared as text, so the order of the members is fixed too: version, build and root stand
  // before the assets. The build is the program's tag, a plus sign and the models fingerprint.
  EXPECT_TRUE(text.starts_with("{\"version\":7,\"build\":\"" + std::string(analysis_build_tag()) +
                               "+0011223344556677\",\"root\":\"/music/Song One\",\"assets\":{"))
      << text.substr(0, 120);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
  // extension() gives only the last part, so a staged name ending in ".json.tmp" would show up
  // here as ".tmp".
  for (const auto& entry : fs::directory_iterator(data.path() / "Analysis")) {
    EXPECT_EQ(entry.path().extension(), ".json") << "no staged file left behind";
  }

  const StoredScan back = read_analysis_cache(data.path(), root, build);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("Drums/Kick.wav").abs_path, root / "Drums/Kick.wav");
  EXPECT_EQ(back.at("Drums/Kick.wav").size_bytes, 1234u);
  EXPECT_FALSE(back.at("Drums/Kick.wav").file_id);
}

// The file's own number rides beside the record, which leaves it out, and comes back on the record it belongs to.
TEST(AnalysisCache, EachFilesNumberComesBackWithItsRecord) {
  const TempDir data;
  const fs::path root = "/music/Song One";
  const std::string build = analysis_cache_build("0011223344556677");
  StoredScan scan = one_file_scan(root);
  // Copied before the kick gets its number, so the snare has none. Setting the number first would
  // give it to both records.
  scan::Asset snare = scan.begin()->second;
  snare.rel_path = "Drums/Snare.wav";
  scan.emplace(snare.rel_path, snare);
  scan.at("Drums/Kick.wav").file_id = "4711";
  write_analysis_cache(data.path(), root, build, scan);
  const std::string text = test::slurp(analysis_cache_file(data.path(), root));
  // Only files that have a number are listed, so the snare is absent from fileIds and its record
  // comes back with file_id unset.
  EXPECT_TRUE(text.ends_with(R"(,"fileIds":{"Drums/Kick.wav":"4711"}})")) << text.substr(text.size() - 80);

  const StoredScan back = read_analysis_cache(data.path(), root, build);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("Drums/Kick.wav").file_id, "4711");
  EXPECT_FALSE(back.at("Drums/Snare.wav").file_id);
}

// A scan killed while writing its cache leaves its staged file; the next write of that root's cache removes it,
// but never one a running process is still writing, nor another root's.
TEST(AnalysisCache, StagedCachesOfEndedProcessesAreRemovedByTheNextWrite) {
  const TempDir data;
  const fs::path root = "/music/Song";
  const std::string build = analysis_cache_build("0011223344556677");
  // The tag every build had before each took its own; the program's is now never it.
  const std::string other_build = "612c5f20be9c15e3+0011223344556677";
  ASSERT_NE(build, other_build);
  const fs::path file = analysis_cache_file(data.path(), root);
  fs::create_directories(file.parent_path());
  const std::string stem = file.stem().string();
  pid_t ended = 0;
  // The child exits at once and is waited for, which leaves the id of a process that has ended.
  // Without the wait it would linger as a zombie whose id still counts as existing. _exit keeps
  // the child from running the exit handlers and flushing the buffers it inherited from the test.
  if (const pid_t child = ::fork(); child == 0) {
    ::_exit(0);
  } else {
    ::waitpid(child, nullptr, 0);
    ended = child;
  }
  // The stream is a temporary, so the file is closed, with the start of a record in it, before the
  // path is returned.
  const auto staged = [&](std::string name) {
    std::ofstream(file.parent_path() / name) << "{\"version\":";
    return file.parent_path() / name;
  };
  // A staged name is the cache's stem, a dot, the writer's process id, a dash, a number and
  // ".json.tmp".
  const fs::path abandoned = staged(fmt::format("{}.{}-0.json.tmp", stem, ended));
  // The parent of the test process is normally still running during the test, so its staged file
  // counts as one being written.
  const fs::path running = staged(fmt::format("{}.{}-7.json.tmp", stem, ::getppid()));
  // The same ended process, but the stem of another root: an ended writer alone is no ground for
  // removal.
  const fs::path other_root =
      staged(fmt::format("{}.{}-0.json.tmp", analysis_cache_file(data.path(), "/music/Other").stem().string(), ended));
  // Has the right stem and ending but no process id and number between them, so it must not be
  // taken for a staged cache.
  const fs::path not_staged = staged(stem + ".notes.json.tmp");

  write_analysis_cache(data.path(), root, build, one_file_scan(root));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other_root));
  EXPECT_TRUE(fs::exists(not_staged));
  EXPECT_EQ(read_analysis_cache(data.path(), root, build).size(), 1u);
}

TEST(AnalysisCache, AnythingButAWholeCacheOfThisBuildAndRootIsIgnored) {
  const TempDir data;
  const fs::path root = "/music/Song";
  const std::string build = analysis_cache_build("0011223344556677");
  // The tag every build had before each took its own; the program's is now never it.
  const std::string other_build = "612c5f20be9c15e3+0011223344556677";
  ASSERT_NE(build, other_build);
  const fs::path file = analysis_cache_file(data.path(), root);
  fs::create_directories(file.parent_path());
  // One record with its members spelled out by hand, so the reader is tested against fixed text
  // and not against what the writer happens to produce.
  const std::string assets =
      R"({"a.wav":{"id":"0123456789abcdef","relPath":"a.wav","absPath":"/music/Song/a.wav","fileName":"a.wav","sizeBytes":1,"kind":"unknown","container":"unknown","label":{"group":"unknown","confidence":"low","source":"none"},"issues":[]}})";
  const auto cache = [&](std::string version, std::string build_value, std::string root_text) {
    return "{\"version\":" + version + ",\"build\":\"" + build_value + "\",\"root\":\"" + root_text +
           "\",\"assets\":" + assets + "}";
  };
  // files is the number of records expected back: 1 when the text is accepted, 0 when it is
  // refused as a whole.
  struct Case {
    std::string name;
    std::string text;
    std::size_t files;
  };
  // The refused cases each spoil one thing in this text. The root is among them because the file
  // name holds only a shortened hash; the root stored inside has to match as well.
  const std::string good = cache("7", build, "/music/Song");
  const std::vector<Case> cases = {
      {"a whole cache", good, 1},
      {"members in another order, one unknown",
       "{\"extra\":[1,2],\"assets\":" + assets + ",\"root\":\"/music/Song\",\"build\":\"" + build + "\",\"version\":7}",
       1},
      {"version 6", cache("6", build, "/music/Song"), 0},
      {"another models fingerprint", cache("7", analysis_cache_build("8899aabbccddeeff"), "/music/Song"), 0},
      // An older build's, whose measurements a fix since may have changed.
      {"another build", cache("7", other_build, "/music/Song"), 0},
      {"another root under the same name", cache("7", build, "/music/Other"), 0},
      {"cut off in the middle", good.substr(0, good.size() / 2), 0},
      {"something after the record", good + "x", 0},
      {"a member given twice",
       "{\"version\":7,\"version\":7,\"build\":\"" + build + "\",\"root\":\"/music/Song\",\"assets\":" + assets + "}",
       0},
  };
  // Every case overwrites the same file, the one the reader looks up for this root, so no case
  // depends on the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(read_analysis_cache(data.path(), root, build).size(), c.files);
  }
  fs::remove(file);
  EXPECT_TRUE(read_analysis_cache(data.path(), root, build).empty()) << "no file";
}

// Letter case and a trailing slash count, so two spellings of what may be the same folder get
// separate caches.
TEST(AnalysisCache, FileNamesFollowThePathTextExactly) {
  EXPECT_NE(root_file_stem("/music/song"), root_file_stem("/Music/song"));
  EXPECT_NE(root_file_stem("/music/song"), root_file_stem("/music/song/"));
  // The stem is the BLAKE3 hash of the path's bytes, written as hex and cut to its first 24
  // digits.
  Blake3Hasher hasher;
  const std::string text = "/music/song";
  hasher.update(std::as_bytes(std::span(text.data(), text.size())));
  EXPECT_EQ(root_file_stem(text), blake3_hex(hasher.finalize()).substr(0, 24));
  EXPECT_EQ(root_file_stem("/music/\xff"), root_file_stem("/music/\xef\xbf\xbd")) << "invalid bytes read as U+FFFD";
}

TEST(AnalysisCache, NoCacheIsWrittenForARootJsonCannotHold) {
  const TempDir data;
  // The byte 0xff is never valid in UTF-8, so a JSON string could hold this root only in altered
  // form. The writer leaves no file at all, and does so without throwing.
  const fs::path root = "/music/\xff";
  write_analysis_cache(data.path(), root, analysis_cache_build("no-models"), one_file_scan(root));
  EXPECT_FALSE(fs::exists(analysis_cache_file(data.path(), root)));
}

TEST(ModelsFingerprint, ChangesWithEveryModelFileAndItsName) {
  const TempDir models;
  // An empty path gives a fixed word, while a folder that is empty or missing gives the hash of no
  // input, so the two situations have different fingerprints.
  EXPECT_EQ(compute_models_fingerprint(""), "no-models");
  const std::string empty = compute_models_fingerprint(models.path());
  EXPECT_EQ(empty, blake3_hex(Blake3Hasher().finalize()).substr(0, 16)) << "no input at all";
  EXPECT_EQ(compute_models_fingerprint(models / "missing"), empty);

  models.write("beats.onnx", "beat weights");
  const std::string one = compute_models_fingerprint(models.path());
  EXPECT_NE(one, empty);
  // Same name, other contents: the bytes of a model count, not only its path.
  models.write("beats.onnx", "other weights");
  const std::string changed = compute_models_fingerprint(models.path());
  EXPECT_NE(changed, one);
  // Models in subfolders count too, under their path relative to the models folder.
  fs::create_directories(models / "sub");
  models.write("sub/tagger.onnx", "t");
  EXPECT_NE(compute_models_fingerprint(models.path()), changed);
  // Relative path then bytes, file after file, in path order.
  Blake3Hasher hasher;
  // Names and contents are hashed one after another with nothing between them, "beats.onnx" before
  // "sub/tagger.onnx", and the result is cut to 16 hex digits. The order must be fixed, or the
  // same models could give different fingerprints.
  for (const std::string piece : {"beats.onnx", "other weights", "sub/tagger.onnx", "t"}) {
    hasher.update(std::as_bytes(std::span(piece.data(), piece.size())));
  }
  EXPECT_EQ(compute_models_fingerprint(models.path()), blake3_hex(hasher.finalize()).substr(0, 16));
}

}  // namespace
}  // namespace vorn::app
