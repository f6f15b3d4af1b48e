#pragma once

// What other programs make of the PDFs we write: qpdf's structural check, poppler's text and page pictures. The
// pictures go to the build's test-artefacts folder for a person to look at; nothing compares them.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

inline std::filesystem::path artefact_dir() {
  std::filesystem::path dir = VORN_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

namespace detail {

inline std::filesystem::path write_pdf_file(const std::filesystem::path& dir, std::string_view bytes) {
  const auto path = dir / "document.pdf";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct ToolRun {
  bool ran = false;
  bool ok = false;
  std::string out;
  std::string err;
};

inline ToolRun run_tool(const std::string& tool, std::vector<std::string> args) {
  auto command = os::system_command(tool);
  if (!command) return {.ran = false, .ok = false, .out = {}, .err = core_error_message(command.error())};
  command->args = std::move(args);
  auto out = os::run_capture(*command);
  if (!out) return {.ran = false, .ok = false, .out = {}, .err = core_error_message(out.error())};
  return {.ran = true, .ok = out->status.success(), .out = out->stdout_bytes, .err = out->stderr_bytes};
}

}  // namespace detail

// qpdf --check finds no fault (warnings are faults too).
inline ::testing::AssertionResult qpdf_accepts(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("qpdf", {"--check", path.string()});
  if (!run.ran) return ::testing::AssertionFailure() << "qpdf didn't run: " << run.err;
  if (!run.ok || run.out.find("WARNING") != std::string::npos) {
    return ::testing::AssertionFailure() << "qpdf --check: " << run.out << run.err;
  }
  return ::testing::AssertionSuccess();
}

// The document's text as pdftotext reads it, UTF-8, in reading order (-layout off), pages apart by form feeds.
inline std::string pdf_text_of(std::string_view pdf) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdftotext", {"-enc", "UTF-8", path.string(), "-"});
  EXPECT_TRUE(run.ran && run.ok) << "pdftotext: " << run.err;
  return run.out;
}

// The pages as PNG pictures "{name}-{n}.png" in the artefacts folder, at 60 dots an inch.
inline void keep_pdf_pictures(std::string_view pdf, const std::string& name) {
  TempDir dir;
  const auto path = detail::write_pdf_file(dir.path(), pdf);
  const auto run = detail::run_tool("pdftoppm", {"-png", "-r", "60", path.string(), (artefact_dir() / name).string()});
  EXPECT_TRUE(run.ran && run.ok) << "pdftoppm: " << run.err;
}

}  // namespace vorn::test
