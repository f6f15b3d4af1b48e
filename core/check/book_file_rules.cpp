/*
 * Turns the facts gathered for one delivered file into recorded verdicts. A check leaves without a
 * result when its limit isn't set; otherwise it words the expectation first, so that even an
 * unmeasured result says what was asked, then compares the reading and records Pass or Fail. A
 * missing reading gives NotChecked, except that a metered file without an RMS or peak reading
 * counts as blank and fails. The checks share nothing but the recorder, so their order decides
 * only the order of the results.
 */
#include "core/check/book_file_rules.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/check/book_texts.hpp"
#include "core/check/file_rules.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kBlankFound = "no sound";
constexpr std::string_view kBlankEvidence = "Every sample is zero: the file is blank.";

void record(ResultRecorder& recorder, const FileFacts& file, RuleId rule, Outcome outcome, std::string expected,
            std::string found, std::string evidence) {
  record_file_result(recorder, file, rule,
                     {.outcome = outcome,
                      .expected = std::move(expected),
                      .found = std::move(found),
                      .evidence = std::move(evidence)});
}

// The found text is fixed here, so the reason for the gap has to come in `evidence`. NotChecked
// keeps a missing reading apart from a failed one.
void record_unmeasured(ResultRecorder& recorder, const FileFacts& file, RuleId rule, std::string expected,
                       std::string evidence) {
  record(recorder, file, rule, Outcome::NotChecked, std::move(expected), std::string(kCouldntMeasure),
         std::move(evidence));
}

// A level rule asked of a file whose audio wasn't metered: the read error says why when there is one.
void add_not_measured(ResultRecorder& recorder, const FileFacts& file, RuleId rule, std::string expected) {
  record_unmeasured(recorder, file, rule, std::move(expected),
                    file.error ? fmt::format("Couldn't measure: the file couldn't be read ({}).", *file.error)
                               : std::string("Couldn't measure: the audio couldn't be decoded."));
}

Outcome pass_unless(bool failed) { return failed ? Outcome::Fail : Outcome::Pass; }

void check_rms(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.rms_min_db && !rules.rms_max_db) return;
  std::string expected;
  // Both ends are tested first; past that, a missing upper limit means the lower one is set,
  // because the guard above has returned when neither is. That makes the dereference in the last
  // branch valid.
  if (rules.rms_min_db && rules.rms_max_db) {
    expected = fmt::format("{} to {} dB RMS", limit_text(*rules.rms_min_db), limit_text(*rules.rms_max_db));
  } else if (rules.rms_max_db) {
    expected = fmt::format("at most {} dB RMS", limit_text(*rules.rms_max_db));
  } else {
    expected = fmt::format("at least {} dB RMS", limit_text(*rules.rms_min_db));
  }
  if (!file.book) return add_not_measured(recorder, file, RuleId::Rms, std::move(expected));
  // `book` present with no RMS in it means the meter ran and found no energy. That is a finding
  // about the file, so it fails instead of going down as unmeasured.
  if (!file.book->rms_db) {
    return record(recorder, file, RuleId::Rms, Outcome::Fail, std::move(expected), std::string(kBlankFound),
                  std::string(kBlankEvidence));
  }
  // The reading is already rounded to 0.1 dB, as the limits are written: one equal to a limit meets it.
  const double rms = *file.book->rms_db;
  const auto measured = decimals(rms, 1);
  auto outcome = Outcome::Pass;
  auto evidence = fmt::format("The whole file measures {} dB RMS.", measured);
  if (rules.rms_min_db && rms < *rules.rms_min_db) {
    outcome = Outcome::Fail;
    evidence = fmt::format("The whole file measures {} dB RMS: too quiet.", measured);
  } else if (rules.rms_max_db && rms > *rules.rms_max_db) {
    outcome = Outcome::Fail;
    evidence = fmt::format("The whole file measures {} dB RMS: too loud.", measured);
  }
  record(recorder, file, RuleId::Rms, outcome, std::move(expected), measured + " dB", std::move(evidence));
}

void check_peak(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.peak_max_db) return;
  auto expected = fmt::format("at most {} dBFS", limit_text(*rules.peak_max_db));
  if (!file.book) return add_not_measured(recorder, file, RuleId::PeakLevel, std::move(expected));
  if (!file.book->peak_db) {
    return record(recorder, file, RuleId::PeakLevel, Outcome::Fail, std::move(expected), std::string(kBlankFound),
                  std::string(kBlankEvidence));
  }
  const double peak = *file.book->peak_db;
  // The slack sits on the lenient side, so a peak equal to the limit passes and a tiny rounding
  // difference in the stored value can't fail the file.
  const bool over = peak > *rules.peak_max_db + kBookSlack;
  const auto measured = decimals(peak, 1);
  record(recorder, file, RuleId::PeakLevel, pass_unless(over), std::move(expected), measured + " dBFS",
         fmt::format("The highest sample is {} dBFS{}.", measured, over ? ", over the limit" : ""));
}

void check_noise_floor(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.noise_floor_max_db) return;
  auto expected = fmt::format("at most {} dB RMS", limit_text(*rules.noise_floor_max_db));
  if (!file.book) return add_not_measured(recorder, file, RuleId::NoiseFloor, std::move(expected));
  const BookFacts& book = *file.book;
  // The floor is missing when no window was free of exact zeros. The amount of digital silence
  // picks the reason: above zero, the zeros are to blame; at zero, the file is taken as too short.
  if (!book.noise_floor_db) {
    return record_unmeasured(recorder, file, RuleId::NoiseFloor, std::move(expected),
                             book.digital_silence_secs > 0
                                 ? "Couldn't measure: every quiet stretch is digital silence, so there's no room "
                                   "tone to read the noise floor from."
                                 : "Couldn't measure: the file is too short to find a quiet half second.");
  }
  const double floor = *book.noise_floor_db;
  const bool over = floor > *rules.noise_floor_max_db + kBookSlack;
  const auto measured = decimals(floor, 1);
  const auto where = book.noise_floor_at_secs
                         ? fmt::format(" (quietest half second at {})", clock_text(*book.noise_floor_at_secs))
                         : std::string();
  record(recorder, file, RuleId::NoiseFloor, pass_unless(over), std::move(expected), measured + " dB",
         fmt::format("The noise floor measures {} dB RMS{}{}.", measured, where,
                     over ? ": too much background noise" : ""));
}

void check_digital_silence(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.no_digital_silence) return;
  std::string expected = "no digital silence (real room tone)";
  if (!file.book) return add_not_measured(recorder, file, RuleId::DigitalSilence, std::move(expected));
  const double zeros = file.book->digital_silence_secs;
  auto spans = spans_of_kind(file.book->spans, SpanKind::DigitalSilence);
  // The meter rounds the total to 0.1 s, and a single counted run is about 0.25 s or more, so no
  // run it counted rounds away to zero.
  const bool found_zeros = zeros > 0;
  record(recorder, file, RuleId::DigitalSilence, pass_unless(found_zeros), std::move(expected),
         decimals(zeros, 1) + " s",
         found_zeros ? fmt::format("{} s of exact zeros{}: retailers want room tone, not dead air.", decimals(zeros, 1),
                                   first_at_text(spans))
                     : std::string("No stretch of exact zeros (0.25 s or longer)."));
  recorder.attach_spans(std::move(spans));
}

std::string range_text(const SecsRange& range) {
  if (range.min && range.max) {
    return fmt::format("{} to {} s", limit_text(*range.min), limit_text(*range.max));
  }
  if (range.max) return fmt::format("at most {} s", limit_text(*range.max));
  if (range.min) return fmt::format("at least {} s", limit_text(*range.min));
  return "any";
}

enum class Side : std::uint8_t { Head, Tail };

// Judges one end of the file. Both ends are recorded under the same rule id, so the side is named
// in the expected and found texts to tell the two results apart.
void check_room_tone_side(const SecsRange& range, Side side, const FileFacts& file, ResultRecorder& recorder) {
  const std::string_view word = side == Side::Head ? "head" : "tail";
  auto expected = fmt::format("{} of room tone at the {}", range_text(range), word);
  if (!file.book) return add_not_measured(recorder, file, RuleId::RoomTone, std::move(expected));
  const BookFacts& book = *file.book;
  const auto& measure = side == Side::Head ? book.head_secs : book.tail_secs;
  if (!measure) {
    return record_unmeasured(
        recorder, file, RuleId::RoomTone, std::move(expected),
        "Couldn't measure: no speech found in the file, so there's no first or last word to measure from.");
  }
  const double secs = *measure;
  auto evidence = side == Side::Head ? fmt::format("{} s before the first word.", decimals(secs, 2))
                                     : fmt::format("{} s after the last word.", decimals(secs, 2));
  // Zeros in the head or tail are the fault whatever its length: the length of dead air says nothing of the tone.
  std::string_view remark;
  // The first matching branch wins, so a side gets one remark at most. With a range of 1 to 5 s,
  // 0.4 s of plain tone is too short, 6 s too long, and 3 s with a marked stretch of zeros fails
  // for the zeros.
  if (side == Side::Head ? book.head_digital : book.tail_digital) {
    remark = " Part of it is digital silence, not room tone.";
  } else if (range.min && secs < *range.min - kBookSlack) {
    remark = " Too short.";
  } else if (range.max && secs > *range.max + kBookSlack) {
    remark = " Too long.";
  }
  evidence += remark;
  // The remark doubles as the verdict: an empty one passes and anything else fails. A new remark
  // that is only informative would need its own flag.
  record(recorder, file, RuleId::RoomTone, pass_unless(!remark.empty()), std::move(expected),
         fmt::format("{} s ({})", decimals(secs, 2), word), std::move(evidence));
}

// A range with neither end set still asks the rule: no length can fail it, but zeros in that part
// do.
void check_room_tone(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (rules.head_room_tone) check_room_tone_side(*rules.head_room_tone, Side::Head, file, recorder);
  if (rules.tail_room_tone) check_room_tone_side(*rules.tail_room_tone, Side::Tail, file, recorder);
}

void check_pauses(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.max_pause_secs) return;
  auto expected = fmt::format("pauses at most {} s", limit_text(*rules.max_pause_secs));
  if (!file.book) return add_not_measured(recorder, file, RuleId::Pauses, std::move(expected));
  const BookFacts& book = *file.book;
  // Absent means no speech. A file with speech and no gap reads 0.0 instead, so it is judged and
  // not skipped.
  if (!book.longest_pause_secs) {
    return record_unmeasured(recorder, file, RuleId::Pauses, std::move(expected),
                             "Couldn't measure: no speech found in the file.");
  }
  const double pause = *book.longest_pause_secs;
  // The verdict uses the reading rounded to 0.1 s, while the meter picks its spans by the
  // unrounded length, so near the limit the spans and the verdict can differ.
  const bool over = pause > *rules.max_pause_secs + kBookSlack;
  const auto measured = decimals(pause, 1);
  const auto where =
      book.longest_pause_at_secs ? fmt::format(" at {}", clock_text(*book.longest_pause_at_secs)) : std::string();
  record(recorder, file, RuleId::Pauses, pass_unless(over), std::move(expected), measured + " s",
         fmt::format("The longest pause between words is {} s{}{}.", measured, where,
                     over ? ": check nothing's missing there" : ""));
  recorder.attach_spans(spans_of_kind(book.spans, SpanKind::LongPause));
}

void check_bit_rate(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  // Another format gets no result at all, not NotChecked, because the rule is about MP3 frames.
  if (file.format != DeliveryFormat::Mp3) return;
  if (!rules.mp3_constant_bit_rate && !rules.mp3_min_kbps) return;
  std::string expected;
  if (rules.mp3_constant_bit_rate) expected = "constant bit rate (CBR)";
  // Both demands share one result, so their texts are joined: a constant rate and a minimum of 192
  // read "constant bit rate (CBR), 192 kbps or higher".
  if (rules.mp3_min_kbps) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("{} kbps or higher", *rules.mp3_min_kbps);
  }
  if (!file.mp3) {
    return record_unmeasured(
        recorder, file, RuleId::BitRate, std::move(expected),
        "Couldn't measure: Vorn couldn't walk this MP3's frames (damaged, or not MPEG Layer III).");
  }
  const Mp3Rate& rate = *file.mp3;
  auto found = rate.constant ? fmt::format("CBR {} kbps", rate.kbps)
                             : fmt::format("VBR {}\u2013{} kbps", rate.min_kbps, rate.max_kbps);
  auto evidence = fmt::format("Read from {} frame headers: {}.", rate.frames, found);
  bool failed = false;
  // Both tests run, so a file can fail on two counts and the evidence then names both. VBR 64 to
  // 192 kbps against a constant rate of at least 128 does so.
  if (rules.mp3_constant_bit_rate && !rate.constant) {
    failed = true;
    evidence += " The bit rate varies; retailers ask for a constant one.";
  }
  // The lowest frame rate is what counts: 128 to 320 kbps misses a minimum of 192 although its
  // highest rate is well above.
  if (rules.mp3_min_kbps && rate.min_kbps < *rules.mp3_min_kbps) {
    failed = true;
    evidence += " Some or all of it is below the lowest rate allowed.";
  }
  record(recorder, file, RuleId::BitRate, pass_unless(failed), std::move(expected), std::move(found),
         std::move(evidence));
}

// The limit is kept in seconds and shown in minutes: 7200 gives 120 min. Length comes from the
// file's duration, not the meter, so a file whose audio wasn't metered can still be judged here.
void check_file_length(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.max_file_secs) return;
  auto expected = fmt::format("at most {} min", whole_or_tenths(*rules.max_file_secs / 60));
  if (!file.duration_secs) {
    return record_unmeasured(recorder, file, RuleId::FileLength, std::move(expected),
                             "Couldn't measure: the file's length is unknown.");
  }
  const double secs = *file.duration_secs;
  const bool over = secs > *rules.max_file_secs + kBookSlack;
  record(recorder, file, RuleId::FileLength, pass_unless(over), std::move(expected),
         whole_or_tenths(secs / 60) + " min",
         fmt::format("The file is {} long{}.", clock_text(secs), over ? ": split it into shorter parts" : ""));
}

void check_file_size(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  if (!rules.max_file_mb) return;
  auto expected = fmt::format("at most {} MB", limit_text(*rules.max_file_mb));
  if (!file.size_bytes) {
    return record_unmeasured(recorder, file, RuleId::FileSize, std::move(expected),
                             "Couldn't measure: the file's size couldn't be read.");
  }
  const double megabytes = megabytes_of(*file.size_bytes);
  const bool over = megabytes > *rules.max_file_mb + kMegabyteSlack;
  const auto measured = whole_or_tenths(megabytes);
  record(recorder, file, RuleId::FileSize, pass_unless(over), std::move(expected), measured + " MB",
         fmt::format("The file is {} MB{}.", measured, over ? ": over the cap" : ""));
}

}  // namespace

// Tests the same settings as the guards of the checks and in the same order, so a rule added or
// loosened there has to change here too. It sees no file: `BitRate` is listed even when the file
// turns out not to be an MP3, and `RoomTone` stands once though head and tail can give two
// results.
std::vector<RuleId> book_file_rules_asked(const AudiobookRules& rules) {
  std::vector<RuleId> asked;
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

// Every check is called whatever the earlier ones found: each decides for itself whether it was
// asked, and a failure stops nothing. Keep the order the same as in `book_file_rules_asked`, which
// promises rule order.
void check_book_file(const AudiobookRules& rules, const FileFacts& file, ResultRecorder& recorder) {
  check_rms(rules, file, recorder);
  check_peak(rules, file, recorder);
  check_noise_floor(rules, file, recorder);
  check_digital_silence(rules, file, recorder);
  check_room_tone(rules, file, recorder);
  check_pauses(rules, file, recorder);
  check_bit_rate(rules, file, recorder);
  check_file_length(rules, file, recorder);
  check_file_size(rules, file, recorder);
}

}  // namespace vorn::delivery
