#include "core/review/dawproject_import.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/formats/xml.hpp"
#include "core/os/whole_file.hpp"
#include "core/review/unpack.hpp"

namespace vorn::review {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProjectFileName = "project.xml";
constexpr std::string_view kNotADawproject = "This isn't a DAWproject file.";
constexpr std::string_view kOutsideProject = "it lies outside the project, so Vorn didn't copy it";
constexpr std::string_view kNotInProject = "the project names it, but the file doesn't hold it";
// Project descriptions run to a few megabytes; a larger one is not worth holding in memory as a tree.
constexpr std::uint64_t kMaxProjectBytes = 64ull << 20;
// A project of a few megabytes holds some tens of thousands of elements with a handful of attributes each, and
// names one file per clip and per plug-in state: a few thousand in a large film score. These bounds are far above
// any real project; they keep a hostile one from holding gigabytes of memory (the tree is read whole, and these
// hold it to about 400 MB) or from making Vorn look at the disk for each of millions of names.
constexpr formats::XmlLimits kProjectLimits{.elements = 1'000'000, .attributes = 4'000'000};
constexpr std::size_t kMostFileReferences = 100'000;
// The level written for a fader at zero gain, and the floor of every level read.
constexpr float kSilentDb = -144.0f;

std::optional<double> number_attribute(const formats::XmlElement* element, std::string_view key) {
  if (element == nullptr) return std::nullopt;
  const std::string* text = element->attribute(key);
  if (text == nullptr) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool flag_attribute(const formats::XmlElement* element, std::string_view key, bool absent) {
  if (element == nullptr) return absent;
  const std::string* text = element->attribute(key);
  if (text == nullptr) return absent;
  return *text == "true";
}

std::optional<std::string> text_attribute(const formats::XmlElement& element, std::string_view key) {
  const std::string* text = element.attribute(key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

float rounded(double value, double steps) { return static_cast<float>(std::round(value * steps) / steps); }

// A level parameter (a channel's or a send's Volume) in decibels, to one decimal: linear gain unless the
// parameter says decibels.
std::optional<float> level_db(const formats::XmlElement* parameter) {
  const auto value = number_attribute(parameter, "value");
  if (!value) return std::nullopt;
  const std::string* unit = parameter->attribute("unit");
  double db = 0;
  if (unit != nullptr && *unit == "decibel") {
    db = *value;
  } else if (*value <= 0) {
    return kSilentDb;
  } else {
    db = 20.0 * std::log10(*value);
  }
  return std::max(rounded(db, 10), kSilentDb);
}

// A pan parameter as −1 … +1, to two decimals: the value placed within its min and max (0 and 1 when the
// project doesn't say, as for the "normalized" unit).
std::optional<float> pan_position(const formats::XmlElement* parameter) {
  const auto value = number_attribute(parameter, "value");
  if (!value) return std::nullopt;
  double low = number_attribute(parameter, "min").value_or(0.0);
  double high = number_attribute(parameter, "max").value_or(1.0);
  if (!(high > low)) {
    low = 0.0;
    high = 1.0;
  }
  const double pan = std::clamp(2.0 * (*value - low) / (high - low) - 1.0, -1.0, 1.0);
  return rounded(pan, 100);
}

std::string decibels_text(double db) { return fmt::format("{}{:.1f} dB", db > 0 ? "+" : "", db); }

std::string seconds_text(double seconds) {
  return seconds < 1.0 ? fmt::format("{:.0f} ms", seconds * 1000.0) : fmt::format("{:.2f} s", seconds);
}

// The main parameters of a built-in device in words, for people reading the mix notes.
std::optional<std::string> device_settings(const formats::XmlElement& device) {
  std::vector<std::string> parts;
  if (device.name == "Equalizer") {
    for (const auto& band : device.children) {
      if (band.name != "Band" || !flag_attribute(band.child("Enabled"), "value", true)) continue;
      std::string words = band.attribute("type") ? *band.attribute("type") : std::string("band");
      if (const auto freq = number_attribute(band.child("Freq"), "value")) words += fmt::format(" {:.0f} Hz", *freq);
      if (const auto gain = number_attribute(band.child("Gain"), "value")) words += " " + decibels_text(*gain);
      parts.push_back(std::move(words));
    }
  } else if (device.name == "Compressor" || device.name == "Limiter" || device.name == "NoiseGate") {
    if (const auto v = number_attribute(device.child("Threshold"), "value")) {
      parts.push_back("threshold " + decibels_text(*v));
    }
    if (const auto v = number_attribute(device.child("Ratio"), "value"))
      parts.push_back(fmt::format("ratio {:.1f}:1", *v));
    if (const auto v = number_attribute(device.child("Attack"), "value")) parts.push_back("attack " + seconds_text(*v));
    if (const auto v = number_attribute(device.child("Release"), "value"))
      parts.push_back("release " + seconds_text(*v));
    if (const auto v = number_attribute(device.child("OutputGain"), "value")) {
      parts.push_back("output gain " + decibels_text(*v));
    }
  }
  if (parts.empty()) return std::nullopt;
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += ", " + parts[i];
  return joined;
}

// Checks the file references of the project against the unpacked folder and keeps the reasons for those left
// out, each reference once. Past `kMostFileReferences` distinct references it looks no further and says so.
class References {
 public:
  explicit References(fs::path folder) : folder_(std::move(folder)) {}

  // True when `reference` names a plain file inside the project.
  bool take(const std::string& reference) {
    const auto known = verdicts_.find(reference);
    if (known != verdicts_.end()) return known->second;
    if (verdicts_.size() >= kMostFileReferences) {
      too_many_ = true;
      return false;
    }
    const auto inside = safe_archive_path(reference);
    std::string_view reason;
    if (!inside || inside->empty()) {
      reason = kOutsideProject;
    } else {
      const auto held = held_path(*inside);
      std::error_code ec;
      // The unpacker makes no links, so a plain file here is one the archive held.
      if (!held || fs::symlink_status(folder_ / *held, ec).type() != fs::file_type::regular) reason = kNotInProject;
    }
    const bool taken = reason.empty();
    verdicts_.emplace(reference, taken);
    if (!taken) refused_.push_back({reference, std::string(reason)});
    return taken;
  }

  // Whether the project named more distinct files than are looked at.
  bool too_many() const { return too_many_; }

  std::vector<SkippedItem> refused() && { return std::move(refused_); }

 private:
  // The names of one folder of the project by their composed form; none for a form two names share.
  using ComposedNames = std::unordered_map<std::string, std::optional<fs::path>>;

  // Where the archive holds the file at `inside`: the path itself, else the path whose every part is the one name of
  // its folder spelt as the same text. A project written on one system and packed on another (a Mac stores é as e
  // and a separate accent) names files whose bytes differ from the project's although the names read the same.
  std::optional<fs::path> held_path(const fs::path& inside) {
    fs::path at;
    for (const auto& part : inside) {
      std::error_code ec;
      if (fs::symlink_status(folder_ / at / part, ec).type() != fs::file_type::not_found) {
        at /= part;
        continue;
      }
      const ComposedNames& names = composed_names(at);
      const auto found = names.find(unicode_nfc(path_text(part)));
      if (found == names.end() || !found->second) return std::nullopt;
      at /= *found->second;
    }
    return at;
  }

  // Each folder is listed once, however many references look into it.
  const ComposedNames& composed_names(const fs::path& at) {
    const auto [entry, made] = listings_.try_emplace(at.native());
    if (!made) return entry->second;
    std::error_code ec;
    if (fs::symlink_status(folder_ / at, ec).type() != fs::file_type::directory) return entry->second;
    for (fs::directory_iterator it(folder_ / at, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path name = it->path().filename();
      const auto [slot, first] = entry->second.try_emplace(unicode_nfc(path_text(name)), name);
      if (!first) slot->second.reset();
    }
    return entry->second;
  }

  fs::path folder_;
  std::unordered_map<std::string, ComposedNames> listings_;  // by the folder's path inside the project
  std::unordered_map<std::string, bool> verdicts_;
  std::vector<SkippedItem> refused_;
  bool too_many_ = false;
};

struct ProjectChannels {
  std::optional<std::string> master_id;
  std::set<std::string> bus_ids;
};

class MixReader {
 public:
  MixReader(std::string_view project_text, const ProjectChannels& channels, References& references,
            const std::unordered_map<std::string, bool>& automation)
      : text_(project_text), channels_(channels), references_(references), automation_(automation) {}

  ChannelMix channel(const formats::XmlElement& element) const {
    ChannelMix mix;
    const formats::XmlElement* volume = element.child("Volume");
    const formats::XmlElement* pan = element.child("Pan");
    mix.volume_db = level_db(volume);
    mix.pan = pan_position(pan);
    mix.mute = flag_attribute(element.child("Mute"), "value", false);
    mix.solo = flag_attribute(&element, "solo", false);
    if (const std::string* destination = element.attribute("destination");
        destination != nullptr && channels_.bus_ids.contains(*destination)) {
      mix.output = *destination;
    }
    if (const formats::XmlElement* sends = element.child("Sends")) {
      for (const auto& send : sends->children) {
        const std::string* destination = send.attribute("destination");
        if (send.name != "Send" || destination == nullptr || !channels_.bus_ids.contains(*destination)) continue;
        SendMix out;
        out.to = *destination;
        out.level_db = level_db(send.child("Volume"));
        out.pre = send.attribute("type") != nullptr && *send.attribute("type") == "pre";
        out.enabled = flag_attribute(send.child("Enable"), "value", true);
        mix.sends.push_back(std::move(out));
      }
    }
    if (const formats::XmlElement* devices = element.child("Devices")) {
      for (const auto& device : devices->children) mix.devices.push_back(device_mix(device));
    }
    mix.automated = is_automated(volume) || is_automated(pan);
    return mix;
  }

 private:
  DeviceMix device_mix(const formats::XmlElement& element) const {
    DeviceMix device;
    device.kind = element.name;
    const std::string* name = element.attribute("deviceName");
    device.name = name != nullptr && !name->empty() ? *name : std::string("Plugin");
    device.vendor = text_attribute(element, "deviceVendor");
    device.enabled = flag_attribute(element.child("Enabled"), "value", true);
    if (const formats::XmlElement* state = element.child("State")) {
      if (const std::string* path = state->attribute("path"); path != nullptr && references_.take(*path)) {
        device.state = *path;
      }
    }
    device.settings = device_settings(element);
    device.raw = std::string(text_.substr(element.start, element.end - element.start));
    return device;
  }

  bool is_automated(const formats::XmlElement* parameter) const {
    if (parameter == nullptr) return false;
    const std::string* id = parameter->attribute("id");
    if (id == nullptr) return false;
    const auto found = automation_.find(*id);
    return found != automation_.end() && found->second;
  }

  std::string_view text_;
  const ProjectChannels& channels_;
  References& references_;
  const std::unordered_map<std::string, bool>& automation_;
};

bool names_audio(const formats::XmlElement& track) {
  const std::string* content = track.attribute("contentType");
  if (content == nullptr) return false;
  std::size_t from = 0;
  for (;;) {
    const auto cut = content->find(' ', from);
    if (std::string_view(*content).substr(from, cut - from) == "audio") return true;
    if (cut == std::string::npos) return false;
    from = cut + 1;
  }
}

std::string channel_role(const formats::XmlElement& channel) {
  const std::string* role = channel.attribute("role");
  return role ? *role : std::string("regular");
}

CoreError not_a_dawproject() { return message_error(std::string(kNotADawproject)); }

// The sentence for a project that holds more than the reader takes; none for any other reading failure.
std::optional<CoreError> too_large(const formats::XmlError& error) {
  std::string what;
  switch (error.kind) {
    case formats::XmlError::Kind::Malformed: return std::nullopt;
    case formats::XmlError::Kind::TooManyElements: what = grouped_digits(kProjectLimits.elements) + " elements"; break;
    case formats::XmlError::Kind::TooManyAttributes:
      what = grouped_digits(kProjectLimits.attributes) + " attributes";
      break;
  }
  return message_error(fmt::format(
      "This DAWproject's project.xml holds more than {}, far more than any real project, so Vorn didn't open it.",
      what));
}

CoreError too_many_references() {
  return message_error(
      fmt::format("This DAWproject names more than {} files, far more than any real project, so Vorn didn't open it.",
                  grouped_digits(kMostFileReferences)));
}

// A project description too long to hold is still one: the user is told its size, not that it isn't a project.
CoreError too_long() {
  return message_error(fmt::format(
      "This DAWproject's project.xml is larger than {} MB, far more than any real project, so Vorn didn't open it.",
      kMaxProjectBytes >> 20));
}

}  // namespace

Result<std::optional<DawprojectImport>> import_dawproject(const fs::path& folder, const fs::path& archive) {
  const fs::path project_file = folder / kProjectFileName;
  std::error_code ec;
  const auto status = fs::symlink_status(project_file, ec);
  if (ec || status.type() != fs::file_type::regular) return std::optional<DawprojectImport>();
  const auto size = fs::file_size(project_file, ec);
  if (!ec && size > kMaxProjectBytes) return std::unexpected(too_long());
  auto text = os::read_whole_file(project_file, kMaxProjectBytes);
  if (!text) return std::optional<DawprojectImport>();

  const auto project = formats::parse_xml(*text, kProjectLimits);
  if (!project) {
    if (auto refusal = too_large(project.error())) return std::unexpected(std::move(*refusal));
  }
  if (!project || project->name != "Project") return std::unexpected(not_a_dawproject());

  DawprojectImport result;
  Mix& mix = result.mix;
  mix.source = path_text(archive.filename());
  if (const formats::XmlElement* transport = project->child("Transport")) {
    if (const auto tempo = number_attribute(transport->child("Tempo"), "value")) mix.tempo = static_cast<float>(*tempo);
  }

  formats::ArrangementIds ids;
  if (const formats::XmlElement* arrangement = project->child("Arrangement")) {
    ids = formats::index_xml_ids(*arrangement);
  }

  // Tracks nest inside folder tracks; each carries its own channel.
  std::vector<std::pair<const formats::XmlElement*, const formats::XmlElement*>> tracks;
  if (const formats::XmlElement* structure = project->child("Structure")) {
    for (const formats::XmlElement& element : formats::xml_descendants(*structure)) {
      if (element.name != "Track") continue;
      if (const formats::XmlElement* channel = element.child("Channel")) tracks.emplace_back(&element, channel);
    }
  }
  ProjectChannels channels;
  for (const auto& [track, channel] : tracks) {
    const std::string role = channel_role(*channel);
    const std::string* id = channel->attribute("id");
    if (id == nullptr) continue;
    if (role == "master" && !channels.master_id) channels.master_id = *id;
    if (role == "submix" || role == "effect") channels.bus_ids.insert(*id);
  }

  References references(folder);
  // Every file the arrangement names is checked, in document order, whether or not its track joins the mix, so
  // that each reference pointing elsewhere is reported.
  if (const formats::XmlElement* arrangement = project->child("Arrangement")) {
    for (const formats::XmlElement& element : formats::xml_descendants(*arrangement)) {
      if (const std::string* path = element.attribute("path"); path != nullptr && element.name == "File") {
        references.take(*path);
      }
    }
  }
  if (references.too_many()) return std::unexpected(too_many_references());
  const MixReader reader(*text, channels, references, ids.automation);
  bool master_seen = false;
  for (const auto& [track, channel] : tracks) {
    const std::string role = channel_role(*channel);
    if (role == "master") {
      if (!master_seen) mix.master = reader.channel(*channel);
      master_seen = true;
      continue;
    }
    if (role == "submix" || role == "effect") {
      const std::string* id = channel->attribute("id");
      if (id == nullptr) continue;
      mix.buses.push_back(BusMix{*id, text_attribute(*track, "name").value_or(""), text_attribute(*track, "color"),
                                 role, reader.channel(*channel)});
      continue;
    }
    const std::string track_id = text_attribute(*track, "id").value_or("");
    const auto listed = ids.files.find(track_id);
    const bool has_files = !track_id.empty() && listed != ids.files.end();
    if (!names_audio(*track) && !has_files) continue;
    TrackMix out{track_id,
                 text_attribute(*track, "name").value_or(""),
                 text_attribute(*track, "color"),
                 reader.channel(*channel),
                 {}};
    if (has_files) {
      for (const auto& path : listed->second) {
        if (references.take(path)) out.files.push_back(path);
      }
    }
    mix.tracks.push_back(std::move(out));
  }
  if (references.too_many()) return std::unexpected(too_many_references());
  result.refused = std::move(references).refused();

  if (auto ok = write_session_mix(folder, mix); !ok) {
    return std::unexpected(message_error(core_error_message(ok.error())));
  }
  return std::optional<DawprojectImport>(std::move(result));
}

}  // namespace vorn::review
