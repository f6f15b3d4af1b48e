#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

std::expected<std::vector<DeliverySpec>, json::Error> deserialize_spec_list(const nlohmann::json& value) {
  return json::read_tree<std::vector<DeliverySpec>>(value);
}

}  // namespace vorn::delivery

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, vorn::delivery::DeliverySpec);
VORN_JSON_INSTANTIATE(read_tree, vorn::delivery::DeliverySpec);
VORN_JSON_INSTANTIATE(read_tree, std::optional<vorn::delivery::DeliverySpec>);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::DeliverySpec);
VORN_JSON_INSTANTIATE(write_indented, vorn::delivery::DeliverySpec);
