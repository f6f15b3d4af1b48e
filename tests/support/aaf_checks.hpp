/*
 * Works in two passes over one in-memory tree of storages and streams. The first turns the
 * meta-dictionary into lookup tables of classes, types and property pids; the second visits the
 * storages and holds each object against those tables. The order matters, because the second pass
 * climbs class ancestors without guards of its own and relies on the first having found them
 * sound. Findings from both passes gather in one list, and collections are cached by storage path,
 * so a collection reached by several references is read once.
 */
#pragma once

// Checks an AAF file read back by path (see compound_reader.hpp) against its own meta-dictionary, the way a strict
// reader would: every object's class is defined and concrete, every property it holds is defined on its class or
// an ancestor, stored in the form its type calls for and, for fixed-size types, of that size, and an enumeration's
// value is one it lists; every required property is there; every strong reference names a storage that is there;
// every set's keys are its elements' own; every weak reference lands in the collection its type targets, on an
// object of the type's class. The findings come back as sentences, none when the file is sound.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/compound_reader.hpp"

namespace vorn::test {

namespace aaf_checks {

using Key = std::array<std::uint8_t, 16>;
using Tree = std::map<std::string, CompoundNode>;

// Reads a little-endian number of up to four bytes: 34 12 gives 0x1234. Reading past the end
// throws std::out_of_range, which Checker::run() turns into a finding, so callers needn't test the
// length first.
inline std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// Copies sixteen bytes as they lie, with no reordering, so keys compare equal only when their
// stored bytes do. Throws std::out_of_range like le() when fewer are left.
inline Key key_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  Key k{};
  for (std::size_t i = 0; i < 16; ++i) k[i] = b.at(at + i);
  return k;
}

inline std::string hex(const Key& k) {
  std::string out;
  for (auto byte : k) out += fmt::format("{:02x}", byte);
  return out;
}

// Takes the low byte of each two-byte unit, up to a zero unit or the end: 41 00 62 00 00 00 gives
// "Ab". It suits the plain ASCII names that storages and definitions are looked up by. An empty
// value gives an empty name.
inline std::string name_of(const std::vector<std::uint8_t>& value) {
  std::string out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    if (value[i] == 0 && value[i + 1] == 0) break;
    out.push_back(static_cast<char>(value[i]));
  }
  return out;
}

// One stored property: the form code says how to take the bytes. For a plain value they are the
// data itself; for references and collections they hold a storage name or a key.
struct Prop {
  std::uint16_t form = 0;
  std::vector<std::uint8_t> value;
};

// A "properties" stream by pid; none when the stream is malformed.
inline std::optional<std::map<std::uint16_t, Prop>> props_of(const std::vector<std::uint8_t>& stream) {
  // The four-byte header is two fixed bytes and a two-byte property count.
  if (stream.size() < 4 || stream[0] != 0x4C || stream[1] != 0x20) return std::nullopt;
  const std::size_t count = le(stream, 2, 2);
  // The index has six bytes per property (pid, form, size, two bytes each) and the values follow
  // it back to back in the same order. With two properties the first value starts at 4 + 12 = 16.
  std::size_t value_at = 4 + 6 * count;
  if (value_at > stream.size()) return std::nullopt;
  std::map<std::uint16_t, Prop> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 6 * i;
    const std::size_t size = le(stream, at + 4, 2);
    if (value_at + size > stream.size()) return std::nullopt;
    const auto pid = static_cast<std::uint16_t>(le(stream, at, 2));
    // A repeated pid makes the whole stream malformed, rather than letting the later value replace
    // the earlier one.
    if (out.contains(pid)) return std::nullopt;
    out[pid] = {static_cast<std::uint16_t>(le(stream, at + 2, 2)),
                std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(value_at),
                                          stream.begin() + static_cast<std::ptrdiff_t>(value_at + size))};
    value_at += size;
  }
  // The sizes must add up to the exact end of the stream, so leftover bytes are malformed too.
  if (value_at != stream.size()) return std::nullopt;
  return out;
}

// The meta-definitions' own pids, fixed by the format.
constexpr std::uint16_t kIdentification = 0x0005, kName = 0x0006, kParentClass = 0x0008, kProperties = 0x0009,
                        kIsConcrete = 0x000A, kPropertyType = 0x000B, kIsOptional = 0x000C, kLocalId = 0x000D,
                        kIntegerSize = 0x000F, kStrongTarget = 0x0011, kWeakTarget = 0x0012, kEnumElement = 0x0014,
                        kFixedElement = 0x0017, kFixedCount = 0x0018, kVariableElement = 0x0019, kSetElement = 0x001A,
                        kStringElement = 0x001B, kMemberTypes = 0x001C, kRenamed = 0x001E, kTargetSet = 0x0013,
                        kEnumValues = 0x0016, kExtendibleValues = 0x0020;

struct PropertyDef {
  std::string name;
  Key type{};
  bool optional = true;
};

// Holds the properties the class defines itself; check_object() gathers the inherited ones by
// following `parent`. A root class has its own id as parent, which is what ends such a climb.
struct ClassDef {
  std::string name;
  Key parent{};
  bool concrete = false;
  std::map<std::uint16_t, PropertyDef> properties;
};

// Which fields are filled depends on `kind`; the others keep their defaults. The later checks
// choose what to do by comparing `kind` as text.
struct TypeDef {
  std::string kind;  // the meta class's name without "TypeDefinition"
  std::string name;
  std::optional<Key> inner;          // element, renamed or referenced type; the class of a reference
  std::uint32_t count = 0;           // fixed arrays
  std::uint8_t size = 0;             // integers
  std::vector<Key> members;          // records
  std::vector<Key> targets;          // weak references: property ids from the root to the target collection
  std::vector<std::int64_t> values;  // enumerations
  std::vector<Key> elements;         // extendible enumerations
};

// One element of a set or vector: its storage, and for a set its key.
struct Element {
  std::string path;
  std::optional<Key> key;
};

struct Collection {
  std::uint16_t key_pid = 0;  // sets only
  std::vector<Element> elements;
};

class Checker {
 public:
  // Keeps a reference, so the tree must outlive the checker.
  explicit Checker(const Tree& tree) : tree_(tree) {}

  // Meant to be called once per checker: the tables and findings aren't cleared, so a second call
  // would meet its own classes and types as duplicates.
  std::vector<std::string> run() {
    // A stream cut shorter than its own counts say is reported, not thrown.
    try {
      read_meta_dictionary();
      // Objects aren't judged against a broken dictionary. check_object() looks ancestors up with
      // at() and climbs until a class is its own parent, so a missing ancestor would throw there
      // and a loop would never end.
      if (!problems_.empty()) return problems_;
      for (const auto& [path, node] : tree_) {
        // Streams are reached through the storage that owns them, and the root is passed over
        // because it has no class in the dictionary.
        if (!node.storage || path.empty()) continue;
        if (!tree_.contains(path + "/properties")) {
          problem(path + ": a storage without a properties stream");
          continue;
        }
        check_object(path, node);
      }
    } catch (const std::out_of_range&) {
      // The exception ends the walk at that point, so the findings made before it are kept but
      // later storages go unchecked.
      problem("a stream is shorter than its counts say");
    }
    return problems_;
  }

 private:
  const Tree& tree_;
  std::vector<std::string> problems_;
  std::map<Key, ClassDef> classes_;
  std::map<Key, TypeDef> types_;
  // References and pointers to these entries are handed out by elements() and collection(). A
  // std::map leaves them valid while more collections are added; a container that moves its
  // entries would not.
  std::map<std::string, Collection> collections_;  // by storage path
  // The root object's two properties aren't defined in the meta-dictionary (the root is no object of the model);
  // their registered ids lead a weak reference's target path, for pids 1 and 2.
  std::map<Key, std::uint16_t> pid_of_property_ = {
      {{0x07, 0x01, 0x01, 0x06, 0x00, 0x16, 0x00, 0x00, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0A}, 0x0001},
      {{0x07, 0x01, 0x01, 0x06, 0x00, 0x17, 0x00, 0x00, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0A}, 0x0002},
  };

  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // An empty path means the root. A missing stream gives none without a finding, leaving that to
  // the caller, while a malformed one is reported here. The stream is parsed anew on each call.
  std::optional<std::map<std::uint16_t, Prop>> props_at(const std::string& storage) {
    const auto it = tree_.find(storage.empty() ? "properties" : storage + "/properties");
    if (it == tree_.end()) return std::nullopt;
    auto props = props_of(it->second.bytes);
    if (!props) problem(storage + ": the properties stream is malformed");
    return props;
  }

  // The elements of the set or vector at `storage` whose property value is `p`, by local key. A set's index keys
  // must be the elements' own values of its key property. Each collection is read and checked once, however many
  // references lead into it.
  const Collection& elements(const std::string& storage, const Prop& p) {
    const std::string child = storage + "/" + name_of(p.value);
    if (const auto read = collections_.find(child); read != collections_.end()) return read->second;
    // A collection that fails to read is cached as well, empty or partial, so its findings aren't
    // repeated by the next reference to it.
    return collections_[child] = read_elements(child, p.form);
  }

  // Form 0x32 is read as a vector and any other form as a set. An index that is missing or of the
  // wrong size gives an empty collection and a finding.
  Collection read_elements(const std::string& child, std::uint16_t form) {
    Collection out;
    const auto index = tree_.find(child + " index");
    if (index == tree_.end()) {
      problem(child + ": no index stream");
      return out;
    }
    const auto& b = index->second.bytes;
    if (form == 0x32) {
      const std::uint32_t count = b.size() >= 12 ? le(b, 0, 4) : 0;
      // A vector index is a twelve-byte header starting with the count, then a four-byte local key
      // per element: three elements take 12 + 12 = 24 bytes. The count is widened first so that
      // the product isn't cut to 32 bits.
      if (b.size() < 12 || b.size() != 12 + 4 * std::size_t{count}) {
        problem(child + ": vector index of the wrong size");
        return out;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        // An element's storage is the collection's path with the local key in lower-case hex,
        // unpadded, in braces: key 26 ends the path in {1a}.
        out.elements.push_back({fmt::format("{}{{{:x}}}", child, le(b, 12 + 4 * i, 4)), std::nullopt});
      }
    } else {
      const std::uint32_t count = b.size() >= 15 ? le(b, 0, 4) : 0;
      const std::size_t key_size = b.size() >= 15 ? b[14] : 0;
      // A set index has a fifteen-byte header: the count at 0, the key pid at 12 and the key size
      // at 14. An entry is eight bytes, the first four being the local key, and then the set key.
      // Two elements with 16-byte keys take 15 + 2 * 24 = 63 bytes.
      if (b.size() < 15 || b.size() != 15 + (8 + key_size) * count) {
        problem(child + ": set index of the wrong size");
        return out;
      }
      out.key_pid = static_cast<std::uint16_t>(le(b, 12, 2));
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 15 + (8 + key_size) * i;
        std::optional<Key> key;
        // Keys of 32 bytes are accepted but not kept, so such an element isn't compared with its
        // own property below and can't be matched by a weak reference.
        if (key_size == 16) key = key_at(b, at + 8);
        out.elements.push_back({fmt::format("{}{{{:x}}}", child, le(b, at, 4)), key});
        if (key_size != 16 && key_size != 32) problem(child + ": keys of an odd size");
      }
    }
    for (const auto& element : out.elements) {
      if (!tree_.contains(element.path) || !tree_.at(element.path).storage) {
        problem(element.path + ": missing element storage");
        continue;
      }
      if (!element.key) continue;
      const auto props = props_at(element.path);
      // The header's key pid says which of the element's properties to compare. A missing or
      // malformed properties stream, an absent property and a value of another length all count as
      // a mismatch.
      if (!props || !props->contains(out.key_pid) || props->at(out.key_pid).value.size() != 16 ||
          key_at(props->at(out.key_pid).value, 0) != *element.key) {
        problem(element.path + ": its set key isn't its own key property");
      }
    }
    return out;
  }

  // The keys of a weak-reference vector's index: a count, the tag, the key pid and size, then the keys.
  struct WeakVector {
    std::uint16_t tag = 0, key_pid = 0;
    std::vector<Key> keys;
  };
  std::optional<WeakVector> weak_vector(const std::string& index_path) {
    const auto index = tree_.find(index_path);
    if (index == tree_.end()) {
      problem(index_path + ": missing");
      return std::nullopt;
    }
    const auto& b = index->second.bytes;
    const std::uint32_t count = b.size() >= 9 ? le(b, 0, 4) : 0;
    // The header is nine bytes: count at 0, tag at 4, key pid at 6, key size at 8. Two keys make 9
    // + 32 = 41 bytes.
    if (b.size() < 9 || b[8] != 16 || b.size() != 9 + 16 * std::size_t{count}) {
      problem(index_path + ": a weak-reference index of the wrong shape");
      return std::nullopt;
    }
    WeakVector out{static_cast<std::uint16_t>(le(b, 4, 2)), static_cast<std::uint16_t>(le(b, 6, 2)), {}};
    for (std::uint32_t i = 0; i < count; ++i) out.keys.push_back(key_at(b, 9 + 16 * i));
    return out;
  }

  // The key of a single weak reference, laid out as tag (2 bytes), key pid (2), key size (1, must
  // be 16) and key (16), 21 in all. Tag and key pid are ignored here; check_value() passes them to
  // check_weak().
  std::optional<Key> weak_target(const Prop& p) {
    if (p.value.size() != 21 || p.value[4] != 16) return std::nullopt;
    return key_at(p.value, 5);
  }

  // Fills classes_, types_ and pid_of_property_. The root's pid 1 names the dictionary's storage,
  // whose pid 3 holds the classes and pid 4 the types.
  void read_meta_dictionary() {
    const auto root = props_at("");
    if (!root || !root->contains(1)) {
      problem("the root names no meta-dictionary");
      return;
    }
    const std::string meta = name_of(root->at(1).value);
    const auto dict = props_at(meta);
    if (!dict || !dict->contains(3) || !dict->contains(4)) {
      problem("the meta-dictionary has no class or type definitions");
      return;
    }
    // Types first: the class storages name their own meta classes, which are read below.
    std::vector<std::pair<std::string, Key>> type_storages;
    for (const auto& element : elements(meta, dict->at(4)).elements) {
      const auto props = props_at(element.path);
      if (!props || !props->contains(kIdentification)) continue;
      type_storages.emplace_back(element.path, key_at(props->at(kIdentification).value, 0));
    }
    for (const auto& element : elements(meta, dict->at(3)).elements) {
      const std::string& path = element.path;
      const auto props = props_at(path);
      if (!props) continue;
      // The parent is demanded even of a root class, which has to name itself.
      if (!props->contains(kIdentification) || !props->contains(kParentClass) || !props->contains(kIsConcrete) ||
          props->at(kIsConcrete).value.size() != 1) {
        problem(path + ": a class definition without its identification, parent or concreteness");
        continue;
      }
      ClassDef c;
      const Key id = key_at(props->at(kIdentification).value, 0);
      if (props->contains(kName)) c.name = name_of(props->at(kName).value);
      const auto parent = weak_target(props->at(kParentClass));
      if (!parent) problem(path + ": malformed parent reference");
      // After a malformed reference the class stands as its own root, so the ancestor walk below
      // ends there without adding a second finding.
      c.parent = parent.value_or(id);
      c.concrete = props->at(kIsConcrete).value[0] != 0;
      if (props->contains(kProperties)) {
        for (const auto& property : elements(path, props->at(kProperties)).elements) {
          const auto pp = props_at(property.path);
          if (!pp || !pp->contains(kLocalId) || !pp->contains(kPropertyType) || !pp->contains(kIsOptional) ||
              !pp->contains(kIdentification) || pp->at(kIsOptional).value.size() != 1) {
            problem(property.path +
                    ": a property definition without its identification, local id, type or optionality");
            continue;
          }
          const auto pid = static_cast<std::uint16_t>(le(pp->at(kLocalId).value, 0, 2));
          // The property's type is stored as a bare 16-byte id, unlike the parent above, which is
          // a full weak reference.
          PropertyDef d{pp->contains(kName) ? name_of(pp->at(kName).value) : "", key_at(pp->at(kPropertyType).value, 0),
                        pp->at(kIsOptional).value[0] != 0};
          if (c.properties.contains(pid)) problem(fmt::format("{}: pid {:#06x} defined twice", path, pid));
          c.properties[pid] = d;
          // Lets check_weak() translate a type's target path, given as property ids, into the pids
          // that the referenced-properties table uses.
          pid_of_property_[key_at(pp->at(kIdentification).value, 0)] = pid;
        }
      }
      // A duplicate is reported and then replaces the earlier definition.
      if (classes_.contains(id)) problem(path + ": class defined twice");
      classes_[id] = std::move(c);
    }
    // Has to wait until the classes are in, because read_type() learns a type's kind from the name
    // of its storage's class.
    for (const auto& [path, id] : type_storages) read_type(path, id);
    // Every parent is defined, and every class's line of ancestors ends at a root that is its own parent.
    for (const auto& [id, c] : classes_) {
      Key at = id;
      for (int depth = 0;; ++depth) {
        const auto it = classes_.find(at);
        if (it == classes_.end()) {
          problem(c.name + ": an ancestor isn't defined");
          break;
        }
        if (it->second.parent == at) break;
        // A walk that hasn't met a root after 65 steps up is taken for a loop.
        if (depth > 64) {
          problem(c.name + ": its ancestors loop");
          break;
        }
        at = it->second.parent;
      }
    }
    for (const auto& [id, c] : classes_) {
      for (const auto& [pid, d] : c.properties) {
        if (!types_.contains(d.type)) problem(fmt::format("{}.{}: its type isn't defined", c.name, d.name));
      }
    }
  }

  // Builds one TypeDef from its storage. A missing inner type or integer size is reported, but the
  // type is still entered, so properties that use it don't also count as having an undefined type.
  void read_type(const std::string& path, const Key& id) {
    const auto props = props_at(path);
    const auto meta = classes_.find(tree_.at(path).class_id);
    if (!props || meta == classes_.end() || !meta->second.name.starts_with("TypeDefinition")) {
      problem(path + ": a type definition of no known kind");
      return;
    }
    TypeDef t;
    // The kind is what follows the prefix: TypeDefinitionFixedArray gives "FixedArray".
    t.kind = meta->second.name.substr(std::string("TypeDefinition").size());
    if (props->contains(kName)) t.name = name_of(props->at(kName).value);
    const auto value = [&](std::uint16_t pid) -> const std::vector<std::uint8_t>& {
      // An absent property reads as an empty value. The static vector is there so that the lambda
      // can return a reference in both cases.
      static const std::vector<std::uint8_t> none;
      return props->contains(pid) ? props->at(pid).value : none;
    };
    const auto inner = [&](std::uint16_t pid) {
      t.inner = props->contains(pid) ? weak_target(props->at(pid)) : std::nullopt;
      if (!t.inner) problem(path + ": " + t.kind + " type without its inner type");
    };
    const auto keys = [](const std::vector<std::uint8_t>& b) {
      std::vector<Key> out;
      // Takes whole keys; a remainder of fewer than 16 bytes is left out.
      for (std::size_t at = 0; at + 16 <= b.size(); at += 16) out.push_back(key_at(b, at));
      return out;
    };
    if (t.kind == "Integer") {
      if (value(kIntegerSize).size() != 1) problem(path + ": an integer type without its size");
      t.size = value(kIntegerSize).empty() ? 0 : value(kIntegerSize)[0];
    } else if (t.kind == "Enumeration") {
      inner(kEnumElement);
      const auto& b = value(kEnumValues);
      for (std::size_t at = 0; at + 8 <= b.size(); at += 8) {
        // le() yields at most 32 bits, so each eight-byte value is joined from its low and high
        // halves before the cast to signed. Eight FF bytes give -1.
        t.values.push_back(static_cast<std::int64_t>(le(b, at, 4) | (std::uint64_t{le(b, at + 4, 4)} << 32)));
      }
    } else if (t.kind == "ExtendibleEnumeration") {
      t.elements = keys(value(kExtendibleValues));
    } else if (t.kind == "FixedArray") {
      inner(kFixedElement);
      t.count = value(kFixedCount).size() == 4 ? le(value(kFixedCount), 0, 4) : 0;
    } else if (t.kind == "VariableArray") {
      inner(kVariableElement);
    } else if (t.kind == "Set") {
      inner(kSetElement);
    } else if (t.kind == "String") {
      inner(kStringElement);
    } else if (t.kind == "Rename") {
      inner(kRenamed);
    } else if (t.kind == "StrongObjectReference") {
      inner(kStrongTarget);
    } else if (t.kind == "WeakObjectReference") {
      inner(kWeakTarget);
      t.targets = keys(value(kTargetSet));
    } else if (t.kind == "Record" && props->contains(kMemberTypes)) {
      // Member types are a vector of weak references, so their keys lie in the index stream beside
      // the definition's properties, not in the property value, which holds just the name.
      const auto members = weak_vector(path + "/" + name_of(props->at(kMemberTypes).value) + " index");
      if (members) t.members = members->keys;
    }
    if (types_.contains(id)) problem(path + ": type defined twice");
    types_[id] = std::move(t);
  }

  const TypeDef* type(const Key& id) {
    const auto it = types_.find(id);
    return it == types_.end() ? nullptr : &it->second;
  }

  // Renames resolved.
  const TypeDef* resolved(const Key& id) {
    const TypeDef* t = type(id);
    // The limit ends a chain of renames that leads back to itself; the result is then still a
    // Rename. An undefined type along the way gives null.
    for (int depth = 0; t && t->kind == "Rename" && t->inner && depth < 16; ++depth) t = type(*t->inner);
    return t;
  }

  // The bytes a value of this type takes, or none when the length varies or can't be worked out,
  // in which case the caller skips the size check. A fixed array of three records, each a 2-byte
  // and a 4-byte integer, takes 3 * 6 = 18. The depth limit stops types that contain themselves.
  std::optional<std::size_t> fixed_size(const Key& id, int depth = 0) {
    const TypeDef* t = resolved(id);
    if (!t || depth > 16) return std::nullopt;
    if (t->kind == "Integer") return t->size;
    if (t->kind == "Character") return 2;
    if (t->kind == "ExtendibleEnumeration") return 16;
    if (t->kind == "Enumeration" && t->inner) return fixed_size(*t->inner, depth + 1);
    if (t->kind == "FixedArray" && t->inner) {
      const auto e = fixed_size(*t->inner, depth + 1);
      return e ? std::optional<std::size_t>(*e * t->count) : std::nullopt;
    }
    if (t->kind == "Record") {
      std::size_t sum = 0;
      for (const auto& m : t->members) {
        const auto s = fixed_size(m, depth + 1);
        if (!s) return std::nullopt;
        sum += *s;
      }
      return sum;
    }
    return std::nullopt;
  }

  // The form code a property of this type must be stored with, after renames; 0 stands for a type
  // that can't be resolved.
  std::uint16_t form_for(const Key& id) {
    const TypeDef* t = resolved(id);
    if (!t) return 0;
    if (t->kind == "StrongObjectReference") return 0x22;
    if (t->kind == "WeakObjectReference") return 0x02;
    if (t->kind == "Stream") return 0x42;
    if ((t->kind == "VariableArray" || t->kind == "Set") && t->inner) {
      const TypeDef* e = resolved(*t->inner);
      const bool vector = t->kind == "VariableArray";
      // Collections get a form of their own only when their elements are references: a set of
      // strong references is 0x3A, while a set of integers falls through to 0x82 and is stored
      // inline.
      if (e && e->kind == "StrongObjectReference") return vector ? 0x32 : 0x3A;
      if (e && e->kind == "WeakObjectReference") return vector ? 0x12 : 0x1A;
    }
    return 0x82;
  }

  // The pid path of the `tag`-th entry of the referenced-properties table.
  std::optional<std::vector<std::uint16_t>> tag_path(std::uint16_t tag) {
    const auto table = tree_.find("referenced properties");
    if (table == tree_.end() || table->second.bytes.size() < 7) return std::nullopt;
    const auto& b = table->second.bytes;
    if (tag >= le(b, 1, 2)) return std::nullopt;
    std::size_t at = 7;
    // The paths start at byte 7 and are runs of two-byte pids, each closed by a zero pid. There is
    // no table of offsets, so earlier paths have to be stepped over: in 1 3 0 1 4 0, tag 1 is the
    // path 1, 4.
    for (std::uint16_t t = 0; t < tag; ++t) {
      while (at + 2 <= b.size() && le(b, at, 2) != 0) at += 2;
      at += 2;
    }
    std::vector<std::uint16_t> path;
    while (at + 2 <= b.size() && le(b, at, 2) != 0) {
      path.push_back(static_cast<std::uint16_t>(le(b, at, 2)));
      at += 2;
    }
    return path;
  }

  // The collection at the end of a pid path from the root; none when the path leads nowhere.
  const Collection* collection(const std::vector<std::uint16_t>& pids) {
    // Starts at the root and goes down one storage per pid; the last pid names the collection
    // itself. The path 1, 4 goes through the root's pid 1 to the dictionary and gives its type
    // definitions.
    std::string storage;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      const auto props = props_at(storage);
      if (!props || !props->contains(pids[i])) return nullptr;
      const Prop& p = props->at(pids[i]);
      // The pointer is to the cached entry in collections_, so it outlives the local `props`.
      if (i + 1 == pids.size()) return &elements(storage, p);
      storage = storage.empty() ? name_of(p.value) : storage + "/" + name_of(p.value);
    }
    return nullptr;
  }

  // True for the class itself as well as its ancestors. An undefined class is kind of nothing but
  // itself.
  bool is_kind_of(Key class_id, const Key& ancestor) {
    for (int depth = 0; depth < 64; ++depth) {
      if (class_id == ancestor) return true;
      const auto it = classes_.find(class_id);
      if (it == classes_.end() || it->second.parent == class_id) return false;
      class_id = it->second.parent;
    }
    return false;
  }

  // A weak reference of type `type_id` by tag, key pid and key: the tag's collection must be the one the type
  // targets, keyed by that pid, and hold an object of the type's class under that key.
  void check_weak(const std::string& what, const Key& type_id, std::uint16_t tag, std::uint16_t key_pid,
                  const Key& key) {
    const TypeDef* t = resolved(type_id);
    const auto path = tag_path(tag);
    if (!t || t->kind != "WeakObjectReference" || !path) {
      problem(what + " has no weak-reference type or no such tag");
      return;
    }
    std::vector<std::uint16_t> targeted;
    for (const auto& property : t->targets) {
      const auto pid = pid_of_property_.find(property);
      // An unknown property id becomes 0, which can't occur in a tag's path because zero closes
      // it, so the comparison below is bound to fail.
      targeted.push_back(pid == pid_of_property_.end() ? 0 : pid->second);
    }
    // The check goes on after this finding, with the collection that the tag names rather than the
    // one the type targets.
    if (targeted != *path) problem(what + ": its tag names another collection than its type targets");
    const Collection* found = collection(*path);
    if (!found || found->key_pid != key_pid) {
      problem(what + " points at nothing");
      return;
    }
    for (const auto& element : found->elements) {
      // An element without a kept key compares unequal to any key, so it is passed over. The first
      // match decides the outcome.
      if (element.key != key) continue;
      if (!t->inner || !is_kind_of(tree_.at(element.path).class_id, *t->inner)) {
        problem(what + " points at an object of another class");
      }
      return;
    }
    problem(what + " points at nothing");
  }

  void check_object(const std::string& path, const CompoundNode& node) {
    const auto props = props_at(path);
    if (!props) return;
    const auto found = classes_.find(node.class_id);
    if (found == classes_.end()) {
      problem(path + ": its class " + hex(node.class_id) + " isn't defined");
      return;
    }
    const ClassDef& c = found->second;
    if (!c.concrete) problem(path + ": an object of the abstract class " + c.name);
    std::map<std::uint16_t, const PropertyDef*> known;
    for (Key at = node.class_id;;) {
      const ClassDef& k = classes_.at(at);
      // The climb goes from the object's class to the root, so where a pid is defined at two
      // levels the ancestor's definition is the one left. The pointers stay valid because classes_
      // no longer changes in this pass.
      for (const auto& [pid, d] : k.properties) known[pid] = &d;
      if (k.parent == at) break;
      at = k.parent;
    }
    for (const auto& [pid, d] : known) {
      if (!d->optional && !props->contains(pid)) {
        problem(fmt::format("{}: the required {}.{} ({:#06x}) is missing", path, c.name, d->name, pid));
      }
    }
    for (const auto& [pid, p] : *props) {
      const auto d = known.find(pid);
      if (d == known.end()) {
        problem(fmt::format("{}: pid {:#06x} isn't defined for {}", path, pid, c.name));
        continue;
      }
      const std::string what = fmt::format("{}: {}.{}", path, c.name, d->second->name);
      const std::uint16_t form = form_for(d->second->type);
      // The value is examined only when the form agrees, since check_value() reads the bytes
      // according to the form.
      if (p.form != form) {
        problem(fmt::format("{} is stored as {:#04x}, its type calls for {:#04x}", what, p.form, form));
        continue;
      }
      check_value(what, path, d->second->type, p);
    }
  }

  void check_value(const std::string& what, const std::string& path, const Key& type_id, const Prop& p) {
    const TypeDef* t = resolved(type_id);
    switch (p.form) {
      case 0x22: {
        const std::string child = path + "/" + name_of(p.value);
        if (!tree_.contains(child) || !tree_.at(child).storage) problem(what + " names a missing storage");
        return;
      }
      case 0x32:
      // Reading the collection is the check: elements() reports a bad index, missing storages and
      // wrong keys the first time, and the result isn't needed here.
      case 0x3A: elements(path, p); return;
      case 0x02: {
        const auto key = weak_target(p);
        if (!key) {
          problem(what + " is a malformed weak reference");
          return;
        }
        check_weak(what, type_id, static_cast<std::uint16_t>(le(p.value, 0, 2)),
                   static_cast<std::uint16_t>(le(p.value, 2, 2)), *key);
        return;
      }
      case 0x12: {
        // The tag and key pid are stored once in the index for the whole vector, so they are
        // passed along with each key.
        const auto vector = weak_vector(path + "/" + name_of(p.value) + " index");
        if (!vector || !t || !t->inner) return;
        for (std::size_t i = 0; i < vector->keys.size(); ++i) {
          check_weak(fmt::format("{} element {}", what, i), *t->inner, vector->tag, vector->key_pid, vector->keys[i]);
        }
        return;
      }
      default: break;
    }
    if (!t) return;
    if (const auto size = fixed_size(type_id)) {
      // Returning on a wrong size also means that the reads below find as many bytes as the type
      // takes, such as the 16 of an extendible enumeration.
      if (p.value.size() != *size) {
        problem(fmt::format("{} is {} bytes, its type {} takes {}", what, p.value.size(), t->name, *size));
        return;
      }
    }
    if (t->kind == "Enumeration" && !p.value.empty()) {
      std::int64_t v = 0;
      // Goes from the last byte down to the first because the value is little-endian: 02 01 gives
      // 0x0102.
      for (std::size_t i = p.value.size(); i-- > 0;) v = (v << 8) | p.value[i];
      if (std::find(t->values.begin(), t->values.end(), v) == t->values.end()) {
        problem(fmt::format("{} holds {}, which {} doesn't list", what, v, t->name));
      }
    } else if (t->kind == "ExtendibleEnumeration") {
      if (std::find(t->elements.begin(), t->elements.end(), key_at(p.value, 0)) == t->elements.end()) {
        problem(what + " holds a value " + t->name + " doesn't list");
      }
    } else if (t->kind == "String") {
      // The shortest valid string is a lone two-byte zero, the empty string; a value of no bytes
      // is a finding.
      if (p.value.size() < 2 || p.value.size() % 2 != 0 || p.value[p.value.size() - 1] != 0 ||
          p.value[p.value.size() - 2] != 0) {
        problem(what + " isn't a terminated string");
      }
    } else if ((t->kind == "VariableArray" || t->kind == "Set") && t->inner) {
      // Reference elements have no fixed size and are skipped. The test for more than zero keeps
      // the remainder from dividing by zero, as with an array type of count 0. With 4-byte
      // elements, a value of 10 bytes is reported.
      const auto element = fixed_size(*t->inner);
      if (element && *element > 0 && p.value.size() % *element != 0)
        problem(what + " isn't a whole number of elements");
    }
  }
};

}  // namespace aaf_checks

// The entry point for tests. The checker lives for this one call, so its reference to `tree` holds
// throughout, and the findings are returned as a copy of their own.
inline std::vector<std::string> aaf_model_problems(const std::map<std::string, CompoundNode>& tree) {
  return aaf_checks::Checker(tree).run();
}

}  // namespace vorn::test
