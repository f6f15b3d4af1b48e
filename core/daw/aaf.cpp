/*
 * Turns a build plan into an AAF file whose audio stays outside it, linked by URL. `write_aaf`
 * reads each WAV's format bytes into an `AafSessionInfo`, and `build_aaf_image` serialises one
 * Header tree from it into the entries of a baseline image. In that tree each clip becomes three
 * mobs, and references lead from the composition through the master mob and the file mob to an
 * import mob that refers to no other. Lengths and starts are counted in units of the session's
 * edit rate, except on the timecode slot, which has its own.
 */
#include "core/daw/aaf.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/base/blake3.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/daw/aaf_baseline.hpp"
#include "core/daw/writing.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"

namespace vorn::daw {

namespace {

namespace fs = std::filesystem;

// Class numbers of the object model (see aaf_class_id).
constexpr std::uint8_t kFiller = 0x09;
constexpr std::uint8_t kOperationGroup = 0x0A;
constexpr std::uint8_t kSequence = 0x0F;
constexpr std::uint8_t kSourceClip = 0x11;
constexpr std::uint8_t kTimecode = 0x14;
constexpr std::uint8_t kContentStorage = 0x18;
constexpr std::uint8_t kWaveDescriptor = 0x2C;
constexpr std::uint8_t kHeader = 0x2F;
constexpr std::uint8_t kIdentification = 0x30;
constexpr std::uint8_t kNetworkLocator = 0x32;
constexpr std::uint8_t kCompositionMob = 0x35;
constexpr std::uint8_t kMasterMob = 0x36;
constexpr std::uint8_t kSourceMob = 0x37;
constexpr std::uint8_t kTimelineMobSlot = 0x3B;
constexpr std::uint8_t kImportDescriptor = 0x4A;

// Property ids.
constexpr std::uint16_t kComponentDataDefinition = 0x0201;
constexpr std::uint16_t kComponentLength = 0x0202;
constexpr std::uint16_t kOperationGroupOperation = 0x0B01;
constexpr std::uint16_t kOperationGroupInputSegments = 0x0B02;
constexpr std::uint16_t kSequenceComponents = 0x1001;
constexpr std::uint16_t kSourceReferenceSourceId = 0x1101;
constexpr std::uint16_t kSourceReferenceSlotId = 0x1102;
constexpr std::uint16_t kSourceClipStartTime = 0x1201;
constexpr std::uint16_t kTimecodeStart = 0x1501;
constexpr std::uint16_t kTimecodeFps = 0x1502;
constexpr std::uint16_t kTimecodeDrop = 0x1503;
constexpr std::uint16_t kContentStorageMobs = 0x1901;
constexpr std::uint16_t kLocator = 0x2F01;
constexpr std::uint16_t kDescriptorSampleRate = 0x3001;
constexpr std::uint16_t kDescriptorLength = 0x3002;
constexpr std::uint16_t kDescriptorContainerFormat = 0x3004;
constexpr std::uint16_t kWaveSummary = 0x3801;
constexpr std::uint16_t kHeaderByteOrder = 0x3B01;
constexpr std::uint16_t kHeaderLastModified = 0x3B02;
constexpr std::uint16_t kHeaderContent = 0x3B03;
constexpr std::uint16_t kHeaderDictionary = 0x3B04;
constexpr std::uint16_t kHeaderVersion = 0x3B05;
constexpr std::uint16_t kHeaderIdentificationList = 0x3B06;
constexpr std::uint16_t kHeaderObjectModelVersion = 0x3B07;
constexpr std::uint16_t kHeaderOperationalPattern = 0x3B09;
constexpr std::uint16_t kHeaderEssenceContainers = 0x3B0A;
constexpr std::uint16_t kHeaderDescriptiveSchemes = 0x3B0B;
constexpr std::uint16_t kCompanyName = 0x3C01;
constexpr std::uint16_t kProductName = 0x3C02;
constexpr std::uint16_t kProductVersion = 0x3C03;
constexpr std::uint16_t kProductVersionString = 0x3C04;
constexpr std::uint16_t kProductId = 0x3C05;
constexpr std::uint16_t kIdentificationDate = 0x3C06;
constexpr std::uint16_t kToolkitVersion = 0x3C07;
constexpr std::uint16_t kPlatform = 0x3C08;
constexpr std::uint16_t kGenerationAuid = 0x3C09;
constexpr std::uint16_t kNetworkLocatorUrl = 0x4001;
constexpr std::uint16_t kMobId = 0x4401;
constexpr std::uint16_t kMobName = 0x4402;
constexpr std::uint16_t kMobSlots = 0x4403;
constexpr std::uint16_t kMobLastModified = 0x4404;
constexpr std::uint16_t kMobCreationTime = 0x4405;
constexpr std::uint16_t kMobUsageCode = 0x4408;
constexpr std::uint16_t kSourceMobEssenceDescription = 0x4701;
constexpr std::uint16_t kSlotId = 0x4801;
constexpr std::uint16_t kSlotName = 0x4802;
constexpr std::uint16_t kSlotSegment = 0x4803;
constexpr std::uint16_t kSlotPhysicalTrackNumber = 0x4804;
constexpr std::uint16_t kSlotEditRate = 0x4B01;
constexpr std::uint16_t kSlotOrigin = 0x4B02;

// Tags into the baseline's referenced-properties table.
constexpr std::uint16_t kDataDefinitionsTag = 2;
constexpr std::uint16_t kContainerDefinitionsTag = 3;
constexpr std::uint16_t kOperationDefinitionsTag = 4;

// These identifiers are kept as text and turned into bytes by `parse_auid` where they are used.
constexpr std::string_view kDataDefSound = "01030202-0200-0000-060e-2b3404010101";
constexpr std::string_view kDataDefTimecode = "01030201-0100-0000-060e-2b3404010101";
constexpr std::string_view kContainerDefAaf = "4313b571-d8ba-11d2-809b-006008143e6f";
constexpr std::string_view kAudioChannelCombiner = "6b46dd7a-132d-4856-ab21-8b751d8462ec";
constexpr std::string_view kUsageTopLevel = "0d010102-0101-0700-060e-2b3404010101";
constexpr std::string_view kEditProtocol = "0d011201-0100-0000-060e-2b3404010105";
// Our product's own identifier, the same in every file we write.
constexpr std::string_view kProductIdText = "5b0c6a2e-8f43-4d1a-9c77-3e5f2b1d0a94";

// Goes with the little-endian helpers below, which write the numeric property values; the two have
// to agree.
constexpr std::uint16_t kIntelByteOrder = 0x4949;
// Frames a second of the timecode slot. It serves as that slot's edit rate, as its frame count and
// in the conversion from samples, so the three can't drift apart.
constexpr std::uint32_t kTimecodeRate = 25;
constexpr std::string_view kCompanyNameText = "Brenhal";
constexpr std::string_view kPlatformText = "windows";
constexpr std::string_view kBrandSuffix = " (Vorn Audio)";

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
// Bounds the walk through a WAV's chunks: an empty chunk moves it on by only eight bytes, so a
// large file of them would otherwise take millions of reads.
constexpr std::uint64_t kMostChunks = 100'000;
// The summary is one property value, whose length is a 16-bit field.
constexpr std::uint64_t kMostFmtBytes = 60'000;

// The source of an import mob's clips, where the chain of references ends.
const MobId kNoMob{};

Bytes le16_value(std::uint16_t v) {
  Bytes out;
  put_le16(out, v);
  return out;
}
Bytes le32_value(std::uint32_t v) {
  Bytes out;
  put_le32(out, v);
  return out;
}
// Takes an unsigned number, as lengths and starts are held here, and writes its 64 bits unchanged.
Bytes i64_value(std::uint64_t v) {
  Bytes out;
  put_le64(out, v);
  return out;
}
Bytes bytes_of(std::span<const std::uint8_t> b) { return Bytes(b.begin(), b.end()); }

// The first 16 bytes of the seed's BLAKE3 digest. The same seed gives the same bytes, so
// identifiers need no random source and no table of those handed out.
std::array<std::uint8_t, 16> digest16(std::string_view seed) {
  Blake3Hasher hasher;
  hasher.update(seed);
  const Blake3Digest digest = hasher.finalize();
  std::array<std::uint8_t, 16> out{};
  std::copy_n(digest.begin(), 16, out.begin());
  return out;
}

// Mobs are told apart by their seed alone: two mobs given the same text would share an id, and
// references to one would fit the other.
MobId mob_id_of(std::string_view seed) {
  const auto material = digest16(seed);
  return aaf_mob_id(material);
}

// Seconds since the Unix epoch; a clock set before 1970 gives 0 instead of a negative time.
std::int64_t now_secs() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(secs, 0);
}

// The part every segment shares: what kind of data it holds and how long it is, in the edit units
// of the slot it will sit in. Sound is the default; the timecode passes its own definition.
AafObject aaf_component(std::uint8_t class_number, std::uint64_t length,
                        std::string_view data_definition = kDataDefSound) {
  AafObject object{aaf_class_id(class_number), {}, {}};
  add_weak_reference(object, kComponentDataDefinition, kDataDefinitionsTag, parse_auid(data_definition));
  add_property(object, kComponentLength, i64_value(length));
  return object;
}

// A reference to `length` units of slot `slot` in the mob `source`, from that slot's beginning.
// The start is 0 because whole files are placed; a clip's place on the timeline comes from the
// filler before it instead.
AafObject aaf_source_clip(std::uint64_t length, const MobId& source, std::uint32_t slot) {
  AafObject clip = aaf_component(kSourceClip, length);
  add_property(clip, kSourceClipStartTime, i64_value(0));
  add_property(clip, kSourceReferenceSourceId, bytes_of(source));
  add_property(clip, kSourceReferenceSlotId, le32_value(slot));
  return clip;
}

// `length` is taken as given and not added up here, so the caller must pass the sum of the
// components' lengths.
AafObject aaf_sequence(std::uint64_t length, std::vector<AafObject> components) {
  AafObject sequence = aaf_component(kSequence, length);
  add_strong_vector(sequence, kSequenceComponents, "Components-1001", std::move(components));
  return sequence;
}

// Slot ids have to be unique within their mob, since a source clip finds its slot by mob id and
// slot id. The physical track number is left out altogether when there is none, rather than
// written as 0.
AafObject aaf_timeline_slot(std::uint32_t slot_id, std::string_view name, std::uint32_t edit_rate, AafObject segment,
                            std::optional<std::uint32_t> physical_track) {
  AafObject slot{aaf_class_id(kTimelineMobSlot), {}, {}};
  add_property(slot, kSlotId, le32_value(slot_id));
  add_property(slot, kSlotName, aaf_string(name));
  add_property(slot, kSlotOrigin, i64_value(0));
  add_property(slot, kSlotEditRate, aaf_rational(static_cast<std::int32_t>(edit_rate)));
  add_strong_reference(slot, kSlotSegment, "Segment-4803", std::move(segment));
  if (physical_track) add_property(slot, kSlotPhysicalTrackNumber, le32_value(*physical_track));
  return slot;
}

// Creation and last change get the same time, as the mob is written once. `slots` is taken over,
// and the essence description or usage code some mobs need is added by the caller afterwards.
AafObject aaf_mob(std::uint8_t class_number, const MobId& id, std::string_view name, std::int64_t secs,
                  std::vector<AafObject> slots) {
  AafObject mob{aaf_class_id(class_number), {}, {}};
  add_property(mob, kMobName, aaf_string(name));
  add_property(mob, kMobId, bytes_of(id));
  add_property(mob, kMobCreationTime, aaf_timestamp(secs));
  add_property(mob, kMobLastModified, aaf_timestamp(secs));
  add_strong_vector(mob, kMobSlots, "Slots-4403", std::move(slots));
  return mob;
}

// One slot per channel, numbered from 1, each holding a sequence of the single segment that
// `segment(k)` makes for channel k. The numbering is the contract between the mobs: slot 2 of a
// master mob refers to slot 2 of the file mob. The counter is wider than `count`, so the loop also
// ends at 65535 channels.
template <class SegmentMaker>
std::vector<AafObject> aaf_mob_slots(std::uint16_t count, std::uint32_t edit_rate, std::uint64_t length,
                                     bool physical_tracks, SegmentMaker segment) {
  std::vector<AafObject> slots;
  for (std::uint32_t k = 1; k <= count; ++k) {
    std::vector<AafObject> components;
    components.push_back(segment(k));
    slots.push_back(aaf_timeline_slot(k, "", edit_rate, aaf_sequence(length, std::move(components)),
                                      physical_tracks ? std::optional<std::uint32_t>(k) : std::nullopt));
  }
  return slots;
}

// Up to four runs of decimal digits as 16-bit numbers (too large for 16 bits: 0), then 1 for a released version.
Bytes product_version(std::string_view text) {
  // Parts that aren't found stay 0: "2.10" gives 2, 10, 0, 0. With the closing byte the value is
  // always nine bytes long.
  std::array<std::uint16_t, 4> parts{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < text.size() && found < parts.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool too_large = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      // The value is checked at each digit and set back to 0 once past 65535, so a run of digits
      // of any length can't overflow it. The flag is needed because later digits start counting
      // again: "700001" passes the limit at 70000 and would otherwise end as 1.
      if (value > 0xFFFF) {
        too_large = true;
        value = 0;
      }
    }
    parts[found++] = too_large ? 0 : static_cast<std::uint16_t>(value);
  }
  Bytes out;
  for (std::uint16_t part : parts) put_le16(out, part);
  out.push_back(1);
  return out;
}

// Says which program wrote the file and when. The generation id comes from the session key with
// its own ending, so it differs from the seeds of the mobs.
AafObject identification(const AafSessionInfo& info) {
  AafObject object{aaf_class_id(kIdentification), {}, {}};
  add_property(object, kCompanyName, aaf_string(kCompanyNameText));
  add_property(object, kProductName, aaf_string(kProgramName));
  add_property(object, kProductVersion, product_version(info.version_text));
  add_property(object, kProductVersionString, aaf_string(info.version_text));
  add_property(object, kToolkitVersion, product_version("1.1.6.0"));
  add_property(object, kProductId, bytes_of(parse_auid(kProductIdText)));
  add_property(object, kIdentificationDate, aaf_timestamp(info.created_secs));
  add_property(object, kPlatform, aaf_string(kPlatformText));
  add_property(object, kGenerationAuid, bytes_of(digest16(info.session_key + "|generation")));
  return object;
}

// The root of the tree that gets serialised. It owns the content storage with all mobs and the
// list of identifications, which holds one entry here.
AafObject header(const AafSessionInfo& info) {
  AafObject object{aaf_class_id(kHeader), {}, {}};
  add_property(object, kHeaderByteOrder, le16_value(kIntelByteOrder));
  add_property(object, kHeaderLastModified, aaf_timestamp(info.created_secs));
  add_property(object, kHeaderVersion, Bytes{1, 2});
  add_property(object, kHeaderObjectModelVersion, le32_value(1));
  add_property(object, kHeaderOperationalPattern, bytes_of(parse_auid(kEditProtocol)));
  // The object model requires both sets: the one container every descriptor names, and no descriptive schemes.
  add_property(object, kHeaderEssenceContainers, bytes_of(parse_auid(kContainerDefAaf)));
  // The property is written with an empty value, which is how an empty set is told from an absent
  // one.
  add_property(object, kHeaderDescriptiveSchemes, {});
  AafObject content{aaf_class_id(kContentStorage), {}, {}};
  // The set is keyed by mob id, so `aaf_mobs` hands over each mob together with the id that is
  // also written inside it.
  add_strong_set(content, kContentStorageMobs, "Mobs-1901", kMobId, aaf_mobs(info));
  add_strong_reference(object, kHeaderContent, "Content-3b03", std::move(content));
  std::vector<AafObject> identifications;
  identifications.push_back(identification(info));
  add_strong_vector(object, kHeaderIdentificationList, "Identifi-ionList-3b06", std::move(identifications));
  // The baseline image carries the dictionary's storage; the Header only names it.
  object.properties.push_back({kHeaderDictionary, StoredForm::StrongReference, aaf_string("Dictionary-3b04")});
  return object;
}

// One message for every way a file can fail the format check; errors in opening or reading keep
// their own.
CoreError not_linkable(const fs::path& path) {
  return message_error(path_text(path) + " isn't a WAV file Vorn can link.");
}

}  // namespace

// Returns the 12-byte RIFF header followed by the whole `fmt ` chunk, header included, as the file
// has them. For the common 16-byte format body that is 12 + 8 + 16 = 36 bytes. The audio itself is
// never read, and chunks before `fmt ` are skipped by seeking. A file without that chunk is
// refused.
Result<Bytes> read_wav_summary(const fs::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  auto length = VORN_TRY(file.length());
  Bytes head(kRiffHeaderBytes);
  auto got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(head))));
  // The buffer holds twelve bytes even when the file has fewer, so the comparisons stay in bounds;
  // the count read is checked next.
  const bool riff = std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0;
  if (got < kRiffHeaderBytes || !riff || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected(not_linkable(path));
  }
  std::uint64_t offset = kRiffHeaderBytes;
  // The condition leaves room for a chunk header within the file, which keeps the subtraction for
  // `body` below from wrapping.
  for (std::uint64_t count = 0; count < kMostChunks && offset + kChunkHeaderBytes <= length; ++count) {
    VORN_TRY(file.seek(offset));
    Bytes chunk(kChunkHeaderBytes);
    auto read = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(chunk))));
    if (read < kChunkHeaderBytes) break;
    const std::uint64_t size = get_le32(chunk, 4);
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      // A size field that claims more than the file holds is cut to what is left, so it can't ask
      // for a huge buffer.
      const std::uint64_t body = std::min(size, length - offset - kChunkHeaderBytes);
      // The 20 header bytes kept in front still fit the 16-bit length with it: 60,000 + 20 is
      // below 65,535.
      if (body > kMostFmtBytes) return std::unexpected(not_linkable(path));
      Bytes summary = head;
      put_bytes(summary, chunk);
      const std::size_t at = summary.size();
      summary.resize(at + body);
      auto body_read = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(summary).subspan(at))));
      // Drops the zeros left at the end if the read came up short.
      summary.resize(at + body_read);
      return summary;
    }
    // Chunks are padded to an even length, and the size field doesn't count the pad byte. A
    // 17-byte body moves the walk on by 8 + 17 + 1 = 26 bytes; without the last term every later
    // chunk would be read one byte off.
    offset += kChunkHeaderBytes + size + (size & 1);
  }
  return std::unexpected(not_linkable(path));
}

// Takes the suffix off as often as it is repeated at the end; elsewhere in the name it stays.
std::string aaf_composition_name(std::string_view folder_name) {
  std::string_view name = folder_name;
  while (name.ends_with(kBrandSuffix)) name.remove_suffix(kBrandSuffix.size());
  return std::string(name);
}

// Seconds to the nearest edit unit: 1.5 s at 48,000 gives 72,000.
std::uint64_t aaf_start_units(double position_secs, std::uint32_t edit_rate) {
  const double units = std::round(position_secs * static_cast<double>(edit_rate));
  // Written as a negation so that NaN, for which every comparison is false, ends up at 0 along
  // with negative positions.
  if (!(units > 0)) return 0;
  // The limit is 2 to the 64th. Converting a double that large to a 64-bit integer is undefined,
  // so it is capped first.
  if (units >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(units);
}

// Makes all mobs of the session, the composition first and then master, file and import mob of
// each clip. `info.edit_rate` must not be 0, since the timecode length is divided by it.
std::vector<std::pair<MobId, AafObject>> aaf_mobs(const AafSessionInfo& info) {
  const std::uint32_t rate = info.edit_rate;
  std::vector<std::pair<MobId, AafObject>> clip_mobs;
  std::vector<AafObject> composition_slots;
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < info.clips.size(); ++i) {
    const AafClip& clip = info.clips[i];
    const std::uint64_t length = clip.frames;
    const std::uint64_t start = clip.start;
    // A clip that reports no channels is treated as mono, so that slot 1, which the composition
    // refers to, exists in its master mob.
    const std::uint16_t channels = std::max<std::uint16_t>(clip.channels, 1);
    end = std::max(end, start + length);
    // The index keeps two clips of the same file apart; with the URL alone they would get the same
    // three ids.
    const std::string clip_key = fmt::format("{}|{}|{}", info.session_key, i, clip.url);
    const MobId master_id = mob_id_of(clip_key + "|master");
    const MobId file_id = mob_id_of(clip_key + "|file");
    const MobId import_id = mob_id_of(clip_key + "|import");

    // The end of the chain: its clips name no source mob and slot 0, and its slots carry no
    // physical track number. The import descriptor stays without properties.
    AafObject import_mob = aaf_mob(kSourceMob, import_id, clip.name + " <TAPE MOB>", info.created_secs,
                                   aaf_mob_slots(channels, rate, length, false,
                                                 [&](std::uint32_t) { return aaf_source_clip(length, kNoMob, 0); }));
    add_strong_reference(import_mob, kSourceMobEssenceDescription, "EssenceDescription-4701",
                         AafObject{aaf_class_id(kImportDescriptor), {}, {}});

    AafObject locator{aaf_class_id(kNetworkLocator), {}, {}};
    add_property(locator, kNetworkLocatorUrl, aaf_string(clip.url));
    // The descriptor ties the file mob to the WAV outside: the locator gives its URL, and the
    // summary repeats its format bytes as `read_wav_summary` returned them.
    AafObject descriptor{aaf_class_id(kWaveDescriptor), {}, {}};
    add_property(descriptor, kDescriptorSampleRate, aaf_rational(static_cast<std::int32_t>(rate)));
    add_property(descriptor, kWaveSummary, clip.summary);
    add_property(descriptor, kDescriptorLength, i64_value(length));
    add_weak_reference(descriptor, kDescriptorContainerFormat, kContainerDefinitionsTag, parse_auid(kContainerDefAaf));
    std::vector<AafObject> locators;
    locators.push_back(std::move(locator));
    add_strong_vector(descriptor, kLocator, "Locator-2f01", std::move(locators));

    // Each channel's slot points at the slot of the same number in the import mob.
    AafObject file_mob = aaf_mob(kSourceMob, file_id, clip.name + " <SOURCE MOB>", info.created_secs,
                                 aaf_mob_slots(channels, rate, length, true,
                                               [&](std::uint32_t k) { return aaf_source_clip(length, import_id, k); }));
    add_strong_reference(file_mob, kSourceMobEssenceDescription, "EssenceDescription-4701", std::move(descriptor));

    // The master mob stands between timeline and file: the composition names only this id, and its
    // slots lead on to the file mob's.
    AafObject master_mob = aaf_mob(kMasterMob, master_id, clip.name, info.created_secs,
                                   aaf_mob_slots(channels, rate, length, true,
                                                 [&](std::uint32_t k) { return aaf_source_clip(length, file_id, k); }));

    AafObject segment;
    // With combining on, a stereo clip stays one composition track: a single operation group whose
    // two inputs are master slots 1 and 2. In the other branch the track refers to master slot 1
    // alone.
    if (channels >= 2 && info.combine_channels) {
      segment = aaf_component(kOperationGroup, length);
      add_weak_reference(segment, kOperationGroupOperation, kOperationDefinitionsTag,
                         parse_auid(kAudioChannelCombiner));
      std::vector<AafObject> inputs;
      for (std::uint32_t k = 1; k <= channels; ++k) inputs.push_back(aaf_source_clip(length, master_id, k));
      add_strong_vector(segment, kOperationGroupInputSegments, "InputSegments-b02", std::move(inputs));
    } else {
      segment = aaf_source_clip(length, master_id, 1);
    }
    std::vector<AafObject> components;
    // Silence up to the clip's start, left out for a clip at 0 so that no component of zero length
    // is written. A start of 72,000 and a length of 480,000 make a sequence of 552,000.
    if (start > 0) components.push_back(aaf_component(kFiller, start));
    components.push_back(std::move(segment));
    // Every clip gets a track of its own, even where clips don't overlap. Slot ids start at 1 and
    // follow the clip order.
    composition_slots.push_back(aaf_timeline_slot(static_cast<std::uint32_t>(i + 1), clip.name, rate,
                                                  aaf_sequence(start + length, std::move(components)),
                                                  static_cast<std::uint32_t>(i + 1)));

    clip_mobs.emplace_back(master_id, std::move(master_mob));
    clip_mobs.emplace_back(file_id, std::move(file_mob));
    clip_mobs.emplace_back(import_id, std::move(import_mob));
  }

  // Timecode at 25 frames a second over the whole timeline, at least one frame; the product wraps like the
  // unsigned arithmetic it is.
  const std::uint64_t product = end * kTimecodeRate;
  // Rounds up, so the timecode covers the last sample: 480,000 samples at 48,000 are exactly 250
  // frames, and one sample more makes 251.
  const std::uint64_t frames = product / rate + (product % rate != 0 ? 1 : 0);
  // An empty session has 0 frames, hence the minimum of one.
  AafObject timecode = aaf_component(kTimecode, std::max<std::uint64_t>(frames, 1), kDataDefTimecode);
  add_property(timecode, kTimecodeStart, i64_value(0));
  add_property(timecode, kTimecodeFps, le16_value(static_cast<std::uint16_t>(kTimecodeRate)));
  add_property(timecode, kTimecodeDrop, Bytes{0});
  // Takes the id after the last clip's, so it can't clash with one. Its edit rate is the
  // timecode's, as its length is in frames and not in samples.
  composition_slots.push_back(aaf_timeline_slot(static_cast<std::uint32_t>(info.clips.size() + 1), "Timecode",
                                                kTimecodeRate, std::move(timecode), 1));

  // Seeded without a clip index, since there is one composition per session.
  const MobId composition_id = mob_id_of(info.session_key + "|composition");
  AafObject composition =
      aaf_mob(kCompositionMob, composition_id, info.name, info.created_secs, std::move(composition_slots));
  // Set on the composition alone; the other mobs carry no usage code.
  add_property(composition, kMobUsageCode, bytes_of(parse_auid(kUsageTopLevel)));

  std::vector<std::pair<MobId, AafObject>> mobs;
  mobs.emplace_back(composition_id, std::move(composition));
  for (auto& mob : clip_mobs) mobs.push_back(std::move(mob));
  return mobs;
}

// The baseline supplies the fixed entries, and the session's Header is added to them under
// "Header-2". An unreadable baseline ends it before anything is built.
Result<Bytes> build_aaf_image(const AafSessionInfo& info, std::span<const std::uint8_t> baseline) {
  auto entries = VORN_TRY(read_baseline_image(baseline));
  serialise_aaf_object(header(info), "Header-2", entries);
  const ClassId root = aaf_root_class_id();
  // The root storage is the entry with the empty path. It gets its class here because it belongs
  // to no object of the Header tree.
  for (auto& entry : entries) {
    if (entry.kind == ImageEntry::Kind::Storage && entry.path.empty()) entry.class_id = root;
  }
  return build_compound_image(entries);
}

// The WAVs are read in `read_folder` but linked by their place in `link_folder`, because the
// session folder is renamed after this file is written. URLs made from the folder being read would
// point nowhere after that.
Result<void> write_aaf(const BuildPlan& session, const fs::path& read_folder, const fs::path& link_folder,
                       const fs::path& output) {
  AafSessionInfo info;
  // A plan without a sample rate gets 1, which keeps the division in `aaf_mobs` defined.
  info.edit_rate = std::max<std::uint32_t>(session.sample_rate, 1);
  // Decides whether clips of two or more channels are grouped into one track; for every other DAW
  // the composition refers to the first master slot.
  info.combine_channels = session.daw == Daw::ProTools || session.daw == Daw::Other;
  info.version_text = std::string(program_version());
  for (const auto& item : session.items) {
    const fs::path relative{item.file};
    // One WAV that can't be read or linked stops the whole write, at a point where `output` hasn't
    // been created yet.
    auto summary = VORN_TRY(read_wav_summary(read_folder / relative));
    info.clips.push_back(AafClip{item.name, file_url(link_folder / relative), std::move(summary), item.frames,
                                 aaf_start_units(item.position_secs, info.edit_rate), item.channels});
  }
  info.name = aaf_composition_name(session.folder_name);
  info.created_secs = now_secs();
  // Every id in the file derives from this key. With the time in it, writing the same folder again
  // in a later second gives new ids, while within one file they stay consistent.
  info.session_key = fmt::format("{}|{}", path_text(link_folder), now_secs());

  // The whole image is built in memory before the output is created, so a failure in building it
  // leaves no partial file behind.
  auto image = VORN_TRY(build_aaf_image(info, aaf_baseline_image()));
  auto out = VORN_TRY(os::OutFile::create(output));
  VORN_TRY(out.write(image));
  // On the disk before the session folder is renamed into place, or a crash could leave it named but empty.
  VORN_TRY(out.flush());
  // The order matters: flush hands over what is still buffered, and sync then forces it to the
  // disk.
  VORN_TRY(out.sync());
  (void)out.close();  // the bytes are on the disk; a failing close loses nothing
  return {};
}

}  // namespace vorn::daw
