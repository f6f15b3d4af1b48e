#pragma once

// The tag set of one file and the small value operations every reader, writer and check shares: the three names
// of each field, mapping a stored key back to its field, the typed words (explicit, vocals, tempo feel), item and
// credit lists, and the first-value-wins insert.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tags/tag_field.hpp"

namespace vorn::metadata {

// One text per field, iterated in field order. A field without a value is absent, never an empty text; a list
// field holds its whole list as one text.
using Tags = std::map<TagField, std::string>;

// The tag layout a file is read and written with, chosen from its container.
enum class TagFormat : std::uint8_t { Wav, Aiff, Mp3, Flac, OggVorbis, Mp4 };

// One credited party of a composers or publishers value.
struct CreditEntry {
  std::optional<double> share;  // percent
  std::string name;             // never empty
  std::optional<std::string> society, ipi;
};

// What a container reader found, before the door normalises it: the places the tags came from ("ID3v2.4",
// "LIST-INFO", …) and the first non-empty value met for each field.
struct RawTagRead {
  std::vector<std::string> sources;
  Tags tags;
};

enum class YesNo : std::uint8_t { Yes, No, Unknown };

// The field's name in JSON records ("catalogueNumber"); the same as `tag_field_name`.
std::string_view json_name(TagField field);
// The field's name in messages and reports ("Catalogue number").
std::string_view display_name(TagField field);
// The upper-case key under which the field is stored where a container has no slot of its own ("CATALOGNUMBER").
std::string_view generic_key(TagField field);

// The field a stored key names: its generic key or a known alias, after trimming and upper-casing. The plural
// "COMPOSERS" and "PUBLISHERS" are no aliases: only our own VORN_ keys carry whole credit lists.
std::optional<TagField> field_from_key(std::string_view key);

// Stores `value`, trimmed of white space and NUL characters, its line breaks as line feeds, its C1 controls as the
// Windows-1252 characters they were and the values NULs separate inside it joined with ", ", unless nothing is left
// or the field already holds a value: readers visit their sources in priority order, so the first non-empty value
// wins.
void insert_tag_if_absent(Tags& tags, TagField field, std::string_view value);

YesNo parse_yes_no(std::string_view value);
// "Instrumental", "With vocals" or none, from the words people and other programs type.
std::optional<std::string> vocals_text(std::string_view value);
// "Slow", "Medium", "Fast" or none.
std::optional<std::string> tempo_feel_text(std::string_view value);
// "Yes", "No" or none, from a yes/no word or an iTunes advisory code (1 and 4 explicit, 0 none, 2 clean).
std::optional<std::string> explicit_text(std::string_view value);

// The distinct items of an item list (cut at ",", ";" and NUL; compared without regard to ASCII case, the first
// spelling kept), in order of first appearance.
std::vector<std::string> split_items(std::string_view value);
// The entries of a credit list: "Name (Society, IPI 123) 50%" pieces cut at ";" and line feeds. Entries without a
// name are dropped.
std::vector<CreditEntry> split_list_value(std::string_view value);
// The name of each entry of `split_list_value`, in order: what standard composer and publisher slots receive.
std::vector<std::string> credit_names(std::string_view value);

// Beside the standard composer and publisher slots the program keeps its own full credit text (societies, IPI
// numbers, shares), which other taggers neither show nor change. When another tool has changed the standard slot
// since, the full text names other people than the slot does, and the slot is what the file says now: the field
// takes the slot's values as a credit list. `standard` holds the slot's values: one text of names joined with ", "
// where the format has one slot (ID3's TCOM, MP4's ©wrt), a value a name where it repeats a key (COMPOSER=).
// Nothing changes when the field holds no value, when the slot is empty, or when both name the same people.
void prefer_edited_credits(Tags& tags, TagField field, std::span<const std::string> standard);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The ASCII letters and digits of a value, in upper case: "gb-abc-26-00012" gives "GBABC2600012".
std::string alnum_only(std::string_view value);

// The same fields with byte-identical values.
bool tags_equal(const Tags& a, const Tags& b);

}  // namespace vorn::metadata
