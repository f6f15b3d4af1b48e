/*
 * Turns the bytes of a Standard MIDI File into one sorted list of notes timed in beats, with the
 * first tempo and a length in whole bars. The header is checked first; each track chunk then goes
 * through a bounds-checked reader, and all tracks add to one shared state. Every track counts its
 * ticks from zero, so the tracks lie over each other in time. Data that stops early ends its track
 * without an error, and the notes read so far are kept.
 */
#include "core/formats/midi.hpp"
#include "core/base/result.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>
#include <utility>

namespace vorn::formats {

namespace {

constexpr std::string_view kHeaderId = "MThd";
constexpr std::string_view kTrackId = "MTrk";
constexpr std::size_t kSmallestFile = 14;
constexpr std::size_t kChunkHead = 8;  // four-byte id and 32-bit length
constexpr std::uint32_t kSmallestHeader = 6;
constexpr std::size_t kLongestNumber = 4;  // bytes of a variable-length quantity
constexpr std::uint16_t kSmpteTiming = 0x8000;
constexpr double kBeatsPerBar = 4;
constexpr double kMicrosPerMinute = 60'000'000;
constexpr std::uint8_t kHighestValue = 127;

constexpr std::uint8_t kSysex = 0xF0;
constexpr std::uint8_t kSysexContinued = 0xF7;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kNoteOff = 0x8;
constexpr std::uint8_t kNoteOn = 0x9;
constexpr std::uint8_t kProgramChange = 0xC;
constexpr std::uint8_t kChannelPressure = 0xD;

// Does no bounds check: the caller must know that four bytes exist from `at`.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

bool has_id(std::span<const std::uint8_t> b, std::size_t at, std::string_view id) {
  return std::equal(id.begin(), id.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

// Damaged data can hold a data byte above 127, which is lowered instead of refused: 200 becomes
// 127.
std::uint8_t capped(std::uint8_t value) { return std::min(value, kHighestValue); }

// One track's data, read front to back.
class TrackReader {
 public:
  explicit TrackReader(std::span<const std::uint8_t> data) : data_(data) {}

  // The position can stand one past the size after a long skip, so this compares with >= and
  // remaining() asks here before subtracting.
  bool at_end() const { return pos_ >= data_.size(); }
  std::size_t remaining() const { return at_end() ? 0 : data_.size() - pos_; }

  std::optional<std::uint8_t> byte() {
    if (at_end()) return std::nullopt;
    return data_[pos_++];
  }

  // A variable-length quantity: none when it runs past the data or past four bytes.
  std::optional<std::uint32_t> number() {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kLongestNumber; ++i) {
      const auto b = byte();
      if (!b) return std::nullopt;
      // Seven bits per byte, highest first: 0x81 0x48 gives 1 * 128 + 72 = 200. Four bytes make 28
      // bits at most, so the shift can't overflow.
      value = value << 7 | (*b & 0x7Fu);
      if ((*b & 0x80u) == 0) return value;
    }
    return std::nullopt;
  }

  // Up to `count` bytes, cut at the end of the data; the position moves past all `count` in any case.
  std::span<const std::uint8_t> take(std::uint64_t count) {
    const std::size_t available = remaining();
    const std::size_t kept = count < available ? static_cast<std::size_t>(count) : available;
    // The offset is limited because subspan needs one no greater than the size, and the position
    // may be size + 1.
    const auto out = data_.subspan(std::min(pos_, data_.size()), kept);
    skip(count);
    return out;
  }

  void skip(std::uint64_t count) {
    const std::uint64_t moved = static_cast<std::uint64_t>(pos_) + count;
    // An overshoot is held at size + 1, so repeated skips can't wrap. With 10 bytes and position
    // 8, skipping 2 gives 10 and skipping 5 gives 11; both count as the end.
    pos_ = moved > data_.size() ? data_.size() + 1 : static_cast<std::size_t>(moved);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

struct OpenNote {
  std::uint64_t tick;
  std::uint8_t velocity;
};

struct FileState {
  // Ticks per quarter note; never zero once read_midi has set it, since add_note divides by it.
  double division = 1;
  std::optional<double> tempo_bpm;
  std::uint32_t tempo_micros = 0;  // per quarter note, of the first usable tempo event
  bool tempo_changes = false;
  std::vector<MidiNote> notes;
  std::uint64_t last_tick = 0;
};

// Adds the note that `started` opened and `end_tick` ends.
void add_note(FileState& file, const OpenNote& started, std::uint64_t end_tick, std::uint8_t key,
              std::uint8_t channel) {
  // At 480 ticks per beat, a note from tick 960 to 1200 starts at beat 2 and lasts 0.5. The
  // unsigned subtraction holds because ticks only grow within a track.
  file.notes.push_back(MidiNote{static_cast<double>(started.tick) / file.division,
                                static_cast<double>(end_tick - started.tick) / file.division, key,
                                capped(started.velocity), channel});
}

// Handles the event after its 0xFF byte. Setting `ended` stops the loop in read_track, both at a
// proper end of track and when the type or length is cut off.
void read_meta(TrackReader& track, FileState& file, bool& ended) {
  const auto type = track.byte();
  if (!type || track.at_end()) {
    ended = true;
    return;
  }
  const auto length = track.number();
  if (!length) {
    ended = true;
    return;
  }
  // Taken before the type is looked at, so unknown events are stepped over too. A tempo cut short
  // has fewer than three bytes and is ignored.
  const auto data = track.take(*length);
  if (*type == kMetaEndOfTrack) {
    ended = true;
  } else if (*type == kMetaTempo && data.size() == 3) {
    const std::uint32_t micros =
        static_cast<std::uint32_t>(data[0]) << 16 | static_cast<std::uint32_t>(data[1]) << 8 | data[2];
    // Zero would divide by zero below; skipping it lets a later tempo still count as the first.
    if (micros == 0) return;
    if (!file.tempo_bpm) {
      // 500000 microseconds per beat gives 120. First means first in file order, across tracks.
      // Repeats of the same value aren't a change, which is why the integer is kept for comparing.
      file.tempo_bpm = kMicrosPerMinute / micros;
      file.tempo_micros = micros;
    } else if (micros != file.tempo_micros) {
      file.tempo_changes = true;
    }
  }
}

// Reads one track's events into `file`; a data byte with no status to apply to is the one damage that refuses the
// whole file.
Result<void> read_track(std::span<const std::uint8_t> data, FileState& file) {
  TrackReader track(data);
  std::uint64_t tick = 0;
  std::optional<std::uint8_t> running;
  // Open notes by (channel, key as read), oldest first.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<OpenNote>> open;

  bool ended = false;
  while (!ended) {
    const auto delta = track.number();
    if (!delta) break;
    // Added before the event's kind is known, so skipped events still move time on.
    tick += *delta;
    const auto status_byte = track.byte();
    if (!status_byte) break;

    if (*status_byte == kSysex || *status_byte == kSysexContinued) {
      const auto length = track.number();
      if (!length) break;
      track.skip(*length);
      continue;
    }
    if (*status_byte == kMeta) {
      read_meta(track, file, ended);
      continue;
    }

    std::uint8_t status;
    std::optional<std::uint8_t> first_data;
    if (*status_byte & 0x80u) {
      status = *status_byte;
      running = status;
    } else {
      // A leading data byte reuses the last status: after 90 3C 40, a delta and then 3C 00 ends
      // the same key.
      if (!running) return std::unexpected(message_error("damaged MIDI track"));
      status = *running;
      first_data = *status_byte;
    }
    const std::uint8_t kind = status >> 4;
    const std::size_t wanted = kind == kProgramChange || kind == kChannelPressure ? 1 : 2;
    const std::size_t to_read = wanted - (first_data ? 1 : 0);
    // This check is what allows the unchecked dereferences below; a reused status has already
    // consumed one data byte.
    if (track.remaining() < to_read) break;
    const std::uint8_t d1 = first_data ? *first_data : *track.byte();
    const std::uint8_t d2 = wanted == 2 ? *track.byte() : 0;
    // Other events leave only here, once their data bytes are consumed, so the next read starts at
    // a delta.
    if (kind != kNoteOn && kind != kNoteOff) continue;

    const std::uint8_t channel = status & 0x0Fu;
    auto& queue = open[{channel, d1}];
    // A note-on with velocity 0 counts as a note-off.
    if (kind == kNoteOn && d2 != 0) {
      queue.push_back(OpenNote{tick, d2});
    } else if (!queue.empty()) {
      // The oldest note ends first: starts at 0 and 10 with ends at 20 and 30 give 0-20 and 10-30.
      // An end with nothing open is ignored.
      const OpenNote started = queue.front();
      queue.pop_front();
      add_note(file, started, tick, capped(d1), channel);
    }
  }

  // Whatever ended the track, notes still sounding end with it; their key stays as read.
  for (const auto& [where, queue] : open) {
    for (const OpenNote& note : queue) add_note(file, note, tick, where.second, where.first);
  }
  // Includes the delta before the end-of-track event, so silence after the last note counts
  // towards the length.
  file.last_tick = std::max(file.last_tick, tick);
  return {};
}

}  // namespace

Result<MidiFile> read_midi(std::span<const std::uint8_t> bytes) {
  // The size test must come first: the header reads up to byte 13 below have no checks of their
  // own.
  if (bytes.size() < kSmallestFile || !has_id(bytes, 0, kHeaderId)) {
    return std::unexpected(message_error("not a MIDI file"));
  }
  const std::uint32_t header_length = be32(bytes, 4);
  if (header_length < kSmallestHeader || bytes.size() < kChunkHead + static_cast<std::uint64_t>(header_length)) {
    return std::unexpected(message_error("damaged MIDI header"));
  }
  if (be16(bytes, 8) > 1) return std::unexpected(message_error("MIDI format 2 (separate patterns) isn't supported"));
  const std::uint16_t division = be16(bytes, 12);
  if (division == 0 || (division & kSmpteTiming) != 0) {
    return std::unexpected(message_error("MIDI timed in SMPTE frames isn't supported"));
  }
  const std::uint16_t track_count = be16(bytes, 10);

  FileState file;
  file.division = division;
  std::uint64_t pos = kChunkHead + static_cast<std::uint64_t>(header_length);
  for (std::uint16_t chunk = 0; chunk < track_count && pos + kChunkHead <= bytes.size(); ++chunk) {
    const std::size_t at = static_cast<std::size_t>(pos);
    const std::uint32_t length = be32(bytes, at + 4);
    if (has_id(bytes, at, kTrackId)) {
      const std::size_t start = at + kChunkHead;
      // A declared length of 1000 with 300 bytes left reads those 300.
      const std::size_t size = std::min<std::uint64_t>(length, bytes.size() - start);
      VORN_TRY(read_track(bytes.subspan(start, size), file));
    }
    // Moves by the declared length, so a cut track puts `pos` past the end and stops the loop.
    pos += kChunkHead + static_cast<std::uint64_t>(length);
  }

  // Drops notes that end on the tick they started.
  std::erase_if(file.notes, [](const MidiNote& n) { return !(n.length_beats > 0); });
  // Ties in start, key and channel keep the order in which the tracks added them.
  std::stable_sort(file.notes.begin(), file.notes.end(), [](const MidiNote& a, const MidiNote& b) {
    if (a.start_beats != b.start_beats) return a.start_beats < b.start_beats;
    if (a.key != b.key) return a.key < b.key;
    return a.channel < b.channel;
  });

  double length = static_cast<double>(file.last_tick) / file.division;
  for (const MidiNote& note : file.notes) length = std::max(length, note.start_beats + note.length_beats);
  MidiFile out;
  out.tempo_bpm = file.tempo_bpm;
  out.tempo_changes = file.tempo_changes;
  out.notes = std::move(file.notes);
  // Rounds up to bars of four beats: 9 beats become 12, and a file with no events still gets 4.
  out.length_beats = std::max(kBeatsPerBar, std::ceil(length / kBeatsPerBar) * kBeatsPerBar);
  return out;
}

}  // namespace vorn::formats
