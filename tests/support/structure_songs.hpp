#pragma once

// Songs of known structure, made for the structure analysis's tests: a plan (meter, tempo, pickup, sections, lead,
// ending, seed) becomes an arrangement whose sections sound as a band would play them (their own chords, density
// and instruments; the chorus louder and fuller and the same melody each time it comes), written as one standard
// MIDI file per instrument, rendered by fluidsynth with the General MIDI sound font (the drums either on MIDI
// channel 10 or laid out here from a Hydrogen kit's samples, a sung lead from espeak-ng syllables pitched by sox
// onto the melody's notes and held through them), and written as one WAV stem per instrument under the names a
// studio would use. The truth comes from the plan, not from listening: the bar lines, the sections, the hook, the
// ending and the lead's notes.
//
//   const auto song = make_song(dir.path(), SongPlan{.meter = SongMeter::ThreeFour, .bpm = 132});
//   // song->stems[0].path is dir/"Song"/"Drums.wav"; song->bar_lines[0] is where the first full bar starts
//
// fluidsynth, fluid-soundfont-gm, hydrogen-drumkits, espeak-ng and sox are installed by scripts/setup-deps; a
// missing one fails the test that asked, with a sentence that says so.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/formats/xml.hpp"
#include "core/os/process.hpp"

namespace vorn::test {

// Where the Debian packages put the sound font and the Hydrogen kits.
inline const std::filesystem::path kGeneralMidiSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
inline const std::filesystem::path kHydrogenKits = "/usr/share/hydrogen/data/drumkits";

// Kits and General MIDI drum programs that the beat model's evaluation keeps for itself: a song made with them
// would test the analysis on material the model is measured on.
inline const std::set<std::string> kHeldOutHydrogenKits = {"ColomboAcousticDrumkit", "HardElectro1",
                                                           "The Black Pearl 1.0"};
inline const std::set<int> kHeldOutGeneralMidiKits = {25, 40};

enum class SongMeter : std::uint8_t { FourFour, ThreeFour, SixEight };
enum class SongLead : std::uint8_t { Sung, Synth };
enum class SongEnding : std::uint8_t { Fade, RingingHit, HardStop };
enum class SongDrums : std::uint8_t { GeneralMidi, HydrogenKit };
// The core band is drums, bass, keys, pad and the lead; the full band adds percussion, piano, guitar, strings,
// brass, backing vocals and effects: twelve stems.
enum class SongBand : std::uint8_t { Core, Full };

struct SongSection {
  std::string label;  // "intro", "verse", "pre-chorus", "chorus", "bridge", "solo", "outro"; others play as a verse
  int bars = 4;
};

struct SongPlan {
  SongMeter meter = SongMeter::FourFour;
  double bpm = 120;      // of the counted beat: the quarter in 4/4 and 3/4, the dotted quarter in 6/8
  int pickup_beats = 0;  // counted beats before the first full bar, fewer than a bar holds
  std::vector<SongSection> sections = {{"intro", 4},  {"verse", 8},  {"chorus", 8}, {"verse", 8},
                                       {"chorus", 8}, {"bridge", 4}, {"chorus", 8}, {"outro", 4}};
  SongLead lead = SongLead::Sung;
  SongEnding ending = SongEnding::RingingHit;
  SongDrums drums = SongDrums::GeneralMidi;
  int gm_kit = 0;                                // the drum program on channel 10
  std::string hydrogen_kit = "Millo-Drums_v.1";  // the kit laid out when `drums` asks for one
  SongBand band = SongBand::Core;
  // In every verse of four bars or more the keys strike one note on the last beat of its second bar, let it go on
  // the bar line and rest through its third and fourth bars: the note rings over the line into a bar where the
  // keys are silent, and the fourth is a bar they rest in with nothing of theirs ringing into it.
  bool keys_ring_into_rest = false;
  // General MIDI programs by part name ("Bass", "Keys", "Pad", "Lead Synth", …) in place of the band's own; the
  // drums and a sung lead are not played by a program.
  std::map<std::string, int> programs = {};
  std::uint64_t seed = 1;
  std::string title = "Song";  // the folder the stems are written into
};

// Twenty bars, two verses and two choruses between a short intro and outro: the form of the songs a test file
// makes once and plans many cutdowns of, for it is quick to make and analyse.
inline const std::vector<SongSection> kTwentyBarForm = {{"intro", 2}, {"verse", 4},  {"chorus", 4},
                                                        {"verse", 4}, {"chorus", 4}, {"outro", 2}};

// Four minutes at 96 BPM in 4/4 for twelve stems, as the benchmark of the whole analysis takes it.
inline SongPlan benchmark_song_plan() {
  return SongPlan{.bpm = 96,
                  .sections = {{"intro", 8},
                               {"verse", 16},
                               {"pre-chorus", 4},
                               {"chorus", 8},
                               {"verse", 16},
                               {"pre-chorus", 4},
                               {"chorus", 8},
                               {"bridge", 8},
                               {"chorus", 8},
                               {"chorus", 8},
                               {"outro", 8}},
                  .ending = SongEnding::Fade,
                  .band = SongBand::Full,
                  .seed = 7,
                  .title = "Benchmark Song"};
}

struct SongNote {
  double start = 0;  // seconds
  double end = 0;
  int pitch = 0;  // MIDI key
};

struct SongStem {
  std::string name;  // "Drums", "Lead Vocal", …
  std::filesystem::path path;
  std::filesystem::path midi;  // the standard MIDI file it was rendered from; empty for a laid-out kit
  // Its part's notes as the plan lays them, in order of their start: a drum part's keys are General MIDI drum
  // keys and its hits start where each one is struck; a sung note's end is the plan's, not its syllable's.
  std::vector<SongNote> notes;
};

struct SongPart {
  std::string label;
  std::size_t first_bar = 0;  // index into the full bars
  std::size_t end_bar = 0;    // one past the last
};

struct Song {
  std::filesystem::path folder;
  std::vector<SongStem> stems;  // in the order they were planned, drums first
  std::uint32_t rate = 44100;   // every stem is stereo 24-bit at this rate
  std::uint64_t frames = 0;     // of every stem
  double bpm = 0;
  int beats_per_bar = 0;           // counted beats: 4, 3 or 2 (for 6/8)
  std::string meter;               // "4/4", "3/4", "6/8"
  std::vector<double> beats;       // every counted beat, the pickup's included
  std::optional<double> pickup;    // where the pickup's partial bar starts, before bar_lines[0]
  std::vector<double> bar_lines;   // every full bar's start, then the end of the last bar
  std::vector<SongPart> sections;  // in song order, covering every full bar
  std::string hook;                // the label of the chorus that comes again
  SongEnding ending = SongEnding::RingingHit;
  std::optional<double> last_hit;       // the final hit on the last bar line; none for a fade
  std::optional<std::size_t> fade_bar;  // the bar the fade starts at, for a fade
  double sound_end = 0;                 // where the last sound stops (a hard stop's cut, a ring's end)
  std::vector<SongNote> lead;           // the lead's notes; a sung one ends where its held syllable does
  std::string lead_stem;                // "Lead Vocal" or "Lead Synth"
};

namespace song_detail {

// A small generator whose numbers are the same on every standard library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double p) { return unit() < p; }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

inline std::uint64_t text_seed(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// How a section plays, from its label.
enum class Style : std::uint8_t { Intro, Verse, PreChorus, Chorus, Bridge, Solo, Outro };

inline Style style_of(std::string label) {
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto has = [&](std::string_view word) { return label.find(word) != std::string::npos; };
  if (has("pre")) return Style::PreChorus;
  if (has("chorus") || has("hook") || has("refrain")) return Style::Chorus;
  if (has("intro")) return Style::Intro;
  if (has("outro") || has("coda")) return Style::Outro;
  if (has("bridge") || has("middle")) return Style::Bridge;
  if (has("solo") || has("break")) return Style::Solo;
  return Style::Verse;
}

// Scale degrees of the four bars every section's harmony cycles through; the styles' cycles differ, so a
// section's chords tell it apart.
inline std::array<int, 4> progression(Style s) {
  switch (s) {
    case Style::Intro: return {0, 3, 0, 4};
    case Style::Verse: return {0, 5, 3, 4};
    case Style::PreChorus: return {1, 3, 4, 4};
    case Style::Chorus: return {3, 4, 0, 5};
    case Style::Bridge: return {5, 2, 3, 4};
    case Style::Solo: return {5, 3, 0, 4};
    case Style::Outro: return {0, 3, 0, 0};
  }
  return {0, 0, 0, 0};
}

// How hard the band plays, as a share of full velocity.
inline double intensity(Style s) {
  switch (s) {
    case Style::Intro: return 0.62;
    case Style::Verse: return 0.74;
    case Style::PreChorus: return 0.82;
    case Style::Chorus: return 1.0;
    case Style::Bridge: return 0.66;
    case Style::Solo: return 0.86;
    case Style::Outro: return 0.62;
  }
  return 0.7;
}

inline constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};

// The key of scale step `step` (any integer, 0 the tonic) above `base`.
inline int scale_key(int base, int step) {
  const int octave = step >= 0 ? step / 7 : -((-step + 6) / 7);
  return base + 12 * octave + kMajor[static_cast<std::size_t>(step - 7 * octave)];
}

// General MIDI drum keys by the name of the sound; a Hydrogen kit's instruments are found by the same names.
enum class Hit : std::uint8_t { Kick, Snare, Rim, Hat, OpenHat, Pedal, Crash, Ride, Tom, Tambourine, Shaker };

inline int gm_drum_key(Hit h) {
  switch (h) {
    case Hit::Kick: return 36;
    case Hit::Snare: return 38;
    case Hit::Rim: return 37;
    case Hit::Hat: return 42;
    case Hit::OpenHat: return 46;
    case Hit::Pedal: return 44;
    case Hit::Crash: return 49;
    case Hit::Ride: return 51;
    case Hit::Tom: return 45;
    case Hit::Tambourine: return 54;
    case Hit::Shaker: return 70;
  }
  return 38;
}

struct Event {
  double start = 0;   // quarters from the file's start
  double length = 0;  // quarters
  int key = 0;
  int velocity = 0;
  std::string syllable = {};  // what the sung lead sings on this note
};

// One instrument of the arrangement and the stem it becomes.
struct Part {
  std::string name;
  int program = 0;  // General MIDI program, or the drum kit's
  bool drums = false;
  bool kit = false;  // laid out from a Hydrogen kit rather than rendered
  bool sung = false;
  double peak_db = -6;  // of the stem, loudest sample
  bool reverb = false;
  std::vector<Event> events = {};
};

// --- tools ---------------------------------------------------------------------------------------------------

struct Ran {
  bool ok = false;
  std::string out;
  std::string why;
};

inline Ran run_tool(const std::string& tool, std::vector<std::string> args) {
  auto command = os::system_command(tool);
  if (!command) {
    return {false,
            {},
            core_error_message(command.error()) +
                " The generated songs need it: scripts/setup-deps installs fluidsynth, fluid-soundfont-gm, "
                "hydrogen-drumkits, espeak-ng and sox."};
  }
  command->args = std::move(args);
  auto out = os::run_capture(*command);
  if (!out) return {false, {}, core_error_message(out.error())};
  if (!out->status.success()) return {false, {}, tool + " failed: " + out->stderr_bytes};
  return {true, std::move(out->stdout_bytes), {}};
}

inline std::vector<float> floats_of(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Any audio file sox reads, as mono 32-bit floats at `rate`.
inline std::optional<std::vector<float>> sox_mono(const std::filesystem::path& path, std::uint32_t rate,
                                                  std::vector<std::string> effects, std::string& why) {
  std::vector<std::string> args = {path.string(),        "-t", "raw", "-e", "floating-point", "-b", "32", "-r",
                                   std::to_string(rate), "-c", "1",   "-"};
  args.insert(args.end(), effects.begin(), effects.end());
  auto ran = run_tool("sox", std::move(args));
  if (!ran.ok) {
    why = ran.why;
    return std::nullopt;
  }
  return floats_of(ran.out);
}

// --- standard MIDI files ---------------------------------------------------------------------------------------

inline constexpr int kTicksPerQuarter = 960;

inline void put_vlq(std::string& out, std::uint32_t n) {
  char bytes[5];
  int count = 0;
  bytes[count++] = static_cast<char>(n & 0x7F);
  while ((n >>= 7) != 0) bytes[count++] = static_cast<char>(0x80 | (n & 0x7F));
  while (count > 0) out.push_back(bytes[--count]);
}

inline void put_be(std::string& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A format-0 file: the tempo, the meter, the program and the notes on one channel, ending at `length` quarters so
// that the renderer plays every release and the rest to the end.
inline std::string midi_bytes(const Part& part, double quarter_bpm, int numerator, int denominator, double length) {
  const int channel = part.drums ? 9 : 0;
  struct Message {
    std::uint32_t tick;
    int order;  // note-offs before note-ons at one tick
    std::string bytes;
  };
  std::vector<Message> messages;
  const auto tick_of = [](double quarters) {
    return static_cast<std::uint32_t>(std::llround(std::max(0.0, quarters) * kTicksPerQuarter));
  };
  for (const Event& e : part.events) {
    const std::uint32_t on = tick_of(e.start);
    const std::uint32_t off = std::max(on + 1, tick_of(e.start + e.length));
    const auto key = static_cast<char>(std::clamp(e.key, 0, 127));
    messages.push_back(
        {on, 1, {static_cast<char>(0x90 | channel), key, static_cast<char>(std::clamp(e.velocity, 1, 127))}});
    messages.push_back({off, 0, {static_cast<char>(0x80 | channel), key, 0}});
  }
  std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
    return std::tie(a.tick, a.order) < std::tie(b.tick, b.order);
  });
  std::string track;
  const auto micros = static_cast<std::uint32_t>(std::llround(60'000'000.0 / quarter_bpm));
  track += std::string("\x00\xFF\x51\x03", 4);
  put_be(track, micros, 3);
  const int denominator_power = denominator == 8 ? 3 : 2;
  track += std::string("\x00\xFF\x58\x04", 4);
  track += {static_cast<char>(numerator), static_cast<char>(denominator_power), 24, 8};
  track += {0, static_cast<char>(0xC0 | channel), static_cast<char>(part.program)};
  std::uint32_t at = 0;
  for (const Message& m : messages) {
    put_vlq(track, m.tick - at);
    track += m.bytes;
    at = m.tick;
  }
  put_vlq(track, std::max(at, tick_of(length)) - at);
  track += std::string("\xFF\x2F\x00", 3);
  std::string file = "MThd";
  put_be(file, 6, 4);
  put_be(file, 0, 2);
  put_be(file, 1, 2);
  put_be(file, kTicksPerQuarter, 2);
  file += "MTrk";
  put_be(file, static_cast<std::uint32_t>(track.size()), 4);
  return file + track;
}

// --- Hydrogen kits -----------------------------------------------------------------------------------------------

inline std::optional<Hit> hit_of_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  if (has("kick") || has("bass drum") || name.starts_with("bd")) return Hit::Kick;
  if (has("snare") || name.starts_with("sd")) return Hit::Snare;
  if (has("stick") || has("rim")) return Hit::Rim;
  if (has("pedal")) return Hit::Pedal;
  if (has("open") || has("ohh")) return Hit::OpenHat;
  if (has("hat") || has("hh")) return Hit::Hat;
  if (has("crash")) return Hit::Crash;
  if (has("ride")) return Hit::Ride;
  if (has("tom")) return Hit::Tom;
  if (has("tamb")) return Hit::Tambourine;
  if (has("shak")) return Hit::Shaker;
  return std::nullopt;
}

// Each sound of the kit the arrangement asks for: the first sample of the first instrument whose name says it is
// that sound, trimmed to start where it is heard and peaking at full scale.
inline std::optional<std::map<Hit, std::vector<float>>> load_kit(const std::string& kit, std::uint32_t rate,
                                                                 std::string& why) {
  const auto folder = kHydrogenKits / kit;
  std::ifstream in(folder / "drumkit.xml", std::ios::binary);
  if (!in) {
    why = "There is no Hydrogen kit called \"" + kit + "\": scripts/setup-deps installs hydrogen-drumkits.";
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto root = formats::parse_xml(text);
  if (!root) {
    why = "The Hydrogen kit \"" + kit + "\" has a drumkit.xml we can't read: " + root.error().text;
    return std::nullopt;
  }
  std::map<Hit, std::vector<float>> sounds;
  for (const formats::XmlElement& element : formats::xml_descendants(*root)) {
    if (element.name != "instrument") continue;
    const formats::XmlElement* name = element.child("name");
    std::string file;
    for (const formats::XmlElement& inside : formats::xml_descendants(element)) {
      if (inside.name == "filename" && !inside.text.empty()) {
        file = inside.text;
        break;
      }
    }
    const auto hit = name ? hit_of_name(name->text) : std::nullopt;
    if (!hit || file.empty() || sounds.contains(*hit) || !std::filesystem::exists(folder / file)) continue;
    auto samples = sox_mono(folder / file, rate, {}, why);
    if (!samples) return std::nullopt;
    float peak = 0;
    for (const float s : *samples) peak = std::max(peak, std::abs(s));
    if (peak < 1e-4f) continue;
    const auto first =
        std::find_if(samples->begin(), samples->end(), [&](float s) { return std::abs(s) > 0.05f * peak; });
    std::vector<float> trimmed(first, samples->end());
    for (float& s : trimmed) s /= peak;
    sounds.emplace(*hit, std::move(trimmed));
  }
  for (const Hit needed : {Hit::Kick, Hit::Snare, Hit::Hat}) {
    if (!sounds.contains(needed)) {
      why = "The Hydrogen kit \"" + kit + "\" has no kick, snare and hi-hat to play a groove with.";
      return std::nullopt;
    }
  }
  return sounds;
}

// Stands in for a sound the kit lacks.
inline Hit kit_stand_in(Hit h, const std::map<Hit, std::vector<float>>& kit) {
  for (int i = 0; i < 4 && !kit.contains(h); ++i) {
    switch (h) {
      case Hit::Rim:
      case Hit::Tom: h = Hit::Snare; break;
      case Hit::OpenHat:
      case Hit::Pedal:
      case Hit::Shaker:
      case Hit::Tambourine: h = Hit::Hat; break;
      case Hit::Crash: h = Hit::Ride; break;
      case Hit::Ride: h = Hit::OpenHat; break;
      default: h = Hit::Snare; break;
    }
  }
  return h;
}

// --- the sung lead ---------------------------------------------------------------------------------------------

// The fundamental of a voiced stretch by autocorrelation, 70 to 800 Hz.
inline double fundamental_hz(std::span<const float> x, std::uint32_t rate) {
  const auto lo = static_cast<std::size_t>(rate / 800);
  const auto hi = static_cast<std::size_t>(rate / 70);
  if (x.size() < 2 * hi) return 0;
  double best = 0;
  std::size_t best_lag = 0;
  const std::size_t n = x.size() - hi;
  double energy = 0;
  for (std::size_t i = 0; i < n; ++i) energy += static_cast<double>(x[i]) * x[i];
  if (energy <= 0) return 0;
  std::vector<double> r(hi + 1, 0.0);
  for (std::size_t lag = lo; lag <= hi; ++lag) {
    double sum = 0;
    double shifted = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += static_cast<double>(x[i]) * x[i + lag];
      shifted += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    r[lag] = sum / std::sqrt(energy * std::max(shifted, 1e-12));
  }
  for (std::size_t lag = lo; lag <= hi; ++lag) best = std::max(best, r[lag]);
  // The shortest lag that comes close to the best, so that a period twice as long is not taken for the pitch.
  for (std::size_t lag = lo + 1; lag < hi; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      best_lag = lag;
      break;
    }
  }
  if (best_lag == 0 || best < 0.3) return 0;
  // A parabola through the peak and its neighbours places it between samples.
  const double a = r[best_lag - 1], b = r[best_lag], c = r[best_lag + 1];
  const double denominator = a - 2 * b + c;
  const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
  return rate / (static_cast<double>(best_lag) + offset);
}

// The median fundamental over 40 ms windows of the loud middle of a sound; 0 when nothing is voiced.
inline double median_fundamental(std::span<const float> x, std::uint32_t rate) {
  const std::size_t window = rate / 25;
  std::vector<double> found;
  for (std::size_t at = x.size() / 5; at + window <= x.size() * 4 / 5; at += window / 2) {
    const double f = fundamental_hz(x.subspan(at, window), rate);
    if (f > 0) found.push_back(f);
  }
  if (found.empty()) return 0;
  std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2), found.end());
  return found[found.size() / 2];
}

inline double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Where a said syllable's vowel is: the middle of its loudest 20 ms among those that sound voiced (few zero
// crossings, so not the hiss of an "s" or an "h").
inline std::size_t vowel_middle(std::span<const float> x, std::uint32_t rate) {
  const std::size_t window = rate / 50;
  const std::size_t hop = rate / 200;
  std::size_t best = x.size() / 2;
  double loudest = -1;
  for (std::size_t at = 0; at + window <= x.size(); at += hop) {
    double energy = 0;
    std::size_t crossings = 0;
    for (std::size_t i = at; i < at + window; ++i) {
      energy += static_cast<double>(x[i]) * x[i];
      if (i > at && (x[i] >= 0) != (x[i - 1] >= 0)) ++crossings;
    }
    if (static_cast<double>(crossings) > 0.1 * static_cast<double>(window)) continue;
    if (energy > loudest) loudest = energy, best = at + window / 2;
  }
  return best;
}

// The period of `x` around `at` nearest in shape to itself one period on, searched from three quarters to four
// thirds of `guess` samples; `guess` when nothing there repeats.
inline std::size_t local_period(std::span<const float> x, std::size_t at, std::size_t guess) {
  const std::size_t lo = std::max<std::size_t>(2, guess * 3 / 4);
  const std::size_t hi = guess * 4 / 3 + 1;
  const std::size_t span = 2 * guess;
  if (at < span / 2 || at + span / 2 + hi > x.size()) return guess;
  const std::size_t from = at - span / 2;
  std::size_t best = guess;
  double best_r = 0.5;
  for (std::size_t lag = lo; lag <= hi; ++lag) {
    double sum = 0, a = 0, b = 0;
    for (std::size_t i = from; i < from + span; ++i) {
      sum += static_cast<double>(x[i]) * x[i + lag];
      a += static_cast<double>(x[i]) * x[i];
      b += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    const double r = sum / std::sqrt(std::max(a * b, 1e-30));
    if (r > best_r) best_r = r, best = lag;
  }
  return best;
}

// A syllable sung for `frames` samples at `key`, as a singer holds a note: its onset as said, then its vowel
// sustained at the key's pitch until the syllable's own ending (the rest of the vowel and its closing consonant)
// finishes the note. The vowel is held by laying two of its periods, taken around its loudest voiced point, one
// key period apart, which keeps its colour and puts its pitch on the key whatever espeak-ng's glide left there. A
// syllable as long as the note or longer is given back as it is; the result is at most `frames` long and ends
// within one period of it.
inline std::vector<float> held_syllable(std::span<const float> said, int key, std::size_t frames, std::uint32_t rate) {
  const auto period = static_cast<std::size_t>(std::lround(rate / key_hz(key)));
  const std::size_t middle = vowel_middle(said, rate);
  const std::size_t own = local_period(said, middle, period);
  if (said.size() >= frames || period < 2 || middle < own || middle + std::max(own, period) > said.size())
    return {said.begin(), said.end()};
  const std::size_t sustain = (frames - said.size()) / period * period;
  if (sustain == 0) return {said.begin(), said.end()};

  // One period of the held vowel: a Hann-windowed grain of two of its own periods, folded onto the key's period
  // and divided by the folded window so that the grains add to an even level.
  std::vector<double> cycle(period, 0.0);
  std::vector<double> weight(period, 0.0);
  const double pi = std::acos(-1.0);
  for (std::size_t j = 0; j < 2 * own; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(j) / static_cast<double>(2 * own));
    const std::size_t to = (j + period * (own / period + 1) - own) % period;
    cycle[to] += w * said[middle - own + j];
    weight[to] += w;
  }
  for (std::size_t j = 0; j < period; ++j) cycle[j] = weight[j] > 1e-9 ? cycle[j] / weight[j] : 0.0;

  // The syllable up to the vowel's middle, the held vowel, then the syllable from its middle on; one period of
  // crossfade at each joint.
  std::vector<float> sung(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(middle));
  sung.reserve(said.size() + sustain);
  for (std::size_t n = 0; n < sustain; ++n) {
    const double held = cycle[n % period];
    const double in = std::min(1.0, static_cast<double>(n) / static_cast<double>(period));
    const double said_here = middle + n < said.size() ? said[middle + n] : 0.0;
    sung.push_back(static_cast<float>(in * held + (1 - in) * said_here));
  }
  for (std::size_t n = 0; middle + n < said.size(); ++n) {
    const double out = std::min(1.0, static_cast<double>(n) / static_cast<double>(period));
    sung.push_back(static_cast<float>(out * said[middle + n] + (1 - out) * cycle[n % period]));
  }
  return sung;
}

inline constexpr std::array<const char*, 8> kSyllables = {"la", "no", "way", "home", "my", "love", "see", "you"};

}  // namespace song_detail

namespace song_detail {

// A fade-out as a mastering engineer draws it: a fader ramp of about ten seconds, falling evenly in dB to 60 dB
// down, where the last half second takes it to silence.
inline constexpr double kFadeSeconds = 10.0;
inline constexpr double kFadeBottomDb = -60.0;

// The arrangement of a plan: every part's notes and the truth of where things are, in quarters from the start.
struct Arrangement {
  std::vector<Part> parts;
  double quarter_bpm = 120;
  int numerator = 4;
  int denominator = 4;
  int beats_per_bar = 4;
  double beat_q = 1;       // quarters in a counted beat
  double bar_q = 4;        // quarters in a bar
  double first_bar_q = 0;  // where the first full bar starts
  double pickup_q = 0;     // where the pickup starts
  double end_q = 0;        // the end of the last bar
  double length_q = 0;     // to the end of the files
  double cut_q = -1;       // a hard stop's cut
  std::optional<std::size_t> fade_bar;
  std::vector<Event> lead_notes;
  std::string lead_name;
};

inline Arrangement arrange(const SongPlan& plan) {
  Arrangement a;
  int sub = 4;  // steps in a counted beat: sixteenths, or eighths in 6/8
  switch (plan.meter) {
    case SongMeter::FourFour: a.numerator = 4, a.denominator = 4, a.beats_per_bar = 4, a.beat_q = 1; break;
    case SongMeter::ThreeFour: a.numerator = 3, a.denominator = 4, a.beats_per_bar = 3, a.beat_q = 1; break;
    case SongMeter::SixEight: a.numerator = 6, a.denominator = 8, a.beats_per_bar = 2, a.beat_q = 1.5, sub = 3; break;
  }
  const int steps = a.beats_per_bar * sub;
  const double step_q = a.beat_q / sub;
  a.bar_q = a.beat_q * a.beats_per_bar;
  a.quarter_bpm = plan.bpm * a.beat_q;
  // Two beats of silence before anything plays, as a bounce from a session leaves.
  a.pickup_q = 2 * a.beat_q;
  a.first_bar_q = a.pickup_q + plan.pickup_beats * a.beat_q;

  Dice dice(plan.seed);
  const int key_root = 48 + dice.below(7);  // C to F#, so the parts stay in their ranges
  const bool full = plan.band == SongBand::Full;
  const bool sung = plan.lead == SongLead::Sung;

  enum Role : std::size_t { Drums, Bass, Keys, Pad, Lead, Perc, Piano, Guitar, Strings, Brass, Backing, Fx };
  const auto add_part = [&](Part p) { a.parts.push_back(std::move(p)); };
  add_part({.name = "Drums",
            .program = plan.gm_kit,
            .drums = true,
            .kit = plan.drums == SongDrums::HydrogenKit,
            .peak_db = -3});
  add_part({.name = "Bass", .program = 33, .peak_db = -6});
  add_part({.name = full ? "Keys" : "Keys", .program = 4, .peak_db = -9, .reverb = true});
  add_part({.name = "Pad", .program = 89, .peak_db = -12, .reverb = true});
  add_part({.name = sung ? "Lead Vocal" : "Lead Synth", .program = 81, .sung = sung, .peak_db = -5, .reverb = true});
  if (full) {
    add_part({.name = "Percussion", .program = 0, .drums = true, .peak_db = -12});
    add_part({.name = "Piano", .program = 0, .peak_db = -9, .reverb = true});
    add_part({.name = "Guitar", .program = 27, .peak_db = -10, .reverb = true});
    add_part({.name = "Strings", .program = 48, .peak_db = -12, .reverb = true});
    add_part({.name = "Brass", .program = 61, .peak_db = -10, .reverb = true});
    add_part({.name = "Backing Vocals", .program = 52, .peak_db = -12, .reverb = true});
    add_part({.name = "FX", .program = 119, .peak_db = -14, .reverb = true});
  }
  for (Part& p : a.parts) {
    if (const auto it = plan.programs.find(p.name); it != plan.programs.end() && !p.drums) p.program = it->second;
  }
  a.lead_name = a.parts[Lead].name;
  const auto note = [&](Role r, double start, double length, int key, double velocity) {
    a.parts[r].events.push_back({start, length, key, static_cast<int>(std::lround(std::clamp(velocity, 1.0, 127.0)))});
  };
  const auto drum = [&](Role r, double start, Hit h, double velocity) {
    note(r, start, 0.25, gm_drum_key(h), velocity);
  };
  const auto triad = [&](int degree, int base) {
    return std::array<int, 3>{scale_key(base, degree), scale_key(base, degree + 2), scale_key(base, degree + 4)};
  };

  // The pickup: the snare counts the band in on each of its beats.
  for (int b = 0; b < plan.pickup_beats; ++b) drum(Drums, a.pickup_q + b * a.beat_q, Hit::Snare, 70 + 12 * b);

  // Each label's melody over one four-bar cycle, made once, so that a label sounds the same every time it comes.
  std::map<std::string, std::vector<std::pair<int, int>>> melodies;  // (step in the cycle, length in steps) → key
  std::map<std::string, std::vector<int>> melody_keys;
  const auto melody_for = [&](const std::string& label, Style style) {
    if (melodies.contains(label)) return;
    Dice m(plan.seed ^ text_seed(label));
    const std::array<int, 4> chords = progression(style);
    // A singer's range: the verse low, the chorus a few steps higher, in the octave below middle C and the one above.
    const int register_step = style == Style::Chorus ? 9 : style == Style::PreChorus ? 7 : 5;
    std::vector<std::pair<int, int>> rhythm;
    std::vector<int> keys;
    int previous = register_step;
    for (int bar = 0; bar < 4; ++bar) {
      // The second and fourth bars end on a held note and a breath, as phrases do.
      const int end = bar % 2 == 1 ? steps - sub : steps;
      for (int s = 0; s < end;) {
        int length = m.chance(0.5) ? sub : sub == 4 ? (m.chance(0.6) ? 2 : 8) : (m.chance(0.5) ? 6 : 2);
        length = std::min(length, end - s);
        if (s > 0 && m.chance(0.12)) {
          s += length;
          continue;
        }
        const bool strong = s % sub == 0;
        int step = previous + (m.chance(0.5) ? 1 : -1) * (1 + m.below(2));
        if (strong) {  // land on a chord tone nearest the line
          const int root = chords[static_cast<std::size_t>(bar)];
          int best = step + 100;
          for (int tone = root - 7; tone <= root + 14; ++tone) {
            const int degree_in_chord = ((tone - root) % 7 + 7) % 7;
            const bool chord_tone = degree_in_chord == 0 || degree_in_chord == 2 || degree_in_chord == 4;
            if (chord_tone && std::abs(tone - step) < std::abs(best - step)) best = tone;
          }
          step = best;
        }
        step = std::clamp(step, register_step - 3, register_step + 5);
        previous = step;
        rhythm.emplace_back(bar * steps + s, length);
        keys.push_back(scale_key(key_root, step));
        s += length;
      }
    }
    melodies[label] = std::move(rhythm);
    melody_keys[label] = std::move(keys);
  };

  std::size_t bar_index = 0;
  for (std::size_t si = 0; si < plan.sections.size(); ++si) {
    const SongSection& section = plan.sections[si];
    const Style style = style_of(section.label);
    // A record fades out over a section the band plays at full tilt, not over one that has already died down: the
    // faded last section keeps its own chords and parts but plays as hard as a chorus, in full time.
    const bool faded = plan.ending == SongEnding::Fade && si + 1 == plan.sections.size();
    const double level = faded ? intensity(Style::Chorus) : intensity(style);
    const std::array<int, 4> chords = progression(style);
    const bool next_is_chorus = si + 1 < plan.sections.size() && style_of(plan.sections[si + 1].label) == Style::Chorus;
    melody_for(section.label, style);
    for (int bar = 0; bar < section.bars; ++bar, ++bar_index) {
      const double t0 = a.first_bar_q + static_cast<double>(bar_index) * a.bar_q;
      const auto at = [&](int step) { return t0 + step * step_q; };
      const int degree = chords[static_cast<std::size_t>(bar % 4)];
      const bool last_bar = bar + 1 == section.bars;
      const double v = 118 * level;

      // Drums: the kick on every bar line, so the bar is heard in every section.
      const bool half_time = !faded && (style == Style::Bridge || style == Style::Intro || style == Style::Outro);
      const bool fill = last_bar && (next_is_chorus || style == Style::Verse) && si + 1 < plan.sections.size();
      const int fill_from = fill ? steps - sub : steps;
      if (bar == 0 &&
          (style == Style::Chorus || style == Style::Solo || style == Style::Bridge || style == Style::Outro))
        drum(Drums, at(0), Hit::Crash, v);
      for (int s = 0; s < fill_from; ++s) {
        const int beat = s / sub;
        const bool on_beat = s % sub == 0;
        const bool kick = s == 0 || (!half_time && a.beats_per_bar == 4 && s == 2 * sub) ||
                          (style == Style::Chorus &&
                           ((a.beats_per_bar == 4 && s == 2 * sub + sub / 2) ||
                            (a.beats_per_bar == 3 && s == sub + sub / 2) || (a.beats_per_bar == 2 && s == steps - 1)));
        bool snare = false;
        if (on_beat && beat > 0) {
          if (half_time) {
            snare = beat == a.beats_per_bar / 2 + (a.beats_per_bar == 3 ? 1 : 0) && style == Style::Bridge;
          } else {
            snare = a.beats_per_bar == 4 ? beat % 2 == 1 : true;
          }
        }
        if (kick) drum(Drums, at(s), Hit::Kick, v + 6);
        if (snare) drum(Drums, at(s), Hit::Snare, v);
        const int hat_every = half_time ? sub : sub == 4 ? 2 : 1;
        if (s % hat_every == 0) {
          const Hit cymbal = style == Style::Chorus                           ? (on_beat ? Hit::Ride : Hit::Hat)
                             : style == Style::Intro || style == Style::Outro ? Hit::Pedal
                                                                              : Hit::Hat;
          drum(Drums, at(s), cymbal, (on_beat ? 0.85 : 0.6) * v);
        }
      }
      for (int s = fill_from; s < steps; ++s)
        drum(Drums, at(s), s % 2 == 0 ? Hit::Snare : Hit::Tom, v * (0.7 + 0.1 * (s - fill_from)));

      const auto chord = triad(degree, key_root + 12);
      // Bass: none in the intro, the root on the beats in a verse, driving eighths in the chorus, whole notes
      // where the band holds back.
      const int bass_key = scale_key(key_root - 12, degree);
      if (style == Style::Chorus || style == Style::Solo || faded) {
        for (int s = 0; s < steps; s += sub == 4 ? 2 : 1)
          note(Bass, at(s), step_q * (sub == 4 ? 1.8 : 0.9), s == steps / 2 && sub == 4 ? bass_key + 7 : bass_key, v);
      } else if (style == Style::Verse || style == Style::PreChorus) {
        for (int b = 0; b < a.beats_per_bar; ++b) note(Bass, at(b * sub), a.beat_q * 0.8, bass_key, v);
      } else if (style != Style::Intro) {
        note(Bass, at(0), a.bar_q * 0.95, bass_key, v);
      }

      // Keys: arpeggios in the intro and outro, chords on the beats in a verse, pushed off-beat chords in the
      // chorus, out in the bridge.
      if (style == Style::Intro || style == Style::Outro) {
        for (int s = 0; s < steps; s += sub == 4 ? 2 : 1)
          note(Keys, at(s), step_q * 2, chord[static_cast<std::size_t>((s / (sub == 4 ? 2 : 1)) % 3)] + 12, v * 0.8);
      } else if (style == Style::Verse && plan.keys_ring_into_rest && section.bars >= 4 && bar % 4 >= 1) {
        if (bar % 4 == 1) {
          for (int b = 0; b + 1 < a.beats_per_bar; ++b)
            for (const int k : chord) note(Keys, at(b * sub), a.beat_q * 0.5, k, v * (b == 0 ? 0.9 : 0.75));
          note(Keys, at((a.beats_per_bar - 1) * sub), a.beat_q, chord[0] + 12, v);
        }
      } else if (style == Style::Verse || style == Style::PreChorus) {
        for (int b = 0; b < a.beats_per_bar; ++b)
          for (const int k : chord) note(Keys, at(b * sub), a.beat_q * 0.5, k, v * (b == 0 ? 0.9 : 0.75));
      } else if (style == Style::Chorus || style == Style::Solo) {
        for (int s = sub / 2; s < steps; s += sub)
          for (const int k : chord) note(Keys, at(s), step_q * (sub / 2 + 0.5), k + 12, v * 0.85);
        for (const int k : chord) note(Keys, at(0), step_q * sub, k, v);
      }

      // Pad: holds the chord everywhere but the verse.
      if (style != Style::Verse) {
        for (const int k : triad(degree, key_root)) note(Pad, t0, a.bar_q * 0.98, k, v * 0.8);
      }

      // The lead: the label's melody in the verses, pre-choruses and choruses; a solo takes the chorus's in a
      // synth's place.
      if (style == Style::Verse || style == Style::PreChorus || style == Style::Chorus ||
          (style == Style::Solo && !sung)) {
        const auto& rhythm = melodies[section.label];
        const auto& keys = melody_keys[section.label];
        for (std::size_t n = 0; n < rhythm.size(); ++n) {
          if (rhythm[n].first / steps != bar % 4) continue;
          const double start = at(rhythm[n].first % steps);
          // A sung note ends a little early: the singer breathes.
          const double length = rhythm[n].second * step_q * (sung ? 0.9 : 0.95);
          note(Lead, start, length, keys[n], v * 0.9 + 10);
          a.parts[Lead].events.back().syllable = kSyllables[n % kSyllables.size()];
          a.lead_notes.push_back(a.parts[Lead].events.back());
        }
      }

      if (!full) continue;
      if (style == Style::Chorus || style == Style::Bridge || style == Style::Solo) {
        for (int s = 0; s < steps; ++s)
          drum(Perc, at(s), s % sub == 0 ? Hit::Tambourine : Hit::Shaker, (s % sub == 0 ? 0.9 : 0.55) * v);
      }
      if (style == Style::Verse || style == Style::Bridge || style == Style::Chorus) {
        for (const int k : triad(degree, key_root)) note(Piano, t0, a.bar_q * 0.9, k, v * 0.8);
        note(Piano, t0, a.bar_q * 0.9, bass_key + 12, v * 0.8);
      }
      if (style == Style::Chorus || style == Style::Solo) {
        for (int s = 0; s < steps; s += sub == 4 ? 2 : 1)
          for (const int k : chord)
            note(Guitar, at(s) + 0.01 * (k % 3), step_q * 1.5, k - 12, v * (s % sub == 0 ? 0.9 : 0.7));
      } else if (style == Style::Verse || style == Style::PreChorus) {
        for (int b = 0; b < a.beats_per_bar; ++b) note(Guitar, at(b * sub + sub / 2), step_q, chord[0], v * 0.7);
      }
      if (style == Style::Chorus || style == Style::Bridge || style == Style::Outro) {
        for (const int k : triad(degree, key_root + 12)) note(Strings, t0, a.bar_q, k, v * 0.75);
      }
      if (style == Style::Chorus) {
        for (const int k : chord) note(Brass, at(0), step_q * 2, k, v * 0.9);
        for (const int k : chord) note(Brass, at(steps - sub / 2 - 1), step_q, k, v * 0.75);
        for (const int k : triad(degree, key_root + 12)) note(Backing, t0, a.bar_q * 0.95, k, v * 0.7);
      }
      if (last_bar && next_is_chorus) note(Fx, t0, a.bar_q, 60, v);
    }
  }
  a.end_q = a.first_bar_q + static_cast<double>(bar_index) * a.bar_q;
  const double second_q = a.quarter_bpm / 60;  // quarters in a second

  // The ending.
  const Style last_style = plan.sections.empty() ? Style::Outro : style_of(plan.sections.back().label);
  const double v = 118 * std::max(intensity(last_style), 0.8);
  if (plan.ending == SongEnding::Fade) {
    // The fader comes down over the whole bars that come nearest to kFadeSeconds, ending on the closing bar line.
    const double bar_seconds = a.bar_q / second_q;
    const auto fade_bars = static_cast<std::size_t>(std::max(1L, std::lround(kFadeSeconds / bar_seconds)));
    a.fade_bar = bar_index - std::min(bar_index, fade_bars);
    a.length_q = a.end_q + 1.5 * second_q;
  } else {
    // One last hit on the closing bar line: the whole band, the crash on top.
    const bool ring = plan.ending == SongEnding::RingingHit;
    const double hold = ring ? 4.0 * second_q : a.beat_q;
    const auto chord = triad(0, key_root + 12);
    drum(Drums, a.end_q, Hit::Kick, v + 6);
    drum(Drums, a.end_q, Hit::Crash, v);
    note(Bass, a.end_q, hold, scale_key(key_root - 12, 0), v);
    for (const int k : chord) note(Keys, a.end_q, hold, k, v);
    for (const int k : triad(0, key_root)) note(Pad, a.end_q, hold, k, v * 0.8);
    if (full) {
      for (const int k : triad(0, key_root)) note(Piano, a.end_q, hold, k, v);
      for (const int k : chord) note(Strings, a.end_q, hold, k, v * 0.8);
      for (const int k : chord) note(Brass, a.end_q, ring ? 1.5 * second_q : a.beat_q, k, v);
      for (const int k : chord) note(Guitar, a.end_q, hold, k - 12, v);
    }
    if (ring) {
      a.length_q = a.end_q + 7.0 * second_q;
    } else {
      // Cut off half a beat after the hit while the crash and the chord still sound.
      a.cut_q = a.end_q + 0.5 * a.beat_q;
      a.length_q = a.cut_q + 1.0 * second_q;
    }
  }
  return a;
}

// The level the fader leaves, in dB, at `q` quarters: a straight line in dB from full level at the fade's bar
// to kFadeBottomDb on the closing bar line.
inline double fade_db(const Arrangement& a, double q) {
  if (!a.fade_bar) return 0;
  const double from = a.first_bar_q + static_cast<double>(*a.fade_bar) * a.bar_q;
  if (q <= from) return 0;
  return kFadeBottomDb * std::min(1.0, (q - from) / (a.end_q - from));
}

}  // namespace song_detail

// Writes the plan's MIDI files and stems into `work`/title (the MIDI files beside the stems, in "MIDI") and says
// where everything is. Any failure fails the asking test with a sentence and gives nothing.
inline std::optional<Song> make_song(const std::filesystem::path& work, const SongPlan& plan) {
  namespace fs = std::filesystem;
  using namespace song_detail;
  const auto fail = [](const std::string& why) {
    ADD_FAILURE() << why;
    return std::nullopt;
  };
  if (plan.bpm < 40 || plan.bpm > 240) return fail(fmt::format("A song's tempo of {} BPM is out of reach.", plan.bpm));
  if (plan.drums == SongDrums::HydrogenKit && kHeldOutHydrogenKits.contains(plan.hydrogen_kit))
    return fail("The Hydrogen kit \"" + plan.hydrogen_kit + "\" is held out for the beat model's evaluation.");
  if (plan.drums == SongDrums::GeneralMidi && kHeldOutGeneralMidiKits.contains(plan.gm_kit))
    return fail(fmt::format("The drum kit {} is held out for the beat model's evaluation.", plan.gm_kit));
  if (!fs::exists(kGeneralMidiSoundFont))
    return fail("The General MIDI sound font isn't installed: scripts/setup-deps installs fluid-soundfont-gm.");

  Arrangement a = arrange(plan);
  if (plan.pickup_beats < 0 || plan.pickup_beats >= a.beats_per_bar)
    return fail(fmt::format("A pickup of {} beats doesn't fit in a bar of {}.", plan.pickup_beats, a.beats_per_bar));
  Song song;
  song.folder = work / plan.title;
  const fs::path midi_folder = song.folder / "MIDI";
  const fs::path scratch = work / (plan.title + " (rendering)");
  fs::create_directories(midi_folder);
  fs::create_directories(scratch);
  const double seconds_per_quarter = 60.0 / a.quarter_bpm;
  const auto secs = [&](double q) { return q * seconds_per_quarter; };
  song.frames = static_cast<std::uint64_t>(std::llround(secs(a.length_q) * song.rate));

  // The sung lead's syllables: each said once by espeak-ng, cut to where it is heard, and pitched by sox to every
  // key the melody sings it on.
  std::map<std::pair<std::string, int>, std::vector<float>> sung;
  if (plan.lead == SongLead::Sung) {
    for (const Event& e : a.lead_notes) sung[{e.syllable, e.key}];
  }
  std::map<std::string, double> syllable_hz;
  std::string why;
  for (const auto& [entry, unused] : sung) {
    const std::string& syllable = entry.first;
    if (syllable_hz.contains(syllable)) continue;
    const fs::path said = scratch / ("said " + syllable + ".wav");
    const fs::path cut = scratch / ("syllable " + syllable + ".wav");
    auto spoke = run_tool("espeak-ng", {"-v", "en", "-s", "110", "-w", said.string(), syllable});
    if (!spoke.ok) return fail(spoke.why);
    auto trimmed = run_tool("sox", {said.string(),
                                    "-r",
                                    std::to_string(song.rate),
                                    "-c",
                                    "1",
                                    "-e",
                                    "floating-point",
                                    "-b",
                                    "32",
                                    cut.string(),
                                    "silence",
                                    "1",
                                    "0",
                                    "-30d",
                                    "reverse",
                                    "silence",
                                    "1",
                                    "0",
                                    "-30d",
                                    "reverse"});
    if (!trimmed.ok) return fail(trimmed.why);
    auto samples = sox_mono(cut, song.rate, {}, why);
    if (!samples) return fail(why);
    syllable_hz[syllable] = median_fundamental(*samples, song.rate);
    if (syllable_hz[syllable] <= 0) return fail("espeak-ng said \"" + syllable + "\" with no pitch to be heard.");
  }
  std::vector<std::pair<std::string, int>> wanted;
  for (const auto& [entry, unused] : sung) wanted.push_back(entry);

  std::vector<std::string> failures(std::max(wanted.size(), a.parts.size()));
  auto lease = lease_threads(parallel_budget());
  auto ran = lease.run_each(wanted.size(), [&](std::size_t i) {
    const auto& [syllable, key] = wanted[i];
    const double cents = 1200 * std::log2(key_hz(key) / syllable_hz.at(syllable));
    std::string error;
    auto pitched = sox_mono(scratch / ("syllable " + syllable + ".wav"), song.rate,
                            {"pitch", fmt::format("{:.1f}", cents), "rate", std::to_string(song.rate)}, error);
    if (!pitched) {
      failures[i] = error;
      return;
    }
    sung.at(wanted[i]) = std::move(*pitched);
  });
  if (!ran) return fail(core_error_message(ran.error()));
  for (const std::string& f : failures)
    if (!f.empty()) return fail(f);

  // Every sung note held for its length: the same syllable, key and length sound the same each time.
  const auto note_frames = [&](const Event& e) { return static_cast<std::size_t>(secs(e.length) * song.rate); };
  std::map<std::tuple<std::string, int, std::size_t>, std::vector<float>> held;
  for (const Event& e : a.lead_notes) {
    if (plan.lead != SongLead::Sung) break;
    const auto entry = std::make_tuple(e.syllable, e.key, note_frames(e));
    if (!held.contains(entry))
      held[entry] = held_syllable(sung.at({e.syllable, e.key}), e.key, note_frames(e), song.rate);
  }

  std::optional<std::map<Hit, std::vector<float>>> kit;
  if (plan.drums == SongDrums::HydrogenKit) {
    kit = load_kit(plan.hydrogen_kit, song.rate, why);
    if (!kit) return fail(why);
  }

  // Every part to its stem, side by side: a MIDI file, fluidsynth's rendering of it (or the kit or the syllables
  // laid out), the ending's fade or cut, the stem's level, and the WAV.
  song.stems.resize(a.parts.size());
  ran = lease.run_each(a.parts.size(), [&](std::size_t i) {
    const Part& part = a.parts[i];
    SongStem& stem = song.stems[i];
    stem.name = part.name;
    stem.path = song.folder / (part.name + ".wav");
    for (const Event& e : part.events) stem.notes.push_back({secs(e.start), secs(e.start + e.length), e.key});
    std::stable_sort(stem.notes.begin(), stem.notes.end(),
                     [](const SongNote& x, const SongNote& y) { return x.start < y.start; });
    std::vector<float> audio(song.frames * 2, 0.0f);
    const auto place = [&](std::span<const float> mono, double at_q, double gain, std::size_t max_frames) {
      const auto first = static_cast<std::size_t>(std::llround(secs(at_q) * song.rate));
      const std::size_t count = std::min({mono.size(), max_frames, song.frames > first ? song.frames - first : 0});
      const std::size_t ramp = std::min<std::size_t>(count, song.rate / 100);
      for (std::size_t k = 0; k < count; ++k) {
        const double edge = k + ramp >= count ? static_cast<double>(count - k) / static_cast<double>(ramp) : 1.0;
        const auto value = static_cast<float>(mono[k] * gain * edge);
        audio[2 * (first + k)] += value;
        audio[2 * (first + k) + 1] += value;
      }
    };
    if (part.sung) {
      for (const Event& e : part.events) {
        place(held.at({e.syllable, e.key, note_frames(e)}), e.start, e.velocity / 127.0, note_frames(e));
      }
    } else if (part.kit) {
      for (const Event& e : part.events) {
        Hit hit = Hit::Snare;
        for (const Hit h : {Hit::Kick, Hit::Snare, Hit::Rim, Hit::Hat, Hit::OpenHat, Hit::Pedal, Hit::Crash, Hit::Ride,
                            Hit::Tom, Hit::Tambourine, Hit::Shaker})
          if (gm_drum_key(h) == e.key) hit = h;
        const auto& sound = kit->at(kit_stand_in(hit, *kit));
        place(sound, e.start, std::pow(e.velocity / 127.0, 1.5), static_cast<std::size_t>(3 * song.rate));
      }
    }
    if (!part.sung && !part.kit) {
      stem.midi = midi_folder / (part.name + ".mid");
      {
        std::ofstream out(stem.midi, std::ios::binary);
        out << midi_bytes(part, a.quarter_bpm, a.numerator, a.denominator, a.length_q);
        if (!out) {
          failures[i] = "Couldn't write " + stem.midi.string();
          return;
        }
      }
      const fs::path raw = scratch / (part.name + ".raw");
      auto rendered = run_tool("fluidsynth", {"-ni",
                                              "-q",
                                              "-g",
                                              "0.5",
                                              "-r",
                                              std::to_string(song.rate),
                                              "-R",
                                              part.reverb ? "1" : "0",
                                              "-C",
                                              "0",
                                              "-T",
                                              "raw",
                                              "-O",
                                              "float",
                                              "-E",
                                              "little",
                                              "-F",
                                              raw.string(),
                                              kGeneralMidiSoundFont.string(),
                                              stem.midi.string()});
      if (!rendered.ok) {
        failures[i] = rendered.why;
        return;
      }
      std::ifstream in(raw, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      const std::vector<float> samples = floats_of(bytes);
      std::copy_n(samples.begin(), std::min(samples.size(), audio.size()), audio.begin());
      std::error_code ignored;
      fs::remove(raw, ignored);
    }
    // The ending, then the stem's own level.
    const double cut_at = a.cut_q >= 0 ? secs(a.cut_q) : -1;
    const std::size_t ramp = song.rate / 400;  // 2.5 ms: a cut, not a click
    for (std::size_t f = 0; f < song.frames; ++f) {
      const double t = static_cast<double>(f) / song.rate;
      double gain = std::pow(10.0, fade_db(a, t / seconds_per_quarter) / 20);
      if (a.fade_bar && t > secs(a.end_q)) gain *= std::max(0.0, 1.0 - (t - secs(a.end_q)) / 0.5);
      if (cut_at >= 0) {
        const auto cut_frame = static_cast<std::size_t>(std::llround(cut_at * song.rate));
        if (f >= cut_frame) gain *= std::max(0.0, 1.0 - static_cast<double>(f - cut_frame) / ramp);
      }
      audio[2 * f] = static_cast<float>(audio[2 * f] * gain);
      audio[2 * f + 1] = static_cast<float>(audio[2 * f + 1] * gain);
    }
    float peak = 0;
    for (const float s : audio) peak = std::max(peak, std::abs(s));
    if (peak <= 0) {
      failures[i] = "The " + part.name + " stem came out silent.";
      return;
    }
    const auto scale = static_cast<float>(std::pow(10.0, part.peak_db / 20) / peak);
    for (float& s : audio) s *= scale;
    audio::WavSpec spec;
    spec.sample_rate = song.rate;
    spec.channels = 2;
    spec.format = audio::SampleFormat::I24;
    auto writer = audio::WavWriter::create(stem.path, spec);
    if (!writer) {
      failures[i] = core_error_message(writer.error());
      return;
    }
    if (auto wrote = writer->write(audio); !wrote) failures[i] = core_error_message(wrote.error());
    if (auto finished = std::move(*writer).finish(); !finished) failures[i] = core_error_message(finished.error());
  });
  if (!ran) return fail(core_error_message(ran.error()));
  for (const std::string& f : failures)
    if (!f.empty()) return fail(f);
  fs::remove_all(scratch);

  // The truth.
  song.bpm = plan.bpm;
  song.beats_per_bar = a.beats_per_bar;
  song.meter = fmt::format("{}/{}", a.numerator, a.denominator);
  if (plan.pickup_beats > 0) song.pickup = secs(a.pickup_q);
  for (double q = plan.pickup_beats > 0 ? a.pickup_q : a.first_bar_q; q < a.end_q - 1e-9; q += a.beat_q)
    song.beats.push_back(secs(q));
  std::size_t bar = 0;
  std::map<std::string, int> seen;
  for (const SongSection& s : plan.sections) {
    song.sections.push_back({s.label, bar, bar + static_cast<std::size_t>(s.bars)});
    bar += static_cast<std::size_t>(s.bars);
    if (style_of(s.label) == Style::Chorus && ++seen[s.label] == 2 && song.hook.empty()) song.hook = s.label;
  }
  for (std::size_t b = 0; b <= bar; ++b)
    song.bar_lines.push_back(secs(a.first_bar_q + static_cast<double>(b) * a.bar_q));
  song.ending = plan.ending;
  if (plan.ending != SongEnding::Fade) song.last_hit = secs(a.end_q);
  song.fade_bar = a.fade_bar;
  song.sound_end = a.cut_q >= 0                      ? secs(a.cut_q)
                   : plan.ending == SongEnding::Fade ? secs(a.end_q) + 0.5
                                                     : static_cast<double>(song.frames) / song.rate;
  for (const Event& e : a.lead_notes) {
    double end = secs(e.start + e.length);
    if (plan.lead == SongLead::Sung) {
      const std::size_t heard = held.at({e.syllable, e.key, note_frames(e)}).size();
      end = std::min(end, secs(e.start) + static_cast<double>(heard) / song.rate);
    }
    song.lead.push_back({secs(e.start), end, e.key});
  }
  song.lead_stem = a.lead_name;
  return song;
}

}  // namespace vorn::test
