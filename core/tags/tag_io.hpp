#pragma once

// The one door through which tags are read and written: the container is told from the file's first bytes, the
// tag layout chosen from it, and the file handed to the helper that knows that layout. Tag sets pass through one
// normalisation on the way in and out. The audio-content digest proves that a write left the audio alone.
//
//   read_tags(path)                              one file's tags, normalised, and the blocks they came from
//   read_tags_in_parallel(files)                 the tags of every file a folder walk found, in its order
//   normalise_tags(tags)                         a tag set as readers give it and writers store it
//   write_tags(source, destination, tags)        a copy of the file carrying other tags, its audio bytes unchanged
//   audio_content_hash(path)                     the digest of the decoded audio, the same before and after a write
//   write_wav_bext_copy(source, destination, …)  a WAV copy with loudness stamped into its bext chunk (riff.hpp)
//   format_of_container(container, path)         the tag layout a sniffed container is read and written with
//   same_file_path(a, b)                         whether two paths name one file, which a write refuses
//
// The fields and their names are in tag_field.hpp and tags.hpp, the JSON forms in tag_io_json.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// One file's tags as read.
struct TagRead {
  std::vector<std::string> sources;  // the tag blocks found ("ID3v2.4", "LIST-INFO", …), in the reader's terms
  Tags tags;                         // normalised
  TagFormat format = TagFormat::Wav;
};

// The tag layout of a sniffed container; a sentence for containers that can't hold our tags (Wave64, raw AAC,
// Ogg of another codec than Vorbis, CAF, anything that isn't audio). `path` is read only for an Ogg file, to
// tell Vorbis from other codecs.
Result<TagFormat> format_of_container(audio::AudioContainer container, const std::filesystem::path& path);

// Every value trimmed; item lists made distinct and joined by ", "; Vocals and Tempo feel in their canonical
// words where the typed word is known; an ISRC as its letters and digits in upper case, as every writer stores it;
// an ISWC of "T" and ten digits as "T-DDD.DDD.DDD-C"; fields left empty dropped.
Tags normalise_tags(const Tags& tags);

Result<TagRead> read_tags(const std::filesystem::path& path);

// Whether the audio of a WAV-family or AIFF file opens, as the check after every tag write needs it to: their tags
// sit in chunks of their own, so a file without its format or audio block still reads its tags. Files of other
// containers are not looked at here.
Result<void> check_chunked_audio_opens(const std::filesystem::path& path);

// Writes `destination` as `source` with `tags` (normalised here) in place of the tags it had, audio bytes copied
// unchanged. The source is never written: a destination that is the source (however spelt, or through a link)
// is refused. What becomes of a destination after a failure is the caller's to decide.
Result<void> write_tags(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const Tags& tags);

// Whether two paths name one file: the same components (with "/" and "\" alike and "." ignored), the same path
// once links and ".." are resolved, or the same file on disk.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The first 32 lower-case hex digits of the BLAKE3 digest of the file's decoded samples, each fed as its 4
// little-endian IEEE bytes in the decoder's order. Tags, and where in the file they sit, can't change it; any
// change to how the audio decodes does.
Result<std::string> audio_content_hash(const std::filesystem::path& path);

// A file a folder walk found.
struct FoundTagFile {
  std::filesystem::path abs_path;
  std::string rel_path;  // relative to the chosen folder, as the walk gives it
};

// One file of a folder tag read.
struct FileTags {
  std::string rel_path;
  std::filesystem::path abs_path;
  std::string file_name;  // the last component, invalid bytes replaced
  std::vector<std::string> sources;
  std::optional<std::string> error;  // the sentence of a failed read
  Tags meta;
  std::optional<TagFormat> format;  // absent when the read failed
};

// Reads each file's tags on the data-parallel pool; the records keep the input order. Files whose container
// can't be told, and files that aren't audio (MIDI, zip, unrecognised), are left out; a failed read becomes its
// file's `error`, never a failure of the whole.
std::vector<FileTags> read_tags_in_parallel(const std::vector<FoundTagFile>& files);

}  // namespace vorn::metadata
