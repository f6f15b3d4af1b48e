// The generated songs the structure analysis is tested on: what the helper says of each song holds on what it
// wrote, measured on the stems and their mix from outside the helper, and the program's beat model hears the
// songs' tempos.

#include "tests/support/structure_songs.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/startup.hpp"
#include "core/analysis/beats.hpp"
#include "core/audio/resample.hpp"
#include "core/formats/midi.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::test {
namespace {

struct MadeSong {
  SongPlan plan;
  Song song;
  double seconds_to_make = 0;
};

// The three songs every test here reads, made once: one per meter, ending and way of playing the drums.
class StructureSongs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::vector<SongSection> short_form = {{"intro", 2}, {"verse", 4},  {"chorus", 4},
                                                 {"verse", 4}, {"chorus", 4}, {"outro", 4}};
    std::vector<SongSection> faded_form = short_form;
    faded_form.back().bars = 8;  // the fader comes down over its last ten seconds
    const SongPlan plans[] = {
        {.meter = SongMeter::FourFour,
         .bpm = 104,
         .sections = short_form,
         .lead = SongLead::Sung,
         .ending = SongEnding::RingingHit,
         .seed = 3,
         .title = "Four Four"},
        {.meter = SongMeter::ThreeFour,
         .bpm = 138,
         .pickup_beats = 1,
         .sections = short_form,
         .lead = SongLead::Synth,
         .ending = SongEnding::HardStop,
         .drums = SongDrums::HydrogenKit,
         .seed = 4,
         .title = "Three Four"},
        {.meter = SongMeter::SixEight,
         .bpm = 76,
         .pickup_beats = 1,
         .sections = faded_form,
         .lead = SongLead::Sung,
         .ending = SongEnding::Fade,
         .seed = 5,
         .title = "Six Eight"},
    };
    songs_ = new std::vector<MadeSong>;
    for (const SongPlan& plan : plans) {
      const auto started = std::chrono::steady_clock::now();
      auto song = make_song(dir_->path(), plan);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      if (!song) continue;
      std::cout << plan.title << ": " << song->stems.size() << " stems of "
                << static_cast<double>(song->frames) / song->rate << " s made in " << took.count() << " s\n";
      songs_->push_back({plan, std::move(*song), took.count()});
    }
  }
  static void TearDownTestSuite() {
    delete songs_;
    delete dir_;
    songs_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(songs_->size(), 3u) << "a song wasn't made"; }

  static const MadeSong& song_in(SongMeter meter) {
    return *std::find_if(songs_->begin(), songs_->end(), [&](const MadeSong& m) { return m.plan.meter == meter; });
  }

  static TempDir* dir_;
  static std::vector<MadeSong>* songs_;
};

TempDir* StructureSongs::dir_ = nullptr;
std::vector<MadeSong>* StructureSongs::songs_ = nullptr;

// One channel's worth of a decoded stem: the mean of its channels.
std::vector<float> mono_of(const DecodedWav& wav) {
  std::vector<float> mono(wav.channels ? wav.samples.size() / wav.channels : 0);
  for (std::size_t f = 0; f < mono.size(); ++f) {
    double sum = 0;
    for (std::size_t c = 0; c < wav.channels; ++c) sum += wav.samples[f * wav.channels + c];
    mono[f] = static_cast<float>(sum / static_cast<double>(wav.channels));
  }
  return mono;
}

std::vector<float> mono_of(const std::filesystem::path& path) { return mono_of(decode_wav(path)); }

std::vector<float> mix_of(const Song& song) {
  std::vector<float> mix(song.frames, 0.0f);
  for (const SongStem& stem : song.stems) {
    const std::vector<float> mono = mono_of(stem.path);
    for (std::size_t f = 0; f < std::min(mono.size(), mix.size()); ++f) mix[f] += mono[f];
  }
  return mix;
}

// RMS in dBFS of seconds [from, to); -200 for silence.
double level_db(const std::vector<float>& x, std::uint32_t rate, double from, double to) {
  const auto a = static_cast<std::size_t>(std::max(0.0, from) * rate);
  const auto b = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to) * rate));
  if (a >= b) return -200;
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum > 0 ? 10 * std::log10(sum / static_cast<double>(b - a)) : -200;
}

// The loudest 50 ms of a signal, in dBFS.
double loudest_db(const std::vector<float>& x, std::uint32_t rate) {
  double loudest = -200;
  for (double t = 0; t < static_cast<double>(x.size()) / rate; t += 0.05)
    loudest = std::max(loudest, level_db(x, rate, t, t + 0.05));
  return loudest;
}

// Whether something starts within `tolerance` seconds of `at`, in the signal's first difference (its attacks,
// without the low ring of a kick or a bass note): a millisecond 6 dB above all of the 20 ms that end 8 ms before
// `at` (so the tail of an earlier hit doesn't count) that grows to a hit 15 dB above them within 20 ms.
bool onset_near(const std::vector<float>& signal, std::uint32_t rate, double at, double tolerance) {
  const auto from = static_cast<std::size_t>(std::max(0.0, at - 0.05) * rate);
  const auto to = std::min(signal.size(), static_cast<std::size_t>((at + 0.05) * rate));
  std::vector<float> x(signal.size(), 0.0f);
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) x[i] = signal[i] - signal[i - 1];
  const auto ms_db = [&](double t) { return level_db(x, rate, t, t + 0.001); };
  double before = -200;
  for (double t = at - 0.028; t < at - 0.008; t += 0.001) before = std::max(before, ms_db(t));
  for (double t = at - tolerance; t < at + tolerance; t += 0.0005) {
    if (ms_db(t) < before + 6) continue;
    double peak = -200;
    for (double u = t; u < t + 0.02; u += 0.0005) peak = std::max(peak, ms_db(u));
    return peak >= before + 15;
  }
  return false;
}

TEST_F(StructureSongs, EveryStemIsTheSongsLengthUnderAStudioNameBesideTheMidiItWasPlayedFrom) {
  for (const MadeSong& made : *songs_) {
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    std::vector<std::string> names;
    for (const SongStem& stem : song.stems) names.push_back(stem.name);
    const std::string lead = made.plan.lead == SongLead::Sung ? "Lead Vocal" : "Lead Synth";
    EXPECT_EQ(names, (std::vector<std::string>{"Drums", "Bass", "Keys", "Pad", lead}));
    EXPECT_EQ(song.lead_stem, lead);
    for (const SongStem& stem : song.stems) {
      SCOPED_TRACE(stem.name);
      EXPECT_EQ(stem.path, song.folder / (stem.name + ".wav"));
      const DecodedWav wav = decode_wav(stem.path);
      EXPECT_EQ(wav.channels, 2u);
      EXPECT_EQ(wav.info.sample_rate, song.rate);
      EXPECT_EQ(wav.samples.size(), song.frames * 2);
      // A laid-out kit and a sung lead have no MIDI file; everything fluidsynth played has one at the song's tempo.
      const bool laid_out =
          (stem.name == "Drums" && made.plan.drums == SongDrums::HydrogenKit) || stem.name == "Lead Vocal";
      ASSERT_EQ(stem.midi.empty(), laid_out);
      if (laid_out) continue;
      const std::string bytes = slurp(stem.midi);
      auto midi = formats::read_midi(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ASSERT_TRUE(midi) << core_error_message(midi.error());
      const double quarter_bpm = made.plan.bpm * (made.plan.meter == SongMeter::SixEight ? 1.5 : 1.0);
      ASSERT_TRUE(midi->tempo_bpm);
      EXPECT_NEAR(*midi->tempo_bpm, quarter_bpm, 0.01);
      EXPECT_FALSE(midi->notes.empty());
    }
    // The last sound fits in the file, with the hard stop's silence or the ring's tail after it.
    EXPECT_LT(song.sound_end, static_cast<double>(song.frames) / song.rate + 1e-9);
  }
}

TEST_F(StructureSongs, BarLinesSectionsAndTheHookAreWhereThePlanPutsThem) {
  for (const MadeSong& made : *songs_) {
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    const std::map<SongMeter, std::pair<int, std::string>> meters = {
        {SongMeter::FourFour, {4, "4/4"}}, {SongMeter::ThreeFour, {3, "3/4"}}, {SongMeter::SixEight, {2, "6/8"}}};
    EXPECT_EQ(song.beats_per_bar, meters.at(made.plan.meter).first);
    EXPECT_EQ(song.meter, meters.at(made.plan.meter).second);
    const double beat = 60.0 / made.plan.bpm;
    int bars = 0;
    for (const SongSection& s : made.plan.sections) bars += s.bars;
    ASSERT_EQ(song.bar_lines.size(), static_cast<std::size_t>(bars) + 1);
    for (std::size_t b = 1; b < song.bar_lines.size(); ++b)
      EXPECT_NEAR(song.bar_lines[b] - song.bar_lines[b - 1], beat * song.beats_per_bar, 1e-9);
    ASSERT_TRUE(song.pickup.has_value() == (made.plan.pickup_beats > 0));
    if (song.pickup) {
      EXPECT_NEAR(song.bar_lines[0] - *song.pickup, beat * made.plan.pickup_beats, 1e-9);
    }
    EXPECT_EQ(song.beats.size(), static_cast<std::size_t>(bars * song.beats_per_bar + made.plan.pickup_beats));
    EXPECT_NEAR(song.beats.front(), song.pickup.value_or(song.bar_lines[0]), 1e-9);

    ASSERT_EQ(song.sections.size(), made.plan.sections.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < song.sections.size(); ++i) {
      EXPECT_EQ(song.sections[i].label, made.plan.sections[i].label);
      EXPECT_EQ(song.sections[i].first_bar, next);
      next = song.sections[i].end_bar;
    }
    EXPECT_EQ(next, static_cast<std::size_t>(bars));
    EXPECT_EQ(song.hook, "chorus");

    // Heard in the drum stem: nothing before the music starts, and a hit on every bar line and pickup beat.
    const std::vector<float> drums = mono_of(song.stems[0].path);
    const double start = song.beats.front();
    EXPECT_LT(level_db(drums, song.rate, 0, start - 0.005), -100);
    if (song.pickup) {
      EXPECT_TRUE(onset_near(drums, song.rate, *song.pickup, 0.005));
    }
    for (std::size_t b = 0; b < song.bar_lines.size(); ++b) {
      // A fade's last bar line is where the fade has reached silence, and there is no hit to hear.
      if (song.ending == SongEnding::Fade && b + 1 == song.bar_lines.size()) continue;
      EXPECT_TRUE(onset_near(drums, song.rate, song.bar_lines[b], 0.005))
          << "bar line " << b << " at " << song.bar_lines[b] << " s";
    }
  }
}

TEST_F(StructureSongs, TheChorusIsLouderThanTheVerseAndItsLeadIsTheSameEachTime) {
  for (const MadeSong& made : *songs_) {
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    const std::vector<float> mix = mix_of(song);
    std::vector<const SongPart*> choruses;
    std::vector<const SongPart*> verses;
    for (const SongPart& part : song.sections) {
      if (part.label == "chorus") choruses.push_back(&part);
      if (part.label == "verse") verses.push_back(&part);
    }
    ASSERT_EQ(choruses.size(), 2u);
    ASSERT_EQ(verses.size(), 2u);
    const auto span_db = [&](const std::vector<float>& x, const SongPart& p) {
      return level_db(x, song.rate, song.bar_lines[p.first_bar], song.bar_lines[p.end_bar]);
    };
    for (std::size_t i = 0; i < 2; ++i) {
      if (song.fade_bar && choruses[i]->end_bar > *song.fade_bar) continue;
      EXPECT_GE(span_db(mix, *choruses[i]), span_db(mix, *verses[i]) + 3);
    }

    // The same melody: the lead's level, 10 ms at a time, rises and falls alike in the two choruses (over their
    // first four bars, which a fade doesn't reach), and otherwise in the verse.
    const std::vector<float> lead = mono_of(song.folder / (song.lead_stem + ".wav"));
    const auto envelope = [&](const SongPart& p) {
      std::vector<double> e;
      const double start = song.bar_lines[p.first_bar];
      const double length = song.bar_lines[p.first_bar + 4] - start;
      for (double t = 0; t + 0.01 <= length; t += 0.01)
        e.push_back(std::max(level_db(lead, song.rate, start + t, start + t + 0.01), -100.0));
      return e;
    };
    const auto correlation = [](const std::vector<double>& a, const std::vector<double>& b) {
      const std::size_t n = std::min(a.size(), b.size());
      double ma = 0, mb = 0;
      for (std::size_t i = 0; i < n; ++i) ma += a[i] / n, mb += b[i] / n;
      double ab = 0, aa = 0, bb = 0;
      for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
      }
      return ab / std::sqrt(aa * bb);
    };
    const std::vector<double> chorus = envelope(*choruses[0]);
    EXPECT_GT(correlation(chorus, envelope(*choruses[1])), 0.95);
    EXPECT_LT(correlation(chorus, envelope(*verses[0])), 0.8);
  }
}

TEST_F(StructureSongs, TheSungLeadIsHeardOnItsNotesAtTheirPitchesAndNowhereElse) {
  for (const MadeSong& made : *songs_) {
    if (made.plan.lead != SongLead::Sung) continue;
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    ASSERT_FALSE(song.lead.empty());
    const std::vector<float> voice = mono_of(song.folder / "Lead Vocal.wav");
    const double loud = loudest_db(voice, song.rate);
    int pitched = 0;
    int in_tune = 0;
    for (std::size_t n = 0; n < song.lead.size(); ++n) {
      const SongNote& note = song.lead[n];
      EXPECT_GT(level_db(voice, song.rate, note.start, note.start + std::min(0.12, note.end - note.start)), loud - 30)
          << "note " << n << " at " << note.start << " s";
      // The gaps between notes, and everything before the first and after the last, are silent.
      const double gap_end = n + 1 < song.lead.size() ? song.lead[n + 1].start : song.frames / double(song.rate);
      if (gap_end - note.end > 0.05) {
        EXPECT_LT(level_db(voice, song.rate, note.end + 0.001, gap_end - 0.001), -100);
      }
      if (note.end - note.start >= 0.2) {
        const auto a = static_cast<std::size_t>(note.start * song.rate);
        const auto b = static_cast<std::size_t>(note.end * song.rate);
        const double hz = song_detail::median_fundamental(std::span(voice).subspan(a, b - a), song.rate);
        ++pitched;
        if (hz > 0 && std::abs(12 * std::log2(hz / song_detail::key_hz(note.pitch))) < 1) ++in_tune;
      }
    }
    EXPECT_LT(level_db(voice, song.rate, 0, song.lead.front().start - 0.001), -100);
    // espeak-ng's voice glides within a syllable; most held notes still sit within a semitone of their key.
    ASSERT_GT(pitched, 5);
    EXPECT_GE(in_tune, pitched * 8 / 10) << in_tune << " of " << pitched << " held notes in tune";
  }
}

// A singer holds each syllable to the end of its note: a note's sound lasts to where it is said to end, and a
// note sounds through most of the time to the next one (all of it but the breath before it, unless a rest comes
// between).
TEST_F(StructureSongs, TheSungLeadHoldsEachSyllableToTheEndOfItsNote) {
  for (const MadeSong& made : *songs_) {
    if (made.plan.lead != SongLead::Sung) continue;
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    const std::vector<float> voice = mono_of(song.folder / "Lead Vocal.wav");
    const double loud = loudest_db(voice, song.rate);
    const auto heard = [&](double t, double to) { return level_db(voice, song.rate, t, to) > loud - 30; };
    int legato = 0;
    for (std::size_t n = 0; n < song.lead.size(); ++n) {
      const SongNote& note = song.lead[n];
      if (note.end - note.start >= 0.2) {
        EXPECT_TRUE(heard(note.end - 0.04, note.end - 0.015))
            << "the note at " << note.start << " s is silent before its end at " << note.end << " s";
      }
      if (n + 1 == song.lead.size()) continue;
      int frames = 0;
      int sounding = 0;
      for (double t = note.start; t + 0.01 <= song.lead[n + 1].start; t += 0.01, ++frames)
        sounding += heard(t, t + 0.01) ? 1 : 0;
      legato += sounding >= frames * 8 / 10 ? 1 : 0;
    }
    EXPECT_GE(legato, static_cast<int>(song.lead.size() - 1) * 45 / 100)
        << legato << " of " << song.lead.size() - 1 << " notes sound to the next";
  }
}

// A said syllable: 40 ms of hiss, then a vowel of five harmonics on 200 Hz swelling in and dying away over 160 ms.
std::vector<float> said_syllable(std::uint32_t rate) {
  std::vector<float> x;
  song_detail::Dice dice(5);
  for (std::size_t i = 0; i < rate / 25; ++i) x.push_back(static_cast<float>(0.05 * (2 * dice.unit() - 1)));
  const std::size_t vowel = rate * 16 / 100;
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < vowel; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::sin(pi * static_cast<double>(i) / static_cast<double>(vowel));
    double v = 0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * pi * 200 * h * t) / h;
    x.push_back(static_cast<float>(0.3 * envelope * v));
  }
  return x;
}

TEST(SungSyllables, AreHeldToTheNotesLengthAtItsPitchWithTheirOnsetAndEndingAsSaid) {
  constexpr std::uint32_t rate = 44100;
  const std::vector<float> said = said_syllable(rate);
  const double said_peak_db = loudest_db(said, rate);
  struct Case {
    int key;
    double seconds;
  };
  for (const Case c : {Case{55, 1.0}, Case{60, 0.6}, Case{57, 2.0}, Case{53, 0.8}}) {
    SCOPED_TRACE(fmt::format("key {} for {} s", c.key, c.seconds));
    const auto frames = static_cast<std::size_t>(c.seconds * rate);
    const std::vector<float> sung = song_detail::held_syllable(said, c.key, frames, rate);
    const double period = rate / song_detail::key_hz(c.key);
    ASSERT_LE(sung.size(), frames);
    EXPECT_GT(static_cast<double>(sung.size()), static_cast<double>(frames) - period - 1);
    // The hiss as said, and the syllable's last 40 ms as said.
    EXPECT_TRUE(std::equal(said.begin(), said.begin() + rate / 25, sung.begin()));
    EXPECT_TRUE(std::equal(said.end() - rate / 25, said.end(), sung.end() - rate / 25));
    // The held vowel at the key's pitch and the vowel's own level, from a tenth of a second after the hiss to a
    // tenth before the syllable's ending.
    const std::size_t from = rate / 25 + rate / 10;
    const std::size_t to = sung.size() - rate / 10 - said.size() / 2;
    for (std::size_t at = from; at + rate / 25 <= to; at += rate / 20) {
      const auto window = std::span(sung).subspan(at, rate / 25);
      EXPECT_NEAR(song_detail::fundamental_hz(window, rate), song_detail::key_hz(c.key),
                  song_detail::key_hz(c.key) * 0.01)
          << "at " << static_cast<double>(at) / rate << " s";
      EXPECT_NEAR(level_db(sung, rate, static_cast<double>(at) / rate, static_cast<double>(at) / rate + 0.04),
                  said_peak_db, 3);
    }
  }
  // A note no longer than the syllable gets the syllable as said: the stem cuts it at the note's end.
  EXPECT_EQ(song_detail::held_syllable(said, 60, said.size(), rate), said);
  EXPECT_EQ(song_detail::held_syllable(said, 60, said.size() / 2, rate), said);
}

TEST_F(StructureSongs, EachEndingLooksAsItShouldInTheMixsLevel) {
  for (const MadeSong& made : *songs_) {
    SCOPED_TRACE(made.plan.title);
    const Song& song = made.song;
    const std::vector<float> mix = mix_of(song);
    const double loud = loudest_db(mix, song.rate);
    const double end = static_cast<double>(song.frames) / song.rate;
    const auto db = [&](double from, double to) { return level_db(mix, song.rate, from, to); };
    ASSERT_EQ(song.ending, made.plan.ending);
    switch (song.ending) {
      case SongEnding::HardStop: {
        ASSERT_TRUE(song.last_hit);
        // Full level up to the cut half a beat after the last hit, then digital silence.
        EXPECT_NEAR(song.sound_end - *song.last_hit, 30.0 / song.bpm, 1e-9);
        EXPECT_GT(db(song.sound_end - 0.1, song.sound_end - 0.01), loud - 15);
        EXPECT_LT(db(song.sound_end + 0.003, end), -120);
        break;
      }
      case SongEnding::RingingHit: {
        ASSERT_TRUE(song.last_hit);
        const double hit = *song.last_hit;
        EXPECT_NEAR(hit, song.bar_lines.back(), 1e-9);
        EXPECT_TRUE(onset_near(mix, song.rate, hit, 0.005));
        const double struck = db(hit + 0.02, hit + 0.12);
        EXPECT_GT(struck, loud - 10);
        // It dies away and nothing is struck again.
        EXPECT_LT(db(hit + 2.0, hit + 2.5), struck - 6);
        EXPECT_LT(db(end - 0.3, end), struck - 40);
        for (double t = hit + 0.2; t + 0.1 < end; t += 0.05) EXPECT_LT(db(t + 0.05, t + 0.1), db(t, t + 0.05) + 3) << t;
        break;
      }
      case SongEnding::Fade: {
        EXPECT_FALSE(song.last_hit);
        ASSERT_TRUE(song.fade_bar);
        const std::size_t bars = song.bar_lines.size() - 1;
        const auto bar_db = [&](std::size_t b) { return db(song.bar_lines[b], song.bar_lines[b + 1]); };
        // A fader ramp of about ten seconds over the last section, which plays as loud as the last chorus
        // until the fader moves.
        const double fade_seconds = song.bar_lines.back() - song.bar_lines[*song.fade_bar];
        EXPECT_GE(fade_seconds, 6.0);
        EXPECT_LE(fade_seconds, 12.0);
        const SongPart& last = song.sections.back();
        const SongPart& chorus = song.sections[song.sections.size() - 2];
        ASSERT_LT(last.first_bar, *song.fade_bar);
        EXPECT_GT(db(song.bar_lines[last.first_bar], song.bar_lines[*song.fade_bar]),
                  db(song.bar_lines[chorus.first_bar], song.bar_lines[chorus.end_bar]) - 4);
        // Steadily down, bar by bar, from full level at the fade's start to almost nothing in the last bar.
        EXPECT_GT(bar_db(*song.fade_bar), loud - 20);
        for (std::size_t b = *song.fade_bar + 1; b < bars; ++b) EXPECT_LT(bar_db(b), bar_db(b - 1) - 1) << "bar " << b;
        EXPECT_LT(bar_db(bars - 1), bar_db(*song.fade_bar) - 25);
        EXPECT_LT(db(song.sound_end, end), -120);
        break;
      }
    }
  }
}

// The tempo of picked beats: the slope of a line through them, each numbered by how many median intervals it
// lies from the first, which a missed or an extra beat doesn't tilt.
double tempo_of(const std::vector<float>& beats) {
  if (beats.size() < 8) return 0;
  std::vector<double> intervals;
  for (std::size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
  std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                   intervals.end());
  const double median = intervals[intervals.size() / 2];
  double sk = 0, st = 0, skk = 0, skt = 0;
  for (const float t : beats) {
    const double k = std::round((t - beats.front()) / median);
    sk += k, st += t, skk += k * k, skt += k * t;
  }
  const auto n = static_cast<double>(beats.size());
  const double slope = (n * skt - sk * st) / (n * skk - sk * sk);
  return 60.0 / slope;
}

TEST_F(StructureSongs, TheBeatModelHearsEachSongsTempo) {
  const auto found = app::find_model_locations(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources");
  ASSERT_TRUE(found.beats) << "the build put no models/beats.onnx in the program's resource folder";
  auto model = analysis::load_beat_model(*found.beats);
  ASSERT_TRUE(model) << core_error_message(model.error());
  for (const SongMeter meter : {SongMeter::FourFour, SongMeter::ThreeFour, SongMeter::SixEight}) {
    const MadeSong& made = song_in(meter);
    SCOPED_TRACE(made.plan.title);
    const std::vector<float> mix = mix_of(made.song);
    audio::Resampler resampler(made.song.rate, analysis::kBeatSampleRate, 1);
    std::vector<float> signal;
    resampler.push(mix, signal);
    resampler.render(signal, true);
    auto activations = analysis::beat_activations(**model, analysis::beat_spectrogram((*model)->front_end(), signal));
    ASSERT_TRUE(activations) << core_error_message(activations.error());
    const double heard = tempo_of(analysis::pick_beats(activations->beat));
    EXPECT_NEAR(heard, made.plan.bpm, made.plan.bpm * 0.01) << "heard " << heard << " BPM";
  }
}

TEST(StructureSongPlans, HeldOutDrumsAndImpossiblePlansAreRefusedWithASentence) {
  TempDir dir;
  struct Case {
    SongPlan plan;
    std::string says;
  };
  const Case cases[] = {
      {{.drums = SongDrums::HydrogenKit, .hydrogen_kit = "HardElectro1"},
       "The Hydrogen kit \"HardElectro1\" is held out for the beat model's evaluation."},
      {{.drums = SongDrums::GeneralMidi, .gm_kit = 25}, "The drum kit 25 is held out for the beat model's evaluation."},
      {{.meter = SongMeter::ThreeFour, .pickup_beats = 3}, "A pickup of 3 beats doesn't fit in a bar of 3."},
      {{.drums = SongDrums::HydrogenKit, .hydrogen_kit = "No Such Kit"},
       "There is no Hydrogen kit called \"No Such Kit\": scripts/setup-deps installs hydrogen-drumkits."},
  };
  for (const Case& c : cases) {
    std::optional<Song> song;
    EXPECT_NONFATAL_FAILURE(song = make_song(dir.path(), c.plan), c.says);
    EXPECT_FALSE(song);
  }
}

TEST(StructureSongPlans, TheBenchmarkSongIsFourMinutesOfTwelveStems) {
  TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  const auto song = make_song(dir.path(), benchmark_song_plan());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(song);
  std::cout << "the benchmark song made in " << took.count() << " s\n";
  std::vector<std::string> names;
  for (const SongStem& stem : song->stems) names.push_back(stem.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Drums", "Bass", "Keys", "Pad", "Lead Vocal", "Percussion", "Piano",
                                             "Guitar", "Strings", "Brass", "Backing Vocals", "FX"}));
  const double seconds = static_cast<double>(song->frames) / song->rate;
  EXPECT_GE(seconds, 240);
  EXPECT_LT(seconds, 250);
  for (const SongStem& stem : song->stems) {
    SCOPED_TRACE(stem.name);
    const DecodedWav wav = decode_wav(stem.path);
    EXPECT_EQ(wav.samples.size(), song->frames * 2);
    // Every stem plays somewhere and rests somewhere else, as an arrangement's parts do; the drums play throughout.
    const std::vector<float> mono = mono_of(wav);
    int playing = 0;
    for (std::size_t b = 0; b + 1 < song->bar_lines.size(); ++b)
      if (level_db(mono, song->rate, song->bar_lines[b], song->bar_lines[b + 1]) > -80) ++playing;
    const auto bars = static_cast<int>(song->bar_lines.size()) - 1;
    EXPECT_GT(playing, 0);
    if (stem.name == "Drums") {
      EXPECT_EQ(playing, bars);
    } else {
      EXPECT_LT(playing, bars);
    }
  }
}

}  // namespace
}  // namespace vorn::test
