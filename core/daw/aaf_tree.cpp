/*
 * Builds AAF objects in memory and flattens them into compound-file entries. The add_ functions
 * append to an object's property list and, for strong references, also to its children, under the
 * same name in both places. serialise_aaf_object then walks the finished tree, writing each
 * object's storage and properties stream before its children. The byte helpers produce the values
 * that go into the properties.
 */
#include "core/daw/aaf_tree.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::daw {

namespace {

constexpr std::uint8_t kLittleEndian = 0x4C;
constexpr std::uint8_t kFormatVersion = 0x20;
constexpr std::uint32_t kNoFreeKey = 0xFFFFFFFF;
constexpr std::uint16_t kDefinitionIdentificationPid = 0x1B01;
constexpr std::uint8_t kAuidKeySize = 16;
constexpr std::uint8_t kMobIdKeySize = 32;
constexpr std::uint8_t kUmidLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x20};
constexpr std::uint8_t kUmidLength = 0x13;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// C++ division truncates towards zero, while this rounds down. One second before 1970 gives
// floor_div(-1, 86400) = -1, the day before, where plain division would give day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The empty path is the top level, so a name there gets no leading slash.
std::string inside(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "/" + std::string(name);
}

// The index is in hexadecimal without padding: element 10 of "Mobs" becomes "Mobs{a}". It is the
// same number the index stream lists for that element.
std::string element_name(const std::string& path, const std::string& name, std::size_t index) {
  return inside(path, fmt::format("{}{{{:x}}}", name, index));
}

// The count stands twice, as the number of entries and as the first free key, since keys 0 to
// count - 1 are taken. The keys then follow in order, matching the element names.
Bytes vector_index(std::size_t count) {
  Bytes out;
  put_le32(out, static_cast<std::uint32_t>(count));
  put_le32(out, static_cast<std::uint32_t>(count));
  put_le32(out, kNoFreeKey);
  for (std::size_t i = 0; i < count; ++i) put_le32(out, static_cast<std::uint32_t>(i));
  return out;
}

// Starts like a vector's index, then names the property that holds the key and the key's size.
// Each entry pairs the element's number with its mob id, so set.keys needs one key for every
// object.
Bytes set_index(const AafChild& set) {
  Bytes out;
  put_le32(out, static_cast<std::uint32_t>(set.objects.size()));
  put_le32(out, static_cast<std::uint32_t>(set.objects.size()));
  put_le32(out, kNoFreeKey);
  put_le16(out, set.key_pid);
  out.push_back(kMobIdKeySize);
  for (std::size_t i = 0; i < set.objects.size(); ++i) {
    put_le32(out, static_cast<std::uint32_t>(i));
    put_le32(out, 1);  // reference count
    put_bytes(out, set.keys[i]);
  }
  return out;
}

}  // namespace

// Characters that aren't hex digits are skipped and reading stops after 32 digits; a shorter text
// leaves the remaining bytes zero. The digits are gathered in text order and the first three
// groups are swapped only on return: "b3b398a5-1c90-11d4" is stored as a5 98 b3 b3 90 1c d4 11.
Auid parse_auid(std::string_view text) {
  std::array<std::uint8_t, 16> b{};
  std::size_t digits = 0;
  for (char c : text) {
    const int v = hex_value(c);
    if (v < 0) continue;
    if (digits >= 32) break;
    if (digits % 2 == 0) {
      b[digits / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      b[digits / 2] = static_cast<std::uint8_t>(b[digits / 2] | v);
    }
    ++digits;
  }
  return Auid{b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

Auid aaf_class_id(std::uint8_t number) {
  return parse_auid(fmt::format("0d010101-0101-{:02x}00-060e-2b3402060101", number));
}

Bytes aaf_string(std::string_view text) {
  Bytes out;
  for (char16_t unit : utf16_units(text)) put_le16(out, unit);
  put_le16(out, 0);
  return out;
}

Bytes aaf_rational(std::int32_t n) {
  Bytes out;
  put_le32(out, static_cast<std::uint32_t>(n));
  put_le32(out, 1);
  return out;
}

// Traced for 0: z is 719468, era 4, doe 135080, yoe 369 and doy 306, so mp is 10 and the date
// comes out as 1 January 1970. Rounding down in both divisions keeps second_of_day between 0 and
// 86399 for times before 1970 too.
Bytes aaf_timestamp(std::int64_t unix_secs) {
  const std::int64_t days = floor_div(unix_secs, 86'400);
  const std::int64_t second_of_day = unix_secs - days * 86'400;
  // Civil date from a day count, with eras of 400 years that start on 1 March.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // The computed year starts in March, so January and February still count to the previous one and
  // need the extra 1.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  Bytes out;
  put_le16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(year)));
  for (std::int64_t part : {month, day, second_of_day / 3'600, (second_of_day / 60) % 60, second_of_day % 60}) {
    out.push_back(static_cast<std::uint8_t>(part));
  }
  out.push_back(0);  // hundredths
  return out;
}

// The label fills bytes 0 to 11, the length byte is 12, bytes 13 to 15 stay zero and the material
// takes 16 to 31. Equal material therefore gives an equal id.
MobId aaf_mob_id(std::span<const std::uint8_t, 16> material) {
  MobId id{};
  std::copy(std::begin(kUmidLabel), std::end(kUmidLabel), id.begin());
  id[12] = kUmidLength;
  std::copy(material.begin(), material.end(), id.begin() + 16);
  return id;
}

Bytes aaf_weak_reference(std::uint16_t tag, const Auid& target) {
  Bytes out;
  put_le16(out, tag);
  put_le16(out, kDefinitionIdentificationPid);
  out.push_back(kAuidKeySize);
  put_bytes(out, target);
  return out;
}

void add_property(AafObject& object, std::uint16_t pid, Bytes value) {
  object.properties.push_back({pid, StoredForm::Data, std::move(value)});
}

void add_weak_reference(AafObject& object, std::uint16_t pid, std::uint16_t tag, const Auid& target) {
  object.properties.push_back({pid, StoredForm::WeakReference, aaf_weak_reference(tag, target)});
}

// The property's value is the name of the sub-storage that holds the child. It has to be encoded
// before the name is moved into the AafChild.
void add_strong_reference(AafObject& object, std::uint16_t pid, std::string name, AafObject child) {
  object.properties.push_back({pid, StoredForm::StrongReference, aaf_string(name)});
  AafChild single{AafChild::Shape::Single, std::move(name), 0, {}, {}};
  single.objects.push_back(std::move(child));
  object.children.push_back(std::move(single));
}

void add_strong_vector(AafObject& object, std::uint16_t pid, std::string name, std::vector<AafObject> elements) {
  object.properties.push_back({pid, StoredForm::StrongVector, aaf_string(name)});
  object.children.push_back({AafChild::Shape::Vector, std::move(name), 0, std::move(elements), {}});
}

// Keys and objects are appended in step, so keys[i] belongs to objects[i], which set_index relies
// on.
void add_strong_set(AafObject& object, std::uint16_t pid, std::string name, std::uint16_t key_pid,
                    std::vector<std::pair<MobId, AafObject>> elements) {
  object.properties.push_back({pid, StoredForm::StrongSet, aaf_string(name)});
  AafChild set{AafChild::Shape::Set, std::move(name), key_pid, {}, {}};
  for (auto& [key, element] : elements) {
    set.keys.push_back(key);
    set.objects.push_back(std::move(element));
  }
  object.children.push_back(std::move(set));
}

// A 4-byte head, 6 bytes for each property, then all the values. No offsets are stored: a value's
// place follows from the sizes before it, so both loops must run in the same order. Sizes are
// 16-bit, which limits a value to 65,535 bytes.
Bytes aaf_properties_stream(const AafObject& object) {
  Bytes out{kLittleEndian, kFormatVersion};
  put_le16(out, static_cast<std::uint16_t>(object.properties.size()));
  for (const auto& property : object.properties) {
    put_le16(out, property.pid);
    put_le16(out, static_cast<std::uint16_t>(property.stored_form));
    put_le16(out, static_cast<std::uint16_t>(property.value.size()));
  }
  for (const auto& property : object.properties) put_bytes(out, property.value);
  return out;
}

// For a vector "Mobs" at "Header-2" this adds the stream "Header-2/Mobs index" and the storages
// "Header-2/Mobs{0}", "Header-2/Mobs{1}" and so on. Elements lie beside the index, directly in the
// parent, which is why element_name gets path and not child_path. An empty vector or set still
// gets its index stream.
void serialise_aaf_object(const AafObject& object, const std::string& path, std::vector<ImageEntry>& entries) {
  entries.push_back(ImageEntry::storage(path, object.class_id));
  entries.push_back(ImageEntry::stream(inside(path, "properties"), aaf_properties_stream(object)));
  for (const auto& child : object.children) {
    const std::string child_path = inside(path, child.name);
    switch (child.shape) {
      case AafChild::Shape::Single: serialise_aaf_object(child.objects.front(), child_path, entries); break;
      case AafChild::Shape::Vector:
      case AafChild::Shape::Set: {
        entries.push_back(ImageEntry::stream(child_path + " index", child.shape == AafChild::Shape::Vector
                                                                        ? vector_index(child.objects.size())
                                                                        : set_index(child)));
        for (std::size_t i = 0; i < child.objects.size(); ++i) {
          serialise_aaf_object(child.objects[i], element_name(path, child.name, i), entries);
        }
        break;
      }
    }
  }
}

}  // namespace vorn::daw
