#include "core/fix/writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audio/bext_copy.hpp"
#include "core/audio/convert.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/audio/waveform.hpp"
#include "core/base/text.hpp"
#include "core/fix/planner.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/stems/audio.hpp"
#include "core/tags/riff.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

__extension__ typedef unsigned __int128 u128;

// A sum without a format of its own is made at this rate and depth.
constexpr std::uint32_t kSumRate = 48000;
constexpr audio::SampleFormat kSumFormat = audio::SampleFormat::I24;
// The extensions of the sibling copies that replace a finished file in one rename.
constexpr std::string_view kGainExtension = "vorn-gain";
constexpr std::string_view kTagsExtension = "vorn-tags";
constexpr std::string_view kCarryExtension = "vorn-carry";
// Room for a written WAV's chunks besides its samples (fmt, bext, JUNK, tags), and for the copy's own records.
constexpr std::uint64_t kHeaderRoom = 64 * 1024;
constexpr std::uint64_t kRecordRoom = 1024 * 1024;

// Why one planned file failed. The checks of the file itself say its name in sentences of their own; any other
// error is told after the file's name.
struct FileFailure {
  // Not explicit: the errors VORN_TRY passes on become failures told after the file's name.
  FileFailure(CoreError from) : error(std::move(from)) {}
  static FileFailure whole(std::string sentence) {
    FileFailure failure(message_error(std::move(sentence)));
    failure.said_whole = true;
    return failure;
  }

  CoreError error;
  bool said_whole = false;
};

using FileMade = std::expected<void, FileFailure>;

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

fs::path work_folder_of(const fs::path& folder) { return folder / fs::path(kWorkFolder); }

fs::path destination_of(const PlannedFile& file, const fs::path& folder) {
  return file.keep ? folder / fs::path(file.out) : work_folder_of(folder) / fs::path(file.out);
}

fs::path input_of(const FixPlan& plan, const Source& source) {
  if (const auto* from = std::get_if<source::File>(&source)) return plan.root / fs::path(from->rel);
  return std::get<source::Rendered>(source).path;
}

// How messages name a file's source: as the delivery knows it, or a rendered file by its name.
std::string source_name(const Source& source) {
  if (const auto* from = std::get_if<source::File>(&source)) return from->rel;
  return utf8_lossy(std::get<source::Rendered>(source).path.filename().native());
}

// "Mix.wav" → "Mix.vorn-gain"; a name without an extension gets one.
fs::path sibling_with_extension(const fs::path& path, std::string_view extension) {
  fs::path sibling = path;
  sibling.replace_extension(fs::path(extension));
  return sibling;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

Result<void> make_parent_folders(const fs::path& path) { return os::make_folders(path.parent_path()); }

Result<audio::ProbedAudio> open_audio(const fs::path& path) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  return audio::probe_audio(path, container);
}

// Copies `input` to `output` through a staged name, then proves the copy by its hash.
FileMade copy_exactly(const fs::path& input, const fs::path& output, std::string_view name) {
  VORN_TRY(make_parent_folders(output));
  os::StagedFile staged(output);
  if (auto copied = os::copy_whole_file(input, staged.path()); !copied) {
    const auto* io = copied.error().as<error::Io>();
    return std::unexpected(io && io->path == staged.path() ? staged.named(copied.error()) : copied.error());
  }
  VORN_TRY(staged.publish());
  const auto copied_hash = VORN_TRY(os::file_blake3_hex(output));
  const auto source_hash = VORN_TRY(os::file_blake3_hex(input));
  if (copied_hash != source_hash)
    return std::unexpected(FileFailure::whole(fmt::format("{} didn't copy exactly.", name)));
  return {};
}

bool is_wav_container(audio::AudioContainer container) {
  return container == audio::AudioContainer::Wav || container == audio::AudioContainer::Rf64 ||
         container == audio::AudioContainer::Bw64;
}

// The coding history line of a WAV the program rendered, as broadcast WAV tools write one for each step.
std::string coding_history_line(std::uint32_t rate, audio::SampleFormat format, std::uint16_t channels) {
  const std::string mode = channels == 1 ? ",M=mono" : channels == 2 ? ",M=stereo" : "";
  return fmt::format("A=PCM,F={},W={}{},T=Vorn", rate, audio::sample_format_bits(format), mode);
}

// A WAV made again keeps what its source says of the recording (tags, markers, loops, broadcast fields), put on
// through a sibling copy whose sample bytes are proved the same before it replaces the made file.
Result<void> carry_source_chunks(const fs::path& input, const fs::path& output, metadata::CarriedWav carried) {
  const fs::path carrying = sibling_with_extension(output, kCarryExtension);
  auto replaced = [&]() -> Result<void> {
    carried.frames = VORN_TRY(probed_frames(output));
    VORN_TRY(metadata::write_wav_carrying(input, output, carrying, carried));
    const auto before = VORN_TRY(audio::exact_audio_digest(output));
    const auto after = VORN_TRY(audio::exact_audio_digest(carrying));
    if (before != after) return std::unexpected(message_error("the copy with its source's chunks changed its audio"));
    return rename_over(carrying, output);
  }();
  if (!replaced) remove_quietly(carrying);
  return replaced;
}

Result<void> tag_one(const fs::path& output, const metadata::Tags& tags);

// The file made again as a WAV at the conversion's rate and format; with a gain, converted to 32-bit float first
// and then gained into the target format, so that the gain is applied once to unquantised samples. A WAV source's
// other chunks are carried into it last; another format's tags, when the plan sets none, as the fields the program
// knows.
FileMade convert_one(const FixPlan& plan, const PlannedFile& file, const fs::path& output,
                     const std::atomic<bool>& cancel) {
  const Conversion& convert = *file.convert;
  const fs::path input = input_of(plan, file.source);
  const auto container = VORN_TRY(audio::sniff_container(input));
  const auto probed = VORN_TRY(audio::probe_audio(input, container));
  const audio::AudioInfo& info = probed.info;

  const auto clipped = [&](std::uint64_t overs) {
    return std::unexpected(FileFailure::whole(fmt::format(
        "{}: {} sample{} would go over full scale as {}-bit, so it would be clipped. Nothing was written: lower its "
        "level first, or allow 32-bit float.",
        file.out, overs, overs == 1 ? "" : "s", audio::sample_format_bits(convert.format))));
  };
  const bool to_integer = convert.format != audio::SampleFormat::F32;
  if (to_integer && info.sample_format == audio::SampleFormatKind::Float) {
    const auto overs = VORN_TRY(count_overs_after_gain(input, gain_factor(file.gain_db)));
    if (overs > 0) return clipped(overs);
  }

  const std::uint32_t source_rate = std::max<std::uint32_t>(info.sample_rate.value_or(convert.sample_rate), 1);
  const std::uint64_t frames = info.frames.value_or(0);
  audio::ConvertItem item;
  item.source_rel = source_name(file.source);
  item.file = utf8_lossy(output.filename().native());
  item.action = audio::convert_action::Convert{};
  item.rate = convert.sample_rate;
  item.format = file.gain_db ? audio::SampleFormat::F32 : convert.format;
  item.channels = info.channels.value_or(2);
  item.frames =
      source_rate == convert.sample_rate ? frames : audio::resampled_length(frames, source_rate, convert.sample_rate);
  item.source_path = input;
  item.source_container = container;
  item.source_rate = source_rate;
  if (info.time_reference) {
    const auto moved = (static_cast<u128>(*info.time_reference) * convert.sample_rate + source_rate / 2) / source_rate;
    item.time_reference = static_cast<std::uint64_t>(std::min<u128>(moved, std::numeric_limits<std::uint64_t>::max()));
  }
  item.file_name = utf8_lossy(input.filename().native());

  const fs::path folder = output.parent_path();
  const auto written = VORN_TRY(audio::convert_file_to_wav(item, folder, convert.sample_rate, item.format, cancel));
  // Resampling puts samples between the source's own, where an integer master's true peak can lie over full scale.
  if (written.clipped > 0) {
    remove_quietly(output);
    return clipped(written.clipped);
  }
  VORN_TRY(audio::check_converted_wav(item, folder, convert.sample_rate, item.format));
  if (file.gain_db) {
    const fs::path gained = sibling_with_extension(output, kGainExtension);
    // The gained copy's overs are counted as it is written. Integer samples can't lie over full scale, but a gain
    // can lift them there: the plan's gain comes from the check's figures, and a file bounced louder since then
    // would be clipped by it.
    auto replaced = [&]() -> Result<std::uint64_t> {
      const auto overs = VORN_TRY(write_gained_copy(output, gained, *file.gain_db, convert.format, cancel));
      if (overs == 0) VORN_TRY(rename_over(gained, output));
      return overs;
    }();
    if (!replaced || *replaced > 0) remove_quietly(gained);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced > 0) {
      remove_quietly(output);
      return clipped(*replaced);
    }
  }
  if (!is_wav_container(container)) {
    if (file.tags) return {};
    // Tags that can't be read are the check's to report; the audio is made without them, as it always was.
    const auto read = metadata::read_tags(input);
    if (read && !read->tags.empty()) VORN_TRY(tag_one(output, read->tags));
    return {};
  }
  VORN_TRY(
      carry_source_chunks(input, output,
                          {.source_rate = source_rate,
                           .source_frames = frames,
                           .rate = convert.sample_rate,
                           .bits = audio::sample_format_bits(convert.format),
                           .coding_history = coding_history_line(convert.sample_rate, convert.format, item.channels)}));
  return {};
}

// The frames a file has at `rate`, told by its probe.
Result<std::uint64_t> frames_at_rate(const fs::path& path, std::uint32_t rate) {
  const auto probed = VORN_TRY(open_audio(path));
  const std::uint64_t frames = probed.info.frames.value_or(0);
  const std::uint32_t own_rate = probed.info.sample_rate.value_or(rate);
  return own_rate == rate || own_rate == 0 ? frames : audio::resampled_length(frames, own_rate, rate);
}

// An input of a sum at the sum's rate: the file itself, or a 32-bit float copy of it made in the work folder.
// Summing files of different rates would play some of them at the wrong speed.
Result<fs::path> input_at_rate(const fs::path& input, std::uint32_t rate, const fs::path& resampled_folder,
                               std::size_t index, const std::atomic<bool>& cancel) {
  const auto container = VORN_TRY(audio::sniff_container(input));
  const auto probed = VORN_TRY(audio::probe_audio(input, container));
  const std::uint32_t own_rate = probed.info.sample_rate.value_or(0);
  if (own_rate == 0 || own_rate == rate) return input;

  audio::ConvertItem item;
  item.source_rel = utf8_lossy(input.filename().native());
  item.file = fmt::format("{}.wav", index + 1);
  item.action = audio::convert_action::Convert{};
  item.rate = rate;
  item.format = audio::SampleFormat::F32;
  item.channels = probed.info.channels.value_or(2);
  item.frames = audio::resampled_length(probed.info.frames.value_or(0), own_rate, rate);
  item.source_path = input;
  item.source_container = container;
  item.source_rate = own_rate;
  item.file_name = item.source_rel;
  VORN_TRY(audio::convert_file_to_wav(item, resampled_folder, rate, audio::SampleFormat::F32, cancel));
  VORN_TRY(audio::check_converted_wav(item, resampled_folder, rate, audio::SampleFormat::F32));
  return resampled_folder / item.file;
}

FileMade sum_one(const PlannedFile& file, const source::Sum& sum, const fs::path& folder, const fs::path& output,
                 const std::atomic<bool>& cancel) {
  const std::uint32_t rate = file.convert ? file.convert->sample_rate : kSumRate;
  const audio::SampleFormat format = file.convert ? file.convert->format : kSumFormat;

  std::vector<fs::path> planned_inputs;
  for (const auto& input : sum.inputs) {
    const fs::path in_copy = folder / fs::path(input);
    planned_inputs.push_back(is_plain_file(in_copy) ? in_copy : work_folder_of(folder) / fs::path(input));
  }

  std::uint64_t frames = 0;
  const bool length_in_copy = sum.length_of && is_plain_file(folder / fs::path(*sum.length_of));
  if (length_in_copy) {
    frames = VORN_TRY(frames_at_rate(folder / fs::path(*sum.length_of), rate));
  } else {
    for (const auto& input : planned_inputs) frames = std::max(frames, VORN_TRY(frames_at_rate(input, rate)));
  }

  // A folder of its own in the work folder, so its files can't meet an intermediate's name.
  const fs::path resampled_folder = os::unique_path(work_folder_of(folder), ".resampled").second;
  std::vector<fs::path> inputs;
  for (std::size_t i = 0; i < planned_inputs.size(); ++i) {
    auto at_rate = input_at_rate(planned_inputs[i], rate, resampled_folder, i, cancel);
    if (!at_rate) {
      std::error_code ec;
      fs::remove_all(resampled_folder, ec);
      return std::unexpected(at_rate.error());
    }
    inputs.push_back(std::move(*at_rate));
  }

  // The sum's name, as its description and its report say it: the last component of `out` without its extension.
  const auto slash = file.out.rfind('/');
  const std::string file_name = slash == std::string::npos ? file.out : file.out.substr(slash + 1);
  const std::string name = file_name.substr(0, file_name.rfind('.'));
  const stems::StemOutput mix{.channels = sum.channels, .rate = rate, .format = format, .name = name, .frames = frames};
  auto rendered = stems::render_stem_mix(inputs, output, mix, cancel);
  std::error_code ec;
  fs::remove_all(resampled_folder, ec);
  if (!rendered) return std::unexpected(rendered.error());
  if (rendered->over_samples > 0 && format != audio::SampleFormat::F32) {
    return std::unexpected(FileFailure::whole(fmt::format("{}: {} Nothing was written.", file.out, rendered->said)));
  }
  return {};
}

// Puts `tags` on the finished file through a sibling copy whose audio is proved the same before it replaces it.
Result<void> tag_one(const fs::path& output, const metadata::Tags& tags) {
  const fs::path tagged = sibling_with_extension(output, kTagsExtension);
  auto replaced = [&]() -> Result<void> {
    VORN_TRY(metadata::write_tags(output, tagged, tags));
    const auto before = VORN_TRY(metadata::audio_content_hash(output));
    const auto after = VORN_TRY(metadata::audio_content_hash(tagged));
    if (before != after) return std::unexpected(message_error("the tagged copy's audio didn't match"));
    return rename_over(tagged, output);
  }();
  if (!replaced) remove_quietly(tagged);
  return replaced;
}

// What the estimate knows of a planned output: its size, and its frames and rate where it is audio.
struct EstimatedFile {
  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t wav_bytes(std::uint64_t frames, std::uint16_t channels, audio::SampleFormat format) {
  const auto samples = static_cast<u128>(frames) * std::max<std::uint16_t>(channels, 1);
  const auto bytes = samples * audio::sample_format_bytes(format) + kHeaderRoom;
  return static_cast<std::uint64_t>(std::min<u128>(bytes, std::numeric_limits<std::uint64_t>::max()));
}

Result<EstimatedFile> estimate_source_file(const FixPlan& plan, const PlannedFile& file) {
  const fs::path input = input_of(plan, file.source);
  EstimatedFile estimate;
  estimate.bytes = VORN_TRY(os::file_size_of(input));
  auto probed = open_audio(input);
  if (!probed) {
    // A byte copy needs only the bytes; a conversion of a file that can't be opened fails on its own later.
    if (file.convert) return std::unexpected(probed.error());
    return estimate;
  }
  const auto& info = probed->info;
  const std::uint32_t own_rate = info.sample_rate.value_or(0);
  estimate.channels = info.channels.value_or(2);
  estimate.frames = info.frames.value_or(0);
  estimate.rate = own_rate;
  if (!file.convert) return estimate;
  const std::uint32_t rate = file.convert->sample_rate;
  if (own_rate != 0 && own_rate != rate) estimate.frames = audio::resampled_length(estimate.frames, own_rate, rate);
  estimate.rate = rate;
  estimate.bytes = wav_bytes(estimate.frames, estimate.channels, file.convert->format);
  return estimate;
}

}  // namespace

Result<void> apply_fix_plan(const FixPlan& plan, const FixEventSink& events, std::uint64_t total,
                            const std::filesystem::path& folder, const std::atomic<bool>& cancel) {
  std::uint64_t done = 0;
  for (const bool sums : {false, true}) {
    for (const auto& file : plan.files) {
      if (std::holds_alternative<source::Sum>(file.source) != sums) continue;
      // A byte copy runs to its end, but a Stop pressed during one is heard before the next file begins.
      if (cancel.load()) return std::unexpected(cancelled());
      if (events) events(progress::fix_event::File{done, total, file.out});
      VORN_TRY(fix_one_file(plan, file, folder, cancel));
      ++done;
    }
  }

  // The delivery's other files (picture references, documents, archives) can be the largest of all, so a Stop is
  // heard before each begins, as before each audio file; they send no progress of their own.
  for (const auto& extra : plan.extras) {
    if (cancel.load()) return std::unexpected(cancelled());
    const fs::path target = folder / fs::path(extra);
    VORN_TRY(make_parent_folders(target));
    os::StagedFile staged(target);
    if (auto copied = os::copy_whole_file(plan.root / fs::path(extra), staged.path()); !copied) {
      const auto* io = copied.error().as<error::Io>();
      return std::unexpected(io && io->path == staged.path() ? staged.named(copied.error()) : copied.error());
    }
    VORN_TRY(staged.publish());
  }

  std::error_code ignored;
  fs::remove_all(work_folder_of(folder), ignored);

  // Last, so that a folder holding the marker holds everything the plan made.
  const auto record = VORN_TRY(make_it_pass_record_text(plan));
  const fs::path marker = folder / fs::path(kMarkerPath);
  VORN_TRY(make_parent_folders(marker));
  return os::write_new_file(marker, record);
}

Result<void> fix_one_file(const FixPlan& plan, const PlannedFile& file, const std::filesystem::path& folder,
                          const std::atomic<bool>& cancel) {
  const fs::path output = destination_of(file, folder);
  if (auto made = make_parent_folders(output); !made) return std::unexpected(made.error());

  auto made = [&]() -> FileMade {
    if (const auto* sum = std::get_if<source::Sum>(&file.source)) {
      VORN_TRY(sum_one(file, *sum, folder, output, cancel));
    } else if (file.convert) {
      VORN_TRY(convert_one(plan, file, output, cancel));
    } else {
      VORN_TRY(copy_exactly(input_of(plan, file.source), output, source_name(file.source)));
    }
    if (file.tags) VORN_TRY(tag_one(output, *file.tags));
    return {};
  }();
  if (made) return {};
  if (made.error().said_whole) return std::unexpected(std::move(made.error().error));
  return std::unexpected(error_with_context(std::move(made.error().error), file.out));
}

Result<std::uint64_t> write_gained_copy(const std::filesystem::path& input, const std::filesystem::path& output,
                                        double gain_db, audio::SampleFormat format, const std::atomic<bool>& cancel) {
  auto probed = VORN_TRY(open_audio(input));
  audio::WavSpec spec;
  spec.sample_rate = probed.info.sample_rate.value_or(48000);
  spec.channels = std::max<std::uint16_t>(probed.info.channels.value_or(1), 1);
  if (probed.reader && probed.reader->channels() == spec.channels) spec.channel_mask = probed.speakers();
  spec.format = format;
  spec.dither = format != audio::SampleFormat::F32;
  spec.time_reference = probed.info.time_reference;
  const float factor = gain_factor(gain_db);

  auto written = [&]() -> Result<std::uint64_t> {
    auto writer = VORN_TRY(audio::WavWriter::create(output, spec));
    std::vector<float> block;
    for (;;) {
      if (cancel.load()) return std::unexpected(cancelled());
      const auto frames = VORN_TRY(probed.reader->read_block(block));
      if (frames == 0) break;
      for (float& sample : block) sample *= factor;
      VORN_TRY(writer.write(block));
    }
    const std::uint64_t clipped = writer.clipped();
    VORN_TRY(std::move(writer).finish());
    return clipped;
  }();
  if (!written) remove_quietly(output);
  return written;
}

Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  return os::rename_replacing(from, to);
}

Result<std::uint64_t> probed_frames(const std::filesystem::path& path) {
  const auto probed = VORN_TRY(open_audio(path));
  return probed.info.frames.value_or(0);
}

Result<std::uint64_t> estimated_copy_bytes(const FixPlan& plan) {
  std::map<std::string, EstimatedFile> planned;
  std::uint64_t bytes = kRecordRoom;
  // A gain or a tag write holds a second copy of one file for a moment; files are made one after another.
  std::uint64_t largest_sibling = 0;
  for (const auto& file : plan.files) {
    if (std::holds_alternative<source::Sum>(file.source)) continue;
    auto estimate = estimate_source_file(plan, file);
    if (!estimate) return std::unexpected(error_with_context(estimate.error(), source_name(file.source)));
    bytes = saturating_add(bytes, estimate->bytes);
    if (file.gain_db && file.convert) {
      // The 32-bit float conversion stands beside its gained copy.
      const auto as_float = wav_bytes(estimate->frames, estimate->channels, audio::SampleFormat::F32);
      largest_sibling = std::max(largest_sibling, saturating_add(as_float, estimate->bytes));
    }
    // A conversion also stands beside its copy carrying its source's chunks.
    if (file.tags || file.convert) largest_sibling = std::max(largest_sibling, estimate->bytes);
    planned[file.out] = *estimate;
  }
  for (const auto& file : plan.files) {
    const auto* sum = std::get_if<source::Sum>(&file.source);
    if (sum == nullptr) continue;
    const std::uint32_t rate = file.convert ? file.convert->sample_rate : kSumRate;
    const audio::SampleFormat format = file.convert ? file.convert->format : kSumFormat;
    const auto at_rate = [&](const EstimatedFile& input) {
      return input.rate == 0 || input.rate == rate ? input.frames
                                                   : audio::resampled_length(input.frames, input.rate, rate);
    };
    std::uint64_t frames = 0;
    std::uint64_t resampled = 0;
    for (const auto& input : sum->inputs) {
      const auto found = planned.find(input);
      if (found == planned.end()) continue;
      frames = std::max(frames, at_rate(found->second));
      if (found->second.rate != 0 && found->second.rate != rate) {
        resampled = saturating_add(resampled,
                                   wav_bytes(at_rate(found->second), found->second.channels, audio::SampleFormat::F32));
      }
    }
    if (sum->length_of) {
      const auto found = planned.find(*sum->length_of);
      if (found != planned.end()) frames = at_rate(found->second);
    }
    const auto summed = wav_bytes(frames, sum->channels, format);
    bytes = saturating_add(bytes, saturating_add(summed, resampled));
    if (file.tags) largest_sibling = std::max(largest_sibling, summed);
    planned[file.out] = EstimatedFile{summed, frames, rate, sum->channels};
  }
  for (const auto& extra : plan.extras) {
    bytes = saturating_add(bytes, VORN_TRY(os::file_size_of(plan.root / fs::path(extra))));
  }
  return saturating_add(bytes, largest_sibling);
}

}  // namespace vorn::fix
