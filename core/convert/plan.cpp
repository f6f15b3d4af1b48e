/*
 * Turns a scan's audio files into a plan for writing them as WAV: the output folder, one item per
 * file with its name, rate, format and estimated size, the files left out with a reason, and
 * whether the disk looks too full. The planner checks the destination, picks and sorts the files,
 * then passes them one by one through the item builder, which settles between a plain copy and a
 * conversion. A set of taken names is shared by those calls, so the order of the files decides who
 * gets the unnumbered name. Sizes and frame counts saturate rather than wrap.
 */
#include "core/convert/plan.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/audio/convert.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"

namespace vorn::convert {

namespace {

namespace fs = std::filesystem;

// Stands in for a rate the file's info doesn't give; with no rate requested it becomes the target
// too, so the rates count as equal.
constexpr std::uint32_t kUnknownRate = 48000;
constexpr std::uint16_t kUnknownChannels = 2;
constexpr std::uint64_t kWavHeaderAllowance = 1024;
constexpr std::uint64_t kHeadroomBytes = 64ull << 20;
constexpr std::uint64_t kHeadroomDivisor = 50;  // 2 %
constexpr std::string_view kNoRootName = "Converted";
constexpr std::string_view kNothingToConvert = "There's no audio here to convert.";
constexpr std::string_view kUnreadable = "Can't be read";
constexpr std::string_view kUnreadableOrEmpty = "Can't be read or has no audio";
constexpr std::string_view kTruncatedChange = "rewritten with a correct header";
constexpr double kFullScaleDbtp = 0.0;

// A 64-bit count times a rate can pass 64 bits, so such products are formed in this type and
// narrowed by `saturating`. `__extension__` keeps pedantic builds from warning about the
// non-standard type.
__extension__ typedef unsigned __int128 u128;

// Compares before adding, since the sum itself would wrap. A total stuck at the maximum still
// reads as a very large need for space, where a wrapped one would look small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating(u128 value) {
  return value > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(value);
}

// A count of frames (or a time reference) at `from` Hz expressed at `to` Hz, rounded half up.
std::uint64_t at_rate(std::uint64_t value, std::uint32_t from, std::uint32_t to) {
  // Adding half of `from` before dividing does the rounding: 3 frames from 96000 to 48000 Hz give
  // (144000 + 48000) / 96000 = 2. `from` must not be 0; `plan_item` raises a source rate of 0 to 1
  // for this.
  return saturating((static_cast<u128>(value) * to + from / 2) / from);
}

std::string khz_text(std::uint32_t rate) {
  if (rate % 1000 == 0) return fmt::format("{}", rate / 1000);
  return fmt::format("{:.1f}", static_cast<double>(rate) / 1000.0);
}

std::string root_name(const fs::path& root) {
  fs::path path = root.lexically_normal();
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();  // "Music/" is "Music"
  const fs::path name = path.filename();
  // A root such as "/" or "." has no name of its own to give the output folder.
  if (name.empty() || name == "." || name == "..") return std::string(kNoRootName);
  return path_text(name);
}

std::string folder_suffix(const ConvertRequest& request) {
  if (request.sample_rate && request.format) {
    return fmt::format("{} kHz {}", khz_text(*request.sample_rate), audio::sample_format_words(*request.format));
  }
  if (request.sample_rate) return fmt::format("{} kHz", khz_text(*request.sample_rate));
  if (request.format) return std::string(audio::sample_format_words(*request.format));
  return "WAV";
}

// True when the asset carries at least one of the given issue codes.
bool has_issue(const scan::Asset& asset, std::initializer_list<std::string_view> codes) {
  return std::any_of(asset.issues.begin(), asset.issues.end(), [&](const scan::Issue& issue) {
    return std::find(codes.begin(), codes.end(), issue.code) != codes.end();
  });
}

// The relative path without the extension of its file name. A dot in a folder name, or the leading dot of a
// hidden name, doesn't start an extension.
std::string_view path_stem(std::string_view rel_path) {
  const std::size_t slash = rel_path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = rel_path.rfind('.');
  // For "a.b/take" the dot is at 1 and the name starts at 4, so the path is returned whole; for
  // "x/.take" both are 2, with the same result.
  if (dot == std::string_view::npos || dot <= name_start) return rel_path;
  return rel_path.substr(0, dot);
}

// The insert both tests and reserves the name, so "a.flac" and "a.wav" planned in that order
// become "a.wav" and "a 2.wav". A caller that drops the file has to erase the key again.
std::string unique_output_name(std::string_view rel_path, std::unordered_set<std::string>& taken) {
  const std::string_view stem = path_stem(rel_path);
  std::string name = fmt::format("{}.wav", stem);
  // Names one disk would take for one file ("Café" composed and decomposed, "Take" and "TAKE") get their own.
  for (std::uint64_t n = 2; !taken.insert(file_name_key(name)).second; ++n) name = fmt::format("{} {}.wav", stem, n);
  return name;
}

// Whether the scan found samples of `asset` that its copy in `format` at `target_rate` would have to clip: decoded
// samples over full scale, or, when the rate changes, crests between its samples over it, which the resampled
// samples land on. The run refuses such a copy, so the plan leaves the file out and says why before anything is
// written, rather than the run stopping at it and writing nothing at all.
bool clips_in_copy(const scan::Asset& asset, std::uint32_t source_rate, std::uint32_t target_rate,
                   audio::SampleFormat format) {
  // Float samples can hold values beyond full scale, so nothing is clipped.
  if (format == audio::SampleFormat::F32) return false;
  if (asset.stats && asset.stats->peak > 1.0f) return true;
  if (source_rate == target_rate) return false;
  return asset.loudness && asset.loudness->true_peak_dbtp && *asset.loudness->true_peak_dbtp > kFullScaleDbtp;
}

std::string clipped_reason(audio::SampleFormat format) {
  return fmt::format(
      "Goes over full scale, so as {}-bit it would be clipped: lower its level first, or choose "
      "32-bit float",
      audio::sample_format_bits(format));
}

struct SourceEncoding {
  bool is_float = false;
  bool compressed = false;
  std::optional<std::uint16_t> bits;
};

// Used when the request names no format. Integer sources other than 16-bit, and those of unknown
// depth, go to 24-bit, as do compressed ones.
audio::SampleFormat default_format(const SourceEncoding& source) {
  if (source.is_float) return audio::SampleFormat::F32;
  if (source.compressed) return audio::SampleFormat::I24;
  return source.bits == 16 ? audio::SampleFormat::I16 : audio::SampleFormat::I24;
}

std::string encoding_text(const SourceEncoding& source, const audio::AudioInfo& audio) {
  if (source.compressed) return audio.codec;
  if (source.is_float) return fmt::format("{}-bit float", source.bits.value_or(32));
  return fmt::format("{}-bit", source.bits.value_or(0));
}

// Needs `asset.audio` to be set, as it is dereferenced unchecked. It reserves an output name in
// `taken` even if the caller then leaves the file out.
audio::ConvertItem plan_item(const scan::Asset& asset, const ConvertRequest& request,
                             std::unordered_set<std::string>& taken) {
  const audio::AudioInfo& audio = *asset.audio;
  const std::uint32_t source_rate = audio.sample_rate ? std::max<std::uint32_t>(*audio.sample_rate, 1) : kUnknownRate;
  const std::uint32_t target_rate = request.sample_rate.value_or(source_rate);
  const SourceEncoding encoding{audio.sample_format == audio::SampleFormatKind::Float,
                                audio.sample_format == audio::SampleFormatKind::Compressed, audio.bits_per_sample};
  const audio::SampleFormat target_format = request.format.value_or(default_format(encoding));
  const bool truncated = has_issue(asset, {"truncated"});
  const bool same_rate = source_rate == target_rate;
  // An unknown bit depth compares unequal to every number, so such a file is converted rather than
  // copied.
  const bool same_encoding = !encoding.compressed && encoding.is_float == (target_format == audio::SampleFormat::F32) &&
                             encoding.bits == audio::sample_format_bits(target_format);
  const bool wav = asset.container == audio::AudioContainer::Wav;
  // Looked up only for a WAV whose encoding already matches, the one case where the answer can
  // still turn a copy into a conversion.
  const auto other_words = wav && same_encoding ? audio::other_word_bits(asset.abs_path, target_format) : std::nullopt;
  const bool copy = wav && same_rate && same_encoding && !other_words && !truncated;

  audio::ConvertItem item;
  item.asset_id = asset.id;
  item.source_rel = asset.rel_path;
  item.file = unique_output_name(asset.rel_path, taken);
  if (copy) {
    item.action = audio::convert_action::Copy{};
  } else {
    std::vector<std::string> changes;
    if (!same_rate) changes.push_back(fmt::format("{} kHz → {} kHz", khz_text(source_rate), khz_text(target_rate)));
    if (!same_encoding) {
      changes.push_back(
          fmt::format("{} → {}", encoding_text(encoding, audio), audio::sample_format_words(target_format)));
    } else if (other_words) {
      changes.push_back(fmt::format("{} in {}-bit words → {}", encoding_text(encoding, audio), *other_words,
                                    audio::sample_format_words(target_format)));
    }
    // With no change of rate, encoding or word size, what ruled out the copy is either truncation
    // or a container other than WAV.
    if (changes.empty()) {
      changes.push_back(truncated ? std::string(kTruncatedChange)
                                  : fmt::format("{} → WAV", audio::container_display_name(asset.container)));
    }
    item.action = audio::convert_action::Convert{fmt::format("{}", fmt::join(changes, ", "))};
  }
  item.rate = target_rate;
  item.format = target_format;
  item.channels = audio.channels ? std::max<std::uint16_t>(*audio.channels, 1) : kUnknownChannels;
  item.frames = audio.frames.value_or(0);
  if (!same_rate) item.frames = at_rate(item.frames, source_rate, target_rate);
  // `target_rate` can't be 0 here: the planner refuses a request for 0 and the source rate is at
  // least 1.
  item.duration_secs = static_cast<double>(item.frames) / target_rate;
  if (copy) {
    item.bytes = asset.size_bytes;
  } else {
    // Two channels at 3 bytes a sample over 48000 frames make 288000 bytes, 289024 with the header
    // allowance. The first cast makes the whole product 128 bits wide.
    const u128 samples_bytes =
        static_cast<u128>(item.channels) * audio::sample_format_bytes(target_format) * item.frames;
    item.bytes = saturating(samples_bytes + kWavHeaderAllowance);
  }
  // The reference counts samples, so it has to be rescaled with the rate to mark the same moment.
  // At equal rates the value comes back unchanged.
  if (audio.time_reference) item.time_reference = at_rate(*audio.time_reference, source_rate, target_rate);
  item.file_name = asset.file_name;
  item.source_path = asset.abs_path;
  item.source_container = asset.container;
  item.source_rate = source_rate;
  return item;
}

}  // namespace

// Asks for the total plus 2 % plus 64 MiB: 1,000,000,000 bytes need 1,087,108,864, and having
// exactly that much is enough. Unknown free space gives no warning.
bool space_is_short(std::optional<std::uint64_t> free_bytes, std::uint64_t total_bytes) {
  if (!free_bytes) return false;
  const std::uint64_t needed =
      saturating_add(saturating_add(total_bytes, total_bytes / kHeadroomDivisor), kHeadroomBytes);
  return *free_bytes < needed;
}

Result<ConvertPlan> plan_conversions(const std::filesystem::path& root, std::span<const scan::Asset> assets,
                                     const ConvertRequest& request) {
  std::error_code ec;
  const auto destination = fs::status(request.destination, ec);
  if (ec || !fs::is_directory(destination)) return std::unexpected(not_a_folder(request.destination));
  // An absent rate passes this test, as it means keeping each file's own.
  if (request.sample_rate == 0u) return std::unexpected(message_error("A sample rate of 0 Hz can't be written."));

  ConvertPlan plan;
  auto [folder_name, out_dir] = os::unique_path(
      request.destination, name_and_suffix_within_bytes(root_name(root), fmt::format(" ({})", folder_suffix(request))));
  plan.folder_name = std::move(folder_name);
  plan.out_dir = std::move(out_dir);

  // Holds views into the request's strings, with an empty list meaning every audio file.
  const std::unordered_set<std::string_view> only(request.only.begin(), request.only.end());
  std::vector<const scan::Asset*> selected;
  for (const scan::Asset& asset : assets) {
    if (asset.kind == scan::AssetKind::Audio && (only.empty() || only.contains(asset.id))) selected.push_back(&asset);
  }
  // std::string compares its bytes as unsigned chars, which is the order of UTF-8 code points.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const scan::Asset* a, const scan::Asset* b) { return a->rel_path < b->rel_path; });

  std::unordered_set<std::string> taken;
  std::optional<audio::SampleFormat> clipped;  // the depth the first file left out for clipping would have had
  for (const scan::Asset* asset : selected) {
    // This test has to come first, because `plan_item` in the third branch reads the audio info.
    if (!asset->audio) {
      plan.skipped.push_back({asset->rel_path, std::string(kUnreadable)});
    } else if (has_issue(*asset, {"empty", "unreadable", "unsupported"})) {
      plan.skipped.push_back({asset->rel_path, std::string(kUnreadableOrEmpty)});
    } else if (auto item = plan_item(*asset, request, taken);
               clips_in_copy(*asset, item.source_rate, item.rate, item.format)) {
      // Nothing is written under its name, so a file planned after it may have it.
      taken.erase(file_name_key(item.file));
      plan.skipped.push_back({asset->rel_path, clipped_reason(item.format)});
      // Kept for the error below, which names a single depth even if the files left out differ in
      // theirs.
      if (!clipped) clipped = item.format;
    } else {
      plan.items.push_back(std::move(item));
    }
  }
  // Comes before the general error, so that a file left out for its level leads to advice on
  // fixing it.
  if (plan.items.empty() && clipped) {
    return std::unexpected(message_error(fmt::format(
        "Every file here would go over full scale as {}-bit, so it would be clipped. Lower their level first, or "
        "choose 32-bit float.",
        audio::sample_format_bits(*clipped))));
  }
  if (plan.items.empty()) return std::unexpected(message_error(std::string(kNothingToConvert)));

  for (const audio::ConvertItem& item : plan.items) {
    if (std::holds_alternative<audio::convert_action::Copy>(item.action)) {
      ++plan.copies;
    } else {
      ++plan.converts;
    }
    // Copies count towards the total as well, at their source size.
    plan.total_bytes = saturating_add(plan.total_bytes, item.bytes);
  }
  plan.space_short = space_is_short(os::available_space_at(request.destination), plan.total_bytes);
  return plan;
}

}  // namespace vorn::convert
