/*
 * Makes the chosen cutdowns of an analysed track into a delivery folder and answers the page with
 * what was made. cutdown_run reads and checks the arguments into a RunRequest, then registers a
 * job whose stop flag goes through every long step. cutdown_run_work takes the kept analysis,
 * makes the edits on the cutdown pool, grants the new folder, adds to the choice history and, when
 * a spec was given, checks the folder and saves a receipt. An error before the edits are made
 * fails the command, while one in the later check is told in the verdict only. The audit entry is
 * written last, from the finished result.
 */
#include "app/commands/cutdown_run.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/cutdown_analysis.hpp"
#include "app/store/audit.hpp"
#include "core/audio/wav_writer_json.hpp"
#include "core/base/error.hpp"
#include "core/base/version.hpp"
#include "core/check/check.hpp"
#include "core/cutdown/frames.hpp"
#include "core/cutdown/mix_type.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/choice_records.hpp"
#include "core/cutdown_delivery/cutdown_run.hpp"
#include "core/cutdown_delivery/cutdown_run_json.hpp"
#include "core/cutdown_delivery/delivery.hpp"
#include "core/cutdown_delivery/edit_list.hpp"
#include "core/edits/choice_history.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"
#include "core/json/form.hpp"
#include "core/progress/cutdown.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/spec_or_receipt.hpp"
#include "core/reports/dates.hpp"
#include "core/tags/tag_field_json.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;
using cutdown_delivery::Choice;
using cutdown_delivery::CutdownRunResult;

// The options as the page sends them: the chosen edit of each length beside what the run makes of them.
struct PageOptions {
  // Position matters: the run is given the lengths in this order and asks for an edit by its index
  // here.
  std::vector<Choice> choices;
  std::vector<std::string> mix_types;
  bool stems = false;
  bool full_length = false;
  std::optional<std::string> pattern;
  std::optional<std::string> title;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::optional<metadata::Tags> tags;  // the source's, by tag field id
};

// Also read as an array of the eight values in this order.
auto json_form(json::For<PageOptions>) {
  using O = PageOptions;
  // Left out, stems and fullLength read as false and format as I24.
  return json::record<O>(
      "CutdownOptions", json::field("choices", &O::choices), json::field("mixTypes", &O::mix_types),
      json::field("stems", &O::stems).or_value(false), json::field("fullLength", &O::full_length).or_value(false),
      json::field("pattern", &O::pattern), json::field("title", &O::title),
      json::field("format", &O::format).or_value(audio::SampleFormat::I24), json::field("tags", &O::tags));
}

// The reply takes one of three shapes: without a spec the three optionals stay empty, after a
// finished check all are set, and after a check that broke off only verdict is.
struct RunAnswer {
  CutdownRunResult result;
  std::optional<std::string> verdict;
  std::optional<bool> passed;
  std::optional<fs::path> receipt;
};

auto json_form(json::For<RunAnswer>) {
  return json::record<RunAnswer>("CutdownRunReply", json::field("result", &RunAnswer::result),
                                 json::field("verdict", &RunAnswer::verdict), json::field("passed", &RunAnswer::passed),
                                 json::field("receipt", &RunAnswer::receipt));
}

// Everything the work needs once the body has read and checked its arguments.
struct RunRequest {
  fs::path folder;
  fs::path destination;
  PageOptions options;
  // Already opened and read, so a spec that can't be read ends the command before any cutdown is
  // made.
  std::optional<delivery::DeliverySpec> spec;
  std::string version_text;
  // The local time the receipt will carry, taken when the request is put together, before the
  // edits are made.
  std::string checked_text;
  std::optional<std::string> stems_key;
};

// What the user's earlier choices taught; nothing learnt without a history.
edits::ChoicePreferences learnt_preferences(const std::optional<fs::path>& history) {
  if (!history) return {};
  const auto records = edits::read_choice_history(*history);
  return edits::choice_preferences(records);
}

// The choices of this run added to the history. The run stands whatever happens here, so a failure says nothing.
void remember_choices(const edits::CutdownPlanner& planner, const RunRequest& request, const CutdownRunResult& result,
                      const edits::ChoicePreferences& preferences, const std::optional<fs::path>& history) {
  // Without a history path there is nowhere to write, and the run goes on as usual.
  if (!history) return;
  std::vector<cutdown_delivery::RunEdit> made;
  made.reserve(result.edits.size());
  // Built from the edits that were made, not from the choices asked for, so a refused length has
  // no entry in this list.
  for (const auto& edit : result.edits) made.push_back({.length = edit.length_secs, .kind = edit.kind});
  const auto records = cutdown_delivery::choice_records_for_run(planner, request.options.choices, made, preferences);
  (void)edits::append_choice_records(*history, records);
}

// The finished folder checked against the spec, its receipt saved inside and listed in its build record.
Result<void> check_and_keep_receipt(const RunRequest& request, const delivery::DeliverySpec& spec,
                                    const std::atomic<bool>& cancel, RunAnswer& answer) {
  // The path is taken from the answer, since the result has been moved there by the time this
  // runs.
  const fs::path& folder = answer.result.out_dir;
  // The check and the fingerprints come before the receipt is saved, so the receipt's own files
  // are neither judged nor fingerprinted. The empty third argument is the event sink: this check
  // sends the page no progress of its own.
  auto report = VORN_TRY(delivery::run_delivery_check(folder, spec, {}, cancel));
  auto prints = VORN_TRY(delivery::fingerprint_delivery(folder, cancel));
  auto receipt = delivery::build_receipt(report, std::move(prints), request.version_text, request.checked_text);
  receipt.cutdowns = answer.result.edits;
  const auto saved = VORN_TRY(delivery::save_receipt(folder, receipt));
  const std::vector<fs::path> written = {saved.receipt, saved.text};
  // The receipt is saved in two files, and both are added to the build record, which would
  // otherwise not list them.
  VORN_TRY(cutdown_delivery::add_files_to_build_record(folder, written));
  // The answer is filled in only after the last step that can fail, so an early return leaves it
  // as it was.
  answer.verdict = delivery::check_verdict_text(report);
  answer.passed = report.passed;
  answer.receipt = saved.receipt;
  return {};
}

}  // namespace

// A stop reads "didn't finish (you stopped it)"; any other error puts its own message between the
// brackets.
std::string unfinished_check_verdict(const CoreError& error) {
  const std::string why = error.is<error::Cancelled>() ? std::string("you stopped it") : core_error_message(error);
  return fmt::format(
      "The cutdowns were made, but the check against the spec didn't finish ({}). Check the folder on the Delivery "
      "screen.",
      why);
}

namespace {

// The order of the steps counts: preferences are read before this run's choices are added to the
// history, and the folder is granted before the check, so a check that breaks off still leaves the
// page a folder it may open.
Result<RunAnswer> cutdown_run_work(AppContext& app, const RunRequest& request, const progress::ProgressChannel& channel,
                                   const std::atomic<bool>& cancel) {
  progress::send_progress(channel, progress::CutdownEvent{progress::cutdown_event::Measuring{}});
  // Held until the function returns, because planner below is a reference into it. Unlike a
  // listening mark, which takes the default options, the run turns may_analyse off and passes the
  // stems key the page sent.
  const SharedAnalysedTrack track =
      VORN_TRY(cutdown_analysis(app, request.folder, {.may_analyse = false, .stems_key = request.stems_key}, cancel));
  const auto history = cutdown_choices_path();
  const edits::ChoicePreferences preferences = learnt_preferences(history);

  // The kept planner: the run shares the lengths the screen already searched and the stems it prepared.
  const edits::CutdownPlanner& planner = *track;
  const PageOptions& page = request.options;
  const cutdown_delivery::CutdownOptions options{.mix_types = page.mix_types,
                                                 .stems = page.stems,
                                                 .full_length = page.full_length,
                                                 .pattern = page.pattern,
                                                 .title = page.title,
                                                 .format = page.format,
                                                 .tags = page.tags};
  cutdown_delivery::DeliveryTools tools;
  // The same flag the run itself gets, so one stop reaches both the run and the delivery of a
  // single length.
  tools.cancel = &cancel;
  cutdown_delivery::RunChoices choices;
  // Filled in page order, so index i means the same choice in both lists. With lengths 60, 30 and
  // 15, index 1 is the choice of 30.
  for (const Choice& choice : page.choices) choices.lengths.push_back(choice.length);
  // Captures this function's locals by reference, which holds because the pool hands back the
  // result before the function goes on. at() throws on an index past the choices instead of
  // reading beyond them.
  choices.deliver = [&](std::size_t index) {
    const auto& prepared = planner.prepared(cutdown::spectral_shape_measures());
    return cutdown_delivery::deliver_cutdowns(planner, prepared, page.choices.at(index), preferences, tools);
  };
  // An error or a stop here returns at once: no folder is granted, no choice is remembered and no
  // audit entry is written.
  auto result = VORN_TRY(cutdown::run_on_cutdown_pool(
      [&] { return cutdown_delivery::run_cutdowns(planner, options, choices, request.destination, cancel, channel); }));

  // This and the history both read result, so they have to come before it is moved into the
  // answer.
  app.grants.allow_folder(result.out_dir);
  remember_choices(planner, request, result, preferences, history);

  RunAnswer answer{.result = std::move(result), .verdict = {}, .passed = {}, .receipt = {}};
  if (!request.spec) return answer;
  // The cutdowns exist by now, so a check that fails to finish doesn't fail the command. The error
  // becomes the verdict, and passed and receipt are emptied so the page can't take the run for a
  // checked one.
  if (auto checked = check_and_keep_receipt(request, *request.spec, cancel, answer); !checked) {
    answer.verdict = unfinished_check_verdict(checked.error());
    answer.passed.reset();
    answer.receipt.reset();
  }
  return answer;
}

// The audit entry of a finished run: one line per made edit, then one per refused length.
void record_run(std::string_view folder_text, const CutdownRunResult& result) {
  // lengths goes into the one-line summary, details into the lines beneath it.
  std::vector<std::string> lengths;
  std::vector<std::string> details;
  for (const auto& edit : result.edits) {
    const std::string length = cutdown::seconds_text(edit.length_secs);
    lengths.push_back(length + " s");
    std::string line = fmt::format("{} s ({}): bars {}; {} join(s), {}", length, edit.kind, edit.bars, edit.joins,
                                   edit.joins_ok ? "all pass" : "check by ear");
    // With the fixes "a" and "b" the line ends in "; a, b"; without any it ends after the joins.
    if (!edit.fixes.empty()) line += "; " + fmt::format("{}", fmt::join(edit.fixes, ", "));
    details.push_back(std::move(line));
  }
  for (const auto& refusal : result.refused) details.push_back(refusal.why);
  // Edits whose lengths read 60 and 30 give "Made cutdowns: 60 s, 30 s". A run that made no edit
  // of a length gets the fixed words instead, and its refusals still stand in the details.
  const std::string made =
      lengths.empty() ? std::string("full-length mixes only") : fmt::format("{}", fmt::join(lengths, ", "));
  const fs::path folder(folder_text);
  const std::optional<fs::path> output = result.out_dir;
  append_audit_record_with_files(AuditRecord{.action = AuditAction::Cutdowns,
                                             .folder = folder,
                                             .summary = "Made cutdowns: " + made,
                                             .files = result.files.size(),
                                             .output = output,
                                             .details = std::move(details)});
}

// Each VORN_TRY returns the first error, so everything up to the job's registration is a gate
// passed before any work starts.
BodyResult cutdown_run(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  auto options = VORN_TRY(arg<PageOptions>(call, "options"));
  const auto destination_text = VORN_TRY(arg<std::optional<std::string>>(call, "destination"));
  const auto spec_text = VORN_TRY(arg<std::optional<std::string>>(call, "specPath"));
  const auto offset_mins = VORN_TRY(arg<std::optional<std::int32_t>>(call, "offsetMins"));
  auto stems_key = VORN_TRY(arg<std::optional<std::string>>(call, "stemsKey"));
  const auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  // Checked here though it is used only for the receipt's time, so a bad offset is refused before
  // the cutdowns are made. A missing one counts as 0.
  VORN_TRY(reports::check_offset_mins(offset_mins.value_or(0)));
  // Words that name no mix are passed over; with none left the run is refused before the track is analysed.
  if (cutdown::mixes_named(options.mix_types).empty()) {
    return std::unexpected(message_error("Choose at least one mix: Full, Instrumental or Underscore."));
  }

  const fs::path folder = VORN_TRY(resolve_user_path(folder_text));
  // Asked of the resolved path, not of the page's text, so it has to follow resolve_user_path.
  if (!call.app->grants.allowed(folder)) return std::unexpected(message_error(std::string(Grants::kNotGranted)));
  fs::path destination;
  if (destination_text) {
    destination = VORN_TRY(resolve_user_path(*destination_text));
  } else {
    // The root needs a test of its own: "/" counts as having a parent path, which is "/" again.
    // For "/Music/Song" the run writes into "/Music".
    if (folder == folder.root_path() || !folder.has_parent_path()) {
      return std::unexpected(message_error("This folder has no folder above it to write into."));
    }
    destination = folder.parent_path();
  }
  std::optional<delivery::DeliverySpec> spec;
  if (spec_text) spec = VORN_TRY(delivery::open_spec_or_receipt(VORN_TRY(resolve_user_path(*spec_text))));

  RunRequest request{.folder = folder,
                     .destination = std::move(destination),
                     .options = std::move(options),
                     .spec = std::move(spec),
                     .version_text = std::string(program_version()),
                     .checked_text = reports::local_date_time_text(now_unix_secs(), offset_mins.value_or(0)),
                     .stems_key = std::move(stems_key)};
  // Lives until the command returns, which keeps the flag passed to the work valid. Requests
  // refused above never register a job.
  const auto job = register_cutdown_job(call.app->state);
  auto answer = VORN_TRY(cutdown_run_work(*call.app, request, channel.as_progress(), *job.flag()));
  // Reached whenever the cutdowns were made, even if the check against the spec broke off.
  record_run(folder_text, answer.result);
  return json_result(answer);
}

}  // namespace

// The names must match those the body asks for with arg and channel_arg.
void register_cutdown_run_command(Dispatcher& dispatcher) {
  dispatcher.add({"cutdown_run",
                  RunsOn::Task,
                  cutdown_run,
                  {"folder", "options", optional_arg("destination"), optional_arg("specPath"),
                   optional_arg("offsetMins"), optional_arg("stemsKey"), "onEvent"}});
}

}  // namespace vorn::app
