#include "app/commands/delivery_null_test.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/audio/null_test.hpp"
#include "core/audio/null_test_json.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

BodyResult delivery_null_test(Call& call) {
  auto mix_text = VORN_TRY(arg<std::string>(call, "mix"));
  auto stem_texts = VORN_TRY(arg<std::vector<std::string>>(call, "stems"));
  auto limit = VORN_TRY(arg<std::optional<double>>(call, "maxResidualDb"));

  // Among a mix and several stems "That folder or file can't be found" alone doesn't say which of them has gone.
  const fs::path mix = VORN_TRY(resolve_named_user_path(mix_text));
  std::vector<fs::path> stems;
  stems.reserve(stem_texts.size());
  for (const auto& text : stem_texts) stems.push_back(VORN_TRY(resolve_named_user_path(text)));
  // Choosing every file of the mix's folder as the stems takes the mix too: added to the stems it doubles the sum,
  // and the test would blame a level change on the mix bus that isn't there.
  for (const auto& stem : stems) {
    std::error_code ec;
    if (fs::equivalent(stem, mix, ec)) {
      return std::unexpected(message_error(fmt::format(
          "{} is the main mix itself: leave it out of the stems and test again.", path_text(mix.filename()))));
    }
  }

  // A flag of its own, so a Stop meant for an earlier check doesn't stop this test before it starts.
  const CancelRegistration job(call.app->state.delivery_cancel, "null_test");
  const std::atomic<bool>& cancel = *job.flag();
  auto result = VORN_TRY(audio::run_null_test(mix, stems, limit, audio::kNullTimelinePoints, cancel));
  return json_result(result);
}

}  // namespace

void register_delivery_null_test_command(Dispatcher& dispatcher) {
  dispatcher.add(
      {"delivery_null_test", RunsOn::Task, delivery_null_test, {"mix", "stems", optional_arg("maxResidualDb")}});
}

}  // namespace vorn::app
