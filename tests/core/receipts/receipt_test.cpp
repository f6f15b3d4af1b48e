#include "core/receipts/receipt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/check/check.hpp"
#include "core/os/whole_file.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/receipts/receipt_text.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/receipts.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotAReceipt = "This isn't a Vorn check receipt.";
constexpr const char* kNewer = "This receipt was made by a newer version of Vorn. Update Vorn to open it.";
constexpr const char* kEmptyTextSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string file_text(const Receipt& receipt) {
  const auto text = json::write_indented(receipt);
  EXPECT_TRUE(text.has_value()) << text.error().text();
  return text ? *text : std::string();
}

std::string sentence(const Result<Receipt>& read) {
  EXPECT_FALSE(read.has_value());
  return read ? std::string() : core_error_message(read.error());
}

// `text` with its one occurrence of `from` replaced by `to`.
std::string with_replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A receipt with everything a receipt can hold: a fixed copy with something still to come, cutdowns, spans and notes.
Receipt full_receipt() {
  auto receipt = test::passed_receipt();
  receipt.passed = false;
  receipt.verdict = "Doesn't meet the spec: 1 rule failed";
  receipt.counts = Counts{2, 1, 1, 1, 1};
  receipt.results.push_back(RuleResult{
      RuleId::TruePeak,
      Outcome::Fail,
      "Mixes/Song A.wav",
      "Song A",
      "at most -1.0 dBTP",
      "+0.3 dBTP",
      "The peak goes over.",
      true,
      RuleSeverity::WarningOnly,
      "Lower the ceiling.",
      {Span{SpanKind::TruePeakOver, 3.5, 3.75, "0.3 dBTP"}, Span{SpanKind::LongPause, 12.0, 20.0, "8.0 s"}}});
  receipt.notes = {"1 item couldn't be read and were left out.", "two\nlines"};
  receipt.fixed = FixRecord{
      "Album", {"Mixes/Song A.wav: converted to 24-bit"}, {"Song A: add the ISRC. Required."}, {"Song A instrumental"}};
  receipt.cutdowns = std::vector<EditRecord>{test::heard_edit(), test::plain_edit()};
  return receipt;
}

std::vector<std::string> top_level_keys(const std::string& text) {
  const auto tree = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : tree.items()) keys.push_back(key);
  return keys;
}

TEST(ReceiptFile, WhatIsWrittenReadsBackEqual) {
  auto without_id = test::passed_receipt();
  without_id.spec_id.clear();
  without_id.spec.id.clear();
  auto empty = test::passed_receipt();
  empty.files.clear();
  empty.results.clear();
  empty.left_out.clear();
  empty.trust.clear();
  empty.counts = {};
  empty.cutdowns = std::vector<EditRecord>{};
  empty.fixed = FixRecord{"Album", {}, {}, {}};
  auto old_format = test::passed_receipt();
  old_format.vorncheck = 0;

  for (const Receipt& receipt : {test::passed_receipt(), full_receipt(), without_id, empty, old_format}) {
    const std::string text = file_text(receipt);
    const auto read = parse_receipt(text);
    ASSERT_TRUE(read.has_value()) << core_error_message(read.error()) << "\n" << text;
    EXPECT_EQ(*read, receipt) << text;
    // The compact form the page is sent is the same form.
    const auto compact = json::write_compact(receipt);
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(nlohmann::ordered_json::parse(*compact), nlohmann::ordered_json::parse(text));
  }
}

TEST(ReceiptFile, KeysComeInTheirOrderAndWhatIsAbsentIsLeftOutNotNull) {
  const std::vector<std::string> plain = {"vorncheck", "vornVersion",  "checked", "delivery",   "passed",     "verdict",
                                          "specName",  "specRevision", "specId",  "specOrigin", "specSha256", "spec",
                                          "files",     "counts",       "results", "notes",      "leftOut",    "trust"};
  EXPECT_EQ(top_level_keys(file_text(test::passed_receipt())), plain);

  auto without_id = test::passed_receipt();
  without_id.spec_id.clear();
  auto keys = plain;
  std::erase(keys, "specId");
  EXPECT_EQ(top_level_keys(file_text(without_id)), keys);

  auto both = full_receipt();
  keys = plain;
  keys.insert(keys.end(), {"fixed", "cutdowns"});
  EXPECT_EQ(top_level_keys(file_text(both)), keys);

  const auto tree = nlohmann::ordered_json::parse(file_text(both));
  EXPECT_TRUE(tree["results"][1]["track"].is_null());
  EXPECT_EQ(tree["fixed"].dump(),
            R"({"from":"Album","changes":["Mixes/Song A.wav: converted to 24-bit"],)"
            R"("leftToYou":["Song A: add the ISRC. Required."],"coming":["Song A instrumental"]})");
  EXPECT_EQ(tree["cutdowns"][0].dump(),
            R"({"length":30.0,"files":["Song A 30s.wav","Song A 30s Instrumental.wav"],"bars":"1-8, 17-24",)"
            R"("times":[[0.0,15.5],[31.25,45.0]],"kind":"intro and ending","joins":1,"joinsOk":true,)"
            R"("fixes":["a 10 ms crossfade at the join"],"finalHitIntact":true,"heard":[1],)"
            R"("facts":["the ending rings out"]})");
  // An edit without joins heard or facts has neither key.
  EXPECT_EQ(tree["cutdowns"][1].dump(),
            R"({"length":15.0,"files":["Song A 15s.wav"],"bars":"1-8","times":[[0.0,15.0]],"kind":"the opening",)"
            R"("joins":0,"joinsOk":true,"fixes":[],"finalHitIntact":true})");

  auto empty_lists = test::passed_receipt();
  empty_lists.files.clear();
  empty_lists.cutdowns = std::vector<EditRecord>{};
  const std::string text = file_text(empty_lists);
  EXPECT_NE(text.find("\n  \"files\": [],\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  \"cutdowns\": []\n}")) << text;
}

TEST(ReceiptFile, ASmallReceiptIsWrittenExactlySo) {
  Receipt receipt;
  receipt.vorn_version = "1.4.0";
  receipt.checked = "2026-03-07 09:05";
  receipt.delivery = "Album";
  receipt.passed = true;
  receipt.verdict = "Meets the spec";
  receipt.spec.name = "Library";
  receipt.spec_name = "Library";
  receipt.spec_revision = 1;
  receipt.spec_origin = "Not stated";
  receipt.spec_sha256 = kEmptyTextSha256;
  receipt.files = {HashedFile{"Chanson \"\u00e9\".wav", 12, "ab"}};
  receipt.counts = Counts{1, 0, 0, 0, 0};
  receipt.results = {RuleResult{RuleId::Clipping,
                                Outcome::Pass,
                                "Chanson.wav",
                                std::nullopt,
                                "no clipping",
                                "none",
                                "Peaks stay below full scale.",
                                true,
                                RuleSeverity::MustPass,
                                "",
                                {Span{SpanKind::Clipping, 12.0, 12.5, "full scale"}}}};
  receipt.left_out = {"Hidden files aren't fingerprinted."};
  receipt.trust = "Not signed.";
  receipt.cutdowns = std::vector<EditRecord>{
      EditRecord{12.0, {"Song 12s.wav"}, "1-4", {{0.0, 12.0}}, "the opening", 0, true, {}, true, {}, {}}};
  EXPECT_EQ(file_text(receipt),
            "{\n"
            "  \"vorncheck\": 1,\n"
            "  \"vornVersion\": \"1.4.0\",\n"
            "  \"checked\": \"2026-03-07 09:05\",\n"
            "  \"delivery\": \"Album\",\n"
            "  \"passed\": true,\n"
            "  \"verdict\": \"Meets the spec\",\n"
            "  \"specName\": \"Library\",\n"
            "  \"specRevision\": 1,\n"
            "  \"specOrigin\": \"Not stated\",\n"
            "  \"specSha256\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\n"
            "  \"spec\": {\n"
            "    \"vornspec\": 1,\n"
            "    \"name\": \"Library\",\n"
            "    \"revision\": 1,\n"
            "    \"author\": \"\",\n"
            "    \"notes\": \"\",\n"
            "    \"audio\": {\n"
            "      \"sampleRates\": [],\n"
            "      \"bitDepths\": [],\n"
            "      \"formats\": [],\n"
            "      \"channels\": []\n"
            "    },\n"
            "    \"naming\": null,\n"
            "    \"versions\": [],\n"
            "    \"requireStems\": false,\n"
            "    \"loudness\": null,\n"
            "    \"truePeak\": null,\n"
            "    \"maxLengthVarianceSecs\": null,\n"
            "    \"nullTest\": null\n"
            "  },\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"Chanson \\\"\u00e9\\\".wav\",\n"
            "      \"bytes\": 12,\n"
            "      \"sha256\": \"ab\"\n"
            "    }\n"
            "  ],\n"
            "  \"counts\": {\n"
            "    \"pass\": 1,\n"
            "    \"fail\": 0,\n"
            "    \"warn\": 0,\n"
            "    \"notChecked\": 0,\n"
            "    \"failWarningOnly\": 0\n"
            "  },\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"rule\": \"clipping\",\n"
            "      \"outcome\": \"pass\",\n"
            "      \"subject\": \"Chanson.wav\",\n"
            "      \"track\": null,\n"
            "      \"expected\": \"no clipping\",\n"
            "      \"found\": \"none\",\n"
            "      \"evidence\": \"Peaks stay below full scale.\",\n"
            "      \"measured\": true,\n"
            "      \"severity\": \"mustPass\",\n"
            "      \"fix\": \"\",\n"
            "      \"spans\": [\n"
            "        {\n"
            "          \"kind\": \"clipping\",\n"
            "          \"startSecs\": 12.0,\n"
            "          \"endSecs\": 12.5,\n"
            "          \"worst\": \"full scale\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"notes\": [],\n"
            "  \"leftOut\": [\n"
            "    \"Hidden files aren't fingerprinted.\"\n"
            "  ],\n"
            "  \"trust\": \"Not signed.\",\n"
            "  \"cutdowns\": [\n"
            "    {\n"
            "      \"length\": 12.0,\n"
            "      \"files\": [\n"
            "        \"Song 12s.wav\"\n"
            "      ],\n"
            "      \"bars\": \"1-4\",\n"
            "      \"times\": [\n"
            "        [\n"
            "          0.0,\n"
            "          12.0\n"
            "        ]\n"
            "      ],\n"
            "      \"kind\": \"the opening\",\n"
            "      \"joins\": 0,\n"
            "      \"joinsOk\": true,\n"
            "      \"fixes\": [],\n"
            "      \"finalHitIntact\": true\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ReceiptFile, TheFormatGateComesBeforeTheBody) {
  const std::string good = file_text(test::passed_receipt());
  const std::string head = "\"vorncheck\": 1,";
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {"\xef\xbb\xbf" + good, kNotAReceipt},
      {R"("a receipt")", kNotAReceipt},
      {"12", kNotAReceipt},
      {"", kNotAReceipt},
      {good + "\n{}", kNotAReceipt},
      {with_replaced(good, head, "\"vorncheck\": 1.0,"), kNotAReceipt},
      {with_replaced(good, head, "\"vorncheck\": \"1\","), kNotAReceipt},
      {with_replaced(good, head, "\"vorncheck\": -1,"), kNotAReceipt},
      {with_replaced(good, head, "\"vorncheck\": null,"), kNotAReceipt},
      {with_replaced(good, head, ""), kNotAReceipt},
      {with_replaced(good, head, "\"vorncheck\": 1, \"vorncheck\": 1,"), kNotAReceipt},
      // A syntax fault anywhere, even in a member the gate doesn't read, makes it no receipt.
      {with_replaced(good, "\"notes\": [],", "\"notes\": [1,],"), kNotAReceipt},
      {"[1, \"1.4.0\"]", kNotAReceipt},
      // The newer format is told even when the body wouldn't read.
      {R"({"vorncheck": 2})", kNewer},
      {with_replaced(good, head, "\"vorncheck\": 2,"), kNewer},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(parse_receipt(c.text)), c.refusal) << c.text;

  const auto old_format = parse_receipt(with_replaced(good, head, "\"vorncheck\": 0,"));
  ASSERT_TRUE(old_format.has_value()) << core_error_message(old_format.error());
  EXPECT_EQ(old_format->vorncheck, 0u);
}

TEST(ReceiptFile, ABodyThatDoesntMatchSaysWhatAndWhere) {
  const std::string good = file_text(full_receipt());
  const std::string files_member =
      good.substr(good.find("  \"files\": ["), good.find("  \"counts\"") - good.find("  \"files\": ["));
  const std::string without_files = with_replaced(good, files_member, "");
  const auto last_line = static_cast<std::size_t>(std::count(without_files.begin(), without_files.end(), '\n')) + 1;
  EXPECT_EQ(sentence(parse_receipt(without_files)), "This receipt couldn't be read (missing field `files` at line " +
                                                        std::to_string(last_line) + " column 1).");

  const struct {
    std::string from;
    std::string to;
    std::string reason;  // the reader's reason, without its place
  } cases[] = {
      {"\"rule\": \"format\"", "\"rule\": \"Readable\"",
       "unknown variant `Readable`, expected one of `readable`, `format`, `sampleRate`, `bitDepth`, `channels`, "
       "`naming`, `loudness`, `truePeak`, `versions`, `stems`, `lengthVariance`, `nullTest`, `clipping`, `dcOffset`, "
       "`silence`, `headroom`, `limiting`, `dualMono`, `phase`, `shortTermLoudness`, `loudnessRange`, "
       "`stemsTogether`, `rms`, `peakLevel`, `noiseFloor`, `digitalSilence`, `roomTone`, `pauses`, `bitRate`, "
       "`fileLength`, `fileSize`, `consistency`, `credits`, `retailSample`, `chapterNumbering`, `bookNaming`, "
       "`metadataRequired`, `metadataCodes`, `metadataConsistent`"},
      {"\"outcome\": \"fail\"", "\"outcome\": \"passed\"",
       "unknown variant `passed`, expected one of `pass`, `fail`, `warn`, `notChecked`"},
      {"\"severity\": \"warningOnly\"", "\"severity\": \"optional\"",
       "unknown variant `optional`, expected `mustPass` or `warningOnly`"},
      {"\"kind\": \"longPause\"", "\"kind\": \"silence\"",
       "unknown variant `silence`, expected one of `clipping`, `truePeakOver`, `shortTermOver`, `outOfPhase`, "
       "`digitalSilence`, `longPause`"},
      {"\"measured\": false", "\"measured\": 1", "invalid type: integer `1`, expected a boolean"},
      {"\"pass\": 2", "\"pass\": 3.0", "invalid type: floating point `3.0`, expected usize"},
      {"\"passed\": false", "\"passed\": false, \"passed\": false", "duplicate field `passed`"},
      {"\"specRevision\": 3", "\"specRevision\": \"3\"", "invalid type: string \"3\", expected u32"},
      {"\"verdict\": \"Doesn't meet the spec: 1 rule failed\"", "\"verdict\": null",
       "invalid type: null, expected a string"},
      {"\"bytes\": 1204", "\"bytes\": -1", "invalid value: integer `-1`, expected usize"},
      {"\"coming\": [\n      \"Song A instrumental\"\n    ]", "\"coming\": null",
       "invalid type: null, expected a sequence"},
      {"\"joins\": 1", "\"joins\": 2.5", "invalid type: floating point `2.5`, expected usize"},
      {"\"heard\": [\n        1\n      ]", "\"heard\": [-1]", "invalid value: integer `-1`, expected usize"},
      {"\"heard\": [\n        1\n      ]", "\"heard\": null", "invalid type: null, expected a sequence"},
      {"\"length\": 30.0", "\"length\": \"30\"", "invalid type: string \"30\", expected f64"},
      {"\"length\": 30.0", "\"Length\": 30.0", "missing field `length`"},
      {"[\n          31.25,\n          45.0\n        ]", "[31.25]", "invalid length 1, expected a tuple of size 2"},
      {"[\n          31.25,\n          45.0\n        ]", "[]", "invalid length 0, expected a tuple of size 2"},
      {"[\n          31.25,\n          45.0\n        ]", "[31.25, 45.0, 50.0]", "trailing characters"},
      {"[\n          31.25,\n          45.0\n        ]", "{\"start\": 31.25, \"end\": 45.0}",
       "invalid type: map, expected a tuple of size 2"},
      {"\"leftToYou\": [\n      \"Song A: add the ISRC. Required.\"\n    ],", "", "missing field `leftToYou`"},
      {"\"cutdowns\": [", "\"cutdowns\": [{},", "missing field `length`"},
  };
  for (const auto& c : cases) {
    const std::string refusal = sentence(parse_receipt(with_replaced(good, c.from, c.to)));
    EXPECT_TRUE(refusal.starts_with("This receipt couldn't be read (" + c.reason + " at line ")) << refusal;
    EXPECT_TRUE(refusal.ends_with(").")) << refusal;
  }
}

TEST(ReceiptFile, WhatMayBeLeftOutOrNullReadsAsNone) {
  const std::string good = file_text(test::passed_receipt());
  const auto read = [](const std::string& text) {
    auto receipt = parse_receipt(text);
    EXPECT_TRUE(receipt.has_value()) << core_error_message(receipt.error()) << "\n" << text;
    return receipt ? *receipt : Receipt{};
  };
  const std::string trust_member = ",\n  \"trust\": \"" + std::string(kReceiptTrust) + "\"";
  const std::string left_out_member = ",\n  \"leftOut\": [\n    \"" + std::string(kReceiptLeftOut) + "\"\n  ]";

  const Receipt bare = read(with_replaced(with_replaced(good, trust_member, ""), left_out_member, ""));
  EXPECT_TRUE(bare.trust.empty());
  EXPECT_TRUE(bare.left_out.empty());
  EXPECT_EQ(read(with_replaced(good, "\n  \"specId\": \"spec-0011223344556677\",", "")).spec_id, "");

  const std::string closing = trust_member;
  for (const char* extra :
       {R"(, "fixed": null, "cutdowns": null)", R"(, "later": {"fixed": [1, {"a": null}]})", R"(, "results2": 12)"}) {
    const Receipt same = read(with_replaced(good, closing, closing + extra));
    EXPECT_EQ(same, test::passed_receipt()) << extra;
  }

  // A fix record may leave out what is still to come; a result its track, severity, advice and spans.
  const Receipt fixed = read(with_replaced(good, closing, closing + R"(, "fixed": {"from": "A", "changes": [],
      "leftToYou": ["x"]})"));
  ASSERT_TRUE(fixed.fixed.has_value());
  EXPECT_EQ(*fixed.fixed, (FixRecord{"A", {}, {"x"}, {}}));
  const Receipt sparse = read(with_replaced(good, R"("track": null,)", ""));
  EXPECT_FALSE(sparse.results[1].track.has_value());
}

TEST(SaveReceipt, TakesTheFirstBaseNameOfWhichNeitherFileIsThere) {
  const struct {
    std::vector<const char*> there;
    const char* base;
  } cases[] = {
      {{}, "Vorn check receipt"},
      {{"Vorn check receipt.txt"}, "Vorn check receipt (2)"},
      {{"Vorn check receipt (2).vorncheck"}, "Vorn check receipt"},
      {{"Vorn check receipt.vorncheck", "Vorn check receipt (2).txt"}, "Vorn check receipt (3)"},
  };
  const Receipt receipt = test::passed_receipt();
  for (const auto& c : cases) {
    const test::TempDir dir;
    for (const char* name : c.there) dir.write(name, "someone else's");
    const auto saved = save_receipt(dir.path(), receipt);
    ASSERT_TRUE(saved.has_value()) << core_error_message(saved.error());
    EXPECT_EQ(saved->receipt, dir / (std::string(c.base) + ".vorncheck"));
    EXPECT_EQ(saved->text, dir / (std::string(c.base) + ".txt"));
    for (const char* name : c.there) EXPECT_EQ(test::slurp(dir / name), "someone else's") << name;
    EXPECT_EQ(test::slurp(saved->text), receipt_text(receipt));
    const auto read = read_receipt_file(saved->receipt);
    ASSERT_TRUE(read.has_value()) << core_error_message(read.error());
    EXPECT_EQ(*read, receipt);
  }

  // A folder or a link that leads nowhere takes a name as well as a file does; a second save takes the next one.
  const test::TempDir dir;
  fs::create_directory(dir / "Vorn check receipt.vorncheck");
  fs::create_symlink(dir / "nowhere", dir / "Vorn check receipt (2).txt");
  const auto first = save_receipt(dir.path(), receipt);
  const auto second = save_receipt(dir.path(), receipt);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->receipt.filename(), "Vorn check receipt (3).vorncheck");
  EXPECT_EQ(second->receipt.filename(), "Vorn check receipt (4).vorncheck");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(SaveReceipt, NeverWritesOverANameThatAppearsAfterTheLook) {
  for (const char* intruder : {"Vorn check receipt.vorncheck", "Vorn check receipt.txt"}) {
    const test::TempDir dir;
    bool intruded = false;
    const auto write_new = [&](const fs::path& path, std::string_view text) -> Result<void> {
      if (!intruded) {
        dir.write(intruder, "written meanwhile");
        intruded = true;
      }
      return os::write_new_file(path, text);
    };
    const auto saved = save_receipt(dir.path(), test::passed_receipt(), write_new);
    ASSERT_TRUE(saved.has_value()) << core_error_message(saved.error());
    EXPECT_EQ(saved->receipt.filename(), "Vorn check receipt (2).vorncheck") << intruder;
    EXPECT_EQ(test::slurp(dir / intruder), "written meanwhile");
    // The one of the pair that was written before its twin's name turned out taken went again.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << intruder;
  }
}

TEST(SaveReceipt, AFileThatCantBeWrittenLeavesNothingOfTheSave) {
  for (const char* failing : {".txt", ".vorncheck"}) {
    SCOPED_TRACE(failing);
    const test::TempDir dir;
    std::vector<fs::path> asked;
    const auto full_disk_for_one = [&](const fs::path& path, std::string_view text) -> Result<void> {
      asked.push_back(path);
      if (path.filename().string().find(failing) != std::string::npos) {
        return std::unexpected(io_error(path, IoError::from_errno(ENOSPC)));
      }
      return os::write_new_file(path, text);
    };
    const auto saved = save_receipt(dir.path(), test::passed_receipt(), full_disk_for_one);
    ASSERT_FALSE(saved.has_value());
    const auto* io = saved.error().as<error::Io>();
    ASSERT_NE(io, nullptr) << core_error_message(saved.error());
    // Named as the user knows the file, though it was being written under a hidden name.
    EXPECT_EQ(io->path, dir / (std::string("Vorn check receipt") + failing));
    for (const auto& path : asked) EXPECT_TRUE(path.filename().string().starts_with(".")) << path;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// The hidden name a save writes `name` under before renaming it into place.
fs::path staged(const test::TempDir& dir, const std::string& name) { return dir / ("." + name + ".vorn-partial"); }

TEST(SaveReceipt, WhatASaveCutShortLeftDoesntTakeOrShiftTheName) {
  const Receipt earlier = [] {
    Receipt receipt = test::passed_receipt();
    receipt.checked = "2026-01-01 10:00";
    return receipt;
  }();
  const std::string earlier_json = file_text(earlier);
  const std::string earlier_text = receipt_text(earlier);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> left;  // name, contents
    const char* base;
  } cases[] = {
      {"an empty staged receipt", {{".Vorn check receipt.vorncheck.vorn-partial", ""}}, "Vorn check receipt"},
      {"both files staged",
       {{".Vorn check receipt.txt.vorn-partial", earlier_text},
        {".Vorn check receipt.vorncheck.vorn-partial", earlier_json}},
       "Vorn check receipt"},
      {"the twin in place, its receipt still staged",
       {{"Vorn check receipt.txt", earlier_text}, {".Vorn check receipt.vorncheck.vorn-partial", earlier_json}},
       "Vorn check receipt"},
      {"a lock file", {{".Vorn check receipt.lock", ""}}, "Vorn check receipt"},
      // A text file of that name that isn't the staged receipt's twin is someone's: it keeps the name.
      {"another text beside a staged receipt",
       {{"Vorn check receipt.txt", "someone else's"}, {".Vorn check receipt.vorncheck.vorn-partial", earlier_json}},
       "Vorn check receipt (2)"},
  };
  const Receipt receipt = test::passed_receipt();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    for (const auto& [name, contents] : c.left) dir.write(name, contents);
    const auto saved = save_receipt(dir.path(), receipt);
    ASSERT_TRUE(saved.has_value()) << core_error_message(saved.error());
    EXPECT_EQ(saved->receipt, dir / (std::string(c.base) + ".vorncheck"));
    EXPECT_EQ(saved->text, dir / (std::string(c.base) + ".txt"));
    const auto read = read_receipt_file(saved->receipt);
    ASSERT_TRUE(read.has_value()) << core_error_message(read.error());
    EXPECT_EQ(*read, receipt);
    EXPECT_EQ(test::slurp(saved->text), receipt_text(receipt));
    // Nothing hidden is left: the staged files went into place or away, and the lock went with the save.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {std::string(c.base) + ".txt", std::string(c.base) + ".vorncheck"};
    if (std::string(c.base) != "Vorn check receipt") expected.insert(expected.begin(), "Vorn check receipt.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  // A staged receipt with no twin of its own beside it leaves a lone twin alone.
  const test::TempDir dir;
  dir.write("Vorn check receipt.txt", earlier_text);
  const auto saved = save_receipt(dir.path(), receipt);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->receipt.filename(), "Vorn check receipt (2).vorncheck");
  EXPECT_EQ(test::slurp(dir / "Vorn check receipt.txt"), earlier_text);
  EXPECT_FALSE(fs::exists(staged(dir, "Vorn check receipt.vorncheck")));
}

TEST(SaveReceipt, RefusesAFolderThatIsNoneAndOneWithEveryNameTaken) {
  const test::TempDir dir;
  const Receipt receipt = test::passed_receipt();
  for (const fs::path& folder : {dir.write("Album", "a file"), dir / "Missing"}) {
    const auto saved = save_receipt(folder, receipt);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(core_error_message(saved.error()), core_error_message(not_a_folder(folder)));
  }

  const fs::path full = dir / "Full";
  fs::create_directory(full);
  for (int n = 1; n <= kMostReceiptsInFolder; ++n) {
    const std::string base = n == 1 ? "Vorn check receipt" : "Vorn check receipt (" + std::to_string(n) + ")";
    std::ofstream(full / (base + (n % 2 == 0 ? ".txt" : ".vorncheck")));
  }
  const auto saved = save_receipt(full, receipt);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(core_error_message(saved.error()), "There are already too many receipts in this folder.");
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), kMostReceiptsInFolder);
}

TEST(ReadReceiptFile, AFileThatCantBeReadIsTheErrorOfItsPath) {
  const test::TempDir dir;
  const fs::path missing = dir / "Gone.vorncheck";
  const std::string refusal = sentence(read_receipt_file(missing));
  EXPECT_NE(refusal.find(missing.string()), std::string::npos) << refusal;

  // One byte past the cap is refused unread, however well the start of it reads.
  const fs::path huge = dir.write("Huge.vorncheck", file_text(test::passed_receipt()) + "\n");
  fs::resize_file(huge, kMaxReceiptFileBytes + 1);
  const auto too_large = read_receipt_file(huge);
  ASSERT_FALSE(too_large.has_value());
  const auto* io = too_large.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(too_large.error());
  EXPECT_EQ(io->path, huge);
}

// A receipt saved in `folder` as `name`, checked at `checked`.
fs::path receipt_checked_at(const fs::path& folder, const std::string& name, const std::string& checked) {
  auto receipt = test::passed_receipt();
  receipt.checked = checked;
  fs::create_directories(folder);
  EXPECT_TRUE(os::write_whole_file(folder / name, file_text(receipt)));
  return folder / name;
}

// Where the receipt `find_receipt` gives was found; what it read there is checked to be that file's receipt.
std::optional<fs::path> found_path(const fs::path& folder) {
  auto found = find_receipt(folder);
  if (!found) return std::nullopt;
  const auto again = read_receipt_file(found->path);
  EXPECT_TRUE(again && *again == found->receipt) << found->path;
  return found->path;
}

TEST(FindReceipt, TheLatestCheckWinsWhateverTheListing) {
  for (const bool later_first : {true, false}) {
    const test::TempDir dir;
    const auto morning =
        receipt_checked_at(dir.path(), later_first ? "b.vorncheck" : "a.vorncheck", "2024-05-01 09:30");
    const auto afternoon =
        receipt_checked_at(dir.path(), later_first ? "a.vorncheck" : "b.vorncheck", "2024-05-01 14:05");
    EXPECT_EQ(found_path(dir.path()), afternoon) << morning;
  }

  const test::TempDir one;
  const auto only = receipt_checked_at(one.path(), "Whatever it is called.vorncheck", "2024-05-01 09:30");
  EXPECT_EQ(found_path(one.path()), only);
}

TEST(FindReceipt, OfTwoChecksInTheSameMinuteTheLaterSavedWinsWhateverTheListing) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool times_rise;  // each file's time later than the one before it; else earlier
    std::string want;
  };
  const Case cases[] = {
      {"the highest number a save gave, whatever the file times",
       {"Vorn check receipt.vorncheck", "Vorn check receipt (2).vorncheck", "Vorn check receipt (10).vorncheck"},
       false,
       "Vorn check receipt (10).vorncheck"},
      {"names the program didn't give: the latest file",
       {"c.vorncheck", "a.vorncheck", "b.vorncheck"},
       true,
       "b.vorncheck"},
  };
  for (const auto& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", written in the other order" : ""));
      const test::TempDir dir;
      auto order = c.names;
      if (reversed) std::ranges::reverse(order);
      for (const auto& name : order) receipt_checked_at(dir.path(), name, "2024-05-01 09:30");
      const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        const auto step = std::chrono::minutes(static_cast<int>(i));
        fs::last_write_time(dir / c.names[i], c.times_rise ? start + step : start - step);
      }
      EXPECT_EQ(found_path(dir.path()), dir / c.want);
    }
  }
  // The minute of the check still comes first.
  const test::TempDir dir;
  const auto earlier = receipt_checked_at(dir.path(), "Vorn check receipt (2).vorncheck", "2024-05-01 09:29");
  const auto later = receipt_checked_at(dir.path(), "Vorn check receipt.vorncheck", "2024-05-01 09:30");
  EXPECT_EQ(found_path(dir.path()), later) << earlier;
}

TEST(FindReceipt, PassesOverWhatIsntAReadableReceiptOfTheFolderItself) {
  const test::TempDir dir;
  const fs::path good = receipt_checked_at(dir.path(), "Vorn check receipt.vorncheck", "2024-05-01 09:30");
  const std::string later = file_text(test::passed_receipt());  // checked 2026
  dir.write("Delivery.VORNCHECK", later);
  dir.write(".vorncheck", later);
  dir.write("Newer.vorncheck", with_replaced(later, "\"vorncheck\": 1,", "\"vorncheck\": 2,"));
  dir.write("Damaged.vorncheck", later.substr(0, later.size() / 2));
  dir.write("Bad body.vorncheck", with_replaced(later, "\"passed\": true", "\"passed\": 1"));
  dir.write("Vorn check receipt.txt", later);
  fs::create_directory(dir / "Folder.vorncheck");
  receipt_checked_at(dir / "Mixes", "Inside.vorncheck", "2026-12-31 23:59");
  const test::TempDir elsewhere;
  fs::create_symlink(receipt_checked_at(elsewhere.path(), "Outside.vorncheck", "2026-12-31 23:59"),
                     dir / "Link.vorncheck");
  EXPECT_EQ(found_path(dir.path()), good);

  fs::remove(good);
  EXPECT_EQ(found_path(dir.path()), std::nullopt);
  EXPECT_EQ(found_path(dir / "Missing"), std::nullopt);
}

TEST(SpecSha256, IsTheDigestOfTheSpecFileThatSavingWouldWrite) {
  const test::TempDir dir;
  DeliverySpec spec;
  spec.name = "Library";
  spec.revision = 3;
  spec.audio.sample_rates = {48000};
  ASSERT_TRUE(save_spec(dir / "Library.vornspec", spec));
  EXPECT_EQ(spec_sha256(spec), lower_hex(sha256(test::slurp(dir / "Library.vornspec"))));
  auto other = spec;
  other.revision = 4;
  EXPECT_NE(spec_sha256(other), spec_sha256(spec));

  // A spec that couldn't be saved digests as the empty text.
  spec.audio.sample_rates = {2};
  EXPECT_EQ(spec_sha256(spec), kEmptyTextSha256);
}

TEST(BuildReceipt, TakesEveryFieldFromTheFinishedCheck) {
  DeliveryReport report = test::mixed_report();
  report.spec.id = "spec-00aa";
  const std::vector<HashedFile> files = {HashedFile{"Mixes/Song A.wav", 10, std::string(64, 'd')}};
  const Receipt receipt = build_receipt(report, files, "1.4.0-beta.2", "2026-03-07 09:05");
  EXPECT_EQ(receipt.vorncheck, 1u);
  EXPECT_EQ(receipt.vorn_version, "1.4.0-beta.2");
  EXPECT_EQ(receipt.checked, "2026-03-07 09:05");
  EXPECT_EQ(receipt.delivery, "Album");
  EXPECT_FALSE(receipt.passed);
  EXPECT_EQ(receipt.verdict, "Not ready to send: 2 problems to fix in 1 file or track.");
  EXPECT_EQ(receipt.spec_name, "Mix, final");
  EXPECT_EQ(receipt.spec_revision, 3u);
  EXPECT_EQ(receipt.spec_id, "spec-00aa");
  EXPECT_EQ(receipt.spec_origin, "Supplied by the customer \u00b7 Acme");
  EXPECT_EQ(receipt.spec_sha256, spec_sha256(report.spec));
  EXPECT_EQ(receipt.spec, report.spec);
  EXPECT_EQ(receipt.files, files);
  EXPECT_EQ(receipt.counts, report.counts);
  EXPECT_EQ(receipt.results, report.results);
  EXPECT_EQ(receipt.notes, report.notes);
  EXPECT_EQ(receipt.left_out, std::vector<std::string>{std::string(kReceiptLeftOut)});
  EXPECT_EQ(receipt.trust, kReceiptTrust);
  EXPECT_FALSE(receipt.fixed.has_value());
  EXPECT_FALSE(receipt.cutdowns.has_value());

  report.spec.origin.reset();
  report.spec.id.clear();
  report.passed = true;
  const Receipt plain = build_receipt(report, {}, "1.4.0", "2026-03-07 09:05");
  EXPECT_EQ(plain.spec_origin, "Not stated");
  EXPECT_EQ(plain.spec_id, "");
  EXPECT_TRUE(plain.passed);
  EXPECT_TRUE(plain.files.empty());
}

TEST(BuildReceipt, NeverRecordsAPassForACheckThatLeftFilesUnread) {
  const test::TempDir dir;
  test::plain_wav(dir / "Mix.wav");
  test::write_wav(dir / "Caf\xe9 Mix.wav", 44100, 2, audio::SampleFormat::I16, test::sine(0.5, 44100, 2, 440, 0.1));
  const DeliverySpec spec{.name = "Broadcast", .audio = AudioRules{.sample_rates = {48000}}};
  const std::atomic<bool> cancel{false};
  const struct {
    const char* what;
    std::size_t cap;
  } cases[] = {{"a file whose name isn't text", kMaxCheckedFiles}, {"a file past the cap", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto report = run_delivery_check(dir.path(), spec, {}, cancel, c.cap);
    ASSERT_TRUE(report) << core_error_message(report.error());
    EXPECT_TRUE(report->passed);  // nothing the check read failed
    auto files = fingerprint_delivery(dir.path(), cancel);
    ASSERT_TRUE(files) << core_error_message(files.error());
    const Receipt receipt = build_receipt(*report, std::move(*files), "1.4.0", "2026-03-07 09:05");
    EXPECT_FALSE(receipt.passed);
    EXPECT_FALSE(receipt_passes(*report));
    EXPECT_FALSE(receipt.verdict.starts_with("Ready to send")) << receipt.verdict;
    EXPECT_NE(receipt_text(receipt).find("Result: DID NOT PASS\n"), std::string::npos);
    ASSERT_EQ(receipt.files.size(), 2u);
    EXPECT_EQ(receipt.files[0].path, "Caf\\xe9 Mix.wav");
  }
}

TEST(IntakeSpecNote, SaysHowTheReceiversSpecDiffersFromTheSenders) {
  DeliverySpec senders;
  senders.name = "Library";
  senders.id = "spec-1";
  senders.revision = 4;
  senders.audio.sample_rates = {48000};
  DeliveryReport report;
  report.spec = senders;
  const Receipt receipt = build_receipt(report, {}, "1.4.0", "2026-03-07 09:05");

  auto older = senders;
  older.revision = 3;
  auto other_rules = senders;
  other_rules.audio.sample_rates = {44100};
  auto another = senders;
  another.id = "spec-2";
  another.name = "Trailer";
  const struct {
    DeliverySpec receiver;
    std::optional<std::string> note;
  } cases[] = {
      {senders, std::nullopt},
      {another,
       "The sender checked against \"Library\" (revision 4), which isn't the same as your \"Trailer\" "
       "(revision 4)."},
      {older, "The sender checked against revision 4 of \"Library\", newer than yours (3): open the newer spec."},
      {other_rules,
       "The sender checked against revision 4 of \"Library\"; yours is revision 4 but its rules differ from theirs."},
  };
  for (const auto& c : cases) EXPECT_EQ(intake_spec_note(receipt, c.receiver), c.note);
}

}  // namespace
}  // namespace vorn::delivery
