#pragma once

// The tempo, key and sample rate one set of stems shares, voted by its files: what their names say, what their
// sounds say, and one stronger vote each from the pooled drum rhythm and the pooled tonal chroma.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/asset.hpp"

namespace vorn::review {

struct SessionTempo {
  float value = 0;  // BPM, to one decimal
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::string source;       // "from the audio", "from the file names" or "from the file names and the audio"
  std::uint32_t agree = 0;  // voters compatible with the winning tempo, the winner included
  std::uint32_t voters = 0;
  std::vector<std::string> others;  // empty, or the competing tempo ("90 BPM")

  bool operator==(const SessionTempo&) const = default;
};

struct SessionKey {
  lexicon::MusicalKey value;  // spelled as most of its voters spelled it
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::string source;  // "from the tonal stems", "from the file names" or "from the file names and the tonal stems"
  std::uint32_t agree = 0;          // voters for exactly this key
  std::uint32_t voters = 0;         // every key voter, unreadable tonics included
  std::vector<std::string> others;  // empty, or the competing key ("E minor")

  bool operator==(const SessionKey&) const = default;
};

struct SessionFacts {
  std::optional<SessionTempo> tempo;
  std::optional<SessionKey> key;
  std::optional<std::uint32_t> sample_rate;  // the most common rate; a tie goes to the higher rate
  std::vector<std::string> warnings;         // at most two: the tempo's, then the key's

  bool operator==(const SessionFacts&) const = default;
};

// The facts of the files as given, in their order (the order decides complete ties). Never fails; a fact nobody
// votes for is absent.
SessionFacts session_facts(std::span<const scan::Asset> assets);

// The pitch class (C = 0 … B = 11) of a note name: a letter A to G in either case, then any number of sharps
// ("#", "♯") and flats ("b", "♭"); other characters after the letter are ignored.
std::optional<int> parse_pitch_class(std::string_view text);

// One vote on the tempo.
struct TempoVoter {
  float bpm = 0;
  float weight = 0;
  bool from_name = false;
};

// The best-supported tempo of a set of votes, with the tempos an octave away counted for it.
struct TempoVote {
  float mean_bpm = 0;  // the weighted mean of its supporters, folded into its octave
  float share = 0;     // its support over all the weight
  float support = 0;
  bool any_name = false;    // a supporter comes from a file name
  float candidate_bpm = 0;  // the winning voter's own tempo

  bool operator==(const TempoVote&) const = default;
};

std::optional<TempoVote> vote_tempo(std::span<const TempoVoter> voters);

// True when two tempos are the same, or octaves apart, within 1.5 %.
bool tempos_compatible(float a, float b);

// A tempo as messages write it: "120", "127.5".
std::string tempo_text(float bpm);

}  // namespace vorn::review
