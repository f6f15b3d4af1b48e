#pragma once

// Check receipts as `build_receipt` and the jobs that save them leave them, for the tests of saving, reading and
// writing them out.

#include <string>

#include "core/receipts/receipt.hpp"

namespace vorn::test {

// The receipt of a small passed check: a spec with an id and an origin, two files, a result of a track and one of no
// track, no notes, no fixed copy and no cutdowns.
inline delivery::Receipt passed_receipt() {
  using namespace delivery;
  Receipt receipt;
  receipt.vorn_version = "1.4.0";
  receipt.checked = "2026-03-07 09:05";
  receipt.delivery = "Album";
  receipt.passed = true;
  receipt.verdict = "Meets the spec";
  receipt.spec.vornspec = 1;
  receipt.spec.name = "Library";
  receipt.spec.revision = 3;
  receipt.spec.id = "spec-0011223344556677";
  receipt.spec_name = "Library";
  receipt.spec_revision = 3;
  receipt.spec_id = receipt.spec.id;
  receipt.spec_origin = "Supplied by the customer \u00b7 Acme";
  receipt.spec_sha256 = std::string(64, 'a');
  receipt.files = {HashedFile{"Mixes/Song A.wav", 1204, std::string(64, 'b')},
                   HashedFile{"Notes \u00e9.txt", 12, std::string(64, 'c')}};
  receipt.counts = Counts{2, 0, 0, 0, 0};
  receipt.results = {
      RuleResult{RuleId::Format, Outcome::Pass, "Mixes/Song A.wav", "Song A", "WAV", "WAV", "It's a WAV file.", true},
      RuleResult{RuleId::Versions, Outcome::Pass, "Song A", std::nullopt, "fullMix", "fullMix", "All there.", false}};
  receipt.left_out = {std::string(kReceiptLeftOut)};
  receipt.trust = std::string(kReceiptTrust);
  return receipt;
}

// A delivered cutdown edit with every list filled, the join-judging model's and the facts included.
inline delivery::EditRecord heard_edit() {
  return delivery::EditRecord{30.0,
                              {"Song A 30s.wav", "Song A 30s Instrumental.wav"},
                              "1-8, 17-24",
                              {{0.0, 15.5}, {31.25, 45.0}},
                              "intro and ending",
                              1,
                              true,
                              {"a 10 ms crossfade at the join"},
                              true,
                              {1},
                              {"the ending rings out"}};
}

// A delivered cutdown edit without joins heard or facts.
inline delivery::EditRecord plain_edit() {
  return delivery::EditRecord{15.0, {"Song A 15s.wav"}, "1-8", {{0.0, 15.0}}, "the opening", 0, true, {}, true, {}, {}};
}

}  // namespace vorn::test
