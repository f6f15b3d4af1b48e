#include "core/profiles/profile_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/json/error.hpp"
#include "core/json/text_reader.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/profiles/profile_json.hpp"
#include "core/reports/branding.hpp"
#include "core/spec/spec.hpp"
#include "core/spec/spec_read.hpp"

namespace vorn::profiles {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "vornprofile";

CoreError not_json() { return message_error("This isn't a Vorn studio profile (the file isn't valid JSON)."); }
CoreError not_a_profile() { return message_error("This isn't a Vorn studio profile."); }

// A profile whose text stops before its closing brace: what a copy, download or sync cut short leaves. Told as
// damaged rather than as some other kind of file, so the user fetches it again instead of looking for another.
// An empty file was never written, and text that isn't an object was never a profile; both stay not JSON.
bool ends_part_way(std::string_view bytes, const json::Error& error) {
  const auto start = bytes.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos || bytes[start] != '{') return false;
  for (const auto fault : {json::Syntax::EofWhileParsingObject, json::Syntax::EofWhileParsingList,
                           json::Syntax::EofWhileParsingString, json::Syntax::EofWhileParsingValue}) {
    if (error.message == json::syntax_text(fault)) return true;
  }
  return false;
}

// A spec a newer Vorn wrote into the profile, told before the profile is read: its rules this version doesn't
// know would be dropped without a word, and the deliveries checked against what is left.
std::optional<CoreError> newer_spec_in(const nlohmann::json& profile) {
  const auto specs = profile.find("specs");
  if (specs == profile.end() || !specs->is_array()) return std::nullopt;
  for (const auto& spec : *specs) {
    const auto format = delivery::spec_format_number(spec);
    if (!format || *format <= delivery::kNewestSpecFormat) continue;
    const auto name = spec.find("name");
    const std::string which = name != spec.end() && name->is_string()
                                  ? "the delivery spec \"" + name->get<std::string>() + "\""
                                  : std::string("a delivery spec");
    return message_error("This profile holds " + which + " made by a newer version of Vorn. Update Vorn to open it.");
  }
  return std::nullopt;
}

}  // namespace

Result<StudioProfile> read_studio_profile(const fs::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  const auto length = VORN_TRY(file.length());
  if (length > kMaxProfileBytes) return std::unexpected(message_error("That file is too big to be a studio profile."));
  // The limit again while reading: the file may grow after its length was asked.
  const auto bytes = VORN_TRY(os::read_whole_file(file, kMaxProfileBytes));
  return parse_studio_profile(bytes);
}

Result<StudioProfile> parse_studio_profile(std::string_view bytes) {
  auto tree = json::parse_tree(bytes);
  if (!tree) {
    if (ends_part_way(bytes, tree.error())) {
      return std::unexpected(message_error(
          "This studio profile is damaged or incomplete: the file ends part-way through. Copy it again."));
    }
    return std::unexpected(not_json());
  }
  // The marker decides what the file is before anything else in it is looked at, so a newer profile is told as
  // newer even when this version can't read the rest of it.
  if (!tree->is_object()) return std::unexpected(not_a_profile());
  const auto marker = tree->find(kMarker);
  if (marker == tree->end() || !marker->is_number_unsigned()) return std::unexpected(not_a_profile());
  const auto format = marker->get<std::uint64_t>();
  if (format == 0) return std::unexpected(not_a_profile());
  if (format > kProfileFormat) {
    return std::unexpected(message_error("This profile was made by a newer version of Vorn. Update Vorn to open it."));
  }
  if (auto newer = newer_spec_in(*tree)) return std::unexpected(std::move(*newer));
  auto profile = json::read_tree<StudioProfile>(*tree);
  if (!profile) {
    return std::unexpected(
        message_error("This studio profile is damaged or incomplete: " + profile.error().message + "."));
  }
  return std::move(*profile);
}

StudioProfile normalise_profile(StudioProfile profile) {
  profile.vornprofile = kProfileFormat;
  profile.style = lexicon::prune_default_style(profile.style);
  profile.name = std::string(trim_unicode_space(profile.name));
  profile.naming.name_prefix = std::string(trim_unicode_space(profile.naming.name_prefix));
  if (profile.branding && reports::branding_is_empty(*profile.branding)) profile.branding.reset();
  return profile;
}

Result<std::string> studio_profile_json(const StudioProfile& profile) {
  auto text = json::write_indented(profile);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  return std::move(*text);
}

Result<void> write_studio_profile(const fs::path& target, const StudioProfile& profile) {
  const auto text = VORN_TRY(studio_profile_json(profile));
  // Opening refuses a file above this size, so a larger one saved would never open again, here or on the studio's
  // other computers; refused before anything is written, an earlier save under the name stays as it was.
  if (text.size() > kMaxProfileBytes) {
    return std::unexpected(message_error(
        "This profile is too big to save (more than 4 MB): use a smaller logo or fewer naming terms, then save "
        "again."));
  }
  // A hidden name of this write's own: two saves of one profile at once never write into one staged file.
  const fs::path partial = os::own_staged_file_path(target.parent_path(), target.filename().native());
  if (auto written = os::write_whole_file(partial, text); !written) {
    // What a full drive let through would hold the last of its room and sit beside the user's files.
    std::error_code ignored;
    if (fs::symlink_status(partial, ignored).type() == fs::file_type::regular) fs::remove(partial, ignored);
    // Told under the name the user chose: the staged file is hidden and gone.
    return std::unexpected(error_named_at(std::move(written.error()), target));
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    const int code = errno;
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(io_error_errno(target, code));
  }
  return {};
}

fs::path with_profile_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string ending = "." + std::string(kProfileExtension);
  fs::path out = path;
  // Only the profile's own extension counts: any other dot belongs to the name ("Mix v1.5"), and taking what
  // follows it for an extension would save over another profile.
  if (name.size() > ending.size() && ends_with_ignoring_ascii_case(name, ending)) {
    out.replace_filename(name.substr(0, name.size() - kProfileExtension.size()) + std::string(kProfileExtension));
  } else {
    out += ending;
  }
  return out;
}

}  // namespace vorn::profiles

VORN_JSON_INSTANTIATE(read_tree, vorn::profiles::StudioProfile);
VORN_JSON_INSTANTIATE(write_compact, vorn::profiles::StudioProfile);
VORN_JSON_INSTANTIATE(write_indented, vorn::profiles::StudioProfile);
