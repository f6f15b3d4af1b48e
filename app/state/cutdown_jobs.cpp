/*
 * Builds the registration directly in the caller's object, as it can't be copied.
 */
#include "app/state/cutdown_jobs.hpp"

#include "app/state/app_state.hpp"

namespace vorn::app {

CancelRegistration register_cutdown_job(AppState& state) {
  return CancelRegistration(state.cutdown_cancel, kCutdownJobKind);
}

}  // namespace vorn::app
