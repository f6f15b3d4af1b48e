/*
 * Turns a list of storages and streams into one compound-file image held in memory. The paths
 * first become a flat directory whose entries refer to each other by index, then each storage's
 * children are linked into a search tree. Stream bytes go to the mini stream or to whole sectors,
 * and the directory is serialized only after that, because its records carry the start sectors.
 * The FAT comes last, since it must also cover its own sectors, and the header is then written
 * from the final counts and positions.
 */
#include "core/daw/compound_file.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "core/base/result.hpp"
#include "core/base/text.hpp"

namespace vorn::daw {

namespace {

constexpr std::uint32_t kNoStream = 0xFFFFFFFF;  // also "free sector" and "no sibling"
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kMiniSectorBytes = 64;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kEntriesPerSector = kSectorBytes / 4;  // FAT, mini FAT and DIFAT entries
constexpr std::size_t kDirectoryRecordBytes = 128;
constexpr std::size_t kRecordsPerSector = kSectorBytes / kDirectoryRecordBytes;
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kDifatSlots = kEntriesPerSector - 1;  // the last entry chains to the next DIFAT sector
// With the terminating zero unit, 31 units fill the 64-byte name field of a directory record
// exactly.
constexpr std::size_t kMaxNameUnits = 31;

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The AUID 42464141-000d-4d4f-060e-2b34010101ff ("AAFB"), which AAF readers look for in the header's class id.
constexpr std::uint8_t kAafSignatureClass[16] = {0x41, 0x41, 0x46, 0x42, 0x0D, 0x00, 0x4F, 0x4D,
                                                 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF};
constexpr std::uint16_t kMinorVersion = 0x003E;
constexpr std::uint16_t kMajorVersion = 3;
constexpr std::uint16_t kByteOrderMark = 0xFFFE;
// Both shifts are the base-2 logarithms of the sizes above (1 << 9 = 512, 1 << 6 = 64) and must
// change with them.
constexpr std::uint16_t kSectorShift = 9;
constexpr std::uint16_t kMiniSectorShift = 6;

constexpr std::uint8_t kTypeStorage = 1;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

// One directory record before serialization. Its index in the vector is the stream id that `left`,
// `right` and `child` hold, so entries must not be reordered once created.
struct DirectoryEntry {
  std::string name;
  bool is_storage = true;
  bool is_red = false;
  Bytes bytes;
  ClassId class_id{};
  std::map<std::string, std::uint32_t> child_names;  // byte order of the names
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  // Counts mini sectors for a stream below the cutoff and ordinary sectors for a larger one; an
  // empty stream keeps end-of-chain.
  std::uint32_t start_sector = kEndOfChain;
};

// Walks each path from the root at index 0, creating missing components as storages with a zero
// class id; the entry's kind is applied only to the last component. Entries are reached by index
// because `push_back` may move the vector's elements.
Result<std::vector<DirectoryEntry>> build_directory(std::span<const ImageEntry> entries) {
  std::vector<DirectoryEntry> dir(1);
  dir[0].name = "Root Entry";
  for (const auto& input : entries) {
    std::uint32_t at = 0;
    // `<=` lets the walk handle an empty path: "" gives one empty component, which is skipped, so
    // `at` stays at the root.
    for (std::size_t pos = 0; pos <= input.path.size();) {
      const std::size_t slash = std::min(input.path.find('/', pos), input.path.size());
      const std::string component = input.path.substr(pos, slash - pos);
      pos = slash + 1;
      if (component.empty()) continue;
      if (utf16_units(component).size() > kMaxNameUnits) {
        return std::unexpected(internal_error("AAF name too long: " + component));
      }
      // Names are matched byte for byte here, so "a" and "A" become two entries, although the
      // sibling order compares them upper-cased.
      const auto found = dir[at].child_names.find(component);
      if (found != dir[at].child_names.end()) {
        at = found->second;
        continue;
      }
      const auto index = static_cast<std::uint32_t>(dir.size());
      dir[at].child_names.emplace(component, index);
      DirectoryEntry created;
      created.name = component;
      dir.push_back(std::move(created));
      at = index;
    }
    if (input.kind == ImageEntry::Kind::Storage) {
      dir[at].class_id = input.class_id;
    } else {
      dir[at].is_storage = false;
      dir[at].bytes = input.bytes;
    }
  }
  return dir;
}

// The compound-file order of names: upper-cased UTF-16, shorter first, then by the first differing unit.
bool sorts_before(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The children of one storage, linked into a balanced red-black tree.
struct SiblingTree {
  std::vector<DirectoryEntry>& dir;
  const std::vector<std::uint32_t>& sorted;  // the children's entries in compound-file order
  unsigned red_depth;                        // the depth whose nodes are red; 0 for none
};

// Makes sorted[begin, end) a subtree whose root sits at `depth`; answers that root, or no stream for none.
std::uint32_t build_sibling_tree(const SiblingTree& tree, std::size_t begin, std::size_t end, unsigned depth) {
  // An empty range ends the recursion and becomes a missing child link.
  if (begin >= end) return kNoStream;
  // Halving keeps the two sides within one node of each other, so only the deepest level can be
  // incomplete. Four children give sorted[2] as root, sorted[1] and sorted[3] below it, and
  // sorted[0] at depth 2.
  const std::size_t mid = begin + (end - begin) / 2;
  const std::uint32_t node = tree.sorted[mid];
  tree.dir[node].is_red = tree.red_depth != 0 && depth == tree.red_depth;
  tree.dir[node].left = build_sibling_tree(tree, begin, mid, depth + 1);
  tree.dir[node].right = build_sibling_tree(tree, mid + 1, end, depth + 1);
  return node;
}

void link_siblings(std::vector<DirectoryEntry>& dir) {
  for (auto& parent : dir) {
    if (parent.child_names.empty()) continue;
    std::vector<std::pair<std::u16string, std::uint32_t>> keyed;
    for (const auto& [name, index] : parent.child_names) keyed.emplace_back(utf16_units(unicode_upper(name)), index);
    // Names equal after upper-casing keep the byte order of the map, which keeps the output
    // reproducible.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return sorts_before(a.first, b.first); });
    std::vector<std::uint32_t> sorted;
    for (const auto& k : keyed) sorted.push_back(k.second);
    // Ends as the depth of the deepest level, floor(log2(n)): 0 for one child, 1 for two or three,
    // 2 for four. Colouring just that level red gives every path the same number of black nodes
    // and never puts a red node under a red one; a lone root stays black.
    unsigned height = 0;
    while ((std::size_t{2} << height) <= sorted.size()) ++height;
    const SiblingTree tree{.dir = dir, .sorted = sorted, .red_depth = height};
    const std::uint32_t root = build_sibling_tree(tree, 0, sorted.size(), 0);
    parent.child = root;
  }
}

// Keeps the FAT and the sector contents in step: entry n of `fat_` describes the 512 bytes at n *
// 512 in `body_`.
class SectorWriter {
 public:
  // Cuts the bytes into whole sectors and chains them in the FAT; gives the first sector or end-of-chain.
  std::uint32_t allocate(const Bytes& bytes) {
    if (bytes.empty()) return kEndOfChain;
    const auto first = static_cast<std::uint32_t>(fat_.size());
    const std::size_t count = (bytes.size() + kSectorBytes - 1) / kSectorBytes;
    for (std::size_t i = 0; i < count; ++i) {
      // Each entry names the following sector and the last ends the chain: 600 bytes starting at
      // sector 3 give FAT[3] = 4 and FAT[4] = end-of-chain.
      fat_.push_back(i + 1 == count ? kEndOfChain : first + static_cast<std::uint32_t>(i) + 1);
    }
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    // Zero-fills the last sector, so that the next allocation starts on a sector boundary.
    body_.resize(fat_.size() * kSectorBytes, 0);
    return first;
  }

  // The FAT and DIFAT entries are appended through this reference without matching body bytes, so
  // `allocate` must not be called after that.
  std::vector<std::uint32_t>& fat() { return fat_; }
  Bytes& body() { return body_; }

 private:
  std::vector<std::uint32_t> fat_;
  Bytes body_;
};

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// Appends exactly 128 bytes; the fields are positional, so their order and widths must stay as
// they are.
void put_directory_record(Bytes& out, const DirectoryEntry& entry, std::uint8_t type, std::uint64_t size) {
  const std::u16string name = utf16_units(entry.name);
  const std::size_t start = out.size();
  for (char16_t unit : name) put_le16(out, unit);
  // Pads the name field to 64 bytes, which also supplies the terminating zero counted in the
  // length below.
  out.resize(start + 64, 0);
  put_le16(out, static_cast<std::uint16_t>((name.size() + 1) * 2));
  out.push_back(type);
  out.push_back(entry.is_red ? kRed : kBlack);
  put_le32(out, entry.left);
  put_le32(out, entry.right);
  put_le32(out, entry.child);
  if (type == kTypeStream) {
    out.resize(out.size() + 16, 0);
  } else {
    put_bytes(out, entry.class_id);
  }
  put_le32(out, 0);  // state bits
  put_le64(out, 0);  // creation time
  put_le64(out, 0);  // modification time
  put_le32(out, entry.start_sector);
  put_le64(out, size);
}

void put_empty_record(Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + kDirectoryRecordBytes, 0);
  // The offsets of the left, right and child links: zero there would point at the root entry, so
  // an unused record needs "no stream".
  for (std::size_t at : {68u, 72u, 76u}) {
    for (std::size_t i = 0; i < 4; ++i) out[start + at + i] = 0xFF;
  }
}

}  // namespace

Result<Bytes> build_compound_image(std::span<const ImageEntry> entries) {
  auto built = VORN_TRY(build_directory(entries));
  std::vector<DirectoryEntry>& dir = built;
  link_siblings(dir);

  Bytes mini_stream;
  std::vector<std::uint32_t> mini_fat;
  for (std::size_t i = 1; i < dir.size(); ++i) {
    auto& entry = dir[i];
    // Larger streams are left for the sector pass below; both tests use the same cutoff, so a
    // stream of exactly 4,096 bytes gets ordinary sectors.
    if (entry.is_storage || entry.bytes.empty() || entry.bytes.size() >= kMiniStreamCutoff) continue;
    const auto first = static_cast<std::uint32_t>(mini_fat.size());
    entry.start_sector = first;
    mini_stream.insert(mini_stream.end(), entry.bytes.begin(), entry.bytes.end());
    // Padding each stream to whole mini sectors keeps the mini stream in step with `mini_fat`: a
    // 100-byte stream takes 128 bytes and two entries.
    mini_stream.resize(ceil_div(mini_stream.size(), kMiniSectorBytes) * kMiniSectorBytes, 0);
    const std::size_t count = ceil_div(entry.bytes.size(), kMiniSectorBytes);
    for (std::size_t k = 0; k < count; ++k) {
      mini_fat.push_back(k + 1 == count ? kEndOfChain : first + static_cast<std::uint32_t>(k) + 1);
    }
  }
  // Fills the last mini FAT sector with free entries; the zero padding of `allocate` would read as
  // links to mini sector 0.
  if (!mini_fat.empty()) mini_fat.resize(ceil_div(mini_fat.size(), kEntriesPerSector) * kEntriesPerSector, kNoStream);

  SectorWriter sectors;
  // The root entry's chain holds the mini stream, and its record below carries the mini stream's
  // size.
  dir[0].start_sector = sectors.allocate(mini_stream);
  for (std::size_t i = 1; i < dir.size(); ++i) {
    auto& entry = dir[i];
    if (!entry.is_storage && entry.bytes.size() >= kMiniStreamCutoff)
      entry.start_sector = sectors.allocate(entry.bytes);
  }
  Bytes mini_fat_bytes;
  for (std::uint32_t v : mini_fat) put_le32(mini_fat_bytes, v);
  const std::uint32_t first_mini_fat = sectors.allocate(mini_fat_bytes);

  Bytes directory;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const auto& entry = dir[i];
    if (i == 0) {
      put_directory_record(directory, entry, kTypeRoot, mini_stream.size());
    } else if (entry.is_storage) {
      // A copy, so that the storage's record gets start sector 0 instead of the end-of-chain
      // default.
      DirectoryEntry storage = entry;
      storage.start_sector = 0;
      put_directory_record(directory, storage, kTypeStorage, 0);
    } else {
      put_directory_record(directory, entry, kTypeStream, entry.bytes.size());
    }
  }
  // Completes the last directory sector with unused records, four to a sector.
  for (std::size_t n = dir.size(); n % kRecordsPerSector != 0; ++n) put_empty_record(directory);
  const std::uint32_t first_directory = sectors.allocate(directory);

  // The number of sectors allocated so far; the FAT sectors take the numbers from `t` on and the
  // DIFAT sectors follow them.
  const std::size_t t = sectors.fat().size();
  std::size_t fat_count = 0;
  std::size_t difat_count = 0;
  // The FAT also describes its own and the DIFAT sectors, so the counts are recomputed until they
  // settle. With t = 128 one FAT sector looks enough, but 129 sectors need two, and 130 still fit
  // in two.
  for (;;) {
    const std::size_t f = ceil_div(t + fat_count + difat_count, kEntriesPerSector);
    const std::size_t d = f > kHeaderFatSlots ? ceil_div(f - kHeaderFatSlots, kDifatSlots) : 0;
    if (f == fat_count && d == difat_count) break;
    fat_count = f;
    difat_count = d;
  }
  std::vector<std::uint32_t>& fat = sectors.fat();
  fat.insert(fat.end(), fat_count, kFatSector);
  fat.insert(fat.end(), difat_count, kDifatSector);
  // Only grows the table, as the loop above made room for every sector; the spare entries are
  // marked free.
  fat.resize(fat_count * kEntriesPerSector, kNoStream);
  // The sector number of the k-th FAT sector, or the free marker past the last one, which fills
  // unused header and DIFAT slots.
  auto fat_sector = [&](std::size_t k) { return k < fat_count ? static_cast<std::uint32_t>(t + k) : kNoStream; };

  Bytes out;
  out.reserve(kSectorBytes + sectors.body().size() + (fat_count + difat_count) * kSectorBytes);
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  out.insert(out.end(), std::begin(kAafSignatureClass), std::end(kAafSignatureClass));
  put_le16(out, kMinorVersion);
  put_le16(out, kMajorVersion);
  put_le16(out, kByteOrderMark);
  put_le16(out, kSectorShift);
  put_le16(out, kMiniSectorShift);
  out.resize(out.size() + 6, 0);
  put_le32(out, 0);  // directory sectors: always 0 in version 3
  put_le32(out, static_cast<std::uint32_t>(fat_count));
  put_le32(out, first_directory);
  put_le32(out, 0);  // transaction signature
  put_le32(out, kMiniStreamCutoff);
  put_le32(out, first_mini_fat);
  put_le32(out, static_cast<std::uint32_t>(mini_fat_bytes.size() / kSectorBytes));
  put_le32(out, difat_count == 0 ? kEndOfChain : static_cast<std::uint32_t>(t + fat_count));
  put_le32(out, static_cast<std::uint32_t>(difat_count));
  // These 109 slots bring the header to exactly 512 bytes, so sector n starts at byte (n + 1) *
  // 512 of the file.
  for (std::size_t k = 0; k < kHeaderFatSlots; ++k) put_le32(out, fat_sector(k));

  // The order must match the numbers given out above: data, then FAT, then DIFAT sectors.
  put_bytes(out, sectors.body());
  for (std::uint32_t v : fat) put_le32(out, v);
  for (std::size_t k = 0; k < difat_count; ++k) {
    // Continues where the header's slots end: DIFAT sector 0 lists FAT sectors 109 to 235, and
    // sector 1 begins at 236.
    for (std::size_t j = 0; j < kDifatSlots; ++j) put_le32(out, fat_sector(kHeaderFatSlots + kDifatSlots * k + j));
    put_le32(out, k + 1 == difat_count ? kEndOfChain : static_cast<std::uint32_t>(t + fat_count + k + 1));
  }
  return out;
}

}  // namespace vorn::daw
