/*
 * Builds the core's errors and words them for the user. A system failure enters as an errno, gets
 * a broad kind and a text, and travels inside a `CoreError` with its path. When it is told, the
 * variant's alternative picks the sentence; for I/O the reason comes from the raw code first, then
 * the kind, then the stored text. Adding context flattens an error into a plain message, so a path
 * has to be renamed before that step, not after it.
 */
#include "core/base/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn {

namespace {

// Codes not listed, EBUSY among them, become `Other`; the raw code kept beside the kind still lets
// `friendly_io_error` tell them apart.
IoKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EEXIST:
    case ENOTEMPTY: return IoKind::AlreadyExists;
    case ETIMEDOUT: return IoKind::TimedOut;
    case EINTR: return IoKind::Interrupted;
    case ENOSPC:
    case EDQUOT: return IoKind::StorageFull;
    case EROFS: return IoKind::ReadOnly;
    case EPIPE: return IoKind::BrokenPipe;
    default: return IoKind::Other;
  }
}

// Shared by `from_errno`, which writes it, and `friendly_io_error`, which cuts the text there, so
// the two stay in step.
constexpr std::string_view kOsErrorMarker = " (os error ";

}  // namespace

IoError IoError::from_errno(int code) {
  return IoError{code, kind_of_errno(code), fmt::format("{}{}{})", std::strerror(code), kOsErrorMarker, code)};
}

// With no raw code, `friendly_io_error` goes straight to the kind. `StorageFull` and `ReadOnly`
// have no sentence there, so a custom error of either kind shows its own text.
IoError IoError::custom(IoKind kind, std::string text) { return IoError{std::nullopt, kind, std::move(text)}; }

// Call it straight after the failing call: a library call in between may overwrite errno.
IoError IoError::last() { return from_errno(errno); }

CoreError io_error(std::filesystem::path path, IoError io) { return {error::Io{std::move(path), std::move(io)}}; }
CoreError io_error_errno(std::filesystem::path path, int code) {
  return io_error(std::move(path), IoError::from_errno(code));
}
CoreError not_a_folder(std::filesystem::path path) { return {error::NotAFolder{std::move(path)}}; }
CoreError not_a_file(std::filesystem::path path) { return {error::NotAFile{std::move(path)}}; }
CoreError invalid_audio(std::string reason) { return {error::InvalidAudio{std::move(reason)}}; }
CoreError unsupported_format(std::string what) { return {error::UnsupportedFormat{std::move(what)}}; }
CoreError unsafe_archive(std::string reason) { return {error::UnsafeArchive{std::move(reason)}}; }
CoreError cancelled() { return {error::Cancelled{}}; }
CoreError message_error(std::string sentence) { return {error::Message{std::move(sentence)}}; }
CoreError decode_error(std::string reason) { return {error::Decode{std::move(reason)}}; }
CoreError internal_error(std::string text) { return {error::Internal{std::move(text)}}; }

std::string friendly_io_error(const IoError& io) {
  // The four groups that have their own advice. These are the errno values that stand for a file
  // held by another program, a write-protected medium, a full disk and an over-long name.
  if (io.raw_os_error) {
    // The raw code goes first because the kind is coarser: ENOTDIR is classed as `NotFound`, and
    // EISDIR and EXDEV as `Other`.
    switch (*io.raw_os_error) {
      case EBUSY:
      case ETXTBSY: return "another app has the file open. Close it there, then try again.";
      case EROFS: return "the drive is read-only (locked, or a disk that can't be written to). Choose another place.";
      case ENOSPC:
      case EDQUOT: return "the drive is full. Free some space, then try again.";
      case ENAMETOOLONG: return "the name or path is too long for this drive. Shorten a folder name, then try again.";
      // Both are a file and a folder taken for each other: the thing is there, so "isn't there any more" misleads.
      case ENOTDIR: return "part of that path is a file, not a folder. Choose a folder, then try again.";
      case EISDIR: return "it's a folder, not a file. Choose a file, then try again.";
      // A rename can't cross drives: a folder mounted inside the one being tidied or organised puts its files
      // on another drive than the rest. The system's "Invalid cross-device link" says neither that nor what to do.
      case EXDEV:
        return "it would have to move from one drive to another, which a move in place can't do. Keep the files on "
               "one drive, or make a copy instead.";
      default: break;
    }
  }
  // `NotFound` also covers ENODEV and ENXIO, hence the mention of a disconnected drive.
  switch (io.kind) {
    case IoKind::NotFound: return "it isn't there any more (moved, renamed, or its drive was disconnected).";
    case IoKind::PermissionDenied: return "Vorn isn't allowed to. Check the folder's permissions, then try again.";
    case IoKind::AlreadyExists: return "something with that name is already there.";
    case IoKind::TimedOut:
    case IoKind::Interrupted: return "the drive stopped answering. Check it's connected, then try again.";
    default: break;
  }
  // Drops the number meant for logs or support: "Input/output error (os error 5)" becomes
  // "Input/output error". A text without the marker is returned whole.
  const auto marker = io.text.find(kOsErrorMarker);
  return marker == std::string::npos ? io.text : io.text.substr(0, marker);
}

// The visitor has one overload for each alternative and no catch-all, so a new alternative in the
// variant doesn't compile until it has a sentence here.
std::string core_error_message(const CoreError& error) {
  struct Sentence {
    std::string operator()(const error::Io& e) const {
      return fmt::format("Couldn't access {}: {}", path_text(e.path), friendly_io_error(e.io));
    }
    std::string operator()(const error::NotAFolder& e) const {
      return fmt::format("{} isn't a folder Vorn can open", path_text(e.path));
    }
    std::string operator()(const error::NotAFile& e) const {
      return fmt::format("{} isn't a regular file, so Vorn doesn't read it.", path_text(e.path));
    }
    std::string operator()(const error::InvalidAudio& e) const {
      return "This file doesn't look like valid audio: " + e.text;
    }
    std::string operator()(const error::UnsupportedFormat& e) const {
      return "This audio format isn't supported yet: " + e.text;
    }
    std::string operator()(const error::UnsafeArchive& e) const {
      return "This archive can't be opened safely: " + e.text;
    }
    std::string operator()(const error::Cancelled&) const { return "Stopped before finishing. Nothing was changed."; }
    std::string operator()(const error::Message& e) const { return e.text; }
    std::string operator()(const error::Decode& e) const { return "Couldn't decode the audio: " + e.text; }
    std::string operator()(const error::Internal& e) const { return "Internal error: " + e.text; }
  };
  return std::visit(Sentence{}, error.value);
}

// Only the path changes; the reason stays. `NotAFolder` and `NotAFile` carry a path too, but keep
// their own.
CoreError error_named_at(CoreError error, std::filesystem::path path) {
  if (auto* io = std::get_if<error::Io>(&error.value)) io->path = std::move(path);
  return error;
}

CoreError error_with_context(CoreError error, std::string_view context) {
  // Kept as its own type, so a caller can still tell a stop from a failure with `is`.
  if (error.is<error::Cancelled>()) {
    return error;
  }
  // The original type is lost here: a wrapped `Io` no longer answers to `is<error::Io>()`. Context
  // "Kick.wav" on a decode error "bad frame" gives "Kick.wav: Couldn't decode the audio: bad
  // frame", and wrapping again puts the outer context in front.
  return message_error(fmt::format("{}: {}", context, core_error_message(error)));
}

}  // namespace vorn
