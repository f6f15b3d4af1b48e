/*
 * Builds the audiobook examples as plain data, one function per retailer or distributor. Each
 * starts from `new_example_spec`, which fills in the name, source and notes, then sets the audio
 * rules, creates the audiobook rules in place and, where the notes call something a
 * recommendation, lowers that rule to a warning. The numbers repeat what the notes say in words,
 * so a change to one has to be made in the other as well. `audiobook_example_specs` collects the
 * results, and `example_specs` adds them to the end of its own list.
 */
#include "core/spec/audiobook_examples.hpp"

#include <initializer_list>
#include <optional>

#include "core/spec/example_specs.hpp"

namespace vorn::delivery {

namespace {

using F = DeliveryFormat;
using R = RuleId;

constexpr std::uint32_t kCdRate = 44100;

// A recommendation rather than a requirement: a failure is reported but doesn't fail the book.
void make_warnings(DeliverySpec& spec, std::initializer_list<RuleId> rules) {
  // Assigns over an entry that is already there, so naming a rule twice does no harm. Rules not
  // named get no entry here.
  for (const RuleId rule : rules) spec.severity.insert_or_assign(rule, RuleSeverity::WarningOnly);
}

SecsRange secs(double min, double max) { return SecsRange{.min = min, .max = max}; }
// No minimum at all, unlike a minimum of 0 that would be a stated bound.
SecsRange up_to_secs(double max) { return SecsRange{.min = std::nullopt, .max = max}; }

DeliverySpec acx() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: ACX / Audible", "https://help.acx.com/s/article/what-are-the-acx-audio-submission-requirements",
      "ACX: MP3 at 192 kbps or higher, constant bit rate, 44.1 kHz, all files mono or all stereo; RMS -23 to -18 dB, "
      "peaks at most -3 dB, noise floor at most -60 dB RMS; 1 to 5 s of room tone at the head and tail (recommended, "
      "so warnings here) and no gap over 5 s; one chapter per file, 120 minutes at most; opening and closing credits "
      "as their own files; a retail sample of 5 minutes or less. ACX publishes no file size cap. Vorn adds a "
      "digital-silence check (room tone should be real room tone), as a warning.");
  // The channel list accepts a mono file as well as a stereo one, file by file; that all files of
  // a book agree is a separate demand, made by `consistent` below. `bit_depths` stays empty, as
  // the notes name none for MP3.
  spec.audio = {.sample_rates = {kCdRate}, .bit_depths = {}, .formats = {F::Mp3}, .channels = {1, 2}};
  AudiobookRules& book = spec.audiobook.emplace();
  // Levels are negative dB, so the minimum is the quieter end: a chapter at -20 dB fits between
  // -23 and -18, one at -25 dB is too quiet.
  book.rms_min_db = -23.0;
  book.rms_max_db = -18.0;
  book.peak_max_db = -3.0;
  book.noise_floor_max_db = -60.0;
  book.no_digital_silence = true;
  book.head_room_tone = secs(1.0, 5.0);
  book.tail_room_tone = secs(1.0, 5.0);
  book.max_pause_secs = 5.0;
  book.mp3_constant_bit_rate = true;
  book.mp3_min_kbps = 192;
  // 120 minutes × 60 = 7200 seconds.
  book.max_file_secs = 7200.0;
  book.consistent = true;
  book.opening_credits = true;
  book.closing_credits = true;
  book.retail_sample = up_to_secs(300.0);
  book.chapter_numbering = true;
  // Both are warnings for different reasons: the notes call room tone recommended, and the
  // digital-silence check is an addition to the retailer's own demands. The pause limit isn't
  // listed, so it isn't lowered.
  make_warnings(spec, {R::RoomTone, R::DigitalSilence});
  return spec;
}

DeliverySpec apple_books() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: Apple Books (direct)", "https://help.apple.com/itc/audiobooksspec/ (Audiobooks Spec 5.3.5, Dec 2024)",
      "Apple Books, for publishers delivering directly: WAV, ALAC, AAC (.m4a), FLAC or MP3 (Apple prefers anything to "
      "MP3, and MP3 converted up to WAV is rejected); 22.05 kHz 16-bit or better; the same bit rate on every track; "
      "at most 23 hours a file (a book under 23 hours goes in as one file); a WAV at most 2 GB. Books in several "
      "files: each at least 60 minutes, at most 25 files, chapters not split across files (Vorn doesn't check those "
      "three yet). File names: letters, digits, _ - . only, no spaces. Apple publishes no loudness numbers. Indie "
      "authors usually reach Apple through a distributor: use that distributor's rules.");
  // ALAC and AAC share the one M4a entry, since both come in .m4a files.
  spec.audio = {.sample_rates = {}, .bit_depths = {}, .formats = {F::Wav, F::M4a, F::Flac, F::Mp3}, .channels = {}};
  AudiobookRules& book = spec.audiobook.emplace();
  // 23 hours × 3600 = 82,800 seconds.
  book.max_file_secs = 82800.0;
  // 2 GB counted as 2000 MB. The notes give this cap for WAV, while the field names no format;
  // `FileSize` is lowered to a warning below.
  book.max_file_mb = 2000.0;
  book.consistent = true;
  make_warnings(spec, {R::FileSize});
  return spec;
}

DeliverySpec google_play_books() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: Google Play Books", "https://support.google.com/books/partner/answer/7628069",
      "Google Play Books: MP3 or M4A (constant bit rate preferred; 128 kbps or more for mono, 256 kbps or more for "
      "stereo), or 16-bit 44.1 kHz or higher FLAC/WAV. Files named ID_XofY (an ISBN first, e.g. 9781234567897_1of3), "
      "which sets their order; plain ID.mp3 adds a 24-hour delay. Preview files aren't supported: one sent with the "
      "book reaches buyers as part of it. Google publishes no loudness rules or file size cap. Vorn checks 128 kbps; "
      "raise it to 256 for stereo.");
  spec.audio = {.sample_rates = {}, .bit_depths = {}, .formats = {F::Mp3, F::M4a, F::Flac, F::Wav}, .channels = {}};
  AudiobookRules& book = spec.audiobook.emplace();
  book.mp3_constant_bit_rate = true;
  // One number can't hold both floors in the notes, 128 for mono and 256 for stereo, so the lower
  // one stands: a stereo MP3 at 160 kbps meets it although the notes ask for 256.
  book.mp3_min_kbps = 128;
  book.consistent = true;
  // The opposite of the `retail_sample` ranges elsewhere: here a preview sent along would reach
  // buyers as part of the book.
  book.no_retail_sample = true;
  // The part number in the name, such as the 1 in "_1of3", sets the order of the files.
  book.naming = BookNaming::IsbnPartOfTotal;
  make_warnings(spec, {R::BitRate});
  return spec;
}

DeliverySpec kobo_writing_life() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: Kobo Writing Life",
      "https://kobowritinglife.zendesk.com/hc/en-us/articles/360059385511-How-to-Upload-Your-Audiobook-Directly-on-"
      "Kobo",
      "Kobo Writing Life: MP3 only; at most 200 MB a file and 2 GB for the whole book; mono suggested to keep files "
      "small (Kobo compresses most audio to 64 kbps on arrival). Kobo publishes no sample rate, length, loudness or "
      "naming rules: chapter names come from the upload form, not the file name.");
  spec.audio = {.sample_rates = {}, .bit_depths = {}, .formats = {F::Mp3}, .channels = {}};
  AudiobookRules& book = spec.audiobook.emplace();
  book.max_file_mb = 200.0;
  // The cap for the whole book, 2 GB as 2000 MB, stands beside the one for each file: eleven files
  // of 190 MB pass one by one but come to 2090 MB together.
  book.max_book_mb = 2000.0;
  book.chapter_numbering = true;
  return spec;
}

DeliverySpec spotify_for_authors() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: Spotify for Authors (Findaway)",
      "https://support.spotify.com/us/authors/article/uploading-audiobooks/ and its Metadata & Asset Guide (2024), "
      "https://content.spotify.com/authors/spotify-for-authors-metadata-and-asset-guide.pdf",
      "Spotify for Authors (formerly Findaway Voices), which distributes widely: MP3 at 192 kbps or more (constant "
      "preferred), 44.1 kHz 16-bit (WAV and FLAC also accepted), all mono or all stereo; RMS -24 to -14 dB and noise "
      "below -60 dB (recommended, so RMS is a warning here); 0.5 to 1 s at the start and 1 to 5 s at the end; 120 "
      "minutes a file at most; opening credits required as their own file, closing credits optional; a retail sample "
      "of 5 minutes or less (optional: retailers make one if you don't); names ISBN_01 and ISBN_sample. Spotify "
      "publishes no peak limit or file size cap.");
  spec.audio = {.sample_rates = {kCdRate}, .bit_depths = {}, .formats = {F::Mp3, F::Wav, F::Flac}, .channels = {1, 2}};
  AudiobookRules& book = spec.audiobook.emplace();
  book.rms_min_db = -24.0;
  book.rms_max_db = -14.0;
  book.noise_floor_max_db = -60.0;
  // Head and tail differ here: 1 second fits both, while 3 seconds is too long for the start and
  // fine for the end.
  book.head_room_tone = secs(0.5, 1.0);
  book.tail_room_tone = secs(1.0, 5.0);
  book.mp3_constant_bit_rate = true;
  book.mp3_min_kbps = 192;
  book.max_file_secs = 7200.0;
  book.consistent = true;
  // `closing_credits` is left unset, as the notes call them optional.
  book.opening_credits = true;
  book.retail_sample = up_to_secs(300.0);
  book.chapter_numbering = true;
  book.naming = BookNaming::IsbnNumbered;
  // The sample keeps its length limit, but a failure of that rule is only reported, because the
  // notes call the sample optional.
  make_warnings(spec, {R::Rms, R::RetailSample});
  return spec;
}

DeliverySpec authors_republic() {
  DeliverySpec spec = new_example_spec(
      "Audiobook: Author's Republic",
      "https://www.authorsrepublic.com/blog/understanding-audio-requirements (25 Nov 2025)",
      "Author's Republic: MP3, constant bit rate, 192 kbps (the page says both \"or higher\" and \"must be\": Vorn "
      "checks 192 or higher), 44.1 kHz, every file the same, mono preferred for voice; RMS -23 to -18 dB, peaks at "
      "most -3 dB, noise at most -60 dB; 1 to 5 s of silence at the start and end; at most 119 minutes and 170 MB a "
      "file; opening and closing credits as their own files (2 minutes at most each); a retail sample of 1 to 5 "
      "minutes. No naming rules published.");
  spec.audio = {.sample_rates = {kCdRate}, .bit_depths = {}, .formats = {F::Mp3}, .channels = {1, 2}};
  AudiobookRules& book = spec.audiobook.emplace();
  book.rms_min_db = -23.0;
  book.rms_max_db = -18.0;
  book.peak_max_db = -3.0;
  book.noise_floor_max_db = -60.0;
  book.head_room_tone = secs(1.0, 5.0);
  book.tail_room_tone = secs(1.0, 5.0);
  book.mp3_constant_bit_rate = true;
  book.mp3_min_kbps = 192;
  // 119 minutes × 60 = 7140 seconds, one minute less than the 7200 used for the 120-minute limits
  // above.
  book.max_file_secs = 7140.0;
  book.max_file_mb = 170.0;
  book.consistent = true;
  book.opening_credits = true;
  book.closing_credits = true;
  // This sample has a lower bound too, so `secs` is used rather than `up_to_secs`: 45 seconds is
  // too short, 60 to 300 fits.
  book.retail_sample = secs(60.0, 300.0);
  book.chapter_numbering = true;
  return spec;
}

}  // namespace

std::vector<DeliverySpec> audiobook_example_specs() {
  // A new function above has no effect until it is listed here; the place in the list is its place
  // among the examples.
  return {acx(), apple_books(), google_play_books(), kobo_writing_life(), spotify_for_authors(), authors_republic()};
}

}  // namespace vorn::delivery
