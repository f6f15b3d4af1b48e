/*
 * Holds the built-in vocabulary as three constant arrays and hands each out as a read-only span. A
 * file name is first cut into lower-case words by name_words; the word pairs are then tried, and
 * only when no pair fits do the single words compete by score. The negating words take part by
 * cancelling the word that follows them. Rows can say Drums or Bass without a prefix because of
 * the using enum line, and they hold views of string literals, so nothing is built or freed at run
 * time. No row carries the Unknown group, which is left for names that match nothing.
 */
#include "core/lexicon/tables.hpp"

namespace vorn::lexicon {

namespace {

using enum TrackGroup;

// A term must be one word just as name_words would give it. "gtr2" would be cut into "gtr" and
// "2", so a row for it could never match, while "b3" stays whole because its digit follows a
// single letter, and "808s" reaches the "808" row as "808" and "s". Plurals and joined spellings
// such as "hats" and "leadvox" have rows of their own. The score decides when a name holds several
// terms: in "Lead Gtr" no pair fits, so "gtr" at 1.0 beats "lead" at 0.6 and the label is Guitar,
// not Lead Synth.
constexpr LexiconEntry kSingleWords[] = {
    {"kick", "Kick", 1.0f, Drums}, {"kik", "Kick", 1.0f, Drums}, {"kck", "Kick", 1.0f, Drums},
    {"bassdrum", "Kick", 1.0f, Drums}, {"bd", "Kick", 0.9f, Drums},

    {"snare", "Snare", 1.0f, Drums}, {"snr", "Snare", 1.0f, Drums}, {"rimshot", "Snare", 1.0f, Drums},
    {"sn", "Snare", 0.8f, Drums}, {"rim", "Snare", 0.8f, Drums}, {"sd", "Snare", 0.7f, Drums},

    {"tom", "Toms", 1.0f, Drums}, {"toms", "Toms", 1.0f, Drums}, {"ftom", "Toms", 1.0f, Drums},
    {"rtom", "Toms", 1.0f, Drums}, {"floortom", "Toms", 1.0f, Drums},

    {"hat", "Hats", 1.0f, Drums}, {"hats", "Hats", 1.0f, Drums}, {"hihat", "Hats", 1.0f, Drums},
    {"hihats", "Hats", 1.0f, Drums}, {"hh", "Hats", 0.9f, Drums}, {"ohh", "Hats", 0.9f, Drums},
    {"chh", "Hats", 0.9f, Drums},

    {"overhead", "Overheads", 1.0f, Drums}, {"overheads", "Overheads", 1.0f, Drums},
    {"ohs", "Overheads", 0.9f, Drums}, {"oh", "Overheads", 0.8f, Drums},

    {"room", "Room", 0.7f, Drums}, {"rooms", "Room", 0.7f, Drums}, {"rm", "Room", 0.6f, Drums},

    {"cymbal", "Cymbals", 1.0f, Drums}, {"cymbals", "Cymbals", 1.0f, Drums}, {"cym", "Cymbals", 1.0f, Drums},
    {"crash", "Cymbals", 0.9f, Drums}, {"ride", "Cymbals", 0.9f, Drums},

    {"perc", "Percussion", 1.0f, Drums}, {"percs", "Percussion", 1.0f, Drums},
    {"percussion", "Percussion", 1.0f, Drums}, {"shaker", "Percussion", 1.0f, Drums},
    {"tamb", "Percussion", 1.0f, Drums}, {"tambourine", "Percussion", 1.0f, Drums},
    {"conga", "Percussion", 1.0f, Drums}, {"congas", "Percussion", 1.0f, Drums},
    {"bongo", "Percussion", 1.0f, Drums}, {"bongos", "Percussion", 1.0f, Drums},
    {"cowbell", "Percussion", 1.0f, Drums}, {"clap", "Percussion", 1.0f, Drums},
    {"claps", "Percussion", 1.0f, Drums}, {"snap", "Percussion", 0.8f, Drums},
    {"snaps", "Percussion", 0.8f, Drums},

    {"drum", "Drums", 0.9f, Drums}, {"drums", "Drums", 0.9f, Drums}, {"drm", "Drums", 0.9f, Drums},
    {"drms", "Drums", 0.9f, Drums}, {"breakbeat", "Drums", 0.9f, Drums}, {"kit", "Drums", 0.8f, Drums},

    {"bass", "Bass", 1.0f, Bass}, {"bs", "Bass", 0.7f, Bass},
    {"subbass", "Sub", 1.0f, Bass}, {"sub", "Sub", 0.8f, Bass},
    {"808", "808", 0.8f, Bass},
    {"dibass", "Bass DI", 1.0f, Bass},
    {"bassamp", "Bass Amp", 1.0f, Bass},

    {"gtr", "Guitar", 1.0f, Guitars}, {"gtrs", "Guitar", 1.0f, Guitars}, {"guitar", "Guitar", 1.0f, Guitars},
    {"guitars", "Guitar", 1.0f, Guitars}, {"gt", "Guitar", 0.7f, Guitars},
    {"egtr", "Electric Guitar", 1.0f, Guitars}, {"strat", "Electric Guitar", 0.9f, Guitars},
    {"tele", "Electric Guitar", 0.9f, Guitars},
    {"agtr", "Acoustic Guitar", 1.0f, Guitars}, {"acgtr", "Acoustic Guitar", 1.0f, Guitars},
    {"acoustic", "Acoustic Guitar", 0.7f, Guitars},
    {"banjo", "Banjo", 1.0f, Guitars},
    {"mandolin", "Mandolin", 1.0f, Guitars},
    {"ukulele", "Ukulele", 1.0f, Guitars}, {"uke", "Ukulele", 1.0f, Guitars},

    {"keys", "Keys", 1.0f, Keys},
    {"piano", "Piano", 1.0f, Keys}, {"pno", "Piano", 1.0f, Keys},
    {"rhodes", "Rhodes", 1.0f, Keys},
    {"wurli", "Wurlitzer", 1.0f, Keys}, {"wurlitzer", "Wurlitzer", 1.0f, Keys},
    {"organ", "Organ", 1.0f, Keys}, {"hammond", "Organ", 1.0f, Keys}, {"b3", "Organ", 0.8f, Keys},
    {"clav", "Clavinet", 1.0f, Keys}, {"clavinet", "Clavinet", 1.0f, Keys},
    {"epiano", "Electric Piano", 1.0f, Keys}, {"ep", "Electric Piano", 0.6f, Keys},
    {"harpsichord", "Harpsichord", 1.0f, Keys},
    {"celeste", "Celeste", 1.0f, Keys},

    {"synth", "Synth", 1.0f, Synths}, {"synths", "Synth", 1.0f, Synths}, {"syn", "Synth", 0.9f, Synths},
    {"moog", "Synth", 0.9f, Synths}, {"juno", "Synth", 0.9f, Synths},
    {"pad", "Pad", 1.0f, Synths}, {"pads", "Pad", 1.0f, Synths},
    {"lead", "Lead Synth", 0.6f, Synths},
    {"arp", "Arp", 1.0f, Synths}, {"arps", "Arp", 1.0f, Synths},
    {"pluck", "Pluck", 1.0f, Synths}, {"plucks", "Pluck", 1.0f, Synths},
    {"seq", "Sequence", 0.8f, Synths},
    {"chords", "Chords", 0.6f, Synths},

    {"strings", "Strings", 1.0f, StringsBrass}, {"str", "Strings", 0.7f, StringsBrass},
    {"violin", "Violin", 1.0f, StringsBrass}, {"violins", "Violin", 1.0f, StringsBrass},
    {"vln", "Violin", 1.0f, StringsBrass},
    {"viola", "Viola", 1.0f, StringsBrass}, {"vla", "Viola", 1.0f, StringsBrass},
    {"cello", "Cello", 1.0f, StringsBrass}, {"cellos", "Cello", 1.0f, StringsBrass},
    {"vlc", "Cello", 1.0f, StringsBrass},
    {"contrabass", "Double Bass", 1.0f, StringsBrass},
    {"orchestra", "Orchestra", 1.0f, StringsBrass}, {"orch", "Orchestra", 0.9f, StringsBrass},
    {"brass", "Brass", 1.0f, StringsBrass},
    {"horn", "Horns", 1.0f, StringsBrass}, {"horns", "Horns", 1.0f, StringsBrass},
    {"trumpet", "Trumpet", 1.0f, StringsBrass}, {"trumpets", "Trumpet", 1.0f, StringsBrass},
    {"tpt", "Trumpet", 1.0f, StringsBrass},
    {"trombone", "Trombone", 1.0f, StringsBrass}, {"tbn", "Trombone", 1.0f, StringsBrass},
    {"sax", "Saxophone", 1.0f, StringsBrass}, {"saxophone", "Saxophone", 1.0f, StringsBrass},
    {"flute", "Flute", 1.0f, StringsBrass},
    {"woodwind", "Woodwind", 1.0f, StringsBrass}, {"woodwinds", "Woodwind", 1.0f, StringsBrass},
    {"harp", "Harp", 1.0f, StringsBrass},

    {"vox", "Vocal", 1.0f, Vocals}, {"vocal", "Vocal", 1.0f, Vocals}, {"vocals", "Vocal", 1.0f, Vocals},
    {"voc", "Vocal", 1.0f, Vocals}, {"vx", "Vocal", 0.9f, Vocals}, {"singer", "Vocal", 0.9f, Vocals},
    {"rap", "Vocal", 0.9f, Vocals}, {"voice", "Vocal", 0.8f, Vocals}, {"verse", "Vocal", 0.5f, Vocals},
    {"leadvox", "Lead Vocal", 1.0f, Vocals}, {"leadvocal", "Lead Vocal", 1.0f, Vocals},
    {"lv", "Lead Vocal", 0.9f, Vocals},
    {"bv", "Backing Vocal", 1.0f, Vocals}, {"bvs", "Backing Vocal", 1.0f, Vocals},
    {"bgv", "Backing Vocal", 1.0f, Vocals}, {"bgvs", "Backing Vocal", 1.0f, Vocals},
    {"bvox", "Backing Vocal", 1.0f, Vocals}, {"backing", "Backing Vocal", 0.9f, Vocals},
    {"backings", "Backing Vocal", 0.9f, Vocals}, {"bkg", "Backing Vocal", 0.9f, Vocals},
    {"harmony", "Harmony", 1.0f, Vocals}, {"harmonies", "Harmony", 1.0f, Vocals},
    {"harm", "Harmony", 0.8f, Vocals},
    {"choir", "Choir", 1.0f, Vocals},
    {"adlib", "Adlib", 1.0f, Vocals}, {"adlibs", "Adlib", 1.0f, Vocals},
    {"gang", "Gang Vocal", 0.7f, Vocals},

    {"fx", "FX", 1.0f, Fx}, {"sfx", "FX", 1.0f, Fx},
    {"riser", "Riser", 1.0f, Fx}, {"risers", "Riser", 1.0f, Fx}, {"uplifter", "Riser", 1.0f, Fx},
    {"downlifter", "Downlifter", 1.0f, Fx},
    {"impact", "Impact", 1.0f, Fx}, {"impacts", "Impact", 1.0f, Fx},
    {"sweep", "Sweep", 1.0f, Fx},
    {"whoosh", "Whoosh", 1.0f, Fx},
    {"reverse", "Reverse", 0.7f, Fx},
    {"transition", "Transition", 1.0f, Fx},
    {"foley", "Foley", 1.0f, Fx},
    {"atmos", "Atmosphere", 0.8f, Fx},
    {"noise", "Noise", 0.6f, Fx},

    {"mix", "Mix", 0.6f, Reference},
    {"mastered", "Master", 0.9f, Reference}, {"master", "Master", 0.8f, Reference},
    {"premaster", "Premaster", 1.0f, Reference},
    {"reference", "Reference", 1.0f, Reference}, {"ref", "Reference", 0.9f, Reference},
    {"roughmix", "Rough Mix", 1.0f, Reference}, {"rough", "Rough Mix", 0.8f, Reference},
    {"instrumental", "Instrumental", 0.9f, Reference},
    {"acapella", "A Cappella", 0.9f, Reference}, {"acappella", "A Cappella", 0.9f, Reference},
};

// A pair is tried before the single words, so it can overrule what they would say. "Bass Drum"
// would otherwise go to Bass, as "bass" scores 1.0 and "drum" 0.9; the pair makes it a Kick in
// Drums. "Over Head" has no single-word row for either half, so the pair is its only way to a
// label. Pairs carry no score. Mind the column order: here the group comes before the instrument,
// while in the table above it comes last. The two words are both string views, so swapping them
// still compiles.
constexpr LexiconPair kWordPairs[] = {
    {"bass", "drum", Drums, "Kick"},
    {"kick", "drum", Drums, "Kick"},
    {"snare", "drum", Drums, "Snare"},
    {"floor", "tom", Drums, "Toms"},
    {"hi", "hat", Drums, "Hats"},
    {"over", "head", Drums, "Overheads"},
    {"over", "heads", Drums, "Overheads"},
    {"lead", "vox", Vocals, "Lead Vocal"},
    {"lead", "vocal", Vocals, "Lead Vocal"},
    {"lead", "vocals", Vocals, "Lead Vocal"},
    {"main", "vox", Vocals, "Lead Vocal"},
    {"backing", "vox", Vocals, "Backing Vocal"},
    {"backing", "vocal", Vocals, "Backing Vocal"},
    {"backing", "vocals", Vocals, "Backing Vocal"},
    {"bg", "vox", Vocals, "Backing Vocal"},
    {"double", "bass", StringsBrass, "Double Bass"},
    {"upright", "bass", StringsBrass, "Double Bass"},
    {"acoustic", "guitar", Guitars, "Acoustic Guitar"},
    {"electric", "guitar", Guitars, "Electric Guitar"},
    {"electric", "piano", Keys, "Electric Piano"},
    {"rough", "mix", Reference, "Rough Mix"},
    {"full", "mix", Reference, "Mix"},
    {"stereo", "mix", Reference, "Mix"},
    {"sub", "bass", Bass, "Sub"},
    {"bass", "di", Bass, "Bass DI"},
    {"bass", "amp", Bass, "Bass Amp"},
    {"lead", "guitar", Guitars, "Lead Guitar"},
    {"rhythm", "guitar", Guitars, "Rhythm Guitar"},
};

// In "Mix no Vox" the words are "mix", "no" and "vox". "no" cancels "vox", so "mix" at 0.6 gives
// Mix in Reference, where "vox" at 1.0 would have made the file a Vocal. Entries must be lower
// case, like the words that name_words returns.
constexpr std::string_view kNegatingWords[] = {"no", "sans", "minus", "without"};

}  // namespace

// The array has static storage and its views point at string literals, so a caller may keep the
// span, or a view taken from an entry, for the whole run.
std::span<const LexiconEntry> single_words() { return kSingleWords; }

// The span takes its length from the array, so a new row is picked up with no count to update.
std::span<const LexiconPair> word_pairs() { return kWordPairs; }

// Like the other two arrays, this one is constexpr and so ready before any dynamic initialiser
// runs; the getters can be called from static initialisers elsewhere, and from several threads
// without a lock.
std::span<const std::string_view> negating_words() { return kNegatingWords; }

}  // namespace vorn::lexicon
