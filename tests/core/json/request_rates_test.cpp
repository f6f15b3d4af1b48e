/*
 * Checks that convert, build and stems requests hold their sample rate to the same limits while
 * they are being read. request_kinds pairs a function that writes the JSON around a rate with one
 * that reads it as that request's type and returns the failure. The test then tries each kind with
 * each rate, and once with null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/convert/records_json.hpp"
#include "core/session/planner_json.hpp"
#include "core/stems/records_json.hpp"

namespace vorn {
namespace {

// One request the page sends with a target rate, spelled with `rate` in its place.
struct RequestKind {
  std::string name;
  // The rate goes in unquoted, so it must itself be a JSON value, such as digits or null. A plain
  // function pointer is enough because the lambdas capture nothing.
  std::string (*with_rate)(const std::string& rate);
  // The failure sentence of reading it; empty when it reads.
  std::string (*read_failure)(const std::string& text);
};

// nlohmann's parse throws on malformed text, so a sentence returned here comes from reading T.
template <class T>
std::string read_failure(const std::string& text) {
  const auto read = json::read_tree<T>(nlohmann::json::parse(text));
  return read ? std::string() : read.error().text();
}

const std::vector<RequestKind>& request_kinds() {
  static const std::vector<RequestKind> kinds = {
      {"convert", [](const std::string& rate) { return R"({"destination":"/out","sampleRate":)" + rate + "}"; },
       read_failure<convert::ConvertRequest>},
      {"build",
       [](const std::string& rate) {
         // The rate sits inside profile, so two braces close the text.
         return R"({"projectName":"Song","destination":"/out","tracks":[],)"
                R"("profile":{"daw":"reaper","format":"i24","numberFiles":false,"sampleRate":)" +
                rate + "}}";
       },
       read_failure<session::BuildRequest>},
      {"stems",
       [](const std::string& rate) {
         return R"({"projectName":"Song","destination":"/out","format":"i24","tracks":[],"sampleRate":)" + rate + "}";
       },
       read_failure<stems::StemsRequest>},
  };
  return kinds;
}

TEST(RequestRates, EveryRequestRefusesARateVornDoesntWriteAsItIsRead) {
  struct Case {
    std::uint64_t rate;
    std::string failure;  // empty: the rate is taken
  };
  // 7,999 and 768,001 lie just outside the limits and 8,000 and 768,000 lie on them, so both ends
  // are allowed. 4,294,967,295 is the largest unsigned 32-bit value.
  const std::vector<Case> cases = {
      {7, "The sample rate 7 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {1, "The sample rate 1 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {0, "The sample rate 0 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {7999, "The sample rate 7,999 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {768001, "The sample rate 768,001 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {4294967295, "The sample rate 4,294,967,295 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {10000000, "The sample rate 10,000,000 Hz is outside what Vorn writes (8,000 to 768,000 Hz)."},
      {8000, ""},
      {44100, ""},
      {768000, ""},
  };
  for (const auto& kind : request_kinds()) {
    for (const auto& c : cases) {
      EXPECT_EQ(kind.read_failure(kind.with_rate(std::to_string(c.rate))), c.failure)
          << kind.name << " at " << c.rate << " Hz";
    }
    // No rate keeps each file's own, as before.
    EXPECT_EQ(kind.read_failure(kind.with_rate("null")), "") << kind.name;
  }
}

}  // namespace
}  // namespace vorn
