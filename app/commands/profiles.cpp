#include "app/commands/profiles.hpp"

#include <string>

#include "app/paths.hpp"
#include "core/base/result.hpp"
#include "core/reports/branding.hpp"
#include "core/reports/branding_json.hpp"

namespace vorn::app {

namespace {

BodyResult brand_logo(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  return json_result(VORN_TRY(reports::load_brand_logo(path)));
}

}  // namespace

void register_profile_commands(Dispatcher& dispatcher) {
  dispatcher.add({"brand_logo", RunsOn::MainThread, brand_logo, {"path"}});
}

}  // namespace vorn::app
