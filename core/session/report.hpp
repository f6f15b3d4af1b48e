#pragma once

// The report that travels with a built session, as a web page and as a PDF: what was made and for which DAW, at
// which rate and depth, how to open it, every track with its group, file, length, source and what was done to it,
// the problems found and what was left out, in the branding the build was asked for. Both are pure functions of the
// plan as the build run updated it; the plain-text guide beside the session is `session_report_text` (guide.hpp).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/daw/plan.hpp"

namespace vorn::session {

// The whole page, UTF-8.
std::string session_report_html(const daw::BuildPlan& plan, const std::filesystem::path& root);

// A complete PDF file: A4 pages of the same sections (the tracks without their source files).
std::string session_report_pdf(const daw::BuildPlan& plan, const std::filesystem::path& root);

// The project name a report shows: the folder's name without its " (Vorn Audio)" endings.
std::string report_project_name(std::string_view folder_name);

// "0:07.5", "3:20.0", "12:03.4": minutes and seconds to a tenth.
std::string report_time_text(double seconds);

}  // namespace vorn::session
