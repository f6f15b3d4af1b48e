#include "core/scan/folder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <thread>

#include "core/analysis/music_model.hpp"
#include "core/analysis/samples.hpp"
#include "core/base/blake3.hpp"
#include "core/base/own_records.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/os/digest.hpp"
#include "core/os/file.hpp"
#include "core/os/system.hpp"
#include "core/scan/decode_pass.hpp"
#include "core/scan/video.hpp"

namespace vorn::scan {

namespace fs = std::filesystem;

namespace {

const char* const kSkipUnreadable = "Vorn doesn't have permission to read this, or it is no longer there.";
const char* const kSkipLink = "Shortcuts and links aren't followed, so the scan stays inside the folder you chose.";
const char* const kSkipNoDetails = "Vorn couldn't read this file's details.";
const char* const kSkipNotAFile = "This isn't a regular file (a pipe, device or socket), so Vorn doesn't read it.";
// A name that is not valid text can't be stored in the scan's records or shown; listing it would stop the
// folder's results from being kept at all.
const char* const kSkipInvalidName =
    "This file's name isn't valid text, so Vorn can't list it. Rename the file, then scan again.";
const char* const kSkipInvalidFolderName =
    "This folder's name isn't valid text, so Vorn can't list what is in it. Rename the folder, then scan again.";
const char* const kSkipTooDeep =
    "This folder lies too many folders deep for Vorn to read what is in it. Move it nearer the top, then try again.";
const char* const kRootInvalidName =
    "The chosen folder's path isn't valid text, so Vorn can't keep what it finds there. Rename the folder, then try "
    "again.";
const char* const kDamaged = "Vorn couldn't read this file: it may be damaged. Nothing in it was changed.";
const char* const kOutOfMemory =
    "Vorn ran out of memory while reading this file, so it wasn't measured. Close other programs or scan fewer "
    "files at once, then scan again. Nothing in it was changed.";

constexpr std::uint64_t kFoundEvery = 50;
constexpr std::uint64_t kProgressEvery = 10;
constexpr std::size_t kIdDigits = 16;

std::string name_text(const fs::path& p) { return utf8_lossy(p.filename().native()); }

bool is_valid_utf8(std::string_view text) { return utf8_lossy(text) == text; }

// The system's own seconds. std::filesystem's clock counts nanoseconds in 64 bits from 1970, so it can't hold a
// time before 1678 or after 2262: a later one fails and an earlier one (an NTFS volume shows an unset time as
// 1601) wraps round to a wrong date in the future.
struct Walker {
  const fs::path& root;
  const ScanOptions& options;
  const std::atomic<bool>& cancel;
  const ScanSink& sink;
  WalkResult result;

  // The kernel's and the devices' views of the system, met when a whole drive is scanned: no files to read.
  static bool is_system_folder(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    return normal == "/proc" || normal == "/sys" || normal == "/dev";
  }

  void skip(const fs::path& path, const char* reason) {
    ++result.skipped;
    sink(scan_event::Skipped{path.empty() ? std::string() : relative_components(root, path), reason});
  }

  bool holds_own_marker(const fs::path& folder) {
    for (const auto marker : kOwnFolderMarkers) {
      std::error_code ec;
      if (fs::is_regular_file(folder / marker, ec)) return true;
    }
    return false;
  }

  // Whether the walk would list `entry` of a folder at all, before reading any file's details.
  bool would_list(const fs::directory_entry& entry) const {
    const std::string name = name_text(entry.path());
    std::error_code ec;
    const bool folder = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (folder && is_skipped_folder_name(name)) return false;
    if (!options.include_dot_names && name.starts_with('.')) return false;
    return folder || !is_junk_file_name(name);
  }

  // True when `folder`, `level` folders below the root, is all the walk would list in its parent, and so on up
  // to the root: the source itself (a session's zip unpacked, a folder around one session), not output the
  // program wrote inside a source beside the source's own files.
  bool is_whole_source(const fs::path& folder, std::uint32_t level) const {
    fs::path child = folder;
    for (std::uint32_t k = 0; k < level; ++k) {
      const fs::path parent = child.parent_path();
      std::error_code ec;
      fs::directory_iterator it(parent, ec);
      if (ec) return false;
      std::size_t listed = 0;
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        if (!would_list(*it)) continue;
        if (++listed > 1 || it->path().filename() != child.filename()) return false;
      }
      if (ec) return false;
      child = parent;
    }
    return true;
  }

  // Depth-first, entries in the file system's own order, a folder's contents right after the folder.
  void walk(const fs::path& folder, std::uint32_t level) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      skip(folder, kSkipUnreadable);
      return;
    }
    for (const fs::directory_iterator end; it != end;) {
      if (cancel.load()) {
        result.cancelled = true;
        return;
      }
      handle(*it, level);
      if (result.cancelled) return;
      it.increment(ec);
      if (ec) {
        skip(folder, kSkipUnreadable);
        return;
      }
    }
  }

  void handle(const fs::directory_entry& entry, std::uint32_t level) {
    const fs::path& path = entry.path();
    const std::string name = name_text(path);
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      skip(path, kSkipUnreadable);
      return;
    }
    const bool folder = fs::is_directory(status);
    if (folder && is_skipped_folder_name(name)) return;
    if (folder && is_system_folder(path)) return;
    if (!options.include_dot_names && name.starts_with('.')) return;
    // Only then the program's own folders, which takes reading the folder.
    if (folder && !options.walk_every_folder && holds_own_marker(path) && !is_whole_source(path, level)) return;
    if (fs::is_symlink(status)) {
      skip(path, kSkipLink);
      return;
    }
    if (folder) {
      if (!is_valid_utf8(path.filename().native())) {
        skip(path, kSkipInvalidFolderName);
        return;
      }
      if (level < options.max_depth) {
        walk(path, level + 1);
      } else if (options.walk_every_folder) {
        skip(path, kSkipTooDeep);
      }
      return;
    }
    if (is_junk_file_name(name)) return;
    // Pipes, sockets and devices are not files to read: opening a pipe would wait for ever.
    if (!fs::is_regular_file(status)) {
      skip(path, kSkipNotAFile);
      return;
    }
    const auto size = entry.file_size(ec);
    if (ec) {
      skip(path, kSkipNoDetails);
      return;
    }
    const std::string rel = relative_components(root, path);
    if (!is_valid_utf8(path.filename().native())) {
      skip(path, kSkipInvalidName);
      return;
    }
    const os::FileStamp stamp = os::file_stamp(path);
    result.files.push_back(WalkedFile{path, rel, size, stamp.modified_unix, stamp.file_id});
    if (result.files.size() % kFoundEvery == 0) sink(scan_event::Found{result.files.size()});
  }
};

std::optional<std::string> lower_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return std::nullopt;
  return unicode_lower(file_name.substr(dot + 1));
}

struct UnsupportedExtension {
  std::string_view extension;
  std::string_view format;
};
constexpr std::array<UnsupportedExtension, 17> kUnsupported = {{
    {"wv", "WavPack"},
    {"au", "Sun/NeXT audio (AU)"},
    {"snd", "Sun/NeXT audio (AU)"},
    {"ra", "RealAudio"},
    {"ac3", "Dolby Digital (AC-3)"},
    {"ec3", "Dolby Digital Plus (E-AC-3)"},
    {"eac3", "Dolby Digital Plus (E-AC-3)"},
    {"dts", "DTS"},
    {"wma", "Windows Media Audio (WMA)"},
    {"ape", "Monkey's Audio (APE)"},
    {"mka", "Matroska audio (MKA)"},
    {"weba", "WebM audio"},
    {"amr", "AMR"},
    {"tta", "TTA"},
    {"dsf", "DSD audio"},
    {"dff", "DSD audio"},
    {"mpc", "Musepack"},
}};

std::optional<std::string_view> unsupported_format_name(const std::optional<std::string>& extension) {
  if (!extension) return std::nullopt;
  for (const auto& u : kUnsupported) {
    if (u.extension == *extension) return u.format;
  }
  return std::nullopt;
}

bool extension_fits(audio::AudioContainer container, std::string_view ext) {
  const auto any_of = [&](std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
  };
  switch (container) {
    case audio::AudioContainer::Wav:
    case audio::AudioContainer::Rf64:
    case audio::AudioContainer::Bw64: return any_of({"wav", "bwf", "wave", "rf64", "bw64"});
    case audio::AudioContainer::Wave64: return any_of({"w64", "wav"});
    case audio::AudioContainer::Aiff:
    case audio::AudioContainer::Aifc: return any_of({"aif", "aiff", "aifc"});
    case audio::AudioContainer::Flac: return any_of({"flac"});
    case audio::AudioContainer::Mp3: return any_of({"mp3", "mp2", "mp1", "mpa", "mpga"});
    case audio::AudioContainer::M4a: return any_of({"m4a", "mp4", "aac", "mov", "m4v", "alac"});
    case audio::AudioContainer::Adts: return any_of({"aac", "adts"});
    case audio::AudioContainer::Ogg: return any_of({"ogg", "oga", "opus"});
    case audio::AudioContainer::Caf: return any_of({"caf"});
    default: return true;
  }
}

AssetKind kind_of(audio::AudioContainer container) {
  switch (container) {
    case audio::AudioContainer::Midi: return AssetKind::Midi;
    case audio::AudioContainer::Zip: return AssetKind::Archive;
    case audio::AudioContainer::Unknown: return AssetKind::Unknown;
    default: return AssetKind::Audio;
  }
}

DecodePassOptions pass_hints(const lexicon::Classification& name_label, std::string_view file_name,
                             const ScanOptions& options) {
  DecodePassOptions hints;
  hints.measure_audio = options.measure_audio;
  hints.loudness_wanted = !options.sample_mode;
  hints.files_at_once = folder_scan_threads(options);
  const bool sure = name_label.confidence == lexicon::Confidence::High;
  hints.passage_limit = sure ? 1 : 3;
  if (options.sample_mode) {
    // A one-shot by its name is not worth the tagger's time, and a sample with a tempo in its name, or a
    // one-shot, has no beats to find; other samples are heard as loops.
    const bool one_shot = analysis::name_marks_one_shot(file_name);
    if (one_shot) hints.passage_limit = 0;
    hints.beat_mode =
        one_shot || lexicon::bpm_from_name(file_name) ? analysis::BeatMode::Never : analysis::BeatMode::Loop;
  } else if (name_label.group == lexicon::TrackGroup::Drums || name_label.group == lexicon::TrackGroup::Reference) {
    hints.beat_mode = analysis::BeatMode::Always;
  } else if (name_label.group == lexicon::TrackGroup::Unknown) {
    hints.beat_mode = analysis::BeatMode::IfDrums;
  } else {
    hints.beat_mode = sure ? analysis::BeatMode::Never : analysis::BeatMode::IfDrums;
  }
  return hints;
}

void scan_audio(Asset& asset, const ScanOptions& options, const std::atomic<bool>* cancel) {
  if (asset.extension && !extension_fits(asset.container, *asset.extension)) {
    asset.issues.push_back(measured_issue("extension-mismatch", Severity::Info,
                                          "The file is named ." + *asset.extension + " but contains " +
                                              std::string(audio::container_display_name(asset.container)) + " audio."));
  }
  const bool style_wanted =
      options.measure_audio && !options.sample_mode && asset.label.group == lexicon::TrackGroup::Reference;
  DecodePassOptions hints = pass_hints(asset.label, asset.file_name, options);
  hints.cancel = cancel;
  auto analysed = analyse_audio_file(asset.abs_path, asset.container, hints);
  if (!analysed) {
    // Stopped part-way: nothing was learnt of the file, and its caller drops the asset.
    if (analysed.error().is<error::Cancelled>()) return;
    if (const auto* unsupported = analysed.error().as<error::UnsupportedFormat>()) {
      asset.issues.push_back(
          measured_issue("unsupported", Severity::Warning,
                         "Vorn can't read " + unsupported->text + " yet. The file is listed but won't be analysed."));
    } else {
      asset.issues.push_back(measured_issue("unreadable", Severity::Critical, core_error_message(analysed.error())));
    }
    return;
  }
  asset.audio = std::move(analysed->info);
  asset.stats = std::move(analysed->stats);
  asset.waveform = std::move(analysed->waveform);
  asset.loudness = std::move(analysed->loudness);
  asset.audio_hash = std::move(analysed->audio_hash);
  asset.features = std::move(analysed->features);
  asset.issues.insert(asset.issues.end(), std::make_move_iterator(analysed->issues.begin()),
                      std::make_move_iterator(analysed->issues.end()));
  if (asset.features && style_wanted) {
    asset.features->style = analysis::guess_genre_mood(asset.abs_path, asset.features->mood_cues);
  }
  asset.label = label_with_terms(asset.file_name, asset.features, options.terms);
}

Asset scan_file_unguarded(const WalkedFile& file, const ScanOptions& options, bool want_file_hash,
                          std::optional<std::string> hash_taken, const std::atomic<bool>* cancel) {
  Asset asset = new_asset(file);
  if (file.size_bytes == 0) {
    asset.issues.push_back(measured_issue("empty", Severity::Warning,
                                          "The file is empty (0 bytes). It may be a failed download or export."));
    return asset;
  }
  auto container = audio::sniff_container(file.abs_path);
  if (!container) {
    asset.issues.push_back(measured_issue("unreadable", Severity::Critical, core_error_message(container.error())));
    return asset;
  }
  asset.container = *container;
  asset.kind = kind_of(*container);
  if (*container == audio::AudioContainer::Unknown) {
    if (const auto format = unsupported_format_name(asset.extension)) {
      asset.kind = AssetKind::Audio;
      asset.issues.push_back(measured_issue(
          "unsupported", Severity::Warning,
          "Vorn can't read " + std::string(*format) + " yet. The file is listed but won't be analysed."));
      return asset;
    }
  }
  if (want_file_hash) asset.file_hash = hash_taken ? std::move(hash_taken) : short_file_hash(file.abs_path);
  if (*container == audio::AudioContainer::M4a) {
    if (auto video = mp4_video_info(file.abs_path)) {
      asset.kind = AssetKind::Video;
      asset.video = std::move(video);
      return asset;
    }
  }
  if (asset.kind == AssetKind::Audio || asset.kind == AssetKind::Midi) {
    asset.label = lexicon::label_from_name(asset.file_name, options.terms);
    if (asset.kind == AssetKind::Audio) scan_audio(asset, options, cancel);
  }
  return asset;
}

}  // namespace

bool is_skipped_folder_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kSkipped = {
      ".git",       ".svn",         "__MACOSX",        ".Trashes",
      ".fseventsd", "$RECYCLE.BIN", ".Spotlight-V100", "System Volume Information"};
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

bool is_junk_file_name(std::string_view name) {
  return name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini" ||
         (name.size() >= 2 && name.starts_with("._"));
}

std::string relative_components(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  bool below = true;
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) {
      below = false;
      break;
    }
    ++p;
  }
  if (!below) p = path.begin();
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty() || *p == "/") continue;
    if (!out.empty()) out += '/';
    out += utf8_lossy(p->native());
  }
  return out;
}

Result<WalkResult> walk_scan_folder(const fs::path& root, const ScanOptions& options, const std::atomic<bool>& cancel,
                                    const ScanSink& sink) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec) return std::unexpected(io_error_errno(root, ec.value()));
  if (!fs::is_directory(status)) return std::unexpected(not_a_folder(root));
  if (!is_valid_utf8(root.native())) return std::unexpected(message_error(kRootInvalidName));

  sink(scan_event::Stage{"finding"});
  Walker walker{root, options, cancel, sink, {}};
  walker.walk(root, 1);
  WalkResult result = std::move(walker.result);
  if (result.cancelled) return result;
  sink(scan_event::Found{result.files.size()});

  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(result.files.size());
  for (std::size_t i = 0; i < result.files.size(); ++i) keys.emplace_back(unicode_lower(result.files[i].rel_path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WalkedFile> sorted;
  sorted.reserve(keys.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(result.files[index]));
  result.files = std::move(sorted);

  sink(scan_event::Stage{"reading"});
  for (const auto& file : result.files) ++result.size_counts[file.size_bytes];
  return result;
}

std::string asset_id_of(std::string_view rel_path) {
  Blake3Hasher hasher;
  hasher.update(rel_path);
  return blake3_hex(hasher.finalize()).substr(0, kIdDigits);
}

Asset new_asset(const WalkedFile& file) {
  Asset asset;
  asset.id = asset_id_of(file.rel_path);
  asset.rel_path = file.rel_path;
  asset.abs_path = file.abs_path;
  asset.file_name = file.abs_path.has_filename() ? name_text(file.abs_path) : std::string();
  asset.extension = lower_extension(asset.file_name);
  asset.size_bytes = file.size_bytes;
  asset.modified_unix = file.modified_unix;
  asset.file_id = os::file_id_text(file.file_id);
  asset.tempo_bpm = lexicon::bpm_from_name(asset.file_name);
  asset.key = lexicon::key_from_name(asset.file_name);
  return asset;
}

namespace {

// A file that couldn't be read at all, with the sentence saying why.
Asset unread_asset(const WalkedFile& file, const char* why) {
  Asset asset = new_asset(file);
  asset.issues.push_back(measured_issue("unreadable", Severity::Critical, why));
  return asset;
}

}  // namespace

Asset scan_file(const WalkedFile& file, const ScanOptions& options, bool want_file_hash,
                std::optional<std::string> hash_taken, const std::atomic<bool>* cancel) {
  audio::QuietPanicsScope quiet;
  try {
    return scan_file_unguarded(file, options, want_file_hash, std::move(hash_taken), cancel);
  } catch (const std::bad_alloc&) {
    // Memory ran short while this file was read (many long files at once on a small machine): nothing is known
    // of the file, and calling it damaged would send a good file back to whoever delivered it.
    return unread_asset(file, kOutOfMemory);
  } catch (...) {
    return unread_asset(file, kDamaged);
  }
}

std::optional<std::string> short_file_hash(const fs::path& path) { return os::short_file_hash(path); }

lexicon::Classification label_with_terms(std::string_view file_name,
                                         const std::optional<analysis::SoundFeatures>& features,
                                         std::span<const lexicon::UserTerm> terms) {
  lexicon::Classification by_name = lexicon::label_from_name(file_name, terms);
  if (!features || !features->guess) return by_name;
  const lexicon::Classification& heard = *features->guess;
  // The sound only overrules a name that says nothing, or a built-in word it is sure contradicts; a word the
  // user taught is never overruled. A whole mix sounds like whichever instrument leads it, so a name that says
  // mix, master, bounce or reference keeps its group whatever the sound suggests.
  if (by_name.group == lexicon::TrackGroup::Unknown) return heard;
  if (by_name.group == lexicon::TrackGroup::Reference) return by_name;
  if (by_name.source == lexicon::LabelSource::Filename && heard.group != by_name.group &&
      heard.confidence == lexicon::Confidence::High && by_name.confidence < lexicon::Confidence::High) {
    return heard;
  }
  return by_name;
}

std::size_t folder_scan_threads(const ScanOptions& options) {
  if (options.threads > 0) return options.threads;
  // One processor is left to the rest of the program, but reading and decoding overlap best with two threads;
  // never more than the process may use, or the pool would only wait for processors it can't have.
  const unsigned processors = parallel_budget();
  return std::min<std::size_t>(std::clamp<std::size_t>(processors - 1, 2, 4), processors);
}

namespace {

struct EarlierRecord {
  bool reuse = false;
  std::optional<std::string> file_hash;  // when the check had to take it
};

// Whether the record of an earlier scan still describes `file`: the same size, time and place. Two stems of one
// length written in the same second would pass for each other once their names were traded (by hand, or by a
// tidy's undo in a later session), or once one was deleted and the other renamed to its name; such files shared
// their size at the earlier scan, so its record holds the digest of their bytes. Where the file system's number
// for the file shows another file, or can't tell and another file of this scan has the same size, the record is
// kept only if the digest still matches (some drives number files afresh each time they are mounted, so a new
// number alone doesn't condemn it). A record without a digest is taken as it is.
EarlierRecord check_earlier(const Asset& earlier, const WalkedFile& file, bool size_shared) {
  // A file that couldn't be read then (a permission since fixed, a drive that dropped out) is read again: fixing
  // it changes neither its size nor its time, and its record holds nothing a new reading would cost much to redo.
  if (std::ranges::any_of(earlier.issues, [](const Issue& issue) { return issue.code == "unreadable"; })) return {};
  if (earlier.size_bytes != file.size_bytes || earlier.modified_unix != file.modified_unix) return {};
  if (earlier.abs_path != file.abs_path) return {};
  if (!earlier.file_hash) return {true, std::nullopt};
  const auto id = os::file_id_text(file.file_id);
  if (earlier.file_id && id && *earlier.file_id == *id) return {true, std::nullopt};
  const bool another_number = earlier.file_id && id;
  if (!size_shared && !another_number) return {true, std::nullopt};
  auto hash = short_file_hash(file.abs_path);
  const bool same = hash && *hash == *earlier.file_hash;
  return {same, std::move(hash)};
}

}  // namespace

std::vector<std::optional<Asset>> scan_folder_worker(const ScanWork& work) {
  os::return_large_blocks_to_system();
  std::vector<std::optional<Asset>> outcomes(work.files.size());
  const std::uint64_t total = work.files.size();
  const auto one = [&](std::size_t i) {
    if (work.cancel.load()) return;
    const WalkedFile& file = work.files[i];
    const auto same_size = work.size_counts.find(file.size_bytes);
    const bool want_file_hash = file.size_bytes > 0 && same_size != work.size_counts.end() && same_size->second > 1;
    Asset asset;
    const auto earlier = work.previous.find(file.rel_path);
    EarlierRecord check =
        earlier != work.previous.end() ? check_earlier(earlier->second, file, want_file_hash) : EarlierRecord{};
    if (check.reuse) {
      work.counters.reused.fetch_add(1);
      asset = earlier->second;
      asset.file_id = os::file_id_text(file.file_id);
      if (check.file_hash) asset.file_hash = check.file_hash;
      if (want_file_hash && !asset.file_hash) asset.file_hash = short_file_hash(file.abs_path);
      if (asset.kind == AssetKind::Audio || asset.kind == AssetKind::Midi) {
        asset.label = label_with_terms(asset.file_name, asset.features, work.options.terms);
      }
    } else {
      asset = scan_file(file, work.options, want_file_hash, std::move(check.file_hash), &work.cancel);
      // A file whose reading the Stop cut short is passed over like those after it: not sent, kept or counted.
      if (work.cancel.load()) return;
    }
    work.sink(scan_event::AssetReady{&asset});
    const std::uint64_t done = work.counters.done.fetch_add(1) + 1;
    if (done % kProgressEvery == 0 || done == total) work.sink(scan_event::Progress{done, total});
    outcomes[i] = std::move(asset);
  };
  lease_threads(static_cast<unsigned>(folder_scan_threads(work.options))).parallel_for(0, work.files.size(), one);
  return outcomes;
}

}  // namespace vorn::scan
