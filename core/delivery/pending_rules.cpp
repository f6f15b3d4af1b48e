/*
 * Records a `NotChecked` result for each group of audiobook rules the spec asks for, and nothing
 * for a group it leaves out.
 */
#include "core/delivery/pending_rules.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/delivery/file_rules.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kTheBook = "The book";

std::string not_yet(std::string_view what) {
  return fmt::format("Couldn't measure: this version of Vorn doesn't {} yet.", what);
}

}  // namespace

void record_pending_book_rules(const AudiobookRules& rules, ResultRecorder& recorder) {
  // The subject, the found text and the evidence are the same for every rule here, so callers give
  // only the rule and what was expected.
  const auto record = [&](RuleId rule, std::string expected) {
    recorder.record_result({.rule = rule,
                            .outcome = Outcome::NotChecked,
                            .subject = std::string(kTheBook),
                            .expected = std::move(expected),
                            .found = std::string(kCouldntMeasure),
                            .evidence = not_yet("check audiobook packages")});
  };
  if (rules.max_book_mb) record(RuleId::FileSize, fmt::format("at most {} MB for the book", *rules.max_book_mb));
  // Two settings can lead to one rule. Joining them with `||` records that rule once even when
  // both are set, as the two credits settings also show.
  if (rules.consistent || rules.max_rms_spread_db) record(RuleId::Consistency, "every file made alike");
  if (rules.opening_credits || rules.closing_credits) record(RuleId::Credits, "opening and closing credits");
  if (rules.retail_sample || rules.no_retail_sample) record(RuleId::RetailSample, "the retail sample asked for");
  if (rules.chapter_numbering) record(RuleId::ChapterNumbering, "chapters numbered in order");
  if (rules.naming) record(RuleId::BookNaming, "files named to the distributor's pattern");
}

}  // namespace vorn::delivery
