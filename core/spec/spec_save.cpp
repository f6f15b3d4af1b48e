#include "core/spec/spec_save.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "core/base/sha256.hpp"
#include "core/os/process.hpp"
#include "core/spec/spec_changes.hpp"

namespace vorn::delivery {

namespace {

// Bytes of the name hash that make an id: 8 bytes, 16 hexadecimal digits.
constexpr std::size_t kIdHashBytes = 8;

// Ids made in this process so far; with the time and the process id it keeps ids made in the same nanosecond apart.
std::atomic<std::uint64_t> ids_made{0};

std::uint64_t nanoseconds_since_1970() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

// The revision after `revision`; the largest revision has no successor and stays as it is.
std::uint32_t next_revision(std::uint32_t revision) {
  return revision == std::numeric_limits<std::uint32_t>::max() ? revision : revision + 1;
}

void add_change_entry(DeliverySpec& spec, std::string_view date, std::vector<std::string> changes) {
  auto& log = spec.changelog;
  std::erase_if(log, [&](const SpecChange& entry) { return entry.revision == spec.revision; });
  log.push_back(SpecChange{spec.revision, std::string(date), std::move(changes)});
  if (log.size() > kMaxChangeLogEntries) {
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kMaxChangeLogEntries));
  }
}

}  // namespace

DeliverySpec prepare_spec_for_save(const DeliverySpec* original, DeliverySpec edited, std::string_view date) {
  if (original) return compare_specs(*original, std::move(edited), date);
  if (edited.id.empty()) edited.id = new_spec_id(edited.name);
  return edited;
}

DeliverySpec compare_specs(const DeliverySpec& base, DeliverySpec edited, std::string_view date) {
  const bool edit = comparison_copy(base) != comparison_copy(edited);
  if (!edited.origin && base.origin) edited.origin = base.origin;

  const std::uint32_t raised = std::max(edited.revision, next_revision(base.revision));
  if (edit) {
    if (edited.origin && !edited.origin->changed_by_you) {
      edited.origin->changed_by_you = true;
      edited.origin->changed_on = std::string(date);
      edited.origin->based_on_revision = base.revision;
    }
    edited.revision = raised;
  } else if (edited.origin != base.origin) {
    // Only the origin moved (it was given or changed by hand): a new revision, but nothing to log.
    edited.revision = raised;
  }

  if (edited.id.empty()) edited.id = base.id;
  if (edited.changelog.size() < base.changelog.size()) edited.changelog = base.changelog;

  if (edit) {
    if (auto changes = diff_specs(base, edited); !changes.empty()) {
      add_change_entry(edited, date, std::move(changes));
    }
  }
  if (edited.id.empty()) edited.id = new_spec_id(edited.name);
  return edited;
}

std::string new_spec_id(std::string_view name) {
  const std::uint64_t count = ids_made.fetch_add(1);
  std::string seed(name);
  seed += '|';
  seed += std::to_string(nanoseconds_since_1970());
  seed += '|';
  seed += std::to_string(os::current_process_id());
  seed += '|';
  seed += std::to_string(count);
  const Sha256Digest digest = sha256(seed);
  return "spec-" + lower_hex(std::span(digest).first(kIdHashBytes));
}

}  // namespace vorn::delivery
