/*
 * Works out which per-file rules a spec sets and records one NotChecked result for each, without
 * measuring anything. Both functions share one list, so a rule added to book_file_rules_asked also
 * gets its result.
 */
#include "core/delivery/book_file_rules.hpp"

#include <string>

#include "core/delivery/file_rules.hpp"

namespace vorn::delivery {

std::vector<RuleId> book_file_rules_asked(const AudiobookRules& rules) {
  std::vector<RuleId> asked;
  // Paired settings share one rule id: a minimum, a maximum or both still add a single entry, so
  // no rule is recorded twice.
  if (rules.rms_min_db || rules.rms_max_db) asked.push_back(RuleId::Rms);
  if (rules.peak_max_db) asked.push_back(RuleId::PeakLevel);
  if (rules.noise_floor_max_db) asked.push_back(RuleId::NoiseFloor);
  if (rules.no_digital_silence) asked.push_back(RuleId::DigitalSilence);
  if (rules.head_room_tone || rules.tail_room_tone) asked.push_back(RuleId::RoomTone);
  if (rules.max_pause_secs) asked.push_back(RuleId::Pauses);
  if (rules.mp3_constant_bit_rate || rules.mp3_min_kbps) asked.push_back(RuleId::BitRate);
  if (rules.max_file_secs) asked.push_back(RuleId::FileLength);
  if (rules.max_file_mb) asked.push_back(RuleId::FileSize);
  return asked;
}

void check_book_file(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  // A spec that sets none of these rules leaves the recorder untouched.
  for (const auto rule : book_file_rules_asked(rules)) {
    record_file_result(recorder, file, rule,
                       {.outcome = Outcome::NotChecked,
                        .found = std::string(kCouldntMeasure),
                        .evidence = "Couldn't measure: this version of Vorn doesn't check audiobook files yet."});
  }
}

}  // namespace vorn::delivery
