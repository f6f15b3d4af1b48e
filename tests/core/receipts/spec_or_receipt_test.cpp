/*
 * Checks that `open_spec_or_receipt` goes by a path's extension to read it as a spec or a receipt,
 * and answers a spec in both cases. The tests write real files into a temporary directory, and
 * `opened` turns the answer or the refusal into one line to compare.
 */
#include "core/receipts/spec_or_receipt.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/receipts.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

std::string receipt_text(const Receipt& receipt) {
  const auto text = json::write_indented(receipt);
  EXPECT_TRUE(text.has_value()) << text.error().text();
  return text ? *text : std::string();
}

DeliverySpec show_spec() {
  DeliverySpec spec;
  spec.name = "Show";
  spec.revision = 2;
  spec.audio.formats = {DeliveryFormat::Wav};
  return spec;
}

// The spec `open_spec_or_receipt` answers, or the sentence it refuses with.
std::string opened(const fs::path& path) {
  const auto spec = open_spec_or_receipt(path);
  if (!spec) return core_error_message(spec.error());
  // The two fixtures differ in name and in revision, so this line shows which file was read.
  return spec->name + " r" + std::to_string(spec->revision);
}

TEST(SpecOrReceipt, ASpecFileGivesItsSpecAndAReceiptTheSpecItWasCheckedAgainst) {
  test::TempDir dir;
  ASSERT_TRUE(save_spec(dir.path() / "Show.vornspec", show_spec()).has_value());
  // The unnamed stream is destroyed at the end of the statement, which closes the file before it
  // is opened for reading below.
  std::ofstream(dir.path() / "Vorn check receipt.vorncheck") << receipt_text(test::passed_receipt());

  EXPECT_EQ(opened(dir.path() / "Show.vornspec"), "Show r2");
  EXPECT_EQ(opened(dir.path() / "Vorn check receipt.vorncheck"), "Library r3");
}

TEST(SpecOrReceipt, OnlyTheExactExtensionIsAReceipt) {
  test::TempDir dir;
  const std::string receipt = receipt_text(test::passed_receipt());
  // Any other spelling, and a name that is nothing but the extension, are read as spec files, which they aren't.
  for (const char* name : {"Check.VORNCHECK", "Check.VornCheck", ".vorncheck", "Check.vorncheck.txt"}) {
    // The content is a valid receipt in each round, so the name alone decides the refusal.
    std::ofstream(dir.path() / name) << receipt;
    EXPECT_EQ(opened(dir.path() / name), "This isn't a Vorn delivery spec.") << name;
  }
  // A spec file named as a receipt is read as one, and isn't one.
  ASSERT_TRUE(save_spec(dir.path() / "Show.vornspec", show_spec()).has_value());
  fs::copy_file(dir.path() / "Show.vornspec", dir.path() / "Show.vorncheck");
  EXPECT_EQ(opened(dir.path() / "Show.vorncheck"), "This isn't a Vorn check receipt.");
}

TEST(SpecOrReceipt, TheSpecInsideAReceiptIsHeldToASpecFilesRules) {
  test::TempDir dir;
  Receipt unnamed = test::passed_receipt();
  // The receipt itself still reads; it is the spec taken out of it that is refused.
  unnamed.spec.name = "";
  std::ofstream(dir.path() / "Unnamed.vorncheck") << receipt_text(unnamed);
  EXPECT_EQ(opened(dir.path() / "Unnamed.vorncheck"), "Give the spec a name.");

  // The version is judged before the rest: this text holds no other field, yet the refusal is
  // about the version.
  std::ofstream(dir.path() / "Newer.vorncheck") << R"({"vorncheck": 2})";
  EXPECT_EQ(opened(dir.path() / "Newer.vorncheck"),
            "This receipt was made by a newer version of Vorn. Update Vorn to open it.");
}

}  // namespace
}  // namespace vorn::delivery
