// The delivery spec commands as the page and scripts reach them, through `vorn-audio invoke`: the answers have the
// shapes the spec card and the given-spec screen read, and the commands that write leave, wherever they are
// killed, either nothing under a final name or the whole thing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/whole_file.hpp"
#include "core/spec/spec_read.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::visible_entries;

// Runs the spec commands in real program processes and checks their answers, the files they leave,
// and what remains when a run is killed at one of its write points. Each test has its own home and
// work folders, and the runs within a test share them, so a later process can build on what an
// earlier one stored. Tests start from the first built-in example, save or share it, and read the
// result back. The two interruption tests first record a finished state and then compare what each
// kill leaves with it.
class DeliverySpecProgram : public ::testing::Test {
 protected:
  test::ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program(VORN_PROGRAM, home_.path(), std::move(args));
  }

  // The first built-in example, as the program answers it.
  json first_example() const {
    const auto run = invoke({"delivery_examples", "{}"});
    // An EXPECT is used because a gtest ASSERT can't return from a function that gives back a
    // value. On failure the answer is a null json, so callers assert that they got an object
    // before going on.
    EXPECT_EQ(run.code, 0) << run.errors;
    return run.results.empty() || !run.results[0].is_array() ? json() : run.results[0][0];
  }

  test::TempDir home_;
  test::TempDir work_;
};

// An empty array passes, so a caller that needs entries checks for them itself. A failed ASSERT
// leaves just this helper, and the calling test carries on.
void expect_texts(const json& value, const std::string& what) {
  ASSERT_TRUE(value.is_array()) << what;
  for (const auto& item : value) EXPECT_TRUE(item.is_string()) << what << ": " << item;
}

TEST_F(DeliverySpecProgram, AnswersHaveTheShapesThePageReads) {
  const fs::path saved = work_.path() / "Library.vornspec";
  const json example = first_example();
  ASSERT_TRUE(example.is_object()) << example;
  // The four commands run in order in one process, so both openings read the file the save has
  // just written. The save is given the path "Library" without an extension, while the openings
  // ask for "Library.vornspec".
  const auto run = invoke(
      {"delivery_examples", "{}", "delivery_save_spec",
       json{{"path", (work_.path() / "Library").string()}, {"spec", example}, {"original", example}, {"offsetMins", 60}}
           .dump(),
       "delivery_open_spec", json{{"path", saved.string()}}.dump(), "given_spec_open",
       json{{"path", saved.string()}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 4u) << run.errors;

  const json& examples = run.results[0];
  ASSERT_TRUE(examples.is_array());
  for (const auto& spec : examples) {
    EXPECT_TRUE(spec["vornspec"].is_number_unsigned()) << spec;
    EXPECT_TRUE(spec["name"].is_string()) << spec;
    EXPECT_TRUE(spec["revision"].is_number_unsigned()) << spec;
    EXPECT_EQ(spec["origin"]["kind"], "vornExample") << spec;
    EXPECT_TRUE(spec["audio"]["formats"].is_array()) << spec;
  }

  // Saved unchanged against itself: the same revision, a new id, the file named .vornspec.
  const json& stored = run.results[1];
  EXPECT_EQ(stored["name"], example["name"]);
  EXPECT_EQ(stored["revision"], example["revision"]);
  ASSERT_TRUE(stored["id"].is_string());
  EXPECT_TRUE(stored["id"].get<std::string>().starts_with("spec-")) << stored["id"];
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_EQ(run.results[2], stored) << "the spec opened is the spec answered when saving";

  const json& given = run.results[3];
  EXPECT_EQ(given["spec"], stored);
  for (const char* key : {"name", "author", "notes"}) EXPECT_TRUE(given["spec"][key].is_string()) << key;
  EXPECT_TRUE(given["origin"].get<std::string>().starts_with("Vorn example (unofficial: check the source)"));
  expect_texts(given["rules"], "rules");
  EXPECT_FALSE(given["rules"].empty());
  expect_texts(given["cautions"], "cautions");
  EXPECT_EQ(given["cautions"][0],
            "A Vorn example, not the destination's own requirements: check its source before relying on it.");
  // Nothing was opened before under this home folder, so there is no earlier revision to report
  // against.
  EXPECT_EQ(given["news"], json::object());
}

TEST_F(DeliverySpecProgram, ANewerRevisionOpenedLaterSaysWhatChanged) {
  const fs::path saved = work_.path() / "Library.vornspec";
  const json example = first_example();
  ASSERT_TRUE(example.is_object());
  // Opening the spec here matters as much as saving it: it gives the later opening an earlier
  // revision to compare with. No original is passed, as this is the first save.
  const auto first = invoke({"delivery_save_spec", json{{"path", saved.string()}, {"spec", example}}.dump(),
                             "given_spec_open", json{{"path", saved.string()}}.dump()});
  ASSERT_EQ(first.code, 0) << first.errors;
  ASSERT_EQ(first.results.size(), 2u);
  const json base = first.results[0];

  // The edit starts from the stored answer, not from the example, so it keeps the id given by the
  // first save and counts as the same spec.
  json edited = base;
  edited["name"] = base["name"].get<std::string>() + " (edited)";
  edited["audio"]["channels"] = json::array({1});
  // This is a new process, so it can know of the first opening only through what was left on disk.
  // Passing the base as the original lets the save see that the content differs and raise the
  // revision, for instance from 1 to 2.
  const auto second =
      invoke({"delivery_save_spec", json{{"path", saved.string()}, {"spec", edited}, {"original", base}}.dump(),
              "given_spec_open", json{{"path", saved.string()}}.dump()});
  ASSERT_EQ(second.code, 0) << second.errors;
  ASSERT_EQ(second.results.size(), 2u);
  const std::uint32_t from = base["revision"];
  EXPECT_EQ(second.results[0]["revision"], from + 1);
  const json& newer = second.results[1]["news"]["newer"];
  EXPECT_EQ(newer["name"], edited["name"]);
  EXPECT_EQ(newer["from"], from);
  EXPECT_EQ(newer["to"], from + 1);
  expect_texts(newer["changes"], "changes");
  EXPECT_FALSE(newer["changes"].empty());
  ASSERT_TRUE(newer["log"].is_array());
  // One step between revisions gives one log entry, although both the name and the channels
  // changed.
  EXPECT_EQ(newer["log"].size(), 1u);
}

TEST_F(DeliverySpecProgram, ASharePackageIsWholeOrAbsentWhereverItStops) {
  const json spec = first_example();
  ASSERT_TRUE(spec.is_object());
  const auto args = [&](const fs::path& folder) {
    return std::vector<std::string>{"spec_share_package", json{{"spec", spec}, {"folder", folder.string()}}.dump()};
  };
  // What a finished package holds, made once without stopping.
  const fs::path reference = work_.path() / "Reference";
  fs::create_directories(reference);
  const auto made = invoke(args(reference));
  ASSERT_EQ(made.code, 0) << made.errors;
  ASSERT_EQ(made.results.size(), 1u);
  // The package's name is taken from the program's own answer, and the contents are keyed by bare
  // file name, so they can be compared with a package made in another folder.
  const fs::path package_name = fs::path(made.results[0]["folder"].get<std::string>()).filename();
  std::map<std::string, std::string> files;
  for (const auto& file : made.results[0]["files"]) {
    files[fs::path(file.get<std::string>()).filename().string()] = test::slurp(file.get<std::string>());
  }
  ASSERT_EQ(files.size(), 3u);

  const fs::path out = work_.path() / "Out";
  fs::create_directories(out);
  const auto tests_clean = [](const fs::path& zip) {
    return std::system(("unzip -tqq '" + zip.string() + "' >/dev/null").c_str()) == 0;
  };
  // Each run gets the same arguments, and the second callback inspects the folder after a kill. An
  // empty listing is a valid outcome, since the loop then has nothing to check.
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return args(out); },
      [&](std::uint64_t) {
        for (const auto& name : visible_entries(out)) {
          const fs::path entry = out / name;
          // Only two things may be in sight: the package folder, with exactly the reference's
          // files and bytes, or the zip of the same name, which has to pass unzip's test.
          if (fs::is_directory(entry)) {
            EXPECT_EQ(name, package_name);
            std::map<std::string, std::string> found;
            for (const auto& file : fs::directory_iterator(entry)) {
              found[file.path().filename().string()] = test::slurp(file.path());
            }
            EXPECT_EQ(found, files) << "a package folder under its name is complete";
          } else {
            EXPECT_EQ(name, package_name.string() + ".zip");
            EXPECT_TRUE(tests_clean(entry)) << name;
          }
          // Visible results are cleared so that the next kill is judged on its own leftovers and
          // the package name is free again. Hidden leftovers stay, and the following runs have to
          // cope with them.
          fs::remove_all(entry);
        }
      });
  EXPECT_GE(kills, 4u);  // the three files, the folder's rename, the zip
  RecordProperty("killPoints", static_cast<int>(kills));
  // The callback removes what it sees after each kill, so the folder and zip found here come from
  // the run that was allowed to finish.
  EXPECT_TRUE(fs::is_directory(out / package_name));
  EXPECT_TRUE(tests_clean(out / (package_name.string() + ".zip")));
}

TEST_F(DeliverySpecProgram, ASavedSpecReadsOldOrNewWhereverTheSaveStops) {
  const fs::path saved = work_.path() / "Library.vornspec";
  const json example = first_example();
  ASSERT_TRUE(example.is_object());
  const auto first = invoke({"delivery_save_spec", json{{"path", saved.string()}, {"spec", example}}.dump()});
  ASSERT_EQ(first.code, 0) << first.errors;
  // The exact bytes are kept for two uses: putting the old file back before each run, and telling
  // afterwards whether a kill came before or after the replacement.
  const std::string old_text = test::slurp(saved);
  json edited = first.results[0];
  edited["audio"]["channels"] = json::array({2});
  const auto save_args = std::vector<std::string>{
      "delivery_save_spec", json{{"path", saved.string()}, {"spec", edited}, {"original", first.results[0]}}.dump()};

  std::string new_text;
  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(),
      [&] {
        // Without this, a run killed after the replacement would leave the new spec behind, and
        // later kills would no longer start from the old one.
        EXPECT_TRUE(os::write_whole_file(saved, old_text));
        return save_args;
      },
      [&](std::uint64_t) {
        // The file is read through the library in the test's own process, so the check doesn't
        // depend on another program run. A failed ASSERT below ends this callback, not the whole
        // test.
        const auto read = delivery::open_spec(saved);
        ASSERT_TRUE(read.has_value()) << "the spec file was left unreadable";
        // Bytes equal to the old text mean the save hadn't taken effect yet, which is fine.
        // Anything else has to be the complete new spec, recognised by its channels.
        if (test::slurp(saved) != old_text) {
          EXPECT_EQ(read->audio.channels, std::vector<std::uint16_t>{2});
        }
        // Nothing but the spec itself is ever in sight: the save writes under a hidden name first.
        EXPECT_EQ(visible_entries(work_.path()), std::vector<std::string>{"Library.vornspec"});
      });
  EXPECT_GE(kills, 2u);  // creating the partial file, writing it
  RecordProperty("killPoints", static_cast<int>(kills));
  const auto read = delivery::open_spec(saved);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->audio.channels, std::vector<std::uint16_t>{2});
  // However many attempts were killed, the revision is just one higher, because each run started
  // from the same old file, edited spec and original.
  EXPECT_EQ(read->revision, example["revision"].get<std::uint32_t>() + 1);
}

}  // namespace
}  // namespace vorn
