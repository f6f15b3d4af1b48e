#pragma once

// AAF objects in memory and their structured-storage form. Every object becomes a storage whose class id is the
// object's class AUID, holding a "properties" stream; a strong reference is a sub-storage, a strong-reference
// vector or set an index stream plus one sub-storage per element, and a weak reference a key into a collection
// elsewhere in the file. All values are little-endian.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/daw/compound_file.hpp"

namespace vorn::daw {

using Auid = ClassId;
using MobId = std::array<std::uint8_t, 32>;

// How a property's value is stored.
enum class StoredForm : std::uint8_t {
  Data = 0x82,
  StrongReference = 0x22,
  StrongVector = 0x32,
  StrongSet = 0x3A,
  WeakReference = 0x02,
};

struct AafProperty {
  std::uint16_t pid = 0;
  StoredForm stored_form = StoredForm::Data;
  Bytes value;

  bool operator==(const AafProperty&) const = default;
};

struct AafObject;

// A sub-storage of an object: one object, a vector of objects, or a set of objects each with its 32-byte key.
struct AafChild {
  enum class Shape : std::uint8_t { Single, Vector, Set };

  Shape shape = Shape::Single;
  std::string name;
  std::uint16_t key_pid = 0;  // sets only
  std::vector<AafObject> objects;
  std::vector<MobId> keys;  // sets only, one per object
};

struct AafObject {
  Auid class_id{};
  std::vector<AafProperty> properties;  // stored in this order
  std::vector<AafChild> children;       // flattened in this order
};

// Canonical AUID text (braces, hyphens and case don't matter) as the 16 stored bytes: the first group as a 32-bit
// number, the next two as 16-bit numbers, the last eight bytes in text order.
Auid parse_auid(std::string_view text);

// The class AUID 0d010101-0101-NN00-060e-2b3402060101 of an AAF object-model class number.
Auid aaf_class_id(std::uint8_t number);

// UTF-16 code units and a zero unit.
Bytes aaf_string(std::string_view text);

// The whole number n as the rational n/1.
Bytes aaf_rational(std::int32_t n);

// Seconds since 1970 as the 8-byte UTC time stamp: year, month, day, hour, minute, second, hundredths (0).
Bytes aaf_timestamp(std::int64_t unix_secs);

// A SMPTE UMID with our fixed label and instance bytes around a 16-byte material number.
MobId aaf_mob_id(std::span<const std::uint8_t, 16> material);

// A key into the `tag`-th collection of the file's referenced-properties table, by the target's Identification.
Bytes aaf_weak_reference(std::uint16_t tag, const Auid& target);

void add_property(AafObject& object, std::uint16_t pid, Bytes value);
void add_weak_reference(AafObject& object, std::uint16_t pid, std::uint16_t tag, const Auid& target);
void add_strong_reference(AafObject& object, std::uint16_t pid, std::string name, AafObject child);
void add_strong_vector(AafObject& object, std::uint16_t pid, std::string name, std::vector<AafObject> elements);
void add_strong_set(AafObject& object, std::uint16_t pid, std::string name, std::uint16_t key_pid,
                    std::vector<std::pair<MobId, AafObject>> elements);

// The "properties" stream of one object.
Bytes aaf_properties_stream(const AafObject& object);

// Appends the object's storages and streams, depth first, at `path` ("Header-2" for the top of the tree).
void serialise_aaf_object(const AafObject& object, const std::string& path, std::vector<ImageEntry>& entries);

}  // namespace vorn::daw
