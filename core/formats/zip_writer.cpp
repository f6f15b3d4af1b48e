/*
 * Packs entries front to back into one output file and keeps a record of each for the directory at
 * the end. Opening an entry writes its local header with zeros where the CRC and sizes belong; the
 * data follows, deflated on the way or as it is, and closing the entry goes back to fill those
 * places in. Appended bytes pass through one function that counts them, and that count supplies
 * the offsets the directory and end records point to. One entry can be open at a time, and the
 * archive is finished once, with no entry open.
 */
#include "core/formats/zip_writer.hpp"
#include "core/base/result.hpp"
#include "core/formats/zip_signatures.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

namespace vorn::formats {

namespace {

constexpr std::uint16_t kZip64ExtraId = 0x0001;
// 4.5: the version that knows ZIP64; the high byte of "made by" says Unix, so the permissions below count.
constexpr std::uint16_t kVersionNeeded = 45;
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | kVersionNeeded;
// Bit 11 of the general purpose flags, 0x0800: the name is UTF-8.
constexpr std::uint16_t kUtf8Names = 1 << 11;
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;
// DOS date of 1980-01-01 (year 0, month 1, day 1) at 00:00:00.
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kDosTime = 0x0000;
// The Unix mode sits in the upper 16 bits: 0100644 is a regular file with rw-r--r--.
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
// A folder with rwxr-xr-x; the low 0x10 is the DOS directory bit, for readers that ignore the Unix
// half.
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;
// In a 32-bit size or offset field this value sends the reader to the ZIP64 extra field for the
// real one.
constexpr std::uint32_t kSizeInExtra = 0xFFFFFFFF;
// Signature 4, five 16-bit fields 10, CRC 4, two sizes 8, name and extra lengths 4: 30 bytes,
// after which the name starts.
constexpr std::size_t kLocalFixedBytes = 30;
constexpr std::size_t kLocalExtraBytes = 20;    // id, length, then the two sizes
constexpr std::size_t kCentralExtraBytes = 28;  // id, length, then the two sizes and the local offset
constexpr std::size_t kOffsetExtraBytes = 12;   // id, length, then the local offset alone
constexpr std::size_t kDeflateChunk = 1 << 16;

// Collects a record's fields in little-endian order, whatever the host's byte order, so a header
// goes out in a single write.
struct Bytes {
  std::vector<std::uint8_t> out;
  void u16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
};

// Eight tables, so eight bytes are folded per step.
struct CrcTables {
  // t[n][b] is what byte b contributes to the CRC once n more bytes have followed it.
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One step for each bit, lowest first, as the reflected polynomial requires.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t n = 1; n < 8; ++n) {
      // Passing the previous table's value through one more zero byte gives the next table, so
      // t[0] has to be complete first.
      for (std::size_t i = 0; i < 256; ++i) t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xFF];
    }
  }
};

// 70000 becomes 0xFFFF, which sends a reader to the ZIP64 end record; finish writes that record
// for every archive, so 65535 itself is also covered.
std::uint16_t clamp16(std::uint64_t v) { return v > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(v); }
std::uint32_t clamp32(std::uint64_t v) { return v > 0xFFFFFFFF ? kSizeInExtra : static_cast<std::uint32_t>(v); }

}  // namespace

// The register is inverted on entry and again on return, so calls chain: the CRC of a then b
// equals zip_crc32(zip_crc32(0, a), b).
std::uint32_t zip_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Built on the first call and shared by later ones; C++ makes this initialization thread-safe.
  static const CrcTables tables;
  const auto& t = tables.t;
  crc = ~crc;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    // The running CRC reaches only the first four bytes of a block; the other four are looked up
    // as they are.
    const std::uint32_t lo = crc ^ (std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
                                    std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24);
    // The first byte has seven more behind it in the block and so uses table 7, down to table 0
    // for the last.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][bytes[i + 4]] ^
          t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
  }
  // The tail that doesn't fill a block: of 20 bytes, 16 go through the loop above and 4 through
  // this one.
  for (; i < bytes.size(); ++i) crc = (crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}

// One deflate stream, alive while a deflated entry is open.
struct StoredZipWriter::Deflater {
  // zlib's internal state points back at this struct, so it must stay at one address; the writer
  // holds the Deflater by pointer and can still be moved.
  z_stream stream{};
  bool ready = false;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kDeflateChunk);
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

StoredZipWriter::StoredZipWriter(os::OutFile file, std::string what) : file_(std::move(file)), what_(std::move(what)) {}
// These are defined here because the header only declares Deflater, and unique_ptr needs the full
// type to destroy it.
StoredZipWriter::StoredZipWriter(StoredZipWriter&&) noexcept = default;
StoredZipWriter& StoredZipWriter::operator=(StoredZipWriter&&) noexcept = default;
StoredZipWriter::~StoredZipWriter() = default;

Result<StoredZipWriter> StoredZipWriter::create(const std::filesystem::path& path, std::string_view what) {
  auto file = VORN_TRY(os::OutFile::create(path));
  return StoredZipWriter(std::move(file), std::string(what));
}

CoreError StoredZipWriter::failure(std::string_view reason) const {
  return internal_error("couldn't write " + what_ + ": " + std::string(reason));
}

// Everything appended goes through here so that written_ stays equal to the archive's length; the
// in-place header updates bypass it because they add no bytes.
Result<void> StoredZipWriter::put(std::span<const std::uint8_t> bytes) {
  if (auto ok = file_.write(bytes); !ok) return ok;
  written_ += bytes.size();
  return {};
}

// Writes the local header for files and folders alike. The checks come before the first byte, so a
// refused name leaves the archive as it was.
Result<void> StoredZipWriter::start_entry(std::string name, bool folder, bool deflated) {
  if (finished_) return std::unexpected(failure("the archive is already finished"));
  if (open_) return std::unexpected(failure("an entry is still open"));
  // The header stores the name's length in 16 bits, and the casts below rely on this limit.
  if (name.empty() || name.size() > 0xFFFF) return std::unexpected(failure("an entry name must be 1 to 65535 bytes"));
  // Readers disagree on which of two equal names wins, so an archive never holds two.
  if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; })) {
    return std::unexpected(failure("there is already an entry named " + name));
  }
  // The offset is taken before the header is written, so it points at the header's signature.
  Entry entry{std::move(name), folder, deflated, written_, 0, 0, 0};
  if (deflated) {
    auto deflater = std::make_unique<Deflater>();
    // Negative window bits give raw deflate without zlib's own header and checksum, which is the
    // form a zip entry holds.
    if (deflateInit2(&deflater->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return std::unexpected(failure("zlib couldn't start a deflate stream"));
    }
    // Set only once zlib has started, so the destructor doesn't end a stream that never began.
    deflater->ready = true;
    Bytes header;
    header.u32(kZipLocalHeader);
    header.u16(kVersionDeflate);
    header.u16(kUtf8Names);
    header.u16(kDeflate);
    header.u16(kDosTime);
    header.u16(kDosDate);
    header.u32(0);  // CRC and the two sizes, filled in when the entry ends
    header.u32(0);
    header.u32(0);
    header.u16(static_cast<std::uint16_t>(entry.name.size()));
    header.u16(0);
    header.text(entry.name);
    if (auto ok = put(header.out); !ok) return ok;
    // The entry counts as open only after its header has been written.
    deflater_ = std::move(deflater);
    open_ = std::move(entry);
    return {};
  }
  Bytes header;
  header.u32(kZipLocalHeader);
  header.u16(kVersionNeeded);
  header.u16(kUtf8Names);
  header.u16(kStored);
  header.u16(kDosTime);
  header.u16(kDosDate);
  header.u32(0);  // CRC, filled in when the entry ends
  header.u32(kSizeInExtra);
  header.u32(kSizeInExtra);
  header.u16(static_cast<std::uint16_t>(entry.name.size()));
  header.u16(kLocalExtraBytes);
  header.text(entry.name);
  header.u16(kZip64ExtraId);
  // The field's length leaves out its own id and length: 20 - 4 = 16, the two 64-bit sizes.
  header.u16(kLocalExtraBytes - 4);
  header.u64(0);  // sizes, filled in when the entry ends
  header.u64(0);
  if (auto ok = put(header.out); !ok) return ok;
  // A folder has no data, so its zero CRC and sizes are already final and it needs no end_file.
  if (folder) {
    entries_.push_back(std::move(entry));
  } else {
    open_ = std::move(entry);
  }
  return {};
}

Result<void> StoredZipWriter::add_folder(std::string_view name) {
  std::string folder(name);
  if (!folder.ends_with('/')) folder += '/';
  return start_entry(std::move(folder), true, false);
}

Result<void> StoredZipWriter::begin_file(std::string_view name, ZipEntryMode mode) {
  return start_entry(std::string(name), false, mode == ZipEntryMode::Deflated);
}

// Compresses bytes into the open entry and appends what zlib gives out. With `last`, the stream is
// also ended, so nothing more can follow.
Result<void> StoredZipWriter::deflate_into_file(std::span<const std::uint8_t> bytes, bool last) {
  z_stream& stream = deflater_->stream;
  // zlib takes 32-bit lengths; larger spans go in slices.
  std::size_t from = 0;
  // Runs at least once, so that the empty span passed by end_file still reaches zlib with
  // Z_FINISH.
  do {
    const std::size_t slice = std::min<std::size_t>(bytes.size() - from, 1u << 30);
    const bool final_slice = from + slice == bytes.size();
    stream.next_in = const_cast<Bytef*>(bytes.data() + from);
    stream.avail_in = static_cast<uInt>(slice);
    // Finishing has to wait for the last slice, or the stream would end with input still to come.
    const int flush = last && final_slice ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    // A full output buffer means zlib may hold more, so it is called again until it leaves room,
    // and when finishing until it reports the end.
    do {
      stream.next_out = deflater_->out.data();
      stream.avail_out = static_cast<uInt>(deflater_->out.size());
      status = deflate(&stream, flush);
      // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the
      // previous call filled the buffer exactly.
      if (status == Z_STREAM_ERROR) return std::unexpected(failure("zlib refused the data"));
      const std::size_t produced = deflater_->out.size() - stream.avail_out;
      if (auto ok = put(std::span(deflater_->out.data(), produced)); !ok) return ok;
      open_->compressed += produced;
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    from += slice;
  } while (from < bytes.size());
  return {};
}

Result<void> StoredZipWriter::write(std::span<const std::uint8_t> bytes) {
  if (!open_) return std::unexpected(failure("no entry is open"));
  if (open_->deflated) {
    if (auto ok = deflate_into_file(bytes, false); !ok) return ok;
  } else {
    if (auto ok = put(bytes); !ok) return ok;
  }
  // CRC and size describe the uncompressed bytes in both modes.
  open_->crc = zip_crc32(open_->crc, bytes);
  open_->size += bytes.size();
  return {};
}

Result<void> StoredZipWriter::end_file() {
  if (!open_) return std::unexpected(failure("no entry is open"));
  if (open_->deflated) {
    // Draws out what zlib still holds back and the end of the stream, which count towards the
    // compressed size checked below.
    if (auto ok = deflate_into_file({}, true); !ok) return ok;
    deflater_.reset();
    // The largest size let through is 0xFFFFFFFE, because 0xFFFFFFFF is the ZIP64 marker and this
    // entry has no such field.
    if (open_->size > 0xFFFFFFFE || open_->compressed > 0xFFFFFFFE) {
      return std::unexpected(failure("a compressed entry must stay below 4 GiB"));
    }
    if (auto ok = file_.flush(); !ok) return ok;
    Bytes fields;
    fields.u32(open_->crc);
    fields.u32(static_cast<std::uint32_t>(open_->compressed));
    fields.u32(static_cast<std::uint32_t>(open_->size));
    // The CRC starts at byte 14, after the signature and five 16-bit fields; compressed size and
    // then uncompressed size follow it directly.
    if (auto ok = file_.write_at(open_->offset + 14, fields.out); !ok) return ok;
    entries_.push_back(std::move(*open_));
    open_.reset();
    return {};
  }
  // The header went out before the bytes; its CRC and sizes are written into it now, in place.
  if (auto ok = file_.flush(); !ok) return ok;
  Bytes crc;
  crc.u32(open_->crc);
  if (auto ok = file_.write_at(open_->offset + 14, crc.out); !ok) return ok;
  Bytes sizes;
  // Stored data has the same size before and after, so one value fills both fields.
  sizes.u64(open_->size);
  sizes.u64(open_->size);
  // Skips the fixed part, the name and the extra field's id and length: for a 9-byte name, 30 + 9
  // + 4 = 43 bytes past the header's start.
  if (auto ok = file_.write_at(open_->offset + kLocalFixedBytes + open_->name.size() + 4, sizes.out); !ok) return ok;
  entries_.push_back(std::move(*open_));
  open_.reset();
  return {};
}

// Writes one directory header per entry, in the order they were added, then the ZIP64 end record,
// its locator and the classic end record.
Result<void> StoredZipWriter::finish() {
  if (open_) return std::unexpected(failure("an entry is still open"));
  if (finished_) return std::unexpected(failure("the archive is already finished"));
  const std::uint64_t directory_offset = written_;
  for (const auto& entry : entries_) {
    if (entry.deflated) {
      // An offset of exactly 0xFFFFFFFF counts as far too, since that value would be read as the
      // marker.
      const bool far = entry.offset >= kSizeInExtra;
      Bytes header;
      header.u32(kZipCentralHeader);
      header.u16(kVersionMadeBy);
      header.u16(far ? kVersionNeeded : kVersionDeflate);
      header.u16(kUtf8Names);
      header.u16(kDeflate);
      header.u16(kDosTime);
      header.u16(kDosDate);
      header.u32(entry.crc);
      header.u32(static_cast<std::uint32_t>(entry.compressed));
      header.u32(static_cast<std::uint32_t>(entry.size));
      header.u16(static_cast<std::uint16_t>(entry.name.size()));
      header.u16(far ? kOffsetExtraBytes : 0);
      header.u16(0);  // comment
      header.u16(0);  // disk
      header.u16(0);  // internal attributes
      header.u32(kFileAttributes);
      header.u32(far ? kSizeInExtra : static_cast<std::uint32_t>(entry.offset));
      header.text(entry.name);
      if (far) {
        // Behind a large stored entry the local header may lie past 4 GiB: only its offset moves to ZIP64.
        header.u16(kZip64ExtraId);
        header.u16(kOffsetExtraBytes - 4);
        header.u64(entry.offset);
      }
      if (auto ok = put(header.out); !ok) return ok;
      continue;
    }
    Bytes header;
    header.u32(kZipCentralHeader);
    header.u16(kVersionMadeBy);
    header.u16(kVersionNeeded);
    header.u16(kUtf8Names);
    header.u16(kStored);
    header.u16(kDosTime);
    header.u16(kDosDate);
    header.u32(entry.crc);
    header.u32(kSizeInExtra);
    header.u32(kSizeInExtra);
    header.u16(static_cast<std::uint16_t>(entry.name.size()));
    header.u16(kCentralExtraBytes);
    header.u16(0);  // comment
    header.u16(0);  // disk
    header.u16(0);  // internal attributes
    header.u32(entry.folder ? kFolderAttributes : kFileAttributes);
    header.u32(kSizeInExtra);  // local header offset, in the extra field
    header.text(entry.name);
    header.u16(kZip64ExtraId);
    header.u16(kCentralExtraBytes - 4);
    // The ZIP64 field has a fixed order: uncompressed size, compressed size, local header offset.
    header.u64(entry.size);
    header.u64(entry.size);
    header.u64(entry.offset);
    if (auto ok = put(header.out); !ok) return ok;
  }
  const std::uint64_t directory_size = written_ - directory_offset;
  // The locator further down points here, so the position is taken before the end record is
  // written.
  const std::uint64_t end64_offset = written_;
  const std::uint64_t count = entries_.size();

  Bytes end;
  end.u32(kZip64EndRecord);
  // Two versions 4, two disk numbers 8, two counts 16, directory size and offset 16: 44 bytes.
  end.u64(44);  // the record's size after this field
  end.u16(kVersionMadeBy);
  end.u16(kVersionNeeded);
  end.u32(0);
  end.u32(0);
  // Entries on this disk, then entries in total; they are equal because the archive is a single
  // piece.
  end.u64(count);
  end.u64(count);
  end.u64(directory_size);
  end.u64(directory_offset);
  end.u32(kZip64EndLocator);
  end.u32(0);
  end.u64(end64_offset);
  end.u32(1);
  end.u32(kZipEndRecord);
  end.u16(0);
  end.u16(0);
  end.u16(clamp16(count));
  end.u16(clamp16(count));
  end.u32(clamp32(directory_size));
  end.u32(clamp32(directory_offset));
  end.u16(0);
  if (auto ok = put(end.out); !ok) return ok;
  if (auto ok = file_.flush(); !ok) return ok;
  if (auto ok = file_.sync(); !ok) return ok;
  // Set once the archive has reached the disk, and before closing, so that no entry can be started
  // afterwards.
  finished_ = true;
  return file_.close();
}

}  // namespace vorn::formats
