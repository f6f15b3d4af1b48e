/*
 * Builds Standard MIDI Files byte by byte in memory and checks what read_midi makes of them. Small
 * helpers nest inside one another: an event gets a delta time, events make a track chunk, and
 * track chunks follow a header. The tests feed the result to read_midi and compare either the
 * error message or the notes, tempo and length. Times go in as ticks and come out as beats, so
 * with a division of 480 a delta of 960 is two beats. Cases that need a false length or track
 * count write those bytes by hand, as the helpers derive both from the data.
 */
#include "core/formats/midi.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value and appended to, so a chain of + grows one temporary and leaves
// named operands such as kEndOfTrack unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// MIDI stores its fixed-width numbers high byte first, whatever the host's own order is; be16(480)
// gives 01 E0.
Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}
Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A variable-length quantity as the file writes it.
Bytes vlq(std::uint32_t v) {
  // The lowest seven bits form the last byte, the one with its top bit clear; higher groups go in
  // front with the top bit set. 480 becomes 83 60, and 0 still gives one byte.
  Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

// The length written is the true size of the data, so a chunk that lies about its length can't be
// made with this.
Bytes chunk(const std::string& id, const Bytes& data) {
  return text(id) + be32(static_cast<std::uint32_t>(data.size())) + data;
}
// The length field holds exactly what is asked for, but the body never shrinks below its six
// bytes. A length of 5 is therefore a false claim inside a file of the full 14 bytes, while a
// larger length is padded with zeros to match.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division, std::uint32_t length = 6) {
  Bytes body = be16(format) + be16(tracks) + be16(division);
  body.resize(std::max<std::size_t>(length, 6), 0);
  return text("MThd") + be32(length) + body;
}

// One event: its delta time and its bytes.
Bytes at(std::uint32_t delta, const Bytes& event) { return vlq(delta) + event; }
// The channel is or-ed into the low half of the status byte, so it must stay within 0 to 15 or it
// would change the kind of event.
Bytes on(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel = 0) {
  return {static_cast<std::uint8_t>(0x90 | channel), key, velocity};
}
Bytes off(std::uint8_t key, std::uint8_t channel = 0) { return {static_cast<std::uint8_t>(0x80 | channel), key, 64}; }
// Microseconds per quarter note in three bytes: 500000 is 07 A1 20 and means 60000000 / 500000 =
// 120 beats a minute. Values above 24 bits lose their top byte.
Bytes tempo(std::uint32_t micros) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(micros >> 16),
          static_cast<std::uint8_t>(micros >> 8),
          static_cast<std::uint8_t>(micros)};
}
// Carries no delta time of its own, so it goes through at() like other events; that delta can move
// the track's end past the last note.
const Bytes kEndOfTrack{0xFF, 0x2F, 0x00};

Bytes track(const Bytes& events) { return chunk("MTrk", events); }
// The header's track count comes from the list, so header and chunks agree here.
Bytes smf(std::uint16_t division, const std::vector<Bytes>& tracks, std::uint16_t format = 1) {
  Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const auto& t : tracks) out = out + track(t);
  return out;
}

// A refusal fails the test with its message but gives back an empty MidiFile, so the caller can go
// on comparing without touching a missing value.
MidiFile read_ok(const Bytes& bytes) {
  auto file = read_midi(bytes);
  EXPECT_TRUE(file.has_value()) << (file ? "" : core_error_message(file.error()));
  return file.value_or(MidiFile{});
}

struct Refusal {
  std::string name;
  Bytes bytes;
  std::string message;
};

TEST(ReadMidi, RefusesWhatIsNotAReadableFile) {
  // A readable track placed before a damaged one shows that the whole file is refused, not just
  // the bad track.
  const Bytes fine_track = at(0, on(60, 100)) + at(480, off(60)) + at(0, kEndOfTrack);
  const Bytes whole_header = header(0, 0, 480);
  // The first two cases fail on size and signature, the next two on the header's length. Format 3
  // shares the message for format 2, and division 0 shares the one for SMPTE timing, which is
  // marked by the top bit of the division (0x8000).
  const std::vector<Refusal> cases = {
      {"13 bytes", Bytes(whole_header.begin(), whole_header.end() - 1), "not a MIDI file"},
      {"another file", text("RIFF") + Bytes(20, 0), "not a MIDI file"},
      {"header length 5", header(0, 0, 480, 5), "damaged MIDI header"},
      {"header longer than the file", text("MThd") + be32(100) + be16(0) + be16(0) + be16(480), "damaged MIDI header"},
      {"format 2", header(2, 0, 480), "MIDI format 2 (separate patterns) isn't supported"},
      {"format 3", header(3, 0, 480), "MIDI format 2 (separate patterns) isn't supported"},
      {"SMPTE timing", header(1, 0, 0x8000), "MIDI timed in SMPTE frames isn't supported"},
      {"division 0", header(1, 0, 0), "MIDI timed in SMPTE frames isn't supported"},
      {"data byte first", smf(480, {at(0, {60, 100})}), "damaged MIDI track"},
      {"data byte first after a fine track", smf(480, {fine_track, at(0, {60, 100})}), "damaged MIDI track"},
  };
  for (const auto& c : cases) {
    auto file = read_midi(c.bytes);
    // Has to stop the test: error() on the next line may only be asked for when there is no value.
    ASSERT_FALSE(file.has_value()) << c.name;
    EXPECT_EQ(core_error_message(file.error()), c.message) << c.name;
  }
}

struct Reading {
  std::string name;
  Bytes bytes;
  // Each is start and length in beats, then key, velocity and channel, in the order the reader
  // must return them.
  std::vector<MidiNote> notes;
  // Beats a minute, or empty when the file holds no usable tempo event.
  std::optional<double> tempo;
  // Rounded up to whole bars of four beats, with one bar as the least: 0 gives 4, 4.5 gives 8, and
  // exactly 8 stays 8.
  double length_beats;
};

TEST(ReadMidi, NotesTempoAndLength) {
  // Deltas add up within a track. In the overlapping case the events fall on ticks 0, 240, 480 and
  // 960: the first note-off closes the note from 0 (480 ticks, 1 beat), the second the one from
  // 240 (720 ticks, 1.5 beats). In the running status cases a pair such as {60, 0} has no status
  // byte and reuses 0x90, so its velocity of 0 ends the note.
  const std::vector<Reading> cases = {
      {"no tracks", header(1, 0, 480), {}, std::nullopt, 4},
      {"one note", smf(480, {at(0, on(60, 100)) + at(960, off(60)) + at(0, kEndOfTrack)}), {{0, 2, 60, 100, 0}}, {}, 4},
      {"velocity 0 is a note-off",
       smf(480, {at(0, on(62, 90, 3)) + at(480, on(62, 0, 3)) + at(0, kEndOfTrack)}),
       {{0, 1, 62, 90, 3}},
       {},
       4},
      {"overlapping notes close in the order they started",
       smf(480, {at(0, on(60, 100)) + at(240, on(60, 80)) + at(240, off(60)) + at(480, off(60)) + at(0, kEndOfTrack)}),
       {{0, 1, 60, 100, 0}, {0.5, 1.5, 60, 80, 0}},
       {},
       4},
      {"a note-off with nothing open and a note of no length add nothing",
       smf(480, {at(0, off(64)) + at(0, on(60, 100)) + at(0, off(60)) + at(0, kEndOfTrack)}),
       {},
       {},
       4},
      {"a note still sounding ends with the track",
       smf(480, {at(480, on(60, 100)) + at(1440, kEndOfTrack)}),
       {{1, 3, 60, 100, 0}},
       {},
       4},
      {"the first tempo counts, later ones don't",
       smf(480, {at(0, tempo(500000)) + at(0, tempo(400000)) + at(0, kEndOfTrack)}),
       {},
       120,
       4},
      {"a tempo of four bytes or of zero is passed over",
       smf(480, {at(0, {0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}) + at(0, tempo(0)) + at(0, tempo(600000)) +
                 at(0, kEndOfTrack)}),
       {},
       100,
       4},
      {"running status carries across a meta event",
       smf(480, {at(0, on(60, 100)) + at(0, {0xFF, 0x01, 0x02, 'h', 'i'}) + at(0, {64, 90}) + at(480, {60, 0}) +
                 at(0, {64, 0}) + at(0, kEndOfTrack)}),
       {{0, 1, 60, 100, 0}, {0, 1, 64, 90, 0}},
       {},
       4},
      {"running status carries across system exclusive",
       smf(480, {at(0, on(60, 100)) + at(0, {0xF0, 0x02, 0x43, 0xF7}) + at(480, {60, 0}) + at(0, kEndOfTrack)}),
       {{0, 1, 60, 100, 0}},
       {},
       4},
      {"notes of two tracks starting together by key, then channel",
       smf(480, {at(0, on(67, 100, 1)) + at(480, off(67, 1)) + at(0, kEndOfTrack),
                 at(0, on(67, 100, 0)) + at(0, on(48, 100, 2)) + at(480, off(67, 0)) + at(0, off(48, 2)) +
                     at(0, kEndOfTrack)}),
       {{0, 1, 48, 100, 2}, {0, 1, 67, 100, 0}, {0, 1, 67, 100, 1}},
       {},
       4},
      {"a note ending at 4.5 beats makes two bars",
       smf(480, {at(0, on(60, 100)) + at(2160, off(60)) + at(0, kEndOfTrack)}),
       {{0, 4.5, 60, 100, 0}},
       {},
       8},
      {"tracks ending at exactly 8 beats make two bars", smf(480, {at(3840, kEndOfTrack)}), {}, {}, 8},
      {"a velocity above 127 is capped",
       smf(480, {at(0, on(60, 0xFF)) + at(480, off(60)) + at(0, kEndOfTrack)}),
       {{0, 1, 60, 127, 0}},
       {},
       4},
      {"a key byte above 127 is capped when a note-off closes it",
       smf(480, {at(0, {0x90, 0xC8, 100}) + at(480, {0x80, 0xC8, 0}) + at(0, kEndOfTrack)}),
       {{0, 1, 127, 100, 0}},
       {},
       4},
      {"a key byte above 127 stays when the track's end closes it",
       smf(480, {at(0, {0x90, 0xC8, 100}) + at(480, kEndOfTrack)}),
       {{0, 1, 200, 100, 0}},
       {},
       4},
      {"program changes and controllers are passed over",
       smf(480,
           {at(0, {0xC0, 5}) + at(0, {0xB0, 7, 100}) + at(0, on(60, 100)) + at(480, off(60)) + at(0, kEndOfTrack)}),
       {{0, 1, 60, 100, 0}},
       {},
       4},
  };
  for (const auto& c : cases) {
    const MidiFile file = read_ok(c.bytes);
    // Compares order as well as content. The doubles can be compared exactly because the tick
    // counts used here divide by 480 into halves or whole beats.
    EXPECT_EQ(file.notes, c.notes) << c.name;
    EXPECT_EQ(file.tempo_bpm, c.tempo) << c.name;
    EXPECT_EQ(file.length_beats, c.length_beats) << c.name;
  }
}

TEST(ReadMidi, TellsWhenALaterTempoDiffersFromTheFirst) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool changes;
  };
  // With 480 ticks to a beat, 1920 ticks is beat 4. What counts is a different value, not a second
  // event: repeating 500000 is no change, and neither is a tempo of zero, which is passed over.
  const std::vector<Case> cases = {
      {"one tempo", smf(480, {at(0, tempo(500000)) + at(0, kEndOfTrack)}), false},
      {"120 then 60 from beat 4", smf(480, {at(0, tempo(500000)) + at(1920, tempo(1000000)) + at(0, kEndOfTrack)}),
       true},
      {"the same tempo again", smf(480, {at(0, tempo(500000)) + at(960, tempo(500000)) + at(0, kEndOfTrack)}), false},
      {"a change in a later track",
       smf(480, {at(0, tempo(500000)) + at(0, kEndOfTrack), at(480, tempo(400000)) + at(0, kEndOfTrack)}), true},
      {"a tempo of zero is no change", smf(480, {at(0, tempo(500000)) + at(480, tempo(0)) + at(0, kEndOfTrack)}),
       false},
  };
  for (const auto& c : cases) {
    const MidiFile file = read_ok(c.bytes);
    EXPECT_EQ(file.tempo_changes, c.changes) << c.name;
    // Holds for every case, since each opens with 500000 and a later tempo must not replace the
    // first.
    EXPECT_EQ(file.tempo_bpm, std::optional<double>(120)) << c.name;
  }
}

TEST(ReadMidi, AChunkOfAnotherKindCountsAgainstTheTrackCount) {
  const Bytes first = track(at(0, on(60, 100)) + at(480, off(60)) + at(0, kEndOfTrack));
  const Bytes third = track(at(0, on(72, 100)) + at(480, off(72)) + at(0, kEndOfTrack));
  // The header promises two tracks but three chunks follow. The unknown one uses up the second
  // place, so the third is never read and key 72 is missing from the notes.
  const Bytes file = header(1, 2, 480) + first + chunk("XFIH", {1, 2, 3}) + third;
  EXPECT_EQ(read_ok(file).notes, (std::vector<MidiNote>{{0, 1, 60, 100, 0}}));
}

TEST(ReadMidi, AFileCutOffMidTrackKeepsWhatWasRead) {
  // The chunk claims 100 bytes; the file ends inside the third event, whose delta time was read.
  const Bytes events = at(0, on(60, 100)) + at(480, off(60)) + at(0, on(64, 100)) + at(960, Bytes{0x80});
  const Bytes file = header(1, 1, 480) + text("MTrk") + be32(100) + events;
  const MidiFile read = read_ok(file);
  EXPECT_EQ(read.notes, (std::vector<MidiNote>{{0, 1, 60, 100, 0}, {1, 2, 64, 100, 0}}));
  EXPECT_EQ(read.length_beats, 4);
}

TEST(ReadMidi, AnUnfinishedDeltaTimeIsNotCounted) {
  // The last delta time runs past the data: the open note ends at the tick reached before it.
  const Bytes file = header(0, 1, 480) + track(at(0, on(60, 100)) + at(960, Bytes{0xB0, 7, 100}) + Bytes{0xFF, 0xFF});
  EXPECT_EQ(read_ok(file).notes, (std::vector<MidiNote>{{0, 2, 60, 100, 0}}));
}

TEST(ReadMidi, ChunkLengthsPastTheEndNeverReadOutside) {
  // A length this close to the 32-bit limit would wrap if added to a position in 32 bits. The
  // delta is the largest that four bytes can hold; it is complete, so it counts although no event
  // follows. Two of the three promised tracks are absent as well.
  Bytes file = header(1, 3, 96) + text("MTrk") + be32(0xFFFFFFF0) + at(0, on(60, 100)) + vlq(0x0FFFFFFF);
  const MidiFile read = read_ok(file);
  // Guards the index on the next line.
  ASSERT_EQ(read.notes.size(), 1u);
  EXPECT_EQ(read.notes[0].length_beats, static_cast<double>(0x0FFFFFFF) / 96);
}

}  // namespace
}  // namespace vorn::formats
