/*
 * Turns the JSON record in a bounce folder into the PtManifest that the live build works from. A
 * root object, a usable sample rate, at least one track and outputs that stay in the bounce are
 * required; a fault in one of them ends the read with a sentence for the user. Other members fall
 * back to a default when they are missing or of the wrong type. The sample rate is read before the
 * tracks, because it turns their starts from seconds into samples.
 */
#include "core/ptsl/manifest.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::ptsl {

namespace {

namespace fs = std::filesystem;
using lexicon::TrackGroup;

constexpr std::string_view kNotABounce =
    "That folder isn't a Vorn bounce, so there's nothing to build. Bounce the session for Pro Tools first.";
constexpr std::string_view kDamaged = "Vorn's record of that bounce is damaged.";
constexpr std::string_view kNoTracks = "That bounce has no tracks to build.";
// The manifest of the largest session is well under this; a bigger file isn't one.
constexpr std::uint64_t kMaxManifestBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxManifestValues = 4'000'000;

constexpr std::array<TrackGroup, 10> kGroups{
    TrackGroup::Drums,        TrackGroup::Bass,   TrackGroup::Guitars, TrackGroup::Keys,      TrackGroup::Synths,
    TrackGroup::StringsBrass, TrackGroup::Vocals, TrackGroup::Fx,      TrackGroup::Reference, TrackGroup::Unknown};

// Gives null for a non-object too, so a caller can ask any array element without checking its kind
// first. The pointer leads into `object` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Both vocal ids fall into the one Vocals group, so they are matched before the table is searched.
std::optional<TrackGroup> group_of_id(std::string_view id) {
  if (id == "leadVocal" || id == "backingVocals") return TrackGroup::Vocals;
  for (const auto group : kGroups) {
    if (lexicon::track_group_name(group) == id) return group;
  }
  return std::nullopt;
}

// An id that no group has doesn't settle it: the display name is tried next, and Unknown is the
// answer when both fail.
TrackGroup track_group(const nlohmann::json& element) {
  if (const auto id = text_member(element, "groupId")) {
    if (const auto group = group_of_id(*id)) return *group;
  }
  if (const auto name = text_member(element, "group")) {
    for (const auto group : kGroups) {
      if (lexicon::track_group_display_name(group) == *name) return group;
    }
  }
  return TrackGroup::Unknown;
}

std::uint64_t start_in_samples(const nlohmann::json& element, std::uint32_t rate) {
  const auto* secs = member(element, "positionSecs");
  if (!secs || !secs->is_number()) return 0;
  // A start of 1.5 seconds at 48,000 Hz gives 72,000.
  const double samples = std::round(secs->get<double>() * static_cast<double>(rate));
  // Written as a negation so that NaN lands here along with zero and negative starts.
  if (!(samples > 0)) return 0;
  // As a double the literal is 2^64, so whatever passes this test fits the cast below; casting a
  // larger value would be undefined.
  if (samples >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

std::uint16_t channel_count(const nlohmann::json& element) {
  const auto* channels = member(element, "channels");
  if (!channels || !channels->is_number_unsigned()) return 1;
  return static_cast<std::uint16_t>(channels->get<std::uint64_t>() & 0xFFFF);
}

std::string stem_text(const fs::path& path) { return utf8_lossy(path.stem().native()); }

// Outputs are named from the bounce folder down. One that leads out of it, absolute or climbing with "..", would
// have the build import whatever audio it names, so the record isn't Vorn's own.
bool stays_in_bounce(const fs::path& output) {
  // Normalising works on the text alone: "a/../b" becomes "b" and passes, while "a/../../b"
  // becomes "../b" and is refused.
  const fs::path normal = output.lexically_normal();
  // Emptiness is tested first because an empty path has no first element to look at.
  return !normal.has_root_path() && (normal.empty() || *normal.begin() != "..");
}

}  // namespace

Result<PtManifest> read_pt_manifest(const fs::path& bounce) {
  const auto text = os::read_whole_file(bounce / ".vorn" / "Vorn Audio manifest.json", kMaxManifestBytes);
  if (!text) return std::unexpected(message_error(std::string(kNotABounce)));
  const auto tree = json::parse_tree(*text, kMaxManifestValues).tree;
  if (!tree || !tree->is_object()) return std::unexpected(message_error(std::string(kDamaged)));
  const nlohmann::json& root = *tree;
  const auto* rate = member(root, "sampleRate");
  // A negative or fractional rate isn't an unsigned number and is refused. The low 32 bits are
  // what counts, so 4,294,967,296 comes out as zero and is refused too.
  if (!rate || !rate->is_number_unsigned() || (rate->get<std::uint64_t>() & 0xFFFF'FFFFu) == 0) {
    return std::unexpected(message_error(std::string(kDamaged)));
  }

  PtManifest manifest;
  manifest.location = bounce;
  manifest.sample_rate = static_cast<std::uint32_t>(rate->get<std::uint64_t>() & 0xFFFF'FFFFu);
  // With no format, or one not named here, the struct's defaults stand: 24 bits, not float.
  const auto format = text_member(root, "format");
  if (format == "i16") manifest.bits = 16;
  if (format == "f32") {
    manifest.bits = 32;
    manifest.is_float = true;
  }
  if (const auto* tracks = member(root, "tracks"); tracks && tracks->is_array()) {
    for (const auto& element : *tracks) {
      PtTrack track;
      track.group = track_group(element);
      track.position = start_in_samples(element, manifest.sample_rate);
      track.name = text_member(element, "name").value_or(std::string());
      const fs::path output(text_member(element, "output").value_or(std::string()));
      if (!stays_in_bounce(output)) return std::unexpected(message_error(std::string(kDamaged)));
      track.path = bounce / output;
      track.channels = channel_count(element);
      manifest.tracks.push_back(std::move(track));
    }
  }
  // A missing list, a member that isn't an array and an empty array all end here, which keeps the
  // promise that `tracks` is never empty.
  if (manifest.tracks.empty()) return std::unexpected(message_error(std::string(kNoTracks)));

  const auto session_file = text_member(root, "sessionFile");
  // The session file's stem names the session, so "Song.ptx" gives "Song". Failing that the bounce
  // folder's name is used; a path ending in a slash has an empty filename, so its parent's is
  // taken then.
  if (session_file && !fs::path(*session_file).stem().empty()) {
    manifest.session_name = stem_text(fs::path(*session_file));
  } else if (const auto folder = bounce.filename().empty() ? bounce.parent_path().filename() : bounce.filename();
             !folder.empty()) {
    manifest.session_name = utf8_lossy(folder.native());
  } else {
    manifest.session_name = "Vorn session";
  }
  if (const auto kept = text_member(root, "template"); kept && !kept->empty()) manifest.template_path = fs::path(*kept);
  return manifest;
}

}  // namespace vorn::ptsl
