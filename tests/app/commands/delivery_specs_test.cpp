#include "app/commands/delivery_specs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/store/audit.hpp"
#include "core/delivery/example_specs.hpp"
#include "core/delivery/spec_json.hpp"
#include "core/delivery/spec_sharing.hpp"
#include "core/delivery/spec_write.hpp"
#include "core/json/json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::sentence;

constexpr const char* kNotFull = "That location isn't a full path Vorn can open.";
constexpr const char* kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";

std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

delivery::DeliverySpec library_spec() {
  delivery::DeliverySpec spec;
  spec.name = "Library";
  spec.revision = 3;
  spec.author = "Ann";
  spec.audio.formats = {delivery::DeliveryFormat::Wav};
  spec.loudness = delivery::LoudnessRule{"ebu-r128", -23,          0.5,          delivery::AppliesTo::Mixes,
                                         false,      std::nullopt, std::nullopt, std::nullopt};
  spec.origin = delivery::Origin{delivery::OriginKind::Customer, "Acme", "", false, "", std::nullopt};
  return spec;
}

std::string spec_json(const delivery::DeliverySpec& spec) {
  auto text = json::write_compact(spec);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

delivery::DeliverySpec answered_spec(const Answer& answer) {
  EXPECT_TRUE(answer.ok) << answer.json;
  auto spec = json::read_text<delivery::DeliverySpec>(answer.json);
  EXPECT_TRUE(spec.has_value()) << answer.json;
  return spec ? *spec : delivery::DeliverySpec{};
}

class DeliverySpecCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    fs::create_directories(folder());
  }

  Answer call(const std::string& name, const std::string& args) {
    return test::call_and_wait(dispatcher_, app_, name, args);
  }

  fs::path folder() const { return folders_.dir() / "Specs"; }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(DeliverySpecCommands, PresetsAreTheElevenInOfferOrder) {
  const Answer answer = call("delivery_presets", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto rows = nlohmann::ordered_json::parse(answer.json);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"ebu-r128", "atsc-a85", "op-59", "spotify", "apple-music", "youtube",
                                           "amazon-music", "tidal", "deezer", "apple-podcasts", "soundcloud"}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : rows[1].items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "kind", "targetLufs", "toleranceLu", "truePeakMaxDbtp", "note"}));
  EXPECT_EQ(rows[1]["name"], "ATSC A/85 (US broadcast)");
  EXPECT_EQ(rows[1]["kind"], "broadcast");
  EXPECT_EQ(rows[1]["targetLufs"], -24.0);
  EXPECT_EQ(rows[1]["toleranceLu"], 2.0);
  EXPECT_EQ(rows[1]["truePeakMaxDbtp"], -2.0);
  EXPECT_EQ(rows[1]["note"], "ATSC A/85: -24 LKFS; 2 dB either side is the usual allowance, -2 dBTP ceiling.");
  EXPECT_EQ(rows[3]["kind"], "streaming");
  EXPECT_EQ(call("delivery_presets", "{}"), answer);
}

TEST_F(DeliverySpecCommands, ExamplesAreTheBuiltInSpecsInOrder) {
  const Answer answer = call("delivery_examples", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  auto specs = json::read_text<std::vector<delivery::DeliverySpec>>(answer.json);
  ASSERT_TRUE(specs.has_value()) << answer.json;
  EXPECT_EQ(*specs, delivery::example_specs());
  EXPECT_GE(specs->size(), 2u);
}

TEST_F(DeliverySpecCommands, OpenSpecAnswersTheSpecInTheFile) {
  const fs::path path = folder() / "Library.vornspec";
  ASSERT_TRUE(delivery::save_spec(path, library_spec()).has_value());
  auto opened = answered_spec(call("delivery_open_spec", R"({"path":)" + quoted(path) + "}"));
  EXPECT_EQ(opened.vornspec, 2u);
  opened.vornspec = library_spec().vornspec;
  EXPECT_EQ(opened, library_spec());
}

TEST_F(DeliverySpecCommands, OpenSpecRefusesWithOneSentence) {
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder() / name, std::ios::binary) << text;
    return folder() / name;
  };
  const struct {
    std::string path;
    std::string refusal;
  } cases[] = {
      {"Specs/Library.vornspec", kNotFull},
      {(folder() / "Missing.vornspec").string(), kNotFound},
      {write("Big.vornspec", std::string(262145, ' ')).string(), "That file is too big to be a delivery spec."},
      {write("Text.vornspec", "a spec").string(), "This isn't a Vorn delivery spec (the file isn't valid JSON)."},
      {write("Other.vornspec", R"({"name": "x"})").string(), "This isn't a Vorn delivery spec."},
      {write("Newer.vornspec", R"({"vornspec": 6, "name": "x"})").string(),
       "This spec was made by a newer version of Vorn. Update Vorn to open it."},
      {write("Broken.vornspec", R"({"vornspec": 1, "name": "x", "audio": {"sampleRates": [5]}})").string(),
       "A sample rate is outside 8 kHz to 768 kHz."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentence(call("delivery_open_spec", R"({"path":)" + nlohmann::json(c.path).dump() + "}")), c.refusal)
        << c.path;
  }
  EXPECT_EQ(sentence(call("delivery_open_spec", "{}")),
            "invalid args `path` for command `delivery_open_spec`: command delivery_open_spec missing required key "
            "path");
}

TEST_F(DeliverySpecCommands, ShareNoteIsTheNoteOfTheSpecGiven) {
  const Answer answer = call("spec_share_note", R"({"spec":)" + spec_json(library_spec()) + "}");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(nlohmann::json::parse(answer.json), delivery::share_note_text(library_spec()));
  EXPECT_TRUE(sentence(call("spec_share_note", R"({"spec":{"name":"No format number"}})"))
                  .starts_with("invalid args `spec` for command `spec_share_note`: "));
}

TEST_F(DeliverySpecCommands, SharePackageWritesThePackageAndRecordsIt) {
  const std::string args = R"({"spec":)" + spec_json(library_spec()) + R"(,"folder":)" + quoted(folder()) + "}";
  const Answer answer = call("spec_share_package", args);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto package = nlohmann::ordered_json::parse(answer.json);
  const fs::path made = folder() / "Library (revision 3) for senders";
  std::vector<std::string> keys;
  for (const auto& [key, value] : package.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "zip", "files", "message"}));
  EXPECT_EQ(package["folder"], made.string());
  EXPECT_EQ(package["zip"], (folder() / "Library (revision 3) for senders.zip").string());
  EXPECT_EQ(package["files"],
            nlohmann::ordered_json::array({(made / "Library.vornspec").string(), (made / "Read me first.txt").string(),
                                           (made / "Message for your composer guide.txt").string()}));
  EXPECT_EQ(package["message"], test::slurp(made / "Message for your composer guide.txt"));
  EXPECT_TRUE(app_.grants.allowed(made / "Read me first.txt"));
  EXPECT_TRUE(app_.grants.allowed(folder() / "Library (revision 3) for senders.zip"));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::Other);
  EXPECT_EQ(entries[0].folder, folder().string());
  EXPECT_EQ(entries[0].summary, "Made a Share this spec package for Library (revision 3)");
  EXPECT_EQ(entries[0].files, 4u);
  EXPECT_EQ(entries[0].output, made.string());

  const Answer again = call("spec_share_package", args);
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(nlohmann::json::parse(again.json)["folder"], (folder() / "Library (revision 3) for senders 2").string());
}

TEST_F(DeliverySpecCommands, SharePackageRefusesBeforeWritingAnything) {
  const fs::path file = folder() / "notes.txt";
  std::ofstream(file) << "x";
  auto broken = library_spec();
  broken.loudness->target_lufs = 5;
  const struct {
    std::string spec;
    std::string folder;
    std::string refusal;
  } cases[] = {
      {spec_json(library_spec()), "Specs", kNotFull},
      {spec_json(library_spec()), (folder() / "Gone").string(), kNotFound},
      {spec_json(library_spec()), file.string(), file.string() + " isn't a folder Vorn can open"},
      {spec_json(broken), folder().string(), "The loudness target must be between -60 and 0 LUFS."},
  };
  for (const auto& c : cases) {
    const std::string args = R"({"spec":)" + c.spec + R"(,"folder":)" + nlohmann::json(c.folder).dump() + "}";
    EXPECT_EQ(sentence(call("spec_share_package", args)), c.refusal) << c.folder;
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{file});
  EXPECT_TRUE(test::audit_entries().empty());
}

}  // namespace
}  // namespace vorn::app
