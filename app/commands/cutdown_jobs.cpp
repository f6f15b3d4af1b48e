#include "app/commands/cutdown_jobs.hpp"

#include "app/context.hpp"

namespace vorn::app {

namespace {

BodyResult cutdown_cancel(Call& call) {
  call.app->state.cutdown_cancel.cancel();
  return null_result();
}

}  // namespace

void register_cutdown_job_commands(Dispatcher& dispatcher) {
  dispatcher.add({"cutdown_cancel", RunsOn::MainThread, cutdown_cancel, NoArgs{}});
}

}  // namespace vorn::app
