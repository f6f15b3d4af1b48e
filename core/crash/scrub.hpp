#pragma once

// Scrubbing of the free texts that go into a crash record or leave the machine in a report: control characters
// become spaces; paths (drive paths, slash and home paths, quoted paths and paths whose folders hold spaces), e-mail
// addresses and the names of files of every kind the program handles become "<path>", "<email>" and "<file>";
// white space is collapsed and the text cut to a number of characters. Pure functions, safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::crash {

// Limits the callers use, in characters.
inline constexpr std::size_t kCrashMessageChars = 600;
inline constexpr std::size_t kCrashPlaceChars = 120;
inline constexpr std::size_t kScreenChars = 30;
inline constexpr std::size_t kNoteChars = 400;
inline constexpr std::size_t kDawChars = 40;
inline constexpr std::size_t kDawVersionChars = 30;
inline constexpr std::size_t kRouteChars = 40;
inline constexpr std::size_t kProblemLineChars = 400;
inline constexpr std::size_t kProblemChars = 1500;

// The scrubbed text, at most `max_chars` characters. The user's home folder (`$HOME`) counts as "~" first, so that a
// home that is only one level deep ("/root") is caught as a home path too.
std::string scrub_report_text(std::string_view text, std::size_t max_chars);
// The same with the home folder given (empty: none), for tests.
std::string scrub_report_text(std::string_view text, std::size_t max_chars, std::string_view home);

// Each line scrubbed to 400 characters, blank lines dropped, lines joined by line feeds, the whole cut to
// `max_chars`.
std::string scrub_problem_text(std::string_view text, std::size_t max_chars);

}  // namespace vorn::crash
