/*
 * Checks how json::read_arg takes one named argument out of a command's payload, and the exact
 * sentence it gives when it can't. arguments turns JSON text into a payload and refusal turns the
 * result into a string, so most checks are one comparison of text. The sentences are compared
 * whole, so a change of wording in the reader has to be made here as well.
 */
#include "core/json/args.hpp"

#include <gtest/gtest.h>

#include "tests/core/json/example_records.hpp"

namespace vorn::json_examples {
namespace {

// Text that doesn't parse is recorded as a failure, and an empty object is returned so that the
// test can go on without reading through an empty result.
json::Payload arguments(std::string_view text) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree) << text;
  return tree ? *tree : nlohmann::json::object();
}

template <class T>
std::string refusal(std::string_view command, const json::Payload& payload, std::string_view key) {
  auto value = json::read_arg<T>(command, payload, key);
  // A successful read gives the word "read", which no expected sentence equals, so an argument
  // accepted by mistake fails the comparison.
  return value ? "read" : core_error_message(value.error());
}

TEST(JsonCommandArgs, WrapsEveryReasonInTheInvalidArgsSentence) {
  struct Case {
    std::string_view args;
    std::string_view sentence;
  };
  // Keys match by exact case, so "Spec" counts as missing, and so does any key when the payload is
  // an array. A null is present but of the wrong type. In the last case channels is reported
  // though sampleRate is written first, because nlohmann::json keeps an object's keys sorted.
  const Case cases[] = {
      {R"({})", "invalid args `spec` for command `delivery_check`: command delivery_check missing required key spec"},
      {R"({"Spec":{"codec":"a"}})",
       "invalid args `spec` for command `delivery_check`: command delivery_check missing required key spec"},
      {R"([1])", "invalid args `spec` for command `delivery_check`: command delivery_check missing required key spec"},
      {R"({"spec":null})",
       "invalid args `spec` for command `delivery_check`: invalid type: null, expected struct AudioInfo"},
      {R"({"spec":"flac"})",
       "invalid args `spec` for command `delivery_check`: invalid type: string \"flac\", expected struct AudioInfo"},
      {R"({"spec":["a",1,2,3,"int",5,6.0]})",
       "invalid args `spec` for command `delivery_check`: invalid length 7, expected struct AudioInfo with 8 elements"},
      {R"({"spec":{"sampleRate":-1,"channels":1.5}})",
       "invalid args `spec` for command `delivery_check`: invalid type: floating point `1.5`, expected u16"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal<AudioInfo>("delivery_check", arguments(c.args), "spec"), c.sentence) << c.args;
  }
}

TEST(JsonCommandArgs, RefusesABytesPayload) {
  const json::Payload bytes = std::vector<std::uint8_t>{1, 2, 3};
  EXPECT_EQ(refusal<AudioInfo>("delivery_check", bytes, "spec"),
            "invalid args `spec` for command `delivery_check`: command delivery_check expected a value for key spec "
            "but the IPC call used a bytes payload");
  // An optional argument is refused here too: a bytes payload isn't treated as an object that
  // merely lacks the key.
  EXPECT_EQ(refusal<std::optional<std::string>>("scan_folder", bytes, "root"),
            "invalid args `root` for command `scan_folder`: command scan_folder expected a value for key root but the "
            "IPC call used a bytes payload");
}

TEST(JsonCommandArgs, ReadsTheArgumentAndIgnoresTheOthers) {
  // Unknown keys are passed over at both levels: onEvent beside the argument, and extra inside it.
  const auto args = arguments(R"({"spec":{"codec":"flac","extra":[1]},"onEvent":{"id":4}})");
  const auto info = json::read_arg<AudioInfo>("delivery_check", args, "spec");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->codec, "flac");
}

TEST(JsonCommandArgs, ReadsAnAbsentOrNullOptionalArgumentAsEmpty) {
  const auto args = arguments(R"({"root":"/music","terms":null})");
  // Null and absent both read as empty for an optional: terms is null here, and limit isn't there
  // at all.
  EXPECT_EQ(json::read_arg<std::optional<std::vector<std::string>>>("scan_folder", args, "terms").value(),
            std::nullopt);
  EXPECT_EQ(json::read_arg<std::optional<std::uint32_t>>("scan_folder", args, "limit").value(), std::nullopt);
  EXPECT_EQ(json::read_arg<std::filesystem::path>("scan_folder", args, "root").value(), "/music");
  // The same null is an error once the type asked for is a plain string, so it is the type that
  // decides, not the text.
  EXPECT_EQ(refusal<std::string>("scan_folder", args, "terms"),
            "invalid args `terms` for command `scan_folder`: invalid type: null, expected a string");
  EXPECT_EQ(refusal<std::filesystem::path>("scan_folder", arguments(R"({"root":7})"), "root"),
            "invalid args `root` for command `scan_folder`: invalid type: integer `7`, expected path string");
}

}  // namespace
}  // namespace vorn::json_examples
