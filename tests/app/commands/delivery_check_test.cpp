/*
 * Runs the single delivery check through a dispatcher, with the spec either inside the arguments
 * or read from a file, and checks the report, the reading progress and the audit entry. The
 * fixture writes ten files that meet the spec, enough for several progress messages, so a stop can
 * arrive while files are still to be read. A check that finishes leaves one audit entry, and a
 * refused or stopped one leaves none. Stops go through a flag that belongs to a single check,
 * which the last two tests depend on.
 */
#include "app/commands/delivery_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/delivery_specs.hpp"
#include "core/json/json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

constexpr std::uint32_t kChannel = 5;

// Asks for 48 kHz and 24 bits, both of which the files from `plain_wav` meet, so an undisturbed
// check passes.
delivery::DeliverySpec broadcast() {
  return delivery::DeliverySpec{
      .name = "Broadcast", .revision = 3, .audio = delivery::AudioRules{.sample_rates = {48000}, .bit_depths = {24}}};
}

// Written by the program's own writer and parsed again, so the tests can take out or change single
// fields as JSON.
json spec_json(const delivery::DeliverySpec& spec) { return json::parse(*vorn::json::write_compact(spec)); }

class DeliveryCheckCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_delivery_check_commands(dispatcher_);
    // The numbers 0 to 9 have one digit each, so sorting by name and by number gives the same
    // order and "Mix 0.wav" comes first in the report.
    for (int i = 0; i < 10; ++i) test::plain_wav(delivery_ / ("Mix " + std::to_string(i) + ".wav"));
  }

  Answer check(const json& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return call_and_wait(dispatcher_, app_, "delivery_check", args.dump(), std::move(channels));
  }

  // Complete, valid arguments. Tests take a copy and spoil one thing in it, so a refusal can be
  // put down to that change.
  json check_args() const {
    return json{{"root", delivery_.path().string()},
                {"spec", spec_json(broadcast())},
                {"onEvent", "__CHANNEL__:" + std::to_string(kChannel)}};
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir delivery_;
  // Apart from the delivery, so that spec files and a second delivery kept here don't end up among
  // the ten files being checked.
  test::TempDir work_;
};

TEST_F(DeliveryCheckCommands, ACheckStreamsReadingProgressAnswersTheReportAndIsAudited) {
  auto channels = std::make_shared<test::RecordingChannels>();
  const Answer answer = check(check_args(), channels);
  ASSERT_TRUE(answer.ok) << answer.json;
  const json report = json::parse(answer.json);
  EXPECT_EQ(report["root"], delivery_.path().string());
  EXPECT_EQ(report["spec"]["name"], "Broadcast");
  ASSERT_EQ(report["files"].size(), 10u);
  EXPECT_EQ(report["files"][0]["relPath"], "Mix 0.wav");
  EXPECT_TRUE(report["passed"].get<bool>());

  std::vector<std::uint64_t> done;
  for (const auto& message : channels->parsed(kChannel)) {
    EXPECT_EQ(message["type"], "reading") << message;
    EXPECT_EQ(message["total"], 10) << message;
    done.push_back(message["done"]);
  }
  // Sorted because the order in which the messages arrive is not part of what is promised.
  std::sort(done.begin(), done.end());
  // Ten files give three messages, not ten: at 4, at 8, and at 10, where the reading ends.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{4, 8, 10}));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::DeliveryCheck);
  EXPECT_EQ(entries[0].folder, delivery_.path().string());
  EXPECT_EQ(entries[0].files, 10u);
  // A check on its own writes no report, so the entry names no output.
  EXPECT_FALSE(entries[0].output.has_value());
  EXPECT_EQ(entries[0].summary, "Checked against Broadcast (revision 3): Ready to send: every rule passed.");
}

TEST_F(DeliveryCheckCommands, AGivenSpecIsReadFromItsFileAndNamedSoInTheAudit) {
  const fs::path spec_path = work_ / "Broadcast.vornspec";
  ASSERT_TRUE(delivery::save_spec(spec_path, broadcast()));
  const Answer answer = call_and_wait(
      dispatcher_, app_, "given_spec_check",
      json{{"specPath", spec_path.string()}, {"root", delivery_.path().string()}, {"onEvent", "__CHANNEL__:1"}}.dump());
  ASSERT_TRUE(answer.ok) << answer.json;
  const json report = json::parse(answer.json);
  // The arguments held just a path, so revision 3 can only have come out of the saved file.
  EXPECT_EQ(report["spec"]["revision"], 3);
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].summary,
            "Checked against a given spec, Broadcast (revision 3): Ready to send: every rule passed.");
}

TEST_F(DeliveryCheckCommands, BadArgumentsAndPathsAreRefusedBeforeAnythingStarts) {
  auto channels = std::make_shared<test::RecordingChannels>();
  json no_spec = check_args();
  no_spec.erase("spec");
  EXPECT_EQ(sentence(check(no_spec, channels)),
            "invalid args `spec` for command `delivery_check`: command delivery_check missing required key spec");

  json relative = check_args();
  relative["root"] = "Delivery";
  EXPECT_EQ(sentence(check(relative, channels)), "That location isn't a full path Vorn can open.");

  // The spec's path is looked at first.
  const Answer given = call_and_wait(
      dispatcher_, app_, "given_spec_check",
      json{{"specPath", (work_ / "missing.vornspec").string()}, {"root", "nowhere"}, {"onEvent", "__CHANNEL__:1"}}
          .dump());
  EXPECT_EQ(sentence(given), "That folder or file can't be found. It may have been moved or the drive disconnected.");

  // The path is full and exists but is a file, so it gets past the check of its form and is
  // refused as a folder.
  json not_folder = check_args();
  not_folder["root"] = (delivery_ / "Mix 0.wav").string();
  EXPECT_EQ(sentence(check(not_folder, channels)),
            (delivery_ / "Mix 0.wav").string() + " isn't a folder Vorn can open");

  // The spec is well formed as JSON and is refused for its content, in a sentence meant for the
  // user and not as an invalid argument.
  json bad_spec = check_args();
  bad_spec["spec"]["name"] = "";
  EXPECT_EQ(sentence(check(bad_spec, channels)), "Give the spec a name.");

  EXPECT_TRUE(channels->messages().empty());
  EXPECT_TRUE(test::audit_entries().empty()) << "only a finished check is audited";
}

TEST_F(DeliveryCheckCommands, AStopDuringTheFilesAnswersStoppedAndWritesNothing) {
  // Taken before the check, to compare the whole folder afterwards and not just the sentence that
  // says nothing was changed.
  const auto before = test::tree_digest(delivery_.path());
  // The first message comes at 4 of 10 files, so the stop arrives with files still to be read.
  auto stopper = std::make_shared<test::StopAtFirstMessage>(dispatcher_, app_);
  EXPECT_EQ(sentence(check(check_args(), stopper)), "Stopped before finishing. Nothing was changed.");
  EXPECT_FALSE(stopper->messages().empty());
  EXPECT_EQ(test::tree_digest(delivery_.path()), before);
  EXPECT_TRUE(test::audit_entries().empty());

  // The next check has a flag of its own and runs to its end.
  EXPECT_TRUE(check(check_args()).ok);
}

// A check started after a Stop mustn't take the Stop back from the check it reached: that one would have gone on
// to judge the files it had read so far as the whole delivery.
TEST_F(DeliveryCheckCommands, AStoppedCheckStaysStoppedWhenAnotherStarts) {
  // One file, in a folder of its own, so the second check is short and its result can't be mixed
  // up with the first.
  test::plain_wav(work_ / "Other.wav");
  json other = check_args();
  other["root"] = work_.path().string();
  // Stop pressed at the check's first progress message, then, a moment later and before that check has ended,
  // another check run to its end, as a second page would.
  Answer second;
  // Runs while the first check is handing over its message, so the stop and the whole second check
  // fall inside the first. `second` and `other` are captured by reference and must outlive that
  // check.
  auto channels = std::make_shared<test::ActAtFirstMessage>([&] {
    EXPECT_TRUE(call_and_wait(dispatcher_, app_, "delivery_cancel", "{}").ok);
    // Long enough for the stopped check's other files to see the Stop and be passed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    second = call_and_wait(dispatcher_, app_, "delivery_check", other.dump());
  });
  const Answer answer = check(check_args(), channels);
  // If the check went on after all, the failure message gives the number of files it judged, which
  // tells a part of the delivery from the full ten.
  EXPECT_EQ(sentence(answer), "Stopped before finishing. Nothing was changed.")
      << "files in the answer: " << (answer.ok ? json::parse(answer.json)["files"].size() : 0);
  EXPECT_TRUE(second.ok) << second.json;
  EXPECT_EQ(test::audit_entries().size(), 1u) << "only the other check ran to its end";
}

}  // namespace
}  // namespace vorn::app
