// The delivery spec readers, over any text: the first byte picks the way in. A spec file (format gate and
// validation), the record read straight from text (as inside a receipt or a profile), a command argument parsed
// into a tree first, or the spec inside a check receipt. A spec that reads and can be written must come back from
// its written text the same, and its text must be the same when written again.
//
// With VORN_FUZZ_SPEC_SEEDS=FOLDER set, the program writes the built-in example specs into FOLDER, once for each
// way in, and stops.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/spec/example_specs.hpp"
#include "core/spec/receipt_spec.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"
#include "fuzz/support.hpp"

using namespace vorn;
using delivery::DeliverySpec;

namespace {

enum Route : std::uint8_t { File, Text, Tree, Receipt, kRoutes };

std::optional<DeliverySpec> read_by(Route route, std::string_view text) {
  const auto kept = [](auto read) { return read ? std::optional<DeliverySpec>(std::move(*read)) : std::nullopt; };
  switch (route) {
    case File: return kept(delivery::parse_spec(text));
    case Text: return kept(json::read_text<DeliverySpec>(text));
    case Tree: {
      auto tree = json::parse_tree(text);
      if (!tree) return std::nullopt;
      return kept(json::read_tree<DeliverySpec>(*tree));
    }
    case Receipt: return kept(delivery::parse_receipt_spec(text));
    case kRoutes: break;
  }
  return std::nullopt;
}

// The spec as its file holds it: with the lowest format number that holds it.
DeliverySpec as_written(DeliverySpec spec) {
  spec.vornspec = delivery::spec_format_number(spec);
  return spec;
}

void check_round_trip(Route route, const DeliverySpec& spec) {
  const auto text = delivery::spec_to_json(spec);
  // Only the spec file's way in checks the values; a spec read any other way may hold values no file may.
  fuzz::require(text.has_value() || route != File, "a spec the file reader took can't be written");
  if (!text) {
    fuzz::require(!delivery::spec_problems(spec).empty(), "a spec without problems can't be written");
    return;
  }
  const auto again = delivery::parse_spec(*text);
  fuzz::require(again.has_value(), "a written spec doesn't read back");
  fuzz::require(*again == as_written(spec), "a spec changed on its way through its file");
  const auto twice = delivery::spec_to_json(*again);
  fuzz::require(twice.has_value() && *twice == *text, "a spec's file text changed when written again");
  if (route == Text || route == Tree) {
    const auto same_way = read_by(route, *text);
    fuzz::require(same_way.has_value() && *same_way == *again, "a written spec reads otherwise the way it came in");
  }
}

void write_seed(const std::string& folder, const std::string& name, Route route, std::string_view body) {
  std::ofstream out(folder + "/" + name + "-" + std::to_string(route) + ".json", std::ios::binary);
  out << static_cast<char>(route) << body;
}

void write_seeds(const std::string& folder) {
  int n = 0;
  for (const auto& spec : delivery::example_specs()) {
    const auto text = delivery::spec_to_json(spec);
    if (!text) continue;
    const std::string name = "example" + std::to_string(n++);
    for (const Route route : {File, Text, Tree}) write_seed(folder, name, route, *text);
    write_seed(folder, name, Receipt, "{\"vorncheck\": 1, \"files\": [], \"spec\": " + *text + "}");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VORN_FUZZ_SPEC_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto route = static_cast<Route>(data[0] % kRoutes);
  if (const auto spec = read_by(route, fuzz::as_text(data + 1, size - 1))) check_round_trip(route, *spec);
  return 0;
}
