#include "core/ptsl/build.hpp"
#include "core/base/file_names.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/ptsl/colours.hpp"
#include "core/ptsl/errors.hpp"
#include "core/ptsl/tracks.hpp"

namespace vorn::ptsl {

namespace {

namespace fs = std::filesystem;

// Room for Pro Tools' copy of the audio: the audio itself, 2 % and 64 MiB.
constexpr std::uint64_t kSpaceMargin = 64ull * 1024 * 1024;

std::optional<std::string_view> pt_sample_rate(std::uint32_t rate) {
  switch (rate) {
    case 44100: return "SR_44100";
    case 48000: return "SR_48000";
    case 88200: return "SR_88200";
    case 96000: return "SR_96000";
    case 176400: return "SR_176400";
    case 192000: return "SR_192000";
    default: return std::nullopt;
  }
}

std::string_view pt_bit_depth(const PtManifest& manifest) {
  if (manifest.bits == 16) return "Bit16";
  if (manifest.bits == 32 && manifest.is_float) return "Bit32Float";
  return "Bit24";
}

bool is_ptx(const fs::path& path) {
  return equals_ignoring_ascii_case(file_extension(path.filename().native()), "ptx");
}

std::string free_name(const fs::path& location, const std::string& base) {
  std::string candidate = base;
  for (std::uint64_t n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(location / candidate, ec))) return candidate;
    candidate = fmt::format("{} {}", base, n);
  }
}

// Copies a session template to `copy` under a staged name, renamed to `copy` only once whole: a copy that fails
// part-way leaves nothing. A failure of the staged file is told under `copy`, one of the template under its own name.
Result<void> copy_template(const fs::path& from, const fs::path& copy) {
  os::StagedFile staged(copy);
  if (auto copied = os::copy_whole_file(from, staged.path()); !copied) {
    const auto* io = copied.error().as<error::Io>();
    if (io != nullptr && io->path == staged.path()) return std::unexpected(staged.named(copied.error()));
    return std::unexpected(copied.error());
  }
  return staged.publish();
}

class Steps {
 public:
  Steps(const progress::ProgressChannel& channel, std::uint64_t total) : channel_(channel), total_(total) {}
  void send(std::string_view what) {
    ++done_;
    if (!channel_) return;
    nlohmann::ordered_json message = {{"type", "step"}, {"done", done_}, {"total", total_}, {"what", what}};
    (void)channel_(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  const progress::ProgressChannel& channel_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

// Sends nothing more once the build has been stopped.
class StoppableClient final : public PtslClient {
 public:
  StoppableClient(PtslClient& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
  std::expected<nlohmann::json, std::string> call(std::uint8_t id, nlohmann::json body) override {
    if (stop_.load()) return std::unexpected(std::string("the build was stopped"));
    if (id == command::kCreateSession || id == command::kOpenSession) began_ = true;
    return inner_.call(id, std::move(body));
  }
  std::pair<std::int32_t, std::int32_t> version() const override { return inner_.version(); }
  // Whether Pro Tools was asked to make or open the session: before that, a Stop leaves nothing there.
  bool began() const { return began_; }

 private:
  PtslClient& inner_;
  const std::atomic<bool>& stop_;
  bool began_ = false;
};

}  // namespace

std::string rate_khz_text(std::uint32_t rate) {
  if (rate % 1000 == 0) return fmt::format("{} kHz", rate / 1000);
  return fmt::format("{:.1f} kHz", rate / 1000.0);
}

std::optional<std::uint32_t> rate_from_pt_text(std::string_view text) {
  const auto underscore = text.rfind('_');
  const std::string_view digits = underscore == std::string_view::npos ? text : text.substr(underscore + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

// `copy_in_doubt` is set to the template's copy when Pro Tools was asked to open it and never said whether it did.
Result<PtBuildResult> build_session(StoppableClient& client, const PtBuildRequest& request,
                                    std::optional<fs::path>& copy_in_doubt) {
  const PtManifest& manifest = request.manifest;
  const auto check_stop = [&]() -> Result<void> {
    if (request.stop.load()) return std::unexpected(cancelled());
    return {};
  };

  const auto [version, minor] = client.version();
  const CapabilityTier tier = capability_tier(version, minor);
  const std::string shown = version_text(version, minor);
  if (tier == CapabilityTier::TooOld) {
    return std::unexpected(message_error(fmt::format(
        "This Pro Tools ({}) is too old for Vorn to drive: it needs 2023.03 or later. Open the .aaf in the bounce "
        "folder instead.",
        shown)));
  }
  for (const auto& track : manifest.tracks) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(track.path, ec))) {
      return std::unexpected(message_error(
          fmt::format("The bounced file {} isn't there any more. Bounce the session again.", path_text(track.path))));
    }
  }
  if (const auto open = open_session_name(client)) {
    return std::unexpected(message_error(fmt::format(
        "Pro Tools has the session \"{}\" open. Save and close it (File \u203a Close Session), then try again. Vorn "
        "never closes a session for you.",
        *open)));
  }
  VORN_TRY(check_stop());
  if (auto ready = client.call(command::kReady, nlohmann::json::object()); !ready) {
    return std::unexpected(message_error(
        fmt::format("Pro Tools isn't ready ({}). Close any open dialog in Pro Tools, then try again.", ready.error())));
  }

  Steps steps(request.channel, manifest.tracks.size() + 4);
  std::vector<std::string> notes;
  const std::string base = pt_clean_name(manifest.session_name);
  const std::string name = free_name(manifest.location, base);

  std::uint64_t audio_bytes = 0;
  for (const auto& track : manifest.tracks) {
    std::error_code ec;
    const auto size = fs::file_size(track.path, ec);
    if (!ec) audio_bytes += size;
  }
  if (const auto free = os::available_space_at(manifest.location);
      free && *free < audio_bytes + audio_bytes / 50 + kSpaceMargin) {
    return std::unexpected(message_error(fmt::format(
        "Not enough space: Pro Tools copies the audio into its session folder ({}), and the drive has {} free.",
        format_size(audio_bytes), format_size(*free))));
  }

  VORN_TRY(check_stop());
  steps.send("Creating the session");
  const auto rate = pt_sample_rate(manifest.sample_rate);
  if (!rate) {
    return std::unexpected(message_error(
        fmt::format("Pro Tools sessions can't run at {} Hz. Bounce at 44.1, 48, 88.2, 96, 176.4 or 192 kHz.",
                    manifest.sample_rate)));
  }
  nlohmann::json session = {{"session_name", name},
                            {"session_location", path_text(manifest.location)},
                            {"file_type", "FT_WAVE"},
                            {"sample_rate", *rate},
                            {"bit_depth", pt_bit_depth(manifest)},
                            {"input_output_settings", "IO_Last"},
                            {"is_interleaved", true},
                            {"is_cloud_project", false},
                            {"create_from_template", false}};
  const auto& template_path = request.template_path;
  if (!template_path) {
    if (auto made = client.call(command::kCreateSession, std::move(session)); !made) {
      return std::unexpected(pt_step_error(command::kCreateSession, made.error()));
    }
  } else if (is_ptx(*template_path)) {
    // The name was free, so the folder made here and the copy in it are this build's own: when the copy can't be
    // made whole or Pro Tools won't open it, both go, and no damaged or unused session is left under the name.
    const fs::path folder = manifest.location / name;
    std::error_code ec;
    const bool made_folder = fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error_errno(folder, ec.value()));
    const auto discard_folder = [&] {
      if (made_folder) (void)os::remove_entry(folder);
    };
    const fs::path copy = folder / (name + ".ptx");
    if (auto copied = copy_template(*template_path, copy); !copied) {
      discard_folder();
      return std::unexpected(copied.error());
    }
    if (auto opened = client.call(command::kOpenSession,
                                  {{"session_path", path_text(copy)}, {"behavior_options", nlohmann::json::object()}});
        !opened) {
      const CoreError failed = pt_step_error(command::kOpenSession, opened.error());
      // Only Pro Tools' own no, or a request it was never sent, says the copy isn't open there. After a time out,
      // a Stop or a lost connection Pro Tools may have it open, or be opening it still: taking it away would pull
      // the session from under Pro Tools, so it stays where Pro Tools was told to find it.
      if (!client.began() || pt_refused(opened.error())) {
        (void)os::remove_entry(copy);
        discard_folder();
        return std::unexpected(failed);
      }
      copy_in_doubt = copy;
      return std::unexpected(message_error(fmt::format("{}. The copy stays at {}, since Pro Tools may have it open.",
                                                       core_error_message(failed), path_text(copy))));
    }
  } else {
    const std::string group = utf8_lossy(template_path->parent_path().filename().native());
    const std::string template_name = utf8_lossy(template_path->stem().native());
    session["create_from_template"] = true;
    session["template_group"] = group;
    session["template_name"] = template_name;
    if (auto made = client.call(command::kCreateSession, std::move(session)); !made) {
      return std::unexpected(message_error(fmt::format(
          "Pro Tools couldn't use the template \"{}\" ({}). Pro Tools templates have to be in its Session Templates "
          "folder; or choose a session (.ptx) as the template.",
          template_name, made.error())));
    }
  }

  VORN_TRY(check_stop());
  fs::path session_path = manifest.location / name / (name + ".ptx");
  if (auto reply = client.call(command::kSessionPath, nlohmann::json::object())) {
    const auto pointer = nlohmann::json::json_pointer("/session_path/path");
    if (reply->is_object() && reply->contains(pointer) && reply->at(pointer).is_string()) {
      session_path = fs::path(reply->at(pointer).get<std::string>());
    }
  }
  const fs::path audio_folder = session_path.has_parent_path() ? session_path.parent_path() / "Audio Files"
                                                               : manifest.location / name / "Audio Files";

  std::string operation = "CopyAudio";
  std::vector<SessionTrack> session_tracks;
  if (template_path) {
    VORN_TRY(check_stop());
    if (auto reply = client.call(command::kSampleRate, nlohmann::json::object()); reply && reply->is_object()) {
      const auto found = reply->find("sample_rate");
      if (found != reply->end() && found->is_string()) {
        if (const auto template_rate = rate_from_pt_text(found->get_ref<const std::string&>());
            template_rate && *template_rate != manifest.sample_rate) {
          notes.push_back(
              fmt::format("Your template runs at {} and the bounce at {}, so Pro Tools converted the audio as it came "
                          "in. Bounce at "
                          "the template's rate to skip that.",
                          rate_khz_text(*template_rate), rate_khz_text(manifest.sample_rate)));
          operation = "ConvertAudio";
        }
      }
    }
    VORN_TRY(check_stop());
    if (auto listed = pt_track_list(client)) session_tracks = std::move(*listed);
  }

  std::vector<Rgb> palette;
  // Why a Pro Tools that colours tracks gave no colours to choose from, when its request failed.
  std::optional<std::string> palette_failure;
  if (tier == CapabilityTier::Full) {
    VORN_TRY(check_stop());
    auto reply = client.call(command::kColourPalette, {{"color_palette_target", "CPTarget_Tracks"}});
    if (!reply) palette_failure = reply.error();
    if (reply && reply->is_object()) {
      const auto found = reply->find("color_list");
      if (found != reply->end() && found->is_array()) {
        palette = collect_track_colours(std::vector<nlohmann::json>(found->begin(), found->end()));
      }
    }
  }

  TrackStage stage{
      client, manifest, audio_folder, operation, notes, [&](std::string_view what) { steps.send(what); }, check_stop};
  std::size_t made = manifest.tracks.size();
  if (tier == CapabilityTier::Basic) {
    made = VORN_TRY(pt_import_to_new_tracks(stage));
    notes.push_back(fmt::format(
        "Pro Tools {} can't make folder tracks or set colours from outside, so the tracks are in order without part "
        "folders or colours. Pro Tools 2025.10 or later does all of it.",
        shown));
  } else {
    VORN_TRY(pt_build_tracks(stage, session_tracks,
                             [&](lexicon::TrackGroup group) { return group_palette_index(palette, group); }));
    if (tier == CapabilityTier::Folders) {
      notes.push_back(fmt::format(
          "Pro Tools {} can't set track colours from outside; 2025.10 or later can. The report lists each part's "
          "colour.",
          shown));
    }
    // This Pro Tools was said to colour the tracks: without its colours none was coloured, and the user is told.
    if (tier == CapabilityTier::Full && palette.empty()) {
      notes.push_back(fmt::format(
          "Pro Tools didn't give Vorn its track colours{}, so the tracks aren't coloured. The report lists each "
          "part's colour.",
          palette_failure ? fmt::format(" ({})", *palette_failure) : std::string()));
    }
  }

  VORN_TRY(check_stop());
  steps.send("Saving the session");
  if (auto saved = client.call(command::kSaveSession, nlohmann::json::object()); !saved) {
    return std::unexpected(pt_step_error(command::kSaveSession, saved.error()));
  }
  return PtBuildResult{path_text(session_path), made, shown, tier, std::move(notes)};
}

}  // namespace

Result<PtBuildResult> protools_build_session(PtslClient& client, const PtBuildRequest& request) {
  StoppableClient stoppable(client, request.stop);
  std::optional<fs::path> copy_in_doubt;
  auto result = build_session(stoppable, request, copy_in_doubt);
  // A request refused because of a Stop ends the build as stopped, not as Pro Tools' failure.
  if (!result && request.stop.load()) {
    if (!stoppable.began()) return std::unexpected(message_error(std::string(kPtStoppedBeforeStart)));
    // Nothing was made in Pro Tools but the session it may be opening, whose file is still on the disk.
    if (copy_in_doubt) {
      return std::unexpected(message_error(fmt::format(
          "The Pro Tools build was stopped while Pro Tools was opening the copy of your template, so no tracks were "
          "added. The copy stays at {}, since Pro Tools may have it open.",
          path_text(*copy_in_doubt))));
    }
    return std::unexpected(cancelled());
  }
  return result;
}

}  // namespace vorn::ptsl
