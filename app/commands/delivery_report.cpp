#include "app/commands/delivery_report.hpp"

#include "app/context.hpp"
#include "core/delivery/report_csv.hpp"
#include "core/delivery/report_json.hpp"

namespace vorn::app {

namespace {

BodyResult delivery_report_csv(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  return json_result(delivery::report_csv(report));
}

}  // namespace

void register_delivery_report_commands(Dispatcher& dispatcher) {
  dispatcher.add({"delivery_report_csv", RunsOn::MainThread, delivery_report_csv});
}

}  // namespace vorn::app
