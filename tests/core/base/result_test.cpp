/*
 * Checks that VORN_TRY either yields the value of a Result or returns its error from the function
 * around it. Small helpers build a success, a failure and a logged step, and a pipeline chains
 * them. The log shows how far the pipeline got before it left, so the table can compare value,
 * error text and progress together.
 */
#include "core/base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn {
namespace {

Result<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }
Result<int> refused(std::string why) { return std::unexpected(message_error(std::move(why))); }
// The name is logged before the outcome is decided, so a failing step still leaves its own entry
// as the last one.
Result<void> step(std::vector<std::string>& log, std::string name, bool ok) {
  log.push_back(name);
  if (!ok) return std::unexpected(message_error(name + " failed"));
  return {};
}

// Runs three steps and adds two values; every VORN_TRY that meets a failure must leave at once with it.
Result<int> pipeline(std::vector<std::string>& log, bool first_ok, bool second_ok, bool value_ok) {
  VORN_TRY(step(log, "first", first_ok));
  auto owned = VORN_TRY(boxed(40));  // a value that can only be moved out
  VORN_TRY(step(log, "second", second_ok));
  // Here the macro sits inside a larger expression: 40 + 2 gives 42, while a failure returns
  // before the sum is made and before "end" is logged.
  const int added = *owned + VORN_TRY(value_ok ? Result<int>(2) : refused("no value"));
  log.push_back("end");
  return added;
}

TEST(Try, TakesTheValueOrLeavesWithTheFirstError) {
  struct Case {
    bool first_ok, second_ok, value_ok;
    std::optional<int> value;
    std::string error;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {true, true, true, 42, "", {"first", "second", "end"}},
      {false, true, true, std::nullopt, "first failed", {"first"}},
      {true, false, true, std::nullopt, "second failed", {"first", "second"}},
      {true, true, false, std::nullopt, "no value", {"first", "second"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    const auto result = pipeline(log, c.first_ok, c.second_ok, c.value_ok);
    EXPECT_EQ(log, c.log);
    if (c.value) {
      ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
      EXPECT_EQ(*result, *c.value);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(core_error_message(result.error()), c.error);
    }
  }
}

TEST(Try, WorksInsideALambdaThatAnswersAResult) {
  // The return type is spelled out because the product alone is an int, which can't carry an
  // error.
  const auto doubled = [](Result<int> in) -> Result<int> { return VORN_TRY(std::move(in)) * 2; };
  EXPECT_EQ(doubled(21).value_or(0), 42);
  EXPECT_EQ(core_error_message(doubled(refused("nothing to double")).error()), "nothing to double");
}

}  // namespace
}  // namespace vorn
