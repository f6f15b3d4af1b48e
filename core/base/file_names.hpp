#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorn {

// A name that every common file system accepts, made from any text (a title, a track name):
// characters Windows forbids become "-", control characters and whitespace runs become single spaces,
// dots and spaces go from both ends, Windows device names (CON, aux.wav, COM1, …) get a "_" after the
// device part, an empty result becomes "Untitled", and at most 100 characters and 200 bytes of UTF-8 are kept
// (cut between characters), so that an extension and a staging suffix still fit the 255 bytes a name may take.
// Invalid UTF-8 bytes become U+FFFD.
std::string safe_file_name(std::string_view text);

// The name of `text` followed by `suffix`, as `safe_file_name` makes it of the two joined when that fits whole;
// when it doesn't, `text` alone made safe and cut short enough that `suffix` follows it whole within the limits, so
// the words that tell one file from its siblings ("Title 60", "Title-30", "Title_Stem Bass") never fall off a long
// title. The suffix is the program's own short text: its forbidden and control characters are replaced as above,
// its spaces kept as they are.
std::string safe_file_name(std::string_view text, std::string_view suffix);

// The name `fill` makes around `text` (a title in a naming pattern), made safe as `safe_file_name` makes it; when
// that would be cut short, `text` is shortened instead, as little as makes the whole fit, so that what the pattern
// puts around it (the stem's part, the version, the tempo) stays whole. When even an empty `text` leaves too long a
// name, it is the whole name made safe.
std::string safe_file_name_around(std::string_view text, const std::function<std::string(std::string_view)>& fill);

// The most bytes one file name may take (Linux and macOS).
inline constexpr std::size_t kNameByteLimit = 255;

// `name` followed by `suffix`, the name cut between characters so that the two, and a count a caller may still add
// to tell the name from a taken one (" 12", " (3)", " 4123-2"), fit the 255 bytes a file name may take.
std::string name_and_suffix_within_bytes(std::string_view name, std::string_view suffix);

// The longest start of `name` (UTF-8) that takes at most `max_bytes` bytes, cut between characters, so that what
// the caller puts after it still fits the 255 bytes a file name may take.
std::string name_within_bytes(std::string_view name, std::size_t max_bytes);

// What follows the last dot of a file name, as it is written: empty for a name without a dot, or whose only dot
// leads it (".pdf" is a hidden file with no extension).
std::string_view file_extension(std::string_view file_name);

// The name up to its last dot: the whole name when it has no dot or its last dot leads it (".mp3" is a hidden file
// with no extension). Only the last extension goes: "Chapter.1.mp3" gives "Chapter.1".
std::string_view file_stem(std::string_view file_name);

// The extension lower-cased in ASCII, for comparing with the program's own extensions (all ASCII).
std::string lower_file_extension(std::string_view file_name);

// Whether `extension` (without its dot, any letter case) is one that only audio files carry: "wav", "AIFF",
// "flac", "mp3", … A file with one of them whose contents aren't audio is a broken delivery, not a side file.
bool is_audio_extension(std::string_view extension);

}  // namespace vorn
