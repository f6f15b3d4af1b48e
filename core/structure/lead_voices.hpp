#pragma once

// Where a lead voice really sounds, and where it sounds other than in the fading end of a phrase. Every lead
// voice (a lead or vocal stem, or each lead stem folded into a role group) is followed on its own; effect returns
// that only echo the dry voices are left out. A voice is quiet where it is inactive or 20 dB under its own loud
// level of the surrounding 4 s, and in a tail over the last half second of a phrase while it falls away.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// One voice that can carry the lead: its name and its level envelope in dB per 20 ms frame.
struct LeadVoice {
  std::string name;
  std::vector<double> envelope;
};

// The voices of the stems whose role is one of `lead_groups`, in stem order: a stem without lead copies with its
// own envelope (`stem_envelopes`, one per stem), a grouped stem as each of its copies in order, with the copy's
// envelope.
[[nodiscard]] std::vector<LeadVoice> lead_voices(std::span<const StemAudio> stems,
                                                 std::span<const std::vector<double>> stem_envelopes,
                                                 std::span<const std::string> lead_groups);

// The voices followed frame by frame: every voice that is not an effect return, then each effect return unless
// 80% or more of its active frames lie within 0.6 s of where those voices play. With no dry voice every return is
// kept.
[[nodiscard]] std::vector<LeadVoice> kept_lead_voices(std::vector<LeadVoice> voices);

// One flag per frame of a voice's envelope cut or padded (with -120 dB) to `frames`.
struct VoiceFlags {
  std::vector<bool> quiet;  // inactive, or 20 dB or more under the voice's loud level of the surrounding 4 s
  std::vector<bool> tail;   // in the last 0.54 s of a run of unquiet frames, falling away from a recent peak
};

[[nodiscard]] VoiceFlags voice_flags(std::span<const double> envelope, std::size_t frames);

struct LeadVoiceInputs {
  std::span<const std::string> lead_groups;  // from the lead stage; empty when the song has no lead
  std::span<const Span> lead_spans;          // from the lead stage: the answer when no voice is followed
  std::span<const StemAudio> stems;          // their names, roles and lead copies
  std::span<const std::vector<double>> stem_envelopes;
  std::size_t frames = 0;  // of the full mix's envelope
};

struct LeadVoiceSpans {
  std::vector<Span> in;   // some kept voice is not quiet
  std::vector<Span> out;  // some kept voice is neither quiet nor in a tail: a phrase ends where its last fall begins
};

[[nodiscard]] LeadVoiceSpans lead_voice_spans(const LeadVoiceInputs& inputs);

}  // namespace vorn::structure
