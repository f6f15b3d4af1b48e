/*
 * Sends command names and JSON argument text through a real dispatcher, then checks the answer,
 * the files left on disk, the path grants and the audit entries. Test specs are built as structs,
 * turned into JSON for the arguments and read back from the answers, so a round trip compares
 * whole specs. Spec files are written into a Specs folder that the fixture makes, while specs
 * opened as given ones are remembered in a separate store keyed by spec id. Several tests depend
 * on their order of calls, because an earlier save or open decides what the next one answers.
 */
#include "app/commands/delivery_specs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.hpp"
#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/shell/startup.hpp"
#include "app/store/audit.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/reports/dates.hpp"
#include "core/spec/example_specs.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_sharing.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::sentence;

// Shared by the commands that open a spec or take a folder for a package. Saving refuses a
// relative path with its own wording, "can save to", so that test spells its sentence out.
constexpr const char* kNotFull = "That location isn't a full path Vorn can open.";
constexpr const char* kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";

// Gives the path as a complete JSON string, with its quotes and escapes, so callers splice it into
// the argument text without adding quotes. A quote or backslash in the folder name would otherwise
// break the JSON.
std::string quoted(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

// The baseline spec, which tests copy and alter one field at a time. Its values turn up in
// expected texts elsewhere: revision 3 in the package folder name, -23 and 0.5 in the rule
// "Loudness -23.0 LUFS ±0.5 LU", so a change here must be carried there.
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

// A failed write is recorded and gives empty text, so the caller carries on with malformed
// arguments instead of reading an empty result.
std::string spec_json(const delivery::DeliverySpec& spec) {
  auto text = json::write_compact(spec);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

// Uses EXPECT because GoogleTest's ASSERT macros can't be used in a function that returns a value.
// After a failure the caller gets a default spec, so its later comparisons may fail too; the first
// message, which prints the answer, is the one to read.
delivery::DeliverySpec answered_spec(const Answer& answer) {
  EXPECT_TRUE(answer.ok) << answer.json;
  auto spec = json::read_text<delivery::DeliverySpec>(answer.json);
  EXPECT_TRUE(spec.has_value()) << answer.json;
  return spec ? *spec : delivery::DeliverySpec{};
}

// Lists one level, files and folders alike. A missing folder throws, which fails the test calling
// this.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so the names are sorted to compare against a fixed list.
  std::ranges::sort(names);
  return names;
}

// A receipt as a check leaves it, holding `spec`.
std::string receipt_holding(const delivery::DeliverySpec& spec) {
  // The report has a root and a spec and no files, since the tests that read the receipt look at
  // its spec. The version and time passed below are fixed, so the receipt doesn't depend on the
  // clock.
  delivery::DeliveryReport report;
  report.root = "/deliveries/Album";
  report.spec = spec;
  return *vorn::json::write_indented(delivery::build_receipt(report, {}, "0.1.0", "2026-03-07 09:05"));
}

class DeliverySpecCommands : public ::testing::Test {
 protected:
  // The folder has to exist before a test starts: saving into a missing folder is a refusal, not
  // something that creates it.
  void SetUp() override {
    register_commands(dispatcher_);
    fs::create_directories(folder());
  }

  Answer call(const std::string& name, const std::string& args) {
    return test::call_and_wait(dispatcher_, app_, name, args);
  }

  fs::path folder() const { return folders_.dir() / "Specs"; }
  // Where opening a given spec keeps its copy. SetUp doesn't create it, so its absence after a
  // call shows that nothing was kept.
  fs::path seen() const { return folders_.roaming_folder() / "Seen specs"; }

  // Without an original the argument is sent as JSON null. `extra` is pasted in just before the
  // closing brace, so it must begin with a comma, as in `,"offsetMins":-600`.
  Answer save(const std::string& name, const delivery::DeliverySpec& spec,
              const std::optional<delivery::DeliverySpec>& original, const std::string& extra = "") {
    const std::string base = original ? spec_json(*original) : "null";
    return call("delivery_save_spec", R"({"path":)" + quoted(folder() / name) + R"(,"spec":)" + spec_json(spec) +
                                          R"(,"original":)" + base + extra + "}");
  }

  // Writes `spec` as a spec file in the folder and opens it as a spec someone gave the user.
  nlohmann::json open_given(const std::string& name, const delivery::DeliverySpec& spec) {
    // Written by the core function instead of the save command, so a failure here points at the
    // file and not at the command under test.
    EXPECT_TRUE(delivery::save_spec(folder() / name, spec).has_value());
    const Answer answer = call("given_spec_open", R"({"path":)" + quoted(folder() / name) + "}");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? nlohmann::json::parse(answer.json) : nlohmann::json();
  }

  // Declared first, so the app folders are in place before the dispatcher and context are built
  // and outlast them when the fixture is destroyed.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(DeliverySpecCommands, PresetsAreTheElevenInOfferOrder) {
  const Answer answer = call("delivery_presets", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  // An ordered_json keeps keys as they were sent, while plain nlohmann::json sorts them. The key
  // order checked below would be lost with the plain type.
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
  // Asking twice must give an identical answer, so the first call may not use up or alter the
  // list.
  EXPECT_EQ(call("delivery_presets", "{}"), answer);
}

TEST_F(DeliverySpecCommands, ExamplesAreTheBuiltInSpecsInOrder) {
  const Answer answer = call("delivery_examples", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  auto specs = json::read_text<std::vector<delivery::DeliverySpec>>(answer.json);
  ASSERT_TRUE(specs.has_value()) << answer.json;
  // Compares against the core list itself, so a new example needs no edit here. The size check
  // below stops two empty lists from passing.
  EXPECT_EQ(*specs, delivery::example_specs());
  EXPECT_GE(specs->size(), 2u);
}

TEST_F(DeliverySpecCommands, OpenSpecAnswersTheSpecInTheFile) {
  const fs::path path = folder() / "Library.vornspec";
  ASSERT_TRUE(delivery::save_spec(path, library_spec()).has_value());
  auto opened = answered_spec(call("delivery_open_spec", R"({"path":)" + quoted(path) + "}"));
  // The format number in the file is 2, whatever the struct in memory carries. It is checked by
  // itself, then set back to the built spec's value so the whole-struct comparison covers the
  // other fields.
  EXPECT_EQ(opened.vornspec, 2u);
  opened.vornspec = library_spec().vornspec;
  EXPECT_EQ(opened, library_spec());
}

TEST_F(DeliverySpecCommands, OpenSpecRefusesWithOneSentence) {
  // Creates the file and returns its path, so a row of the table below can make its own input.
  // Binary mode keeps the byte count exact, which the size case needs.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder() / name, std::ios::binary) << text;
    return folder() / name;
  };
  // Big.vornspec is one byte over 256 KiB (256 × 1024 = 262144). Blanks aren't valid JSON either,
  // so its sentence also shows that size is judged before parsing. Other.vornspec parses but has
  // no format number, and Broken.vornspec has an accepted number and a value out of range, so each
  // row stops at a later stage than the one before.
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
  // A missing key is answered with an argument error that names the command, not with one of the
  // path sentences.
  EXPECT_EQ(sentence(call("delivery_open_spec", "{}")),
            "invalid args `path` for command `delivery_open_spec`: command delivery_open_spec missing required key "
            "path");
}

TEST_F(DeliverySpecCommands, SaveSpecAlwaysWritesAVornspecFile) {
  // What std::filesystem counts as the extension is replaced: "Netflix v1.2" loses ".2" and
  // becomes "Netflix v1.vornspec". A name that starts with its one dot has no extension, so
  // ".hidden" gains one instead. An upper-case extension is rewritten in lower case.
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"Netflix", "Netflix.vornspec"},         {"Netflix.VORNSPEC", "Netflix.vornspec"},
      {"Netflix.json", "Netflix.vornspec"},    {"Netflix.vornspec", "Netflix.vornspec"},
      {"Netflix v1.2", "Netflix v1.vornspec"}, {".hidden", ".hidden.vornspec"},
  };
  for (const auto& c : cases) {
    // Four of the names end up as the same file, so the folder is emptied for each row. A leftover
    // from the row before could otherwise pass for this row's result.
    fs::remove_all(folder());
    fs::create_directories(folder());
    const auto saved = answered_spec(save(c.name, library_spec(), std::nullopt));
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{c.written}) << c.name;
    auto read = delivery::open_spec(folder() / c.written);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(*read, saved) << "the answer is the spec as the file holds it";
    // The grant must be for the name really written, which can differ from the name asked for.
    EXPECT_TRUE(app_.grants.allowed(folder() / c.written));
  }
}

TEST_F(DeliverySpecCommands, SaveSpecRaisesTheRevisionOnlyForAChange) {
  auto spec = library_spec();
  // A fixed id lets the save without an original show that the id sent is kept and not replaced.
  spec.id = "spec-00aa00aa00aa00aa";
  // Unchanged against its original, and with no original at all: the revision the page sent stays.
  const auto same = answered_spec(save("Library", spec, spec));
  EXPECT_EQ(same.revision, 3u);
  EXPECT_TRUE(same.changelog.empty());
  // Library.vornspec is already there from the save above. With no original to compare against,
  // the file on disk doesn't count as one, and the revision stays 3.
  const auto fresh = answered_spec(save("Library", spec, std::nullopt));
  EXPECT_EQ(fresh.revision, 3u);
  EXPECT_EQ(fresh.id, spec.id);

  // A changed copy of revision 3 still saying 3 is stored as 4, dated by the page's clock.
  auto edited = spec;
  // One changed rule, -23 to -24, is enough to count as an edit.
  edited.loudness->target_lufs = -24;
  const std::int32_t offset = -600;
  // The date is taken before and after the call and either is accepted, so a run that crosses
  // midnight still passes. The offset of -600 minutes is ten hours behind UTC, where the date
  // differs from the UTC date for ten hours of the day.
  const std::string before = reports::local_date_text(now_unix_secs(), offset);
  const auto fourth = answered_spec(save("Library", edited, spec, R"(,"offsetMins":-600)"));
  const std::string after = reports::local_date_text(now_unix_secs(), offset);
  EXPECT_EQ(fourth.revision, 4u);
  ASSERT_EQ(fourth.changelog.size(), 1u);
  EXPECT_EQ(fourth.changelog[0].revision, 4u);
  EXPECT_TRUE(fourth.changelog[0].date == before || fourth.changelog[0].date == after) << fourth.changelog[0].date;
  EXPECT_FALSE(fourth.changelog[0].changes.empty());
  ASSERT_TRUE(fourth.origin.has_value());
  // The raised revision also marks the origin: the spec came from the customer's revision 3 and
  // has been changed since, so based_on_revision stays at 3 while the revision is 4.
  EXPECT_TRUE(fourth.origin->changed_by_you);
  EXPECT_EQ(fourth.origin->based_on_revision, 3u);

  // Saved again with another change, against revision 4: revision 5, and the date in UTC without an offset.
  auto again = fourth;
  // The original for this save is the spec the previous one answered, changelog included. That is
  // why one further change gives revision 5 and a second changelog entry.
  again.audio.formats.push_back(delivery::DeliveryFormat::Flac);
  const std::string utc_before = reports::local_date_text(now_unix_secs(), 0);
  const auto fifth = answered_spec(save("Library", again, fourth));
  const std::string utc_after = reports::local_date_text(now_unix_secs(), 0);
  EXPECT_EQ(fifth.revision, 5u);
  // New entries go at the end, so index 1 is the entry for this save and index 0 is still the one
  // for revision 4.
  ASSERT_EQ(fifth.changelog.size(), 2u);
  EXPECT_TRUE(fifth.changelog[1].date == utc_before || fifth.changelog[1].date == utc_after);
  auto read = delivery::open_spec(folder() / "Library.vornspec");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, fifth);
}

TEST_F(DeliverySpecCommands, SaveSpecRefusesAndKeepsTheFileThere) {
  // A good file already holds the name that most rows below aim at, so a refusal that came too
  // late would show as changed text.
  ASSERT_TRUE(delivery::save_spec(folder() / "Library.vornspec", library_spec()).has_value());
  const std::string old_text = test::slurp(folder() / "Library.vornspec");
  auto broken = library_spec();
  broken.audio.channels = {0};
  const std::string spec = spec_json(library_spec());
  // The rows fail at different stages: the path, then the target's folder, then the spec's own
  // rules with a channel count of 0, and last the reading of `original` and `offsetMins`. None of
  // them may reach the write.
  const struct {
    std::string args;
    std::string refusal;
  } cases[] = {
      {R"({"path":"Library.vornspec","spec":)" + spec + "}", "That location isn't a full path Vorn can save to."},
      {R"({"path":)" + quoted(folder() / "Gone" / "Library") + R"(,"spec":)" + spec + "}",
       "That folder can't be found. It may have been moved or the drive disconnected."},
      {R"({"path":)" + quoted(folder() / "Library") + R"(,"spec":)" + spec_json(broken) + "}",
       "Channel counts must be between 1 and 64."},
      {R"({"path":)" + quoted(folder() / "Library") + R"(,"spec":)" + spec + R"(,"original":{"name":"x"}})",
       "invalid args `original` for command `delivery_save_spec`: missing field `vornspec`"},
      {R"({"path":)" + quoted(folder() / "Library") + R"(,"spec":)" + spec + R"(,"offsetMins":"east"})",
       "invalid args `offsetMins` for command `delivery_save_spec`: invalid type: string \"east\", expected i32"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(call("delivery_save_spec", c.args)), c.refusal) << c.args;
  // The exact list also catches a temporary file left behind by a save that was given up.
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"Library.vornspec"});
  EXPECT_EQ(test::slurp(folder() / "Library.vornspec"), old_text);
}

// A save renames its new file into the name, which the folder allows whatever the file's own mode says: a spec
// someone made read-only, a client's given spec say, must be left as it was, and still read-only.
TEST_F(DeliverySpecCommands, SaveSpecLeavesAReadOnlyFileAsItWas) {
  const fs::path target = folder() / "Client.vornspec";
  ASSERT_TRUE(delivery::save_spec(target, library_spec()).has_value());
  const std::string old_text = test::slurp(target);
  // Mode 0444. The replace option below sets exactly these bits and so drops the owner's write
  // bit.
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(target, kReadOnly, fs::perm_options::replace);
  auto changed = library_spec();
  changed.name = "Changed";

  // "Client" gains its extension and so lands on the read-only file. The spec itself is valid,
  // which leaves the file's mode as the reason for the refusal.
  EXPECT_EQ(sentence(save("Client", changed, std::nullopt)),
            "Couldn't save the spec: that file is read-only, so Vorn won't replace it. Make it writable first, or "
            "save under another name.");
  EXPECT_EQ(test::slurp(target), old_text);
  // The mode is compared as well as the text: a file put back with the same content but default
  // permissions would pass the check above and fail here.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kReadOnly);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"Client.vornspec"});
}

TEST_F(DeliverySpecCommands, GivenSpecOpenShowsTheSpecWithItsCautionsAndKeepsIt) {
  auto spec = library_spec();
  // The kind alone brings the caution and the "unofficial" wording; the name after the dot still
  // comes from the spec's origin.
  spec.origin->kind = delivery::OriginKind::VornExample;
  const auto given = open_given("Given.vornspec", spec);
  EXPECT_EQ(given["spec"]["name"], "Library");
  EXPECT_EQ(given["origin"], "Vorn example (unofficial: check the source) \u00b7 Acme");
  EXPECT_EQ(given["rules"], nlohmann::json::array({"Format: WAV", "Loudness -23.0 LUFS \u00b10.5 LU"}));
  EXPECT_EQ(given["cautions"], nlohmann::json::array({"A Vorn example, not the destination's own requirements: "
                                                      "check its source before relying on it."}));
  // A spec seen for the first time has nothing to be compared with, so news is an empty object,
  // not null or a missing key.
  EXPECT_EQ(given["news"], nlohmann::json::object());
  EXPECT_EQ(names_in(seen()).size(), 1u);

  // Opened again at the same revision, the spec now has a kept copy, and an equal revision is no
  // news either.
  const Answer again = call("given_spec_open", R"({"path":)" + quoted(folder() / "Given.vornspec") + "}");
  ASSERT_TRUE(again.ok) << again.json;
  const auto ordered = nlohmann::ordered_json::parse(again.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"spec", "origin", "rules", "cautions", "news"}));
  EXPECT_EQ(ordered["news"], nlohmann::ordered_json::object());
}

TEST_F(DeliverySpecCommands, GivenSpecOpenTellsANewerOrOlderRevision) {
  auto third = library_spec();
  // The shared id makes the two files revisions of one spec. It also names the kept copy, which is
  // read back below as id plus extension.
  third.id = "spec-1234567890abcdef";
  auto fifth = third;
  fifth.revision = 5;
  // A changed rule gives the answer something to list under changes; a higher revision number
  // alone would not show that the two specs are compared.
  fifth.loudness->target_lufs = -24;
  // Opened for its effect: it leaves revision 3 in the store, so revision 5 is next reported as
  // newer, from 3 to 5.
  open_given("Third.vornspec", third);
  const auto newer = open_given("Fifth.vornspec", fifth);
  EXPECT_EQ(newer["news"]["newer"]["from"], 3);
  EXPECT_EQ(newer["news"]["newer"]["to"], 5);
  EXPECT_EQ(newer["news"]["newer"]["name"], "Library");
  EXPECT_FALSE(newer["news"]["newer"]["changes"].empty());
  EXPECT_FALSE(newer["news"].contains("olderThan"));

  // Going back to revision 3 is answered with the kept number, 5, and must not overwrite the kept
  // copy. Were it stored, a later opening of revision 5 would be announced as new again.
  const auto older = open_given("Third.vornspec", third);
  EXPECT_EQ(older["news"], nlohmann::json::parse(R"({"olderThan":5})"));
  const auto kept = delivery::open_spec(seen() / "spec-1234567890abcdef.vornspec");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->revision, 5u);
}

TEST_F(DeliverySpecCommands, GivenSpecOpenReadsTheSpecInsideAReceiptWithoutKeepingIt) {
  std::ofstream(folder() / "Vorn check receipt.vorncheck") << receipt_holding(library_spec());
  const Answer answer =
      call("given_spec_open", R"({"path":)" + quoted(folder() / "Vorn check receipt.vorncheck") + "}");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto given = nlohmann::json::parse(answer.json);
  EXPECT_EQ(given["spec"]["name"], "Library");
  EXPECT_EQ(given["origin"], "Supplied by the customer \u00b7 Acme");
  EXPECT_EQ(given["news"], nlohmann::json::object());
  // Opening a spec file creates this folder; opening a receipt must not, so a check's copy of a
  // spec never counts as a revision the user was given.
  EXPECT_FALSE(fs::exists(seen()));

  // Only the exact extension is a receipt; any other spelling is read as a spec file.
  fs::copy_file(folder() / "Vorn check receipt.vorncheck", folder() / "Check.VORNCHECK");
  EXPECT_EQ(sentence(call("given_spec_open", R"({"path":)" + quoted(folder() / "Check.VORNCHECK") + "}")),
            "This isn't a Vorn delivery spec.");
  // The spec a sender's receipt holds is held to a spec file's rules before it is used.
  delivery::DeliverySpec unnamed = library_spec();
  unnamed.name = "";
  std::ofstream(folder() / "Unnamed.vorncheck") << receipt_holding(unnamed);
  EXPECT_EQ(sentence(call("given_spec_open", R"({"path":)" + quoted(folder() / "Unnamed.vorncheck") + "}")),
            "Give the spec a name.");
  // A receipt damaged beside its spec isn't one to take a spec from.
  std::ofstream(folder() / "Damaged.vorncheck") << R"({"vorncheck": 1, "spec": )" + spec_json(library_spec()) + "}";
  EXPECT_TRUE(sentence(call("given_spec_open", R"({"path":)" + quoted(folder() / "Damaged.vorncheck") + "}"))
                  .starts_with("This receipt couldn't be read (missing field `vornVersion`"));
  // The format number is judged before the other fields: this receipt lacks them all, yet the
  // answer is about the version and not about a missing field.
  std::ofstream(folder() / "Newer.vorncheck") << R"({"vorncheck": 2})";
  EXPECT_EQ(sentence(call("given_spec_open", R"({"path":)" + quoted(folder() / "Newer.vorncheck") + "}")),
            "This receipt was made by a newer version of Vorn. Update Vorn to open it.");
  EXPECT_EQ(sentence(call("given_spec_open", R"({"path":"Given.vornspec"})")), kNotFull);
}

TEST_F(DeliverySpecCommands, ASpecNamedOnTheCommandLineReachesThePageAndOpens) {
  ASSERT_TRUE(delivery::save_spec(folder() / "Show.vornspec", library_spec()).has_value());
  // The first element is the program's own path, as in argv, and must not be taken for the file to
  // open.
  take_command_line(app_, std::vector<std::string>{"/usr/bin/vorn-audio", (folder() / "Show.vornspec").string()});
  const Answer opened = call("opened_file", "{}");
  ASSERT_TRUE(opened.ok) << opened.json;
  // The answer is already a JSON string with its quotes, so it is spliced in as the path
  // unchanged.
  const Answer given = call("given_spec_open", R"({"path":)" + opened.json + "}");
  ASSERT_TRUE(given.ok) << given.json;
  EXPECT_EQ(nlohmann::json::parse(given.json)["spec"]["name"], "Library");
  // The file is handed over once. A second request gets null, so a page that loads again doesn't
  // reopen it.
  EXPECT_EQ(call("opened_file", "{}").json, "null");
}

TEST_F(DeliverySpecCommands, GivenSpecOpenAnswersWhenTheStoreCantKeepIt) {
  // "Seen specs" taken by a file: the spec can't be kept, and the answer says nothing of it.
  fs::create_directories(folders_.roaming_folder());
  std::ofstream(seen()) << "not a folder";
  // open_given also checks that the answer is ok, so the spec must still be shown when the keeping
  // fails.
  EXPECT_EQ(open_given("Given.vornspec", library_spec())["news"], nlohmann::json::object());

  // No data folder at all.
  folders_.set("XDG_CONFIG_HOME", std::nullopt);
  // By the XDG convention the config folder falls back to one under HOME, so both variables have
  // to be unset to leave no place for the store.
  folders_.set("HOME", std::nullopt);
  EXPECT_EQ(open_given("Given.vornspec", library_spec())["news"], nlohmann::json::object());
}

TEST_F(DeliverySpecCommands, ShareNoteIsTheNoteOfTheSpecGiven) {
  const Answer answer = call("spec_share_note", R"({"spec":)" + spec_json(library_spec()) + "}");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The answer is one JSON string. Parsing it first compares the note itself and not its escaped
  // form.
  EXPECT_EQ(nlohmann::json::parse(answer.json), delivery::share_note_text(library_spec()));
  // A spec without a format number fails while the arguments are read. Only the start of the
  // sentence is compared, which leaves the wording of the cause free.
  EXPECT_TRUE(sentence(call("spec_share_note", R"({"spec":{"name":"No format number"}})"))
                  .starts_with("invalid args `spec` for command `spec_share_note`: "));
}

TEST_F(DeliverySpecCommands, SharePackageWritesThePackageAndRecordsIt) {
  const std::string args = R"({"spec":)" + spec_json(library_spec()) + R"(,"folder":)" + quoted(folder()) + "}";
  const Answer answer = call("spec_share_package", args);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto package = nlohmann::ordered_json::parse(answer.json);
  // Built from the spec's name and revision, and used for the folder, the zip and the audit
  // summary alike.
  const fs::path made = folder() / "Library (revision 3) for senders";
  std::vector<std::string> keys;
  for (const auto& [key, value] : package.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "zip", "files", "message", "notes"}));
  EXPECT_EQ(package["notes"], nlohmann::ordered_json::array());
  EXPECT_EQ(package["folder"], made.string());
  EXPECT_EQ(package["zip"], (folder() / "Library (revision 3) for senders.zip").string());
  EXPECT_EQ(package["files"],
            nlohmann::ordered_json::array({(made / "Library.vornspec").string(), (made / "Read me first.txt").string(),
                                           (made / "Message for your composer guide.txt").string()}));
  // The message in the answer must match the file in the package exactly, so what the page shows
  // and what is sent can't drift apart.
  EXPECT_EQ(package["message"], test::slurp(made / "Message for your composer guide.txt"));
  EXPECT_TRUE(app_.grants.allowed(made / "Read me first.txt"));
  EXPECT_TRUE(app_.grants.allowed(folder() / "Library (revision 3) for senders.zip"));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::Other);
  EXPECT_EQ(entries[0].folder, folder().string());
  EXPECT_EQ(entries[0].summary, "Made a Share this spec package for Library (revision 3)");
  // The three files listed above and the zip.
  EXPECT_EQ(entries[0].files, 4u);
  EXPECT_EQ(entries[0].output, made.string());

  // The same arguments again find the name taken. The second package gets " 2" after its name, and
  // the first isn't overwritten or merged into.
  const Answer again = call("spec_share_package", args);
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(nlohmann::json::parse(again.json)["folder"], (folder() / "Library (revision 3) for senders 2").string());
}

TEST_F(DeliverySpecCommands, SharePackageRefusesBeforeWritingAnything) {
  // Serves twice: as the path that exists but isn't a folder, and as the one entry that must be
  // left at the end.
  const fs::path file = folder() / "notes.txt";
  std::ofstream(file) << "x";
  auto broken = library_spec();
  broken.loudness->target_lufs = 5;
  // The last row pairs a good folder with a loudness target of 5, above the upper limit of 0, so
  // the spec's rules must be checked before the package folder is made.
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
  // A refused package leaves no audit entry, since nothing was made.
  EXPECT_TRUE(test::audit_entries().empty());
}

}  // namespace
}  // namespace vorn::app
