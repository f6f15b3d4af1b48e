/*
 * Answers the page's commands on crash records, DAW feedback, problem e-mails and the state of the
 * listening models. The handlers keep no state of their own: what lasts lies under the app data
 * folder, which is looked up afresh on each call that needs it. VORN_TRY ends a handler at the
 * first step that fails, so the order of the steps decides what has already been stored or sent
 * when an error goes back. The crash handlers share that folder: one shows the waiting records,
 * others drop or send them, and the stored consent is read and written beside them.
 */
#include "app/commands/reports.hpp"

#include <fmt/format.h>

#include <string>

#include "app/paths.hpp"
#include "app/platform/servers.hpp"
#include "app/shell/startup.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/tagger.hpp"
#include "core/base/result.hpp"
#include "core/crash/crash.hpp"
#include "core/crash/problem_mail.hpp"
#include "core/crash/records_json.hpp"
#include "core/edits/join_detector.hpp"
#include "core/json/json.hpp"

namespace vorn::crash {

// Declared in the namespace of DawReport because argument-dependent lookup through
// json::For<DawReport> searches there; `note` is the one field marked or_default.
inline auto json_form(json::For<DawReport>) {
  using D = DawReport;
  return json::record<D>("DawReport", json::field("daw", &D::daw), json::field("dawVersion", &D::daw_version),
                         json::field("route", &D::route), json::field("ok", &D::ok),
                         json::field("note", &D::note).or_default());
}

}  // namespace vorn::crash

namespace vorn::app {

namespace {

struct CrashStatus {
  // Empty when no record waits, in which case `count` is 0.
  std::optional<crash::CrashRecord> pending;
  std::uint64_t count = 0;
  bool send_automatically = false;
};

inline auto json_form(json::For<CrashStatus>) {
  return json::record<CrashStatus>("CrashStatus", json::field("pending", &CrashStatus::pending),
                                   json::field("count", &CrashStatus::count),
                                   json::field("sendAutomatically", &CrashStatus::send_automatically));
}

// How each listening model stands: "loaded", "ready" (found, not loaded yet), "missing" or "couldn't load"; the
// join detector may also be "switched off".
struct ModelsStatus {
  std::string tagger;
  std::string beats;
  std::string music;
  std::string joins;
};

inline auto json_form(json::For<ModelsStatus>) {
  return json::record<ModelsStatus>(
      "ModelsStatus", json::field("tagger", &ModelsStatus::tagger), json::field("beats", &ModelsStatus::beats),
      json::field("music", &ModelsStatus::music), json::field("joins", &ModelsStatus::joins));
}

// Asks for each status at the moment of the call and keeps none, so the page has to ask again to
// see a model go from "ready" to "loaded".
BodyResult models_status(Call&) {
  return json_result(
      ModelsStatus{std::string(analysis::tagger_model_status()), std::string(analysis::beats_model_status()),
                   std::string(analysis::music_model_status()), std::string(edits::join_detector_status())});
}

// The last record of the list is the one shown, while the count covers the whole list: with three
// records waiting, `pending` holds the third and `count` is 3.
BodyResult crash_status(Call&) {
  const auto folder = VORN_TRY(app_data_dir());
  const auto records = crash::list_crash_reports(folder);
  CrashStatus status;
  // What the prompt shows as what would be sent is what the sending would post.
  if (!records.empty()) status.pending = crash::crash_record_as_sent(records.back().second);
  status.count = records.size();
  status.send_automatically = crash::send_crash_reports_allowed(folder);
  return json_result(status);
}

BodyResult crash_dismiss(Call&) {
  crash::dismiss_crash_reports(VORN_TRY(app_data_dir()));
  return null_result();
}

// Shared by the settings switch and by `crash_send`, so a failed save reads the same to the user
// from either place. The core error is put into words here; callers only pass it on.
Result<void> store_consent(const std::filesystem::path& folder, bool send) {
  auto stored = crash::set_crash_auto_send(folder, crash::ReportSettings{send});
  if (!stored)
    return std::unexpected(message_error("Couldn't save the setting: " + core_error_message(stored.error())));
  return {};
}

BodyResult crash_reports_set(Call& call) {
  const bool send = VORN_TRY(arg<bool>(call, "send"));
  VORN_TRY(store_consent(VORN_TRY(app_data_dir()), send));
  return null_result();
}

// Sending the user's crash reports now is the user's word for these reports, whatever the stored choice; `always`
// also stores the choice for later starts.
BodyResult crash_send(Call& call) {
  // Every argument is read before anything is stored or sent, so a call with a malformed `always`
  // leaves both the consent and the records as they were.
  const auto note = VORN_TRY(arg<std::string>(call, "note"));
  const auto screen = VORN_TRY(arg<std::string>(call, "screen"));
  const bool always = VORN_TRY(arg<bool>(call, "always"));
  const auto folder = VORN_TRY(app_data_dir());
  // The consent is stored before the sending starts. If it can't be saved, the command ends here
  // with that error and no report goes out. With `always` false the stored choice isn't touched,
  // so an earlier yes stays a yes.
  if (always) VORN_TRY(store_consent(folder, true));
  const auto client = crash::https_report_client(report_server_base(), server_https_options());
  const std::size_t sent = crash::send_crash_reports(folder, system_facts(), screen, note, *client);
  return json_result(static_cast<std::uint64_t>(sent));
}

// Hands the report to the outbox code together with the system facts and passes its yes or no
// straight on. A false is therefore an ordinary answer and not an error.
BodyResult daw_report(Call& call) {
  const auto report = VORN_TRY(arg<crash::DawReport>(call, "report"));
  const auto folder = VORN_TRY(app_data_dir());
  const auto client = crash::https_report_client(report_server_base(), server_https_options());
  return json_result(crash::queue_daw_report(folder, report, system_facts(), *client));
}

BodyResult report_problem(Call& call) {
  const auto details = VORN_TRY(arg<std::string>(call, "details"));
  // The model states go along as one readable line, since the facts end up in the text of an
  // e-mail. The join detector isn't part of it.
  const crash::ProblemFacts facts{
      version_string(), system_facts().os,
      fmt::format("Models: sound tagger {}, beat model {}, music model {}", analysis::tagger_model_status(),
                  analysis::beats_model_status(), analysis::music_model_status())};
  const std::string address = crash::problem_mail_address(kSupportAddress, facts, details);
  // The checks run left to right, so a missing app or opener is caught before it is used. All
  // three failures give the same message, which spells out the support address so that the user
  // can still write by hand. Success means only that the opener took the address, not that a mail
  // was sent.
  if (!call.app || !call.app->opener || !call.app->opener->open_url(address)) {
    return std::unexpected(
        message_error(fmt::format("Couldn't open your mail app. Email {} and we'll help.", kSupportAddress)));
  }
  return null_result();
}

}  // namespace

void register_report_commands(Dispatcher& dispatcher) {
  // Each reads or writes the report folders, and the senders wait on the network: none runs on the main thread.
  dispatcher.add({"crash_status", RunsOn::Task, crash_status, NoArgs{}});
  dispatcher.add({"crash_dismiss", RunsOn::Task, crash_dismiss, NoArgs{}});
  // What stays stored is whichever write comes last, so this command asks for TaskInOrder where
  // the others take Task.
  dispatcher.add({"crash_reports_set", RunsOn::TaskInOrder, crash_reports_set, {"send"}});
  // The names in braces are the ones the handler reads with `arg`; renaming an argument means
  // changing both.
  dispatcher.add({"crash_send", RunsOn::Task, crash_send, {"note", "screen", "always"}});
  dispatcher.add({"daw_report", RunsOn::Task, daw_report, {"report"}});
  dispatcher.add({"report_problem", RunsOn::Task, report_problem, {"details"}});
  dispatcher.add({"models_status", RunsOn::Task, models_status, NoArgs{}});
}

}  // namespace vorn::app
