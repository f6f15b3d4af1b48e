#pragma once

// The JSON forms of batch and watch runs: their options as the page sends them, the items and results they answer
// and keep in ".vorn-batch.json", the intake of a delivery with its parts, and the progress messages. Keys are
// written in the order declared here; read, they may come in any order, unknown keys are skipped, and a record may
// also come as the array of its values in declared order.

#include "core/batch/batch.hpp"
#include "core/batch/watch.hpp"
#include "core/json/json.hpp"
#include "core/progress/delivery.hpp"
#include "core/receipts/intake.hpp"
#include "core/receipts/reply.hpp"
#include "core/reports/branding_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<ReplyTo>) {
  return json::enumeration(json::named(ReplyTo::Composer, "composer"), json::named(ReplyTo::Client, "client"));
}

// Every field has its default; an empty object is a reply to a composer, both names empty.
inline auto json_form(json::For<ReplyRequest>) {
  using R = ReplyRequest;
  return json::record<R>("ReplyRequest", json::field("to", &R::to).or_value(ReplyTo::Composer),
                         json::field("theirName", &R::their_name).or_default(),
                         json::field("yourName", &R::your_name).or_default());
}

// All three switches are required when the record is given.
inline auto json_form(json::For<ReportFormats>) {
  using F = ReportFormats;
  return json::record<F>("ReportFormats", json::field("html", &F::html), json::field("pdf", &F::pdf),
                         json::field("csv", &F::csv));
}

// `spec` and `output` are required; `branding` may be null (none); `reply` may be left out but not null.
inline auto json_form(json::For<BatchOptions>) {
  using O = BatchOptions;
  return json::record<O>(
      "BatchOptions", json::field("spec", &O::spec), json::field("output", &O::output),
      json::field("branding", &O::branding), json::field("formats", &O::formats).or_value(ReportFormats{}),
      json::field("offsetMins", &O::offset_mins).or_default(), json::field("reply", &O::reply).or_default());
}

inline auto json_form(json::For<ReceiptSummary>) {
  using S = ReceiptSummary;
  return json::record<S>("ReceiptSummary", json::field("path", &S::path), json::field("checked", &S::checked),
                         json::field("vornVersion", &S::vorn_version), json::field("specName", &S::spec_name),
                         json::field("specId", &S::spec_id), json::field("specRevision", &S::spec_revision),
                         json::field("passed", &S::passed), json::field("verdict", &S::verdict),
                         json::field("counts", &S::counts), json::field("files", &S::files).as_usize(),
                         json::field("fixedByVorn", &S::fixed_by_vorn));
}

inline auto json_form(json::For<IntakeFile>) {
  using F = IntakeFile;
  return json::record<F>("IntakeFile", json::field("path", &F::path), json::field("state", &F::state),
                         json::field("line", &F::line));
}

inline auto json_form(json::For<SideBySide>) {
  using S = SideBySide;
  return json::record<S>("SideBySide", json::field("topic", &S::topic), json::field("sender", &S::sender),
                         json::field("receiver", &S::receiver));
}

// `receipt`, `revision`, `specNote` and `reply` are left out when there is none, and read as none when missing or
// null; every other key is required.
inline auto json_form(json::For<Intake>) {
  using I = Intake;
  return json::record<I>(
      "Intake", json::field("outcome", &I::outcome), json::field("headline", &I::headline),
      json::field("receipt", &I::receipt).left_out_when_absent(), json::field("asChecked", &I::as_checked).as_usize(),
      json::field("files", &I::files), json::field("differences", &I::differences),
      json::field("revision", &I::revision).left_out_when_absent(),
      json::field("specNote", &I::spec_note).left_out_when_absent(), json::field("sideBySide", &I::side_by_side),
      json::field("reply", &I::reply).left_out_when_absent());
}

inline auto json_form(json::For<BatchVerdict>) {
  return json::enumeration(json::named(BatchVerdict::Passed, "passed"), json::named(BatchVerdict::Failed, "failed"),
                           json::named(BatchVerdict::Error, "error"));
}

// `error` is always written (null when none) and may be missing on reading; `intake` is left out when there is none.
inline auto json_form(json::For<BatchItem>) {
  using B = BatchItem;
  return json::record<B>(
      "BatchItem", json::field("folder", &B::folder), json::field("name", &B::name),
      json::field("outcome", &B::outcome), json::field("verdict", &B::verdict), json::field("counts", &B::counts),
      json::field("files", &B::files), json::field("error", &B::error), json::field("reports", &B::reports),
      json::field("checkedUnix", &B::checked_unix), json::field("intake", &B::intake).left_out_when_absent());
}

// Every key is required.
inline auto json_form(json::For<BatchResult>) {
  using R = BatchResult;
  return json::record<R>("BatchResult", json::field("outDir", &R::out_dir), json::field("items", &R::items),
                         json::field("summary", &R::summary), json::field("specName", &R::spec_name),
                         json::field("specRevision", &R::spec_revision), json::field("startedUnix", &R::started_unix),
                         json::field("finishedUnix", &R::finished_unix), json::field("passed", &R::passed),
                         json::field("failed", &R::failed), json::field("errors", &R::errors),
                         json::field("stopped", &R::stopped));
}

// `root`, `output` and `spec` are required; the rest as for a batch, `settleSecs` 60 when left out.
inline auto json_form(json::For<WatchOptions>) {
  using W = WatchOptions;
  return json::record<W>(
      "WatchOptions", json::field("root", &W::root), json::field("output", &W::output), json::field("spec", &W::spec),
      json::field("includeExisting", &W::include_existing).or_value(false),
      json::field("settleSecs", &W::settle_secs).or_value(60), json::field("branding", &W::branding),
      json::field("reply", &W::reply).or_default(), json::field("formats", &W::formats).or_value(ReportFormats{}),
      json::field("offsetMins", &W::offset_mins).or_default());
}

inline auto json_form(json::For<WatchTickResult>) {
  using R = WatchTickResult;
  return json::record<R>("WatchTickResult", json::field("checked", &R::checked), json::field("waiting", &R::waiting),
                         json::field("deliveries", &R::deliveries), json::field("stopped", &R::stopped),
                         json::field("error", &R::error));
}

namespace batch_event {
inline auto json_form(json::For<Delivery>) {
  return json::struct_variant<Delivery>("BatchEvent::Delivery", json::field("index", &Delivery::index),
                                        json::field("total", &Delivery::total), json::field("name", &Delivery::name));
}
inline auto json_form(json::For<Check>) {
  return json::struct_variant<Check>("BatchEvent::Check", json::field("event", &Check::event));
}
inline auto json_form(json::For<Done>) {
  return json::struct_variant<Done>("BatchEvent::Done", json::field("index", &Done::index),
                                    json::field("item", &Done::item));
}
inline auto json_form(json::For<BatchEvent>) {
  return json::internally_tagged<BatchEvent>("BatchEvent", "type", json::tag<Delivery>("delivery"),
                                             json::tag<Check>("check"), json::tag<Done>("done"));
}
}  // namespace batch_event

}  // namespace vorn::delivery

VORN_JSON_EXTERN(read_tree, vorn::delivery::BatchOptions);
VORN_JSON_EXTERN(read_tree, vorn::delivery::ReplyRequest);
VORN_JSON_EXTERN(read_text, vorn::delivery::BatchResult);
VORN_JSON_EXTERN(write_compact, vorn::delivery::BatchResult);
VORN_JSON_EXTERN(write_indented, vorn::delivery::BatchResult);
VORN_JSON_EXTERN(write_compact, vorn::delivery::BatchItem);
VORN_JSON_EXTERN(write_compact, vorn::delivery::BatchEvent);
VORN_JSON_EXTERN(read_tree, vorn::delivery::WatchOptions);
VORN_JSON_EXTERN(write_compact, vorn::delivery::WatchTickResult);
