/*
 * Checks how a delivery spec is taken out of a check receipt, first from text and then from a file
 * on disk. The tests build receipts as JSON strings, parse them, and compare either the members of
 * the spec or the sentence of the refusal. Two refusals are fixed texts given before the spec is
 * looked at; the others name a place in the text or the path of the file.
 */
#include "core/spec/receipt_spec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

constexpr const char* kNotAReceipt = "This isn't a Vorn check receipt.";
constexpr const char* kNewer = "This receipt was made by a newer version of Vorn. Update Vorn to open it.";

// A receipt's text with the members around the spec that a real one has; `head` is the vorncheck member.
std::string receipt_text(const std::string& head, const std::string& spec = R"({"vornspec": 2, "name": "Library",
    "revision": 3, "audio": {"sampleRates": [2], "bitDepths": [], "formats": ["wav"], "channels": []}})") {
  // The head goes in as raw JSON, so a case can pass several members at once, such as a repeated
  // vorncheck. The comma after it is added here, so head must not end in one.
  return "{\n  " + head + R"(,
  "vornVersion": "0.1.0",
  "checked": "2026-03-07 09:05",
  "files": [{"path": "Mix.wav", "bytes": 12, "sha256": "00"}],
  "results": [],
  "spec": )" +
         spec + "\n}";
}

std::string sentence(const Result<DeliverySpec>& read) {
  // EXPECT doesn't stop the test, so a read that unexpectedly succeeds returns an empty string,
  // which no expected refusal matches.
  EXPECT_FALSE(read.has_value());
  return read ? std::string() : core_error_message(read.error());
}

TEST(ReceiptSpec, TakesTheSpecAsTheReceiptHoldsIt) {
  for (const char* head : {R"("vorncheck": 1)", R"("vorncheck": 0)"}) {
    const auto spec = parse_receipt_spec(receipt_text(head));
    ASSERT_TRUE(spec.has_value()) << core_error_message(spec.error());
    EXPECT_EQ(spec->name, "Library");
    EXPECT_EQ(spec->revision, 3u);
    EXPECT_EQ(spec->vornspec, 2u);  // kept, not worked out again
    // Not validated: a receipt keeps whatever spec the check ran against.
    EXPECT_EQ(spec->audio.sample_rates, std::vector<std::uint32_t>{2});
  }
}

TEST(ReceiptSpec, TheFormatGateComesFirst) {
  // The vorncheck 2 case holds an empty spec with no name, so getting kNewer shows that the number
  // is judged before the spec is read. 1.0 is refused although it equals 1, while 1e30 counts as a
  // whole number from a newer format.
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {"\xef\xbb\xbf" + receipt_text(R"("vorncheck": 1)"), kNotAReceipt},
      {R"("a receipt")", kNotAReceipt},
      {"12", kNotAReceipt},
      {"null", kNotAReceipt},
      {receipt_text(R"("vorncheck": 1)") + " {}", kNotAReceipt},
      {receipt_text(R"("vorncheck": 1.0)"), kNotAReceipt},
      {receipt_text(R"("vorncheck": "1")"), kNotAReceipt},
      {receipt_text(R"("vorncheck": -1)"), kNotAReceipt},
      {receipt_text(R"("vorncheck": 2.5)"), kNotAReceipt},
      {receipt_text(R"("vorncheck": null)"), kNotAReceipt},
      {receipt_text(R"("version": 1)"), kNotAReceipt},
      {receipt_text(R"("vorncheck": 1, "vorncheck": 1)"), kNotAReceipt},
      {R"([1, {"vornspec": 1, "name": "x"}])", kNotAReceipt},
      // A syntax fault in a member nobody reads still makes it no receipt.
      {receipt_text(R"("vorncheck": 1, "notes": [1,])"), kNotAReceipt},
      {receipt_text(R"("vorncheck": 2)", "{}"), kNewer},
      {receipt_text(R"("vorncheck": 4294967295)"), kNewer},
      // Any whole number past what this version reads is a newer format, however wide.
      {receipt_text(R"("vorncheck": 4294967296)"), kNewer},
      {receipt_text(R"("vorncheck": 18446744073709551615)"), kNewer},
      {receipt_text(R"("vorncheck": 18446744073709551616)"), kNewer},
      {receipt_text(R"("vorncheck": 1e30)"), kNewer},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(parse_receipt_spec(c.text)), c.refusal) << c.text;
}

TEST(ReceiptSpec, ASpecThatDoesntReadSaysWhereItStopped) {
  // Column 29 is the closing brace: a member is known to be missing once the object ends.
  EXPECT_EQ(sentence(parse_receipt_spec(R"({"vorncheck": 1, "files": []})")),
            "This receipt couldn't be read (missing field `spec` at line 1 column 29).");
  const std::string bad = sentence(parse_receipt_spec(receipt_text(R"("vorncheck": 1)", R"({"vornspec": 1})")));
  // Just the two ends are compared, because the line and column between them shift with the layout
  // of receipt_text.
  EXPECT_TRUE(bad.starts_with("This receipt couldn't be read (missing field `name` at line ")) << bad;
  EXPECT_TRUE(bad.ends_with(").")) << bad;
}

TEST(ReceiptSpec, AFileThatCantBeReadNamesItsPath) {
  test::TempDir dir;
  // Nothing is written under this name, so the read has to fail.
  const auto missing = dir / "Gone.vorncheck";
  const std::string refusal = sentence(read_receipt_spec(missing));
  EXPECT_NE(refusal.find(missing.string()), std::string::npos) << refusal;

  const auto saved = dir.write("Vorn check receipt.vorncheck", receipt_text(R"("vorncheck": 1)"));
  const auto spec = read_receipt_spec(saved);
  ASSERT_TRUE(spec.has_value()) << core_error_message(spec.error());
  EXPECT_EQ(spec->name, "Library");
}

}  // namespace
}  // namespace vorn::delivery
