#include "core/receipts/reply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/text.hpp"
#include "core/check/summary.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kWarningKind = "warning";
constexpr std::string_view kUnmeasuredKind = "couldn't measure";
// A rule that couldn't be measured because it has nothing to judge here holds nothing up and isn't worth a line.
constexpr std::string_view kDoesntApply = "Doesn't apply";
// Past this many, the warnings are counted rather than listed: the reply is an e-mail, not the report.
constexpr std::size_t kWarningsListed = 12;

// One finding with the file or track it is about.
struct Finding {
  const PlainFile* file = nullptr;
  const PlainItem* item = nullptr;
};

std::string_view reason_of(ReplyTo to) {
  return to == ReplyTo::Client ? "before I can start work on it" : "before it can go into the library";
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The delivery's folder name; a root, an empty path or one ending in ".." names no folder and is "the delivery".
std::string delivery_name(const DeliveryReport& report) {
  std::filesystem::path folder = report.root;
  while (folder.has_relative_path() && (folder.filename().empty() || folder.filename() == ".")) {
    folder = folder.parent_path();
  }
  if (!folder.has_relative_path() || folder.filename() == "..") return "the delivery";
  return delivery_folder_name(report);
}

bool blocks(const PlainFile& file) { return std::ranges::any_of(file.items, &PlainItem::blocks); }

bool unmeasured(const PlainItem& item) {
  return item.kind == kUnmeasuredKind && item.what.find(kDoesntApply) == std::string::npos;
}

bool warning(const PlainItem& item) { return item.kind == kWarningKind; }

template <typename Keep>
std::vector<Finding> findings(const PlainSummary& plain, Keep keep) {
  std::vector<Finding> out;
  for (const auto& file : plain.files) {
    for (const auto& item : file.items) {
      if (keep(item)) out.push_back({&file, &item});
    }
  }
  return out;
}

bool is_delivered_file(const DeliveryReport& report, std::string_view subject) {
  return std::ranges::any_of(report.files, [&](const FileFacts& f) { return f.rel_path == subject; });
}

std::string blocking_body(const DeliveryReport& report, const std::vector<const PlainFile*>& blocking, ReplyTo to) {
  std::string out = fmt::format("A few things need putting right {}:\n\n", reason_of(to));
  for (const PlainFile* file : blocking) {
    out += file->subject + "\n";
    for (const auto& item : file->items) {
      if (!item.blocks) continue;
      const std::string_view fix = trim_unicode_space(item.fix);
      if (fix.empty()) {
        out += fmt::format("  - {} ({})\n", item.what, item.where);
      } else {
        out += fmt::format("  - {} ({}). {}\n", item.what, item.where, fix);
      }
    }
    out += "\n";
  }
  out += "Please send again:\n";
  // The files come first: they can simply be sent again; a track's missing version has to be made first.
  for (const PlainFile* file : blocking) {
    if (is_delivered_file(report, file->subject)) out += fmt::format("  - {}\n", file->subject);
  }
  for (const PlainFile* file : blocking) {
    if (!is_delivered_file(report, file->subject)) {
      out += fmt::format("  - what's missing for \"{}\" (above)\n", file->subject);
    }
  }
  out += "Everything else can stay as it is.\n";
  return out;
}

}  // namespace

std::string draft_reply(const DeliveryReport& report, const ReplyRequest& request,
                        const std::optional<ReplyIntake>& intake) {
  // A report passed back without its plain summary reads with an empty one: the summary is then told again from the
  // results, or a delivery that failed would be thanked for passing.
  const bool without_summary = report.plain == PlainSummary{};
  const PlainSummary told_again = without_summary ? plain_summary(report) : PlainSummary{};
  const PlainSummary& plain = without_summary ? told_again : report.plain;
  std::vector<const PlainFile*> blocking;
  for (const auto& file : plain.files) {
    if (blocks(file)) blocking.push_back(&file);
  }
  const std::vector<Finding> not_measured = findings(plain, unmeasured);
  const std::vector<Finding> warnings = findings(plain, warning);

  std::string out;
  const std::string_view their_name = trim_unicode_space(request.their_name);
  out += their_name.empty() ? std::string("Hi,\n\n") : fmt::format("Hi {},\n\n", their_name);
  out += fmt::format("Thanks for \"{}\". I've checked it against \"{}\" (revision {}).\n\n", delivery_name(report),
                     report.spec.name, report.spec.revision);
  if (intake) {
    out += trim_end(intake->text);
    out += "\n\n";
  }

  if (!blocking.empty()) {
    out += blocking_body(report, blocking, request.to);
  } else if (intake && intake->changed) {
    out +=
        "Our own re-check passes, but what arrived doesn't match your receipt (above), so we can't accept it on the "
        "receipt alone. Please make sure these are the files you meant to send, check them again with Vorn and send "
        "a fresh receipt with them.\n";
  } else if (!not_measured.empty()) {
    out +=
        "Nothing failed, but a few things couldn't be measured, so it isn't a full pass yet (see below). There's "
        "nothing to send again unless those turn out wrong.\n";
  } else {
    out += "Everything it has to pass passed, thank you: there's nothing to send again.\n";
  }

  if (!not_measured.empty()) {
    out += "\nCouldn't be measured (not a pass yet):\n";
    for (const auto& [file, item] : not_measured) out += fmt::format("  - {}: {}\n", file->subject, item->what);
  }
  if (!warnings.empty()) {
    out += "\nWorth a look, but not holding anything up:\n";
    const std::size_t listed = std::min(warnings.size(), kWarningsListed);
    for (std::size_t i = 0; i < listed; ++i) {
      out +=
          fmt::format("  - {}: {} ({})\n", warnings[i].file->subject, warnings[i].item->what, warnings[i].item->where);
    }
    if (warnings.size() > listed) out += fmt::format("  - and {} more\n", warnings.size() - listed);
  }
  out += "\nTimes are minutes:seconds from the start of each file.\n";
  out += "\nThanks,\n";
  if (const std::string_view your_name = trim_unicode_space(request.your_name); !your_name.empty()) {
    out += your_name;
    out += "\n";
  }
  return out;
}

}  // namespace vorn::delivery
