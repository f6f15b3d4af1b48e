#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vorn {

// The broad class of an operating-system I/O failure, used to choose the plain-language reason.
enum class IoKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  TimedOut,
  Interrupted,
  StorageFull,
  ReadOnly,
  UnexpectedEof,
  BrokenPipe,
  Other,
};

// An operating-system I/O error: the raw errno when the system gave one, its kind and its text.
// Text made by `from_errno` carries the system message followed by " (os error N)".
struct IoError {
  std::optional<int> raw_os_error;
  IoKind kind = IoKind::Other;
  std::string text;

  static IoError from_errno(int code);
  // An error that did not come from the system (no raw code): a kind and a text of our own.
  static IoError custom(IoKind kind, std::string text);
  static IoError last();  // from the current errno
};

namespace error {

struct Io {
  std::filesystem::path path;
  IoError io;
};
struct NotAFolder {
  std::filesystem::path path;
};
// A pipe, device or socket (or, where links are refused, a link) where a file to read was expected.
struct NotAFile {
  std::filesystem::path path;
};
struct InvalidAudio {
  std::string text;
};
struct UnsupportedFormat {
  std::string text;
};
struct UnsafeArchive {
  std::string text;
};
struct Cancelled {};
struct Message {
  std::string text;
};
struct Decode {
  std::string text;
};
struct Internal {
  std::string text;
};

}  // namespace error

// The one error of the core. Its sentence for the user comes from `core_error_message`.
struct CoreError {
  using Variant =
      std::variant<error::Io, error::NotAFolder, error::NotAFile, error::InvalidAudio, error::UnsupportedFormat,
                   error::UnsafeArchive, error::Cancelled, error::Message, error::Decode, error::Internal>;
  Variant value;

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
};

CoreError io_error(std::filesystem::path path, IoError io);
CoreError io_error_errno(std::filesystem::path path, int code);
CoreError not_a_folder(std::filesystem::path path);
CoreError not_a_file(std::filesystem::path path);
CoreError invalid_audio(std::string reason);
CoreError unsupported_format(std::string what);
CoreError unsafe_archive(std::string reason);
CoreError cancelled();
CoreError message_error(std::string sentence);
CoreError decode_error(std::string reason);
CoreError internal_error(std::string text);

// The user's sentence for an error; never fails.
std::string core_error_message(const CoreError& error);

// The reason part of an I/O failure: lower case, ending with its own full stop where we wrote it.
std::string friendly_io_error(const IoError& io);

// Wraps an error with what was being done ("Kick.wav: …"); a cancellation passes through unchanged.
CoreError error_with_context(CoreError error, std::string_view context);

// An I/O failure of a staged or hidden file, told under `path`, the name the user will look for; any other error
// passes through unchanged.
CoreError error_named_at(CoreError error, std::filesystem::path path);

}  // namespace vorn
