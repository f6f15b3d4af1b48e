/*
 * Pins the exact words a user reads when something fails. An IoError, built from an errno or from
 * a kind with text, becomes a reason in friendly_io_error; core_error_message puts that reason
 * after the path, or gives another variant its own sentence. error_with_context then folds such a
 * sentence into a new message. Whole strings are compared, so a change of wording has to be made
 * here as well.
 */
#include "core/base/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(FriendlyIoError, OsCodesAndKindsGiveTheirAdvice) {
  struct Case {
    IoError io;
    std::string reason;
  };
  // Text without advice of its own is cut where " (os error" begins, and everything after that
  // goes too: "bad sector (os error 5)" leaves "bad sector", while " (os error 5) and more" leaves
  // nothing. The EIO row expects the system's English wording, so it depends on the C library and
  // locale.
  const Case cases[] = {
      {IoError::from_errno(EBUSY), "another app has the file open. Close it there, then try again."},
      {IoError::from_errno(EROFS),
       "the drive is read-only (locked, or a disk that can't be written to). Choose another place."},
      {IoError::from_errno(ENOSPC), "the drive is full. Free some space, then try again."},
      {IoError::from_errno(ENAMETOOLONG),
       "the name or path is too long for this drive. Shorten a folder name, then try again."},
      {IoError::from_errno(ENOENT), "it isn't there any more (moved, renamed, or its drive was disconnected)."},
      {IoError::from_errno(ENOTDIR), "part of that path is a file, not a folder. Choose a folder, then try again."},
      {IoError::from_errno(EISDIR), "it's a folder, not a file. Choose a file, then try again."},
      {IoError::from_errno(EXDEV),
       "it would have to move from one drive to another, which a move in place can't do. Keep the files on one "
       "drive, or make a copy instead."},
      {IoError::from_errno(EACCES), "Vorn isn't allowed to. Check the folder's permissions, then try again."},
      {IoError::from_errno(EEXIST), "something with that name is already there."},
      {IoError::from_errno(ETIMEDOUT), "the drive stopped answering. Check it's connected, then try again."},
      {IoError::from_errno(EINTR), "the drive stopped answering. Check it's connected, then try again."},
      // a system error without its own advice keeps the system's text, without the code
      {IoError::from_errno(EIO), "Input/output error"},
      // without a raw code, a full disk known only by its kind falls through to the text
      {IoError::custom(IoKind::StorageFull, "no room left"), "no room left"},
      {IoError::custom(IoKind::NotFound, "gone"),
       "it isn't there any more (moved, renamed, or its drive was disconnected)."},
      {IoError::custom(IoKind::Other, "bad sector (os error 5)"), "bad sector"},
      {IoError::custom(IoKind::Other, " (os error 5) and more"), ""},
      {IoError::custom(IoKind::Other, "plain words"), "plain words"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(friendly_io_error(c.io), c.reason) << c.io.text;
  }
}

TEST(CoreErrorMessage, EachVariantHasItsSentence) {
  // The reason follows the path and a colon unchanged, so the full stop at the end comes from the
  // advice itself.
  EXPECT_EQ(core_error_message(io_error_errno("/music/Kick.wav", EBUSY)),
            "Couldn't access /music/Kick.wav: another app has the file open. Close it there, then try again.");
  EXPECT_EQ(core_error_message(not_a_folder("/music/a.wav")), "/music/a.wav isn't a folder Vorn can open");
  EXPECT_EQ(core_error_message(invalid_audio("there is no format block")),
            "This file doesn't look like valid audio: there is no format block");
  EXPECT_EQ(core_error_message(unsupported_format("Core Audio Format (CAF)")),
            "This audio format isn't supported yet: Core Audio Format (CAF)");
  EXPECT_EQ(core_error_message(unsafe_archive("an entry leaves the folder")),
            "This archive can't be opened safely: an entry leaves the folder");
  EXPECT_EQ(core_error_message(cancelled()), "Stopped before finishing. Nothing was changed.");
  EXPECT_EQ(core_error_message(message_error("Pick a folder first.")), "Pick a folder first.");
  // An empty message stays empty; no general sentence takes its place.
  EXPECT_EQ(core_error_message(message_error("")), "");
  EXPECT_EQ(core_error_message(decode_error("bad frame")), "Couldn't decode the audio: bad frame");
  EXPECT_EQ(core_error_message(internal_error("lost state")), "Internal error: lost state");
}

TEST(CoreErrorMessage, EmptyReasonLeavesColonAndSpace) {
  // The text starts with the code, so cutting it leaves an empty reason, and the path's prefix
  // stands alone with its trailing space.
  EXPECT_EQ(core_error_message(io_error("/x", IoError::custom(IoKind::Other, " (os error 9)"))),
            "Couldn't access /x: ");
}

TEST(CoreErrorMessage, UnshowablePathBytesBecomeReplacementCharacters) {
  // The byte 0xFF never occurs in valid UTF-8, yet a Linux path may hold it. The message shows
  // U+FFFD, three bytes in UTF-8, in its place.
  const std::string raw = std::string("/music/a") + static_cast<char>(0xFF) + ".wav";
  EXPECT_EQ(core_error_message(not_a_folder(raw)), "/music/a\xEF\xBF\xBD.wav isn't a folder Vorn can open");
}

TEST(ErrorWithContext, WrapsIntoAMessageButLetsCancellationThrough) {
  // Cancellation keeps its type, so a caller can still tell a stop from a failure after adding
  // context.
  EXPECT_TRUE(error_with_context(cancelled(), "Kick.wav").is<error::Cancelled>());
  const CoreError wrapped = error_with_context(invalid_audio("there is no format block"), "Kick.wav");
  // The invalid-audio variant is gone after wrapping and only its sentence survives, so code that
  // depends on the kind of error must look before adding context.
  ASSERT_TRUE(wrapped.is<error::Message>());
  EXPECT_EQ(core_error_message(wrapped), "Kick.wav: This file doesn't look like valid audio: there is no format block");
}

}  // namespace
}  // namespace vorn
