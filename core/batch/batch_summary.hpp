#pragma once

// The batch summary, the one document a person opens first after a batch check: how the batch went in one
// sentence, then every delivery with its result, its rule counts, what its receipt said and (in the HTML) a link to
// its own report. Written into the run folder as "Batch summary.html", "Batch summary.pdf" and "Batch summary.csv";
// a watch folder keeps a CSV log of the same columns, "Watch log.csv". Plain text building: nothing here reads
// files, and nothing fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/batch/batch.hpp"
#include "core/receipts/intake.hpp"
#include "core/reports/branding.hpp"

namespace vorn::delivery {

inline constexpr std::string_view kWatchLogName = "Watch log.csv";

// "Meets the spec", "Doesn't meet the spec", "Couldn't be checked".
std::string_view batch_verdict_word(BatchVerdict verdict);

// "3 deliveries: 2 meet the spec, 1 doesn't", then what couldn't be checked or measured, what the receipts said
// and whether the batch was stopped; no full stop at the end.
std::string batch_headline(const BatchResult& result);

// "{outcome word}: {headline}", with " (receipt: {spec}, revision N, checked {when})" when a receipt came; empty
// without an intake.
std::string intake_line(const std::optional<Intake>& intake);

// The HTML page; `checked` is the long local date and time of the batch's start ("3 Mar 2025, 14:05").
std::string batch_summary_html(const BatchResult& result, const reports::Branding& branding, std::string_view checked);

// The PDF file's bytes, with the same content.
std::string batch_summary_document(const BatchResult& result, const reports::Branding& branding,
                                   std::string_view checked);

// The CSV: the 13-column header line, then one `batch_summary_row` per item.
std::string batch_summary_csv(const BatchResult& result, std::int32_t offset_mins);

// The header line of the summary CSV and of the watch log.
std::string batch_summary_header();

// One CSV line for one item, checked against the spec named.
std::string batch_summary_row(const BatchItem& item, std::string_view spec_name, std::uint32_t spec_revision,
                              std::int32_t offset_mins);

// The watch log's text with `row` added: a missing or empty log starts with the header; a header without the word
// "Receipt" gains ",Receipt" at the end of its first line; every earlier line stays as it was.
std::string append_watch_log(std::string_view log, std::string_view row);

}  // namespace vorn::delivery
