#include "core/spec/spec_write.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"

namespace vorn::delivery {

namespace {

bool uses_format_5(const DeliverySpec& spec) { return !spec.id.empty() || !spec.changelog.empty(); }

bool uses_format_4(const DeliverySpec& spec) {
  return spec.metadata && (!spec.metadata->required.empty() || spec.metadata->valid_codes ||
                           !spec.metadata->same_across_versions.empty());
}

bool uses_format_3(const DeliverySpec& spec) { return spec.audiobook.has_value(); }

bool uses_format_2(const DeliverySpec& spec) {
  const auto& q = spec.quality;
  const bool quality = q && (q->no_clipping || q->no_silent_files || q->no_limiting || q->no_dual_mono ||
                             q->max_dc_offset_pct || q->min_headroom_db || q->min_correlation);
  const auto& l = spec.loudness;
  const bool loudness = l && (l->max_short_term_lufs || l->max_range_lu || l->min_range_lu || l->dialogue_gated);
  const bool true_peak = spec.true_peak && spec.true_peak->tolerance_db != 0;
  return quality || loudness || true_peak || spec.max_length_variance_frames || spec.stems_start_together ||
         !spec.severity.empty() || spec.origin;
}

}  // namespace

std::uint32_t spec_format_number(const DeliverySpec& spec) {
  if (uses_format_5(spec)) return 5;
  if (uses_format_4(spec)) return 4;
  if (uses_format_3(spec)) return 3;
  if (uses_format_2(spec)) return 2;
  return 1;
}

Result<std::string> spec_to_json(const DeliverySpec& spec) {
  if (const auto problems = spec_problems(spec); !problems.empty()) {
    return std::unexpected(message_error(joined_problems(problems)));
  }
  DeliverySpec written = spec;
  written.vornspec = spec_format_number(spec);
  auto text = json::write_indented(written);
  if (!text) return std::unexpected(message_error(text.error().text()));
  *text += '\n';
  return std::move(*text);
}

Result<void> save_spec(const std::filesystem::path& path, const DeliverySpec& spec) {
  const auto text = VORN_TRY(spec_to_json(spec));
  // Opening a spec refuses a file above this size, so a larger one saved would never open again: not here, not for
  // whoever it is sent to, not as the copy of a spec seen before.
  if (text.size() > kMaxSpecFileBytes) {
    return std::unexpected(message_error(
        fmt::format("This spec is too big to save (more than {} KB): shorten its notes.", kMaxSpecFileBytes / 1024)));
  }
  // Each save stages under a name of its own: two saves of one spec at once (the window and a script, say) would
  // otherwise write into one file and rename each other's half-written text into place. What a save cut short
  // leaves is hidden, and the folder's sweep takes it once it is stale.
  const auto partial = os::own_staged_file_path(path.parent_path(), path.filename().native());
  const auto drop_partial = [&] {
    ignore_failure(os::remove_entry(partial), "a staged file left behind is hidden and swept once stale");
  };
  if (auto written = os::write_whole_file(partial, text); !written) {
    drop_partial();
    return std::unexpected(error_named_at(std::move(written.error()), path));
  }
  if (auto renamed = os::rename_replacing(partial, path); !renamed) {
    drop_partial();
    return renamed;
  }
  return {};
}

}  // namespace vorn::delivery
