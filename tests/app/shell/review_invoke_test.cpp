// A stem folder with the usual troubles, scanned and reviewed by the program as scripts reach it:
// `vorn-audio invoke scan_folder … review_session …` in one process.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/wav_writer.hpp"
#include "core/os/process.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The rate of every file but the 48 kHz pad: twelve of the thirteen. It is therefore also the rate
// the review has to choose for the session.
constexpr int kRate = 44100;

// A mono 16-bit tone made by sox.
void sox_tone(const fs::path& path, int hertz, int rate = kRate) {
  test::tool_output("sox", {"-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path.string(), "synth", "3",
                            "sine", std::to_string(hertz), "vol", "0.5"});
}

// The same tone written by our own writer, with `description` in its bext chunk: two such files differ only in
// their metadata.
void tone_with_description(const fs::path& path, int hertz, const std::string& description) {
  audio::WavSpec spec;
  spec.sample_rate = kRate;
  spec.channels = 1;
  spec.format = audio::SampleFormat::I16;
  spec.description = description;
  auto writer = audio::WavWriter::create(path, spec);
  ASSERT_TRUE(writer.has_value());
  // Three seconds, 132300 samples, the same length as the tones sox makes here.
  std::vector<float> samples(3 * kRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The phase comes from the index alone, so two calls with the same `hertz` give the same
    // samples, bit for bit.
    samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
  }
  ASSERT_TRUE(writer->write(samples).has_value());
  // `finish` consumes the writer, hence the move; its result is checked so that a file left
  // incomplete is noticed here and not as a puzzling review later.
  ASSERT_TRUE(std::move(*writer).finish().has_value());
}

// A folder holding a copy, a retagged copy, two versions of one part, a silent file, a left/right pair, a gap in a
// numbered series and one file at another rate.
fs::path stem_folder_with_troubles(const fs::path& root) {
  fs::create_directories(root);
  sox_tone(root / "Bass.wav", 55);
  // A byte copy, which belongs in the "exact" group.
  fs::copy_file(root / "Bass.wav", root / "Bass copy.wav");
  // Both guitars sound at 196 Hz with different descriptions, so their bytes differ while their
  // samples don't: "sameAudio", not "exact".
  tone_with_description(root / "Guitar.wav", 196, "Guitar");
  tone_with_description(root / "Guitar_retagged.wav", 196, "Guitar, retagged by the label");
  // 220 and 233 Hz make the two versions different audio, which leaves their names as what ties
  // them together.
  sox_tone(root / "Vox v1.wav", 220);
  sox_tone(root / "Vox v2.wav", 233);
  test::tool_output("sox", {"-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", (root / "Silence.wav").string(),
                            "trim", "0", "3"});
  // Different notes keep the pair from being taken for copies, and the equal length is what the
  // pair's reason speaks of.
  sox_tone(root / "Keys L.wav", 440);
  sox_tone(root / "Keys R.wav", 330);
  // The series 1, 2, 4 lacks only 3. Each file has a note of its own, so none of them falls into a
  // group of copies.
  sox_tone(root / "Vox 1.wav", 247);
  sox_tone(root / "Vox 2.wav", 262);
  sox_tone(root / "Vox 4.wav", 294);
  sox_tone(root / "Pad 48k.wav", 349, 48000);
  // The second version is the one changed last.
  const auto now = fs::file_time_type::clock::now();
  // The files were made moments apart, so the times are set by hand: 48 hours ago against 1 hour
  // ago leaves no doubt which is newer.
  fs::last_write_time(root / "Vox v1.wav", now - std::chrono::hours(48));
  fs::last_write_time(root / "Vox v2.wav", now - std::chrono::hours(1));
  return root;
}

using test::ProgramRun;

ProgramRun invoke(const fs::path& home, std::vector<std::string> args) {
  return test::invoke_program(VORN_PROGRAM, home, std::move(args));
}

TEST(ReviewSessionProgram, NamesEveryTroubleOfAStemFolder) {
  test::TempDir home;
  test::TempDir work;
  const fs::path root = stem_folder_with_troubles(work / "Session");
  const std::string args = json{{"root", root.string()}}.dump();
  const std::string scan_args = json{{"root", root.string()}, {"onEvent", "channel"}}.dump();

  // The results come in the order of the commands: `results[0]` is the scan's, `results[1]` the
  // review's.
  const ProgramRun run = invoke(home.path(), {"scan_folder", scan_args, "review_session", args});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 2u) << run.errors;
  // Two basses, two guitars, two Vox versions, the silence, two Keys, three numbered Vox and the
  // pad make 13.
  EXPECT_EQ(run.results[0]["files"], 13);

  // The review speaks in asset ids; the scan's messages say which file each id is.
  std::map<std::string, std::string> path_of;
  for (const auto& m : run.messages) {
    if (m["message"]["type"] == "asset") path_of[m["message"]["asset"]["id"]] = m["message"]["asset"]["relPath"];
  }
  ASSERT_EQ(path_of.size(), 13u);
  // Keeps the order of the ids, so the comparisons below also check which member comes first. An
  // id the scan never reported makes `at` throw, and the test fails.
  const auto paths = [&](const json& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(path_of.at(id.get<std::string>()));
    return out;
  };

  const json& review = run.results[1];
  std::map<std::string, json> group_by_kind;
  for (const auto& g : review["groups"]) {
    // The map holds one group for each kind; without this check a second group would replace the
    // first unseen.
    EXPECT_FALSE(group_by_kind.contains(g["kind"])) << "one group of each kind: " << g.dump();
    group_by_kind[g["kind"]] = g;
  }

  // Checked before the lookup because `operator[]` on the map would add an empty entry for a
  // missing kind.
  ASSERT_TRUE(group_by_kind.contains("exact")) << review["groups"].dump();
  const json& copy = group_by_kind["exact"];
  EXPECT_EQ(paths(copy["members"]), (std::vector<std::string>{"Bass.wav", "Bass copy.wav"}));
  EXPECT_EQ(copy["reason"], "Byte-for-byte the same. Keeping Bass.wav, the one nearest the top of the folder.");

  ASSERT_TRUE(group_by_kind.contains("sameAudio")) << review["groups"].dump();
  const json& retagged = group_by_kind["sameAudio"];
  EXPECT_EQ(paths(retagged["members"]), (std::vector<std::string>{"Guitar.wav", "Guitar_retagged.wav"}));
  EXPECT_EQ(retagged["reason"], "The audio is identical, sample for sample, in different files. Keeping Guitar.wav.");

  ASSERT_TRUE(group_by_kind.contains("versions")) << review["groups"].dump();
  const json& versions = group_by_kind["versions"];
  EXPECT_EQ(paths(versions["members"]), (std::vector<std::string>{"Vox v2.wav", "Vox v1.wav"}));
  // `rfind` with position 0 can match only at the start, so this is a prefix test; what follows
  // the prefix is left open.
  EXPECT_EQ(versions["reason"].get<std::string>().rfind(
                "2 versions of the same part. Suggesting Vox v2.wav, the most recently changed", 0),
            0u)
      << versions["reason"];
  EXPECT_FALSE(group_by_kind.contains("similar"));

  // A multimap, since one file may have several findings and each has to be kept.
  std::multimap<std::string, std::pair<std::string, std::string>> findings;  // path → (code, message)
  for (const auto& f : review["findings"])
    findings.emplace(path_of.at(f["assetId"]), std::pair{f["code"], f["message"]});
  const auto has = [&](const std::string& path, const std::string& code, const std::string& message) {
    // Looks through all findings of one file for the code and the exact message together.
    const auto [begin, end] = findings.equal_range(path);
    for (auto it = begin; it != end; ++it) {
      if (it->second.first == code && it->second.second == message) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Silence.wav", "silent", "Silent for its whole length.")) << review["findings"].dump();
  EXPECT_EQ(findings.count("Silence.wav"), 1u) << "nothing after silent";
  EXPECT_TRUE(has("Pad 48k.wav", "sample-rate",
                  "Recorded at 48 kHz, while most files are 44.1 kHz. A session runs at one rate, so this file will "
                  "need converting."));
  // The gap has no file of its own, so the finding hangs on the first file of the series.
  EXPECT_TRUE(has("Vox 1.wav", "missing-stem", "Vox 3 seems to be missing: there's Vox 1, Vox 2, and Vox 4."));
  const auto missing = std::ranges::count_if(findings, [](const auto& f) { return f.second.first == "missing-stem"; });
  EXPECT_EQ(missing, 1) << "the numbered versions and the left/right pair leave no other gap";
  // The one file at 48 kHz doesn't sway the session's rate.
  EXPECT_EQ(review["session"]["sampleRate"], kRate);

  // A single pair: neither the two versions nor the numbered files may be taken for left and
  // right.
  ASSERT_EQ(review["pairs"].size(), 1u) << review["pairs"].dump();
  const json& pair = review["pairs"][0];
  EXPECT_EQ(path_of.at(pair["left"]), "Keys L.wav");
  EXPECT_EQ(path_of.at(pair["right"]), "Keys R.wav");
  EXPECT_EQ(pair["name"], "Keys");
  EXPECT_EQ(pair["confidence"], "high");
  EXPECT_EQ(pair["reason"], "Named as a left/right pair, same rate and exact same length.");
}

}  // namespace
}  // namespace vorn
