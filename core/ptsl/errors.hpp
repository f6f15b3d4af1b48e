#pragma once

// The failures of a scripting call and their sentences. A call ends with one short lower-case clause that the
// caller puts inside a longer message of its own: a transport failure, a gRPC status, or Pro Tools' own account
// of a task it didn't do (its task status and error JSON).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vorn::ptsl {

namespace ptsl_error {
struct Connect {
  std::string text;
};
struct Io {
  std::string text;
};
struct Status {
  std::uint32_t code = 0;
  std::string message;
};
struct Timeout {};
}  // namespace ptsl_error

// The transport failure of one call.
using PtslError = std::variant<ptsl_error::Connect, ptsl_error::Io, ptsl_error::Status, ptsl_error::Timeout>;

inline PtslError io_fault(std::string text) { return ptsl_error::Io{std::move(text)}; }

// "couldn't connect (…)", "the connection failed (…)", "gRPC status N: …", "no reply in time".
std::string ptsl_error_text(const PtslError& error);

// What a failed call answers for a transport failure: a lost connection, the gRPC status alone, or the time out.
std::string call_sentence(const PtslError& error);

// The sentence of a task whose status isn't 3 (done), from its error JSON text: the entries' sentences joined
// with "; ", or the status's default text, then " (status N)".
std::string failed_task_sentence(std::int32_t status, std::string_view error_text);

// Whether a call's sentence is Pro Tools' own word that it didn't do the task: a failed task's, but not one that
// hadn't finished, was waiting for the user or was done with a reply Vorn couldn't use. A time out, a Stop or a lost
// connection is no such word: Pro Tools may have done, or still be doing, what it was asked.
bool pt_refused(std::string_view sentence);

// The sentence of one error entry of a failed reply; none for a warning or an entry that says nothing.
std::optional<std::string> error_entry_sentence(const nlohmann::json& entry);

// A text from the peer as it goes into a sentence: its first 300 characters, "…" after them when there were more.
std::string peer_text(std::string_view text);

// Pro Tools' error type names by number, both ways ("PT_NoOpenedSession" is 106).
std::optional<std::string_view> error_type_name(std::int64_t code);
std::optional<std::int64_t> error_type_code(std::string_view name);

}  // namespace vorn::ptsl
