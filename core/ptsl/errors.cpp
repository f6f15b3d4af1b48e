/*
 * Turns the failures of a scripting call into short clauses, and reads one kind of clause back.
 * Transport failures are worded by ptsl_error_text and call_sentence. A task's error JSON goes
 * through failed_task_sentence, which hands its entries to error_entry_sentence, which words an
 * entry's type with the help of the name table. An entry's message and a type given as text are
 * shortened by peer_text on the way. pt_refused parses the exact ending failed_task_sentence
 * writes, so the two must change together.
 */
#include "core/ptsl/errors.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/json/json.hpp"

namespace vorn::ptsl {

namespace {

// An error JSON holds a few entries; one that would build more values than this is taken as none.
constexpr std::size_t kMaxErrorValues = 100'000;

// The code is 64 bits wide so that a number from the reply can be compared without narrowing it
// first.
struct ErrorType {
  std::int64_t code;
  std::string_view name;
};

// Pro Tools' own numbering of its error types.
constexpr std::array<ErrorType, 59> kErrorTypes{{
    {0, "OS_WritePermissions"},
    {1, "OS_ErrorCode"},
    {2, "OS_NoLocationFound"},
    {3, "OS_NoSessionFound"},
    {4, "OS_FilePathLocation"},
    {5, "OS_ReadError"},
    {6, "OS_DiskSpace"},
    {7, "OS_DuplicateName"},
    {8, "OS_IllegalCharacters"},
    {9, "OS_CharactersLimit"},
    {10, "OS_ProToolsIsNotAvailable"},
    {11, "OS_NoFilePathFound"},
    {100, "PT_UnknownError"},
    {101, "PT_NoTemplateGroup"},
    {102, "PT_NoTemplate"},
    {103, "PT_SampleRateMismatch"},
    {104, "PT_NoVideoTrackFound"},
    {105, "PT_NoTracksFound"},
    {106, "PT_NoOpenedSession"},
    {107, "PT_NoTrackFound"},
    {108, "PT_NoClipsFound"},
    {109, "PT_NoSelection"},
    {110, "PT_RecordDrive"},
    {111, "PT_NoPresetFound"},
    {112, "PT_FileTypeMXF"},
    {113, "PT_CopyOptionCopy"},
    {114, "PT_CopyOptionLink"},
    {115, "PT_QuantizeEdits"},
    {116, "PT_ExportAsMultichannel"},
    {117, "PT_IllegalCharactersComments"},
    {118, "PT_IllegalCharactersSequenceName"},
    {119, "PT_MaxCharactersComments"},
    {120, "PT_MaxCharactersSequenceName"},
    {121, "PT_NoSequenceName"},
    {122, "PT_InvalidTask"},
    {123, "PT_FileNotFound"},
    {124, "PT_InvalidSelection"},
    {125, "PT_ReadOnlySession"},
    {126, "PT_InvalidParameter"},
    {127, "PT_Forbidden"},
    {128, "PT_NoTimelineFound"},
    {129, "PT_ArgumentOutOfRange"},
    {130, "PT_ForbiddenTrackType"},
    {131, "PT_NoVideoEngineFound"},
    {132, "PT_NoDspHardwareFound"},
    {133, "PT_UnsupportedCommand"},
    {134, "PT_HostNotReady"},
    {135, "PT_CannotBeDone"},
    {136, "PT_ResponseLengthExceeded"},
    {137, "PT_CommandTimeout"},
    {138, "PT_HostIsBusy"},
    {139, "PT_DeprecatedParameter"},
    {140, "PT_DeprecatedParameterValue"},
    {141, "PT_GlobalRendererRequired"},
    {200, "PT_Info"},
    {401, "SDK_VersionMismatch"},
    {402, "SDK_NotImplemented"},
    {403, "SDK_SessionIdParseError"},
    {501, "SDK_GrpcGeneric"},
}};

// Gives none for a type without a wording of its own, and type_text then shows the bare name: 6
// reads "not enough free disk space (OS_DiskSpace)", while 7 is just "OS_DuplicateName".
std::optional<std::string_view> type_sentence(std::int64_t code) {
  switch (code) {
    case 0: return "Pro Tools can't write there (permissions)";
    case 6: return "not enough free disk space";
    case 10: return "Pro Tools isn't available";
    case 106: return "no session is open in Pro Tools";
    case 125: return "the session is read-only";
    case 127:
      return "Pro Tools didn't allow it (the edition may not allow scripting, or it is waiting for you to allow Vorn)";
    case 133: return "this Pro Tools version can't do this";
    case 134: return "Pro Tools isn't ready yet: let it finish starting";
    case 137: return "Pro Tools took too long";
    case 138: return "Pro Tools is busy: close any window waiting in it";
    case 401: return "Pro Tools and Vorn speak different scripting versions";
    default: return std::nullopt;
  }
}

// Used when the error JSON gave no sentence. The split matches pt_refused: 4 and the unlisted
// numbers count there as refusals, while 0, 1, 2, 5 and 6 don't.
std::string_view status_default(std::int32_t status) {
  switch (status) {
    case 0:
    case 1:
    case 2: return "Pro Tools hasn't finished it yet";
    case 4: return "Pro Tools refused it without saying why";
    case 5: return "Pro Tools is waiting for you to answer a window in it (a licence, sign-in or permission question)";
    case 6: return "Pro Tools did it but sent back a reply Vorn couldn't use";
    default: return "Pro Tools couldn't do it";
  }
}

// The type part of an entry: its name (or "error N") with the type's sentence in front when it has one.
std::optional<std::string> type_text(const nlohmann::json& type) {
  // Set by the two number branches; the others return on their own, so it holds a value wherever
  // it is read below.
  std::optional<std::int64_t> code;
  std::string shown;
  // Must be asked before is_number_integer, which is true for unsigned numbers too. A value of
  // 2^63 or more doesn't fit the table's signed code and counts as no type.
  if (type.is_number_unsigned()) {
    const auto value = type.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    code = static_cast<std::int64_t>(value);
  } else if (type.is_number_integer()) {
    code = type.get<std::int64_t>();
  } else if (type.is_string()) {
    shown = peer_text(type.get_ref<const std::string&>());
    std::string_view lookup = shown;
    // The prefix is dropped for the lookup alone and stays in the text shown:
    // "CEType_PT_HostIsBusy" finds 138 and ends its sentence with "(CEType_PT_HostIsBusy)".
    if (lookup.starts_with("CEType_")) lookup.remove_prefix(7);
    if (const auto known = error_type_code(lookup)) {
      const auto sentence = type_sentence(*known);
      return sentence ? fmt::format("{} ({})", *sentence, shown) : shown;
    }
    return shown;
  } else {
    // A fraction, boolean, null, array or object names no type; the entry's message, if any, then
    // stands alone.
    return std::nullopt;
  }
  const auto name = error_type_name(*code);
  shown = name ? std::string(*name) : fmt::format("error {}", *code);
  // An unknown number such as 999 reads "error 999". The codes type_sentence knows are all in the
  // table, so no sentence is lost by returning here.
  if (!name) return shown;
  const auto sentence = type_sentence(*code);
  return sentence ? fmt::format("{} ({})", *sentence, shown) : shown;
}

// Counted in characters, not bytes, so the cut can't fall inside a multi-byte one.
constexpr std::size_t kLongestPeerText = 300;

}  // namespace

// The loop stops at the limit or at the end of the text, and `at` tells which: after exactly 300
// characters it equals the size and nothing is added, with a 301st it falls short and the ellipsis
// follows.
std::string peer_text(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t kept = 0; at < text.size() && kept < kLongestPeerText; ++kept)
    append_utf8(out, next_code_point(text, at));
  if (at < text.size()) out += "\u2026";
  return out;
}

std::optional<std::string_view> error_type_name(std::int64_t code) {
  for (const auto& type : kErrorTypes) {
    if (type.code == code) return type.name;
  }
  return std::nullopt;
}

// The match is exact, case included; type_text removes the "CEType_" prefix before asking.
std::optional<std::int64_t> error_type_code(std::string_view name) {
  for (const auto& type : kErrorTypes) {
    if (type.name == name) return type.code;
  }
  return std::nullopt;
}

std::string ptsl_error_text(const PtslError& error) {
  // Each alternative of PtslError needs its own branch here, as no return follows the last one.
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ptsl_error::Connect>) return fmt::format("couldn't connect ({})", e.text);
        if constexpr (std::is_same_v<E, ptsl_error::Io>) return fmt::format("the connection failed ({})", e.text);
        if constexpr (std::is_same_v<E, ptsl_error::Status>)
          return fmt::format("gRPC status {}: {}", e.code, e.message);
        if constexpr (std::is_same_v<E, ptsl_error::Timeout>) return "no reply in time";
      },
      error);
}

// A gRPC status is an answer from the server, so it isn't called a lost connection. Connect and Io
// are wrapped: an Io of "reply cut short" becomes "the connection to Pro Tools was lost (the
// connection failed (reply cut short))".
std::string call_sentence(const PtslError& error) {
  if (std::holds_alternative<ptsl_error::Timeout>(error)) return "Pro Tools didn't answer in time";
  if (std::holds_alternative<ptsl_error::Status>(error)) return ptsl_error_text(error);
  return fmt::format("the connection to Pro Tools was lost ({})", ptsl_error_text(error));
}

std::optional<std::string> error_entry_sentence(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // Only a boolean true makes a warning; a missing flag, 1 or "true" leaves the entry an error.
  if (const auto warning = entry.find("is_warning");
      warning != entry.end() && warning->is_boolean() && warning->get<bool>()) {
    return std::nullopt;
  }
  std::string message;
  if (const auto text = entry.find("command_error_message"); text != entry.end() && text->is_string()) {
    // Trimmed before it is shortened, so that blanks don't use up the 300 characters. A message of
    // blanks alone becomes empty and leaves the type to speak.
    message = peer_text(trim_unicode_space(text->get_ref<const std::string&>()));
  }
  std::optional<std::string> type;
  if (const auto found = entry.find("command_error_type"); found != entry.end()) type = type_text(*found);
  if (!message.empty() && type) return fmt::format("{} ({})", message, *type);
  if (!message.empty()) return message;
  return type;
}

// For status 4 and {"errors":[{"command_error_type":106}]} the result is "no session is open in
// Pro Tools (PT_NoOpenedSession) (status 4)".
std::string failed_task_sentence(std::int32_t status, std::string_view error_text) {
  // Text that gives no tree becomes a JSON null, which yields no entries, so the status's default
  // text is used.
  const auto tree = json::parse_tree(error_text, kMaxErrorValues).tree;
  const nlohmann::json parsed = tree ? *tree : nlohmann::json();
  std::vector<nlohmann::json> entries;
  if (parsed.is_object()) {
    // An "errors" array wins even when it is empty; the object's own error fields are read only
    // without such an array.
    if (const auto errors = parsed.find("errors"); errors != parsed.end() && errors->is_array()) {
      for (const auto& item : *errors) entries.push_back(item);
    } else if (parsed.contains("command_error_type") || parsed.contains("command_error_message")) {
      entries.push_back(parsed);
    }
  }
  std::string joined;
  for (const auto& entry : entries) {
    const auto sentence = error_entry_sentence(entry);
    if (!sentence) continue;
    if (!joined.empty()) joined += "; ";
    joined += *sentence;
  }
  if (joined.empty()) joined = std::string(status_default(status));
  // pt_refused finds the status by this ending, so its form can't change alone.
  return fmt::format("{} (status {})", joined, status);
}

bool pt_refused(std::string_view sentence) {
  constexpr std::string_view kStatus = " (status ";
  if (!sentence.ends_with(')')) return false;
  // Searched from the end, because the peer's own message may hold the same words: "a (status 5) b
  // (status 4)" gives 4.
  const auto at = sentence.rfind(kStatus);
  if (at == std::string_view::npos) return false;
  // The sentence ends with ")" and kStatus with a space, so the match ends before the last
  // character and the length can't wrap. For "x (status 4)" it is 12 - 1 - 1 - 9 = 1, the "4".
  const std::string_view digits = sentence.substr(at + kStatus.size(), sentence.size() - 1 - at - kStatus.size());
  std::int32_t status = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
  switch (status) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6: return false;
    default: return true;
  }
}

}  // namespace vorn::ptsl
