/*
 * Fills one dispatcher with the program's commands by calling the registration function of each
 * family in turn. Those functions add the command names, the thread or task each runs on, its
 * handler and its arguments; the handlers themselves run later, when the page calls. Most families
 * are declared in their own header, while the cancel and scan ones are declared in this file's
 * header. A new family needs its call added below before the page can reach it.
 */
#include "app/commands/register.hpp"

#include "app/commands/audit.hpp"
#include "app/commands/build.hpp"
#include "app/commands/convert.hpp"
#include "app/commands/cutdown_jobs.hpp"
#include "app/commands/cutdown_preview.hpp"
#include "app/commands/cutdown_run.hpp"
#include "app/commands/cutdown_screen.hpp"
#include "app/commands/delivery_batch.hpp"
#include "app/commands/delivery_check.hpp"
#include "app/commands/delivery_null_test.hpp"
#include "app/commands/delivery_receipts.hpp"
#include "app/commands/delivery_report.hpp"
#include "app/commands/delivery_specs.hpp"
#include "app/commands/delivery_write.hpp"
#include "app/commands/favourites.hpp"
#include "app/commands/files.hpp"
#include "app/commands/library.hpp"
#include "app/commands/make_it_pass.hpp"
#include "app/commands/meta_learn.hpp"
#include "app/commands/meta_packages.hpp"
#include "app/commands/meta_run.hpp"
#include "app/commands/organise.hpp"
#include "app/commands/player.hpp"
#include "app/commands/pro_tools.hpp"
#include "app/commands/profiles.hpp"
#include "app/commands/projects.hpp"
#include "app/commands/reports.hpp"
#include "app/commands/review.hpp"
#include "app/commands/review_mix.hpp"
#include "app/commands/review_sources.hpp"
#include "app/commands/samples.hpp"
#include "app/commands/stems.hpp"
#include "app/commands/tidy.hpp"
#include "app/commands/updates.hpp"

namespace vorn::app {

// No call here gives back a result to check, and a name left out shows only when the page asks for
// it.
void register_commands(Dispatcher& dispatcher) {
  register_cancel_commands(dispatcher);
  register_scan_commands(dispatcher);
  register_sample_commands(dispatcher);
  register_project_commands(dispatcher);
  register_profile_commands(dispatcher);
  register_report_commands(dispatcher);
  register_update_commands(dispatcher);
  register_favourite_commands(dispatcher);
  register_library_commands(dispatcher);
  register_file_commands(dispatcher);
  register_source_commands(dispatcher);
  register_review_commands(dispatcher);
  register_tidy_commands(dispatcher);
  register_organise_commands(dispatcher);
  register_convert_commands(dispatcher);
  register_build_commands(dispatcher);
  register_mix_commands(dispatcher);
  register_stems_commands(dispatcher);
  register_stem_presets_command(dispatcher);
  register_delivery_spec_commands(dispatcher);
  register_delivery_check_commands(dispatcher);
  register_delivery_null_test_command(dispatcher);
  register_delivery_report_commands(dispatcher);
  register_delivery_write_commands(dispatcher);
  register_delivery_receipt_commands(dispatcher);
  register_delivery_batch_commands(dispatcher);
  register_make_it_pass_commands(dispatcher);
  register_meta_run_commands(dispatcher);
  register_meta_learn_commands(dispatcher);
  register_meta_package_commands(dispatcher);
  // The package writers are handed in as an argument, so this line settles which ones the writing
  // commands get.
  register_meta_package_writing_commands(dispatcher, tag_package_writers());
  register_audit_commands(dispatcher);
  register_cutdown_job_commands(dispatcher);
  register_cutdown_preview_commands(dispatcher);
  register_cutdown_screen_commands(dispatcher);
  register_cutdown_run_command(dispatcher);
  // Opens no sound device: the player is made on first use, by the first command that asks for it.
  register_player_commands(dispatcher);
  // Doesn't dial Pro Tools. The address is worked out inside each call, so VORN_PROTOOLS_PORT is
  // read then and not here.
  register_pro_tools_commands(dispatcher);
}

}  // namespace vorn::app
