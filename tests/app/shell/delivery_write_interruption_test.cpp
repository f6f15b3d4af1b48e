// The files a finished delivery check writes, killed with SIGKILL at each of their write points in turn (the
// child dies at its N-th create, write, rename or removal): a check receipt saved into the delivery with its text
// twin, and the loudness-stamped bext copies. Whatever a kill left, nothing under a final name is less than whole,
// a receipt never stands without its twin, the delivered files are untouched, and the next run, started at once,
// takes the normal name as if nothing had happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_text.hpp"
#include "core/spec/spec_json.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::visible_entries;

constexpr const char* kReceipt = "Vorn check receipt.vorncheck";
constexpr const char* kTwin = "Vorn check receipt.txt";

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class DeliveryWriteInterruption : public ::testing::Test {
 protected:
  void SetUp() override {
    double hertz = 220;
    for (const char* name : {"Mix.wav", "Stems/Bass.wav"}) {
      test::write_wav(delivery_ / name, 48000, 2, audio::SampleFormat::I24, test::sine(1.0, 48000, 2, hertz, 0.1));
      hertz *= 1.5;
    }
    originals_ = test::tree_digest(delivery_.path());
  }

  test::ProgramRun invoke(std::vector<std::string> args) const {
    return test::invoke_program(VORN_PROGRAM, home_.path(), std::move(args));
  }

  // The report of a check the delivery passes, as the page would hand it back; its loudness rule has every file
  // measured, so each WAV gets a bext copy.
  json checked_report() const {
    const delivery::DeliverySpec spec{
        .name = "Broadcast",
        .revision = 3,
        .audio = delivery::AudioRules{.sample_rates = {48000}, .bit_depths = {24}},
        .loudness =
            delivery::LoudnessRule{.target_lufs = -20, .tolerance_lu = 10, .applies_to = delivery::AppliesTo::All}};
    const auto run = invoke({"delivery_check", json{{"root", delivery_.path().string()},
                                                    {"spec", json::parse(*vorn::json::write_compact(spec))},
                                                    {"onEvent", "channel"}}
                                                   .dump()});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.results.size(), 1u) << run.errors;
    return run.results.empty() ? json() : run.results[0];
  }

  // The delivery holds its own files as they were, and at most a whole receipt pair or a whole twin whose receipt
  // was still on its way; answers whether the pair is complete.
  bool expect_no_broken_receipt() const {
    std::map<std::string, std::string> files = test::tree_digest(delivery_.path());
    std::erase_if(files, [](const auto& entry) {
      return entry.first.starts_with(".") || entry.first == kReceipt || entry.first == kTwin;
    });
    EXPECT_EQ(files, originals_) << "the delivery's own files changed";

    const auto names = visible_entries(delivery_.path());
    const bool receipt = std::ranges::count(names, std::string(kReceipt)) == 1;
    const bool twin = std::ranges::count(names, std::string(kTwin)) == 1;
    EXPECT_TRUE(!receipt || twin) << "a receipt without its twin";
    if (receipt) {
      const auto read = delivery::read_receipt_file(delivery_ / kReceipt);
      EXPECT_TRUE(read.has_value()) << "a receipt that doesn't read: " << core_error_message(read.error());
      if (read) {
        EXPECT_EQ(test::slurp(delivery_ / kTwin), delivery::receipt_text(*read));
      }
    } else if (twin) {
      EXPECT_NE(test::slurp(delivery_ / kTwin).find("VORN CHECK RECEIPT: "), std::string::npos);
      EXPECT_TRUE(test::slurp(delivery_ / kTwin).ends_with("\n")) << "a twin cut short";
    }
    return receipt;
  }

  // Everything a save put into the delivery, hidden or not, is taken away again.
  void remove_receipts() const {
    for (const auto& entry : fs::directory_iterator(delivery_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "Mix.wav" && name != "Stems") fs::remove(entry.path());
    }
  }

  test::TempDir home_;
  test::TempDir delivery_;
  test::TempDir out_;
  std::map<std::string, std::string> originals_;
};

TEST_F(DeliveryWriteInterruption, AReceiptIsWholeWithItsTwinOrAbsentAndTheNextSaveTakesTheFirstName) {
  const json report = checked_report();
  ASSERT_TRUE(report.is_object());
  const auto save_args =
      std::vector<std::string>{"receipt_save", json{{"report", report}, {"folder", delivery_.path().string()}}.dump()};

  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return save_args; },
      [&](std::uint64_t) {
        if (expect_no_broken_receipt()) {
          // Killed after the receipt went into place: a finished save, nothing to take over.
          remove_receipts();
          return;
        }
        // What the kill left, hidden or the lone twin of a receipt never placed, doesn't move the next save.
        const auto next = invoke(save_args);
        ASSERT_EQ(next.code, 0) << next.errors;
        ASSERT_EQ(next.results.size(), 1u);
        EXPECT_EQ(next.results[0][0], (delivery_ / kReceipt).string());
        EXPECT_EQ(sorted(visible_entries(delivery_.path())), sorted({"Mix.wav", "Stems", kTwin, kReceipt}));
        EXPECT_TRUE(expect_no_broken_receipt());
        remove_receipts();
      });
  EXPECT_GE(kills, 5u);  // the lock, the two staged files, the two renames
  RecordProperty("killPoints", static_cast<int>(kills));
  EXPECT_TRUE(expect_no_broken_receipt());
}

TEST_F(DeliveryWriteInterruption, BextCopiesAreAWholeFolderOrNoneAndTheNextRunTakesTheFirstName) {
  const json report = checked_report();
  ASSERT_TRUE(report.is_object());
  const auto write_args = std::vector<std::string>{"delivery_write_bext",
                                                   json{{"report", report}, {"folder", out_.path().string()}}.dump()};
  const std::string folder_name = delivery_.path().filename().string() + " with loudness";

  // What a finished run writes, made once without stopping.
  const auto made = invoke(write_args);
  ASSERT_EQ(made.code, 0) << made.errors;
  ASSERT_EQ(made.results.size(), 1u);
  EXPECT_EQ(made.results[0]["written"], (json{"Mix.wav", "Stems/Bass.wav"}));
  const auto whole = test::tree_digest(out_ / folder_name);
  ASSERT_EQ(whole.size(), 3u);  // two copies and the Stems folder
  fs::remove_all(out_ / folder_name);

  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home_.path(), [&] { return write_args; },
      [&](std::uint64_t) {
        for (const auto& name : visible_entries(out_.path())) {
          EXPECT_EQ(name, folder_name);
          EXPECT_EQ(test::tree_digest(out_ / name), whole) << "a folder of copies under its name is complete";
          fs::remove_all(out_ / name);
        }
        // A hidden folder left by the kill doesn't take the name from the next run.
        const auto next = invoke(write_args);
        ASSERT_EQ(next.code, 0) << next.errors;
        ASSERT_EQ(next.results.size(), 1u);
        EXPECT_EQ(next.results[0]["folder"], (out_ / folder_name).string());
        EXPECT_EQ(test::tree_digest(out_ / folder_name), whole);
        fs::remove_all(out_ / folder_name);
        EXPECT_EQ(test::tree_digest(delivery_.path()), originals_);
      });
  EXPECT_GE(kills, 4u);  // the copies, their renames, the folder's rename
  RecordProperty("killPoints", static_cast<int>(kills));
}

}  // namespace
}  // namespace vorn
