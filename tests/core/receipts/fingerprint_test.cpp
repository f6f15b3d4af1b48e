/*
 * Exercises the fingerprint of a delivery: a walk that chooses the files, names written so that
 * any bytes survive as text, and SHA-256 digests computed in parallel. The tests build real
 * folders with files, links, pipes and odd names, then compare the list with expected paths, with
 * one-shot digests or with the sha256sum tool. fingerprint_delivery returns its list in byte
 * order, while hash_files_in_parallel keeps the order it was given, and names written by the first
 * can be handed to the second. Both take a cancel flag, and a raised flag or an unreadable file
 * gives an error instead of a partial list.
 */
#include "core/receipts/fingerprint.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/base/text.hpp"
#include "core/os/process.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

using test::TempDir;
using test::write_file;

// Bounds a test that would otherwise hang: opening a pipe for reading blocks until something opens
// it for writing.
constexpr std::chrono::seconds kPromptly{10};

// Bytes that differ from block to block and from file to file, so a block read twice or dropped changes the digest.
std::string patterned(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // Unsigned arithmetic wraps at 2^32 by definition, so the same size and seed give the same bytes
  // on any machine.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low byte of such a sequence repeats after at most 256
    // steps, which could make whole blocks alike and hide a block that was read twice or skipped.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::vector<std::string> paths_of(const std::vector<HashedFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  return paths;
}

Result<std::vector<HashedFile>> fingerprint(const fs::path& root) {
  // The flag is never raised, so an error from this helper can't be a cancellation.
  const std::atomic<bool> cancel{false};
  return fingerprint_delivery(root, cancel);
}

TEST(Sha256Hex, WritesEveryByteAsTwoLowerCaseDigitsInOrder) {
  Sha256Digest digest{};
  // The bytes run 7, 15, 23 and so on up to 31 × 8 + 7 = 255, the largest a byte can hold. They
  // are all different, so a swapped order shows, and the first two, 07 and 0f, show a dropped
  // leading zero.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8 + 7);
  EXPECT_EQ(sha256_hex(digest), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
  EXPECT_EQ(sha256_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(IsReceiptFileName, KnowsReceiptsInAnyCaseAndTwinsByTheirExactBaseName) {
  struct Case {
    std::string_view path;
    bool receipt;
  };
  // For .vorncheck the extension alone decides, in any case. For .txt the base name must match
  // exactly, with an optional number in brackets, and only the extension's case is ignored: "Vorn
  // check receipt (999).TXT" counts, "vorn check receipt.txt" doesn't. Just the last part of the
  // path is looked at, so a folder with a receipt's name doesn't make "Mix.wav" in it a receipt.
  for (const auto& c : std::vector<Case>{
           {"Vorn check receipt.vorncheck", true},
           {"Delivery.VORNCHECK", true},
           {"Stems/old.VornCheck", true},
           {"Vorn check receipt.txt", true},
           {"Vorn check receipt (2).txt", true},
           {"Vorn check receipt (999).TXT", true},
           {"Reports/Vorn check receipt.txt", true},
           {"vorn check receipt.txt", false},
           {"Vorn Check Receipt.txt", false},
           {"Vorn check receipt.txt.bak", false},
           {"Vorn check receipt.vorncheck.bak", false},
           {"Vorn check receipt", false},
           {"Vorn check receipt.txt/Mix.wav", false},
           {"Notes.txt", false},
           {"", false},
       }) {
    EXPECT_EQ(is_receipt_file_name(c.path), c.receipt) << c.path;
  }
}

TEST(FingerprintDelivery, LeavesOutHiddenSystemFilesAndReceiptsAndTakesTheirLookAlikes) {
  const TempDir dir;
  struct Case {
    std::string path;
    bool taken;
  };
  // A part starting with a dot anywhere in the path rules the file out, so
  // "Stems/.hidden/Deep.wav" goes although its own name is ordinary. Thumbs.db and desktop.ini
  // match in any case, but "Icon\r" only as spelled. The table needs a file system that tells
  // upper from lower case, since some entries differ in nothing else.
  const std::vector<Case> cases{
      {"Mix.wav", true},
      {".DS_Store", false},
      {"._Bass.wav", false},
      {".git/config", false},
      {".vorn/build.json", false},
      {"Stems/.hidden/Deep.wav", false},
      {"Thumbs.db", false},
      {"THUMBS.DB", false},
      {"Stems/thumbs.db", false},
      {"desktop.ini", false},
      {"Desktop.INI", false},
      {"Thumbs.db.old", true},
      {"My Thumbs.db", true},
      {"Icon\r", false},
      {"icon\r", true},
      {"Icon", true},
      {"Vorn check receipt.vorncheck", false},
      {"Vorn check receipt.txt", false},
      {"Vorn check receipt (2).vorncheck", false},
      {"Vorn check receipt (2).txt", false},
      {"Stems/Old check.VORNCHECK", false},
      {"vorn check receipt.txt", true},
      {"Vorn check receipt.txt.bak", true},
      {"Stems/Bass.wav", true},
  };
  std::vector<std::string> taken;
  for (const auto& c : cases) {
    write_file(dir / c.path, c.path);
    if (c.taken) taken.push_back(c.path);
  }
  // std::string compares its characters as unsigned bytes, the same order the fingerprint uses, so
  // the lists can be compared directly.
  std::sort(taken.begin(), taken.end());

  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  EXPECT_EQ(paths_of(*files), taken);
}

TEST(FingerprintDelivery, AnEmptyFolderOrOneOfHiddenEntriesOnlyGivesAnEmptyList) {
  const TempDir empty;
  const auto none = fingerprint(empty.path());
  ASSERT_TRUE(none) << core_error_message(none.error());
  EXPECT_TRUE(none->empty());

  const TempDir hidden;
  write_file(hidden / ".DS_Store", "x");
  write_file(hidden / ".git/HEAD", "ref");
  // A visible folder whose only file is left out adds no entry: the list holds files, not folders.
  write_file(hidden / "Empty folder/Thumbs.db", "x");
  const auto still_none = fingerprint(hidden.path());
  ASSERT_TRUE(still_none) << core_error_message(still_none.error());
  EXPECT_TRUE(still_none->empty());
}

TEST(FingerprintDelivery, LeavesOutLinksToFilesAndFoldersWithoutFollowingThem) {
  const TempDir dir;
  const TempDir outside;
  write_file(dir / "Mix.wav", "mix");
  write_file(outside / "Elsewhere/Stem.wav", "stem");
  write_file(outside / "Elsewhere.wav", "else");
  fs::create_symlink(dir / "Mix.wav", dir / "Mix link.wav");
  fs::create_symlink(outside / "Elsewhere.wav", dir / "Outside link.wav");
  fs::create_directory_symlink(outside / "Elsewhere", dir / "Folder link");
  // Following this one would end in a missing file and an error, so a successful list shows that
  // links are skipped before their target is opened.
  fs::create_symlink(dir / "Nowhere.wav", dir / "Broken link.wav");

  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  EXPECT_EQ(paths_of(*files), std::vector<std::string>{"Mix.wav"});
}

TEST(FingerprintDelivery, ListsPathsJoinedBySlashesInByteOrder) {
  const TempDir dir;
  for (const char* path :
       {"a/x.wav", "a.wav", "a b/x.wav", "B.wav", "a.wav.bak", "Stems/Drums/Kick.wav", "Stems/Bass.wav"}) {
    write_file(dir / path, path);
  }
  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  // The joined path is compared as a whole, not folder by folder. After the "a", a space (0x20)
  // sorts before "." (0x2e) and "." before "/" (0x2f), so "a.wav" lands between the folders "a b"
  // and "a"; capitals sort before small letters.
  EXPECT_EQ(paths_of(*files), (std::vector<std::string>{"B.wav", "Stems/Bass.wav", "Stems/Drums/Kick.wav", "a b/x.wav",
                                                        "a.wav", "a.wav.bak", "a/x.wav"}));
}

TEST(FingerprintName, KeepsTextAsItIsAndWritesEveryOtherByteSoItReadsBack) {
  // A byte that isn't part of valid UTF-8 is written as \x and two hex digits. A backslash is
  // doubled only where it would otherwise read as the start of an escape: before text like x41,
  // before another backslash, or before an escaped byte. So the name \xyz stays as it is because
  // "yz" isn't hex, while a, two backslashes, b is written with three: the first is doubled, the
  // second stands before a plain letter.
  const struct {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"Mix.wav", "Mix.wav"},
      {"Caf\u00e9 \u6f22\u5b57 \U0001F3B5.wav", "Caf\u00e9 \u6f22\u5b57 \U0001F3B5.wav"},
      {"Take\uFFFD.wav", "Take\uFFFD.wav"},  // a replacement character that is really there
      {"a\\b.wav", "a\\b.wav"},              // a backslash that starts no escape stays single
      {"end\\", "end\\"},
      {"\\xyz", "\\xyz"},
      {"Take\xff.wav", "Take\\xff.wav"},
      {"Take\xfe.wav", "Take\\xfe.wav"},
      {"Caf\xe9 Mix.wav", "Caf\\xe9 Mix.wav"},
      {"\xc3", "\\xc3"},                    // a character cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},           // an over-long slash
      {"a\\x41.wav", "a\\\\x41.wav"},       // text that would read as an escape
      {"a\\\\b", "a\\\\\\b"},
      {"a\\\xff", "a\\\\\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fingerprint_name(c.bytes), c.written) << c.written;
    EXPECT_EQ(fingerprint_name_bytes(c.written), c.bytes) << c.written;
  }
}

TEST(FingerprintName, EveryShortRunOfTrickyBytesHasANameOfItsOwnThatReadsBack) {
  // Nine bytes picked to collide: a backslash and "x", hex digits in both cases, a byte that is
  // never valid in UTF-8, and 0xc3 with 0xa9, which form "é" together in that order but are
  // invalid alone. The two literals are joined at run time so that the second's hex escapes stay
  // apart from the letters before them.
  const std::string alphabet = std::string("\\xAf1a") + "\xff\xc3\xa9";
  std::map<std::string, std::string> seen;  // written name -> bytes
  std::vector<std::string> runs = {""};
  // Four is the length of a complete \xHH escape, so the runs include names that look exactly like
  // one. That makes 9 + 81 + 729 + 6561 = 7380 names.
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const auto& run : runs) {
      for (const char c : alphabet) longer.push_back(run + c);
    }
    for (const auto& bytes : longer) {
      const std::string written = fingerprint_name(bytes);
      // utf8_lossy changes only what isn't valid text, so getting the same string back proves that
      // the written name is valid.
      EXPECT_EQ(utf8_lossy(written), written) << "not valid text: " << written;
      EXPECT_EQ(fingerprint_name_bytes(written), bytes) << written;
      // emplace leaves an existing key alone and returns false, which here means that two
      // different byte names were written alike and one file would hide the other.
      const auto [entry, added] = seen.emplace(written, bytes);
      EXPECT_TRUE(added) << "two names written as " << written;
    }
    runs = std::move(longer);
  }
}

TEST(FingerprintDelivery, NamesThatAreNotValidTextKeepAnEntryEachAndAreStillRead) {
  const TempDir dir;
  // These two names differ only in a byte that isn't valid text. Putting a replacement character
  // there would give both the same path, and the list couldn't tell them apart.
  write_file(dir / "Take\xff.wav", "take one");
  write_file(dir / "Take\xfe.wav", "take two");
  write_file(dir / "Stems \xe9" / "Bass.wav", "bass");
  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  EXPECT_EQ(*files, (std::vector<HashedFile>{{"Stems \\xe9/Bass.wav", 4, sha256_hex(sha256("bass"))},
                                             {"Take\\xfe.wav", 8, sha256_hex(sha256("take two"))},
                                             {"Take\\xff.wav", 8, sha256_hex(sha256("take one"))}}));
  // The paths a fingerprint writes open the files they name.
  const std::atomic<bool> cancel{false};
  const auto again = hash_files_in_parallel(dir.path(), paths_of(*files), cancel);
  ASSERT_TRUE(again) << core_error_message(again.error());
  EXPECT_EQ(*again, *files);
}

TEST(FingerprintDelivery, DigestsEqualTheOneShotSha256OfTheWholeFileAtTheBlockEdges) {
  const TempDir dir;
  // The sizes sit on either side of where a read loop can go wrong: nothing to read, a last block
  // that is short, a last block that is exactly full, and a single byte after a full block.
  const std::map<std::string, std::size_t> sizes{{"empty.wav", 0},
                                                 {"one byte.wav", 1},
                                                 {"one block less one.wav", kFingerprintBlockBytes - 1},
                                                 {"one block.wav", kFingerprintBlockBytes},
                                                 {"one block and one.wav", kFingerprintBlockBytes + 1},
                                                 {"three blocks.wav", 3 * kFingerprintBlockBytes}};
  std::uint32_t seed = 0;
  std::map<std::string, std::string> contents;
  for (const auto& [name, size] : sizes) {
    // The seed goes up for each file, so the contents differ and a digest given to the wrong file
    // is noticed.
    contents[name] = patterned(size, ++seed);
    write_file(dir / name, contents[name]);
  }
  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  ASSERT_EQ(files->size(), sizes.size());
  for (const auto& file : *files) {
    EXPECT_EQ(file.bytes, sizes.at(file.path)) << file.path;
    EXPECT_EQ(file.sha256, sha256_hex(sha256(contents.at(file.path)))) << file.path;
  }
}

TEST(FingerprintDelivery, AgreesWithSha256sumOnEveryFile) {
  if (!os::system_command("sha256sum")) GTEST_SKIP() << "sha256sum (coreutils) is not installed";
  const TempDir dir;
  std::vector<std::string> args;
  for (std::uint32_t i = 0; i < 24; ++i) {
    const std::string path = "Folder " + std::to_string(i % 3) + "/Take " + std::to_string(i) + ".wav";
    // The product is taken first and then reduced, so the sizes spread from 0 bytes for i = 0 to
    // just under three blocks. The largest product, 23 × 97,531 = 2,243,213, is far from
    // overflowing 32 bits.
    write_file(dir / path, patterned(i * 97'531 % (3 * kFingerprintBlockBytes), i));
    args.push_back((dir / path).string());
  }
  std::map<std::string, std::string> theirs;
  std::istringstream lines(test::tool_output("sha256sum", args));
  // Each line holds a digest, spaces and a path. The digest is read as one word, std::ws drops the
  // spaces, and getline takes the rest, because the paths contain spaces themselves.
  for (std::string digest, path; lines >> digest && std::getline(lines >> std::ws, path);) {
    theirs[fs::relative(path, dir.path()).generic_string()] = digest;
  }
  // Without this count, a line that failed to parse would only show up later as an empty digest
  // for some file.
  ASSERT_EQ(theirs.size(), args.size());

  const auto files = fingerprint(dir.path());
  ASSERT_TRUE(files) << core_error_message(files.error());
  ASSERT_EQ(files->size(), theirs.size());
  for (const auto& file : *files) EXPECT_EQ(file.sha256, theirs[file.path]) << file.path;
}

TEST(FingerprintDelivery, ARootThatIsALinkToAFolderIsFingerprintedAsTheFolder) {
  const TempDir dir;
  write_file(dir / "Delivery/Mix.wav", "mix");
  write_file(dir / "Delivery/Stems/Bass.wav", "bass");
  fs::create_directory_symlink(dir / "Delivery", dir / "Shortcut");
  const auto real = fingerprint(dir / "Delivery");
  const auto through_link = fingerprint(dir / "Shortcut");
  ASSERT_TRUE(real) << core_error_message(real.error());
  ASSERT_TRUE(through_link) << core_error_message(through_link.error());
  EXPECT_EQ(paths_of(*through_link), (std::vector<std::string>{"Mix.wav", "Stems/Bass.wav"}));
  // The root is the one link that is followed, and the paths are relative to it, so neither the
  // link's name nor its target appears and the lists are equal.
  EXPECT_EQ(*through_link, *real);
}

TEST(FingerprintDelivery, ARootThatIsNoFolderIsRefusedInOneSentence) {
  const TempDir dir;
  const fs::path file = dir.write("Mix.wav", "mix");
  fs::create_symlink(file, dir / "Link to a file");
  // The link to a file must be judged by what it leads to: a root may be a link, but only to a
  // folder.
  for (const fs::path& root : {file, dir / "Missing", dir / "Link to a file"}) {
    const auto files = fingerprint(root);
    ASSERT_FALSE(files) << root;
    EXPECT_TRUE(files.error().is<error::NotAFolder>()) << root;
    EXPECT_EQ(core_error_message(files.error()), path_text(root) + " isn't a folder Vorn can open");
  }
}

TEST(FingerprintDelivery, APipeAmongTheFilesIsPassedOverWithoutWaitingOnIt) {
  const TempDir dir;
  for (int i = 0; i < 40; ++i) write_file(dir / ("Take " + std::to_string(i) + ".wav"), patterned(1000, i));
  // The pipe has an audio file's name, so only its type can keep it out of the list.
  const test::LonelyPipe pipe(dir / "Stems/Pipe.wav");
  const auto files = test::ends_within(kPromptly, {&pipe}, [&] { return fingerprint(dir.path()); });
  ASSERT_TRUE(files) << core_error_message(files.error());
  EXPECT_EQ(files->size(), 40u);
  for (const auto& file : *files) EXPECT_NE(file.path, "Stems/Pipe.wav");
}

TEST(FingerprintDelivery, ARaisedCancelFlagStopsItBeforeAnyFolderIsListed) {
  const TempDir dir;
  write_file(dir / "Mix.wav", "mix");
  const std::atomic<bool> cancel{true};
  const auto files = fingerprint_delivery(dir.path(), cancel);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().is<error::Cancelled>());
  EXPECT_EQ(core_error_message(files.error()), "Stopped before finishing. Nothing was changed.");
}

TEST(FingerprintDelivery, CancellingWhileALargeFileIsReadStopsWithinABlock) {
  const TempDir dir;
  write_file(dir / "Small.wav", "small");
  // A sparse file: costs no disk, but takes seconds to hash to its end.
  write_file(dir / "Huge.wav", "");
  // 8 << 30 is 2^33 bytes, or 8 GiB. The ull suffix is needed because the shift would overflow a
  // 32-bit int.
  fs::resize_file(dir / "Huge.wav", 8ull << 30);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto files = fingerprint_delivery(dir.path(), cancel);
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the first ASSERT can return from the test, since destroying a running thread
  // object would terminate the program. The time is taken earlier, so the join doesn't count
  // towards it.
  canceller.join();
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().is<error::Cancelled>()) << core_error_message(files.error());
  // Three seconds is well below what reading 8 GiB to the end is expected to take, so staying
  // under it means that the flag was seen in the middle of the file.
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(HashFilesInParallel, GivesOneResultPerPathInTheOrderGivenWhateverTheSizes) {
  const TempDir dir;
  std::vector<std::string> paths;
  std::map<std::string, std::string> contents;
  // Large files early and small ones late, so later paths finish first on a pool of several workers.
  for (std::uint32_t i = 0; i < 120; ++i) {
    // The number runs down from 119, so the order given is not the sorted one, and a result sorted
    // by path would fail the comparison below.
    const std::string path = "Part " + std::to_string(119 - i) + "/take.wav";
    // The first six files are just over two blocks each; the rest run from 6 × 37 = 222 bytes to
    // 119 × 37 = 4403. All 120 sizes differ, so a size attached to the wrong path is noticed.
    const std::size_t size = i < 6 ? 2 * kFingerprintBlockBytes + i : i * 37;
    contents[path] = patterned(size, i);
    write_file(dir / path, contents[path]);
    paths.push_back(path);
  }
  const std::atomic<bool> cancel{false};
  const auto files = hash_files_in_parallel(dir.path(), paths, cancel);
  ASSERT_TRUE(files) << core_error_message(files.error());
  EXPECT_EQ(paths_of(*files), paths);
  for (const auto& file : *files) {
    EXPECT_EQ(file.bytes, contents[file.path].size()) << file.path;
    EXPECT_EQ(file.sha256, sha256_hex(sha256(contents[file.path]))) << file.path;
  }
}

TEST(HashFilesInParallel, AFileGoneSinceTheWalkIsTheIoErrorOfItsFullPathAndNoList) {
  const TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) {
    paths.push_back("Take " + std::to_string(i) + ".wav");
    write_file(dir / paths.back(), patterned(5000, i));
  }
  // The missing file goes into the middle, with 17 readable files before it and 13 after, so the
  // error has to get past files that hash without trouble on both sides.
  paths.insert(paths.begin() + 17, "Stems/Gone.wav");
  const std::atomic<bool> cancel{false};
  const auto files = hash_files_in_parallel(dir.path(), paths, cancel);
  ASSERT_FALSE(files);
  const auto* io = files.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(files.error());
  // The error carries the root joined with the path, not the relative path that was passed in.
  EXPECT_EQ(io->path, dir / "Stems/Gone.wav");
  EXPECT_EQ(io->io.kind, IoKind::NotFound);
}

TEST(HashFilesInParallel, ReadsTheCancelFlagEvenBeforeTheOnlyReadOfAnEmptyFile) {
  const TempDir dir;
  write_file(dir / "empty.wav", "");
  const std::vector<std::string> paths{"empty.wav"};
  // An empty file has no block after which the flag could be read, so a check placed only between
  // blocks would let this call succeed.
  const std::atomic<bool> cancel{true};
  const auto files = hash_files_in_parallel(dir.path(), paths, cancel);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().is<error::Cancelled>());
}

}  // namespace
}  // namespace vorn::delivery
