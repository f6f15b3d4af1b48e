#pragma once

// Widths of text in the PDF's standard fonts, from the published Adobe metrics, and the cutting and wrapping built
// on them. A character WinAnsi lacks is measured by the Unicode font that will draw it, or as "?" without one, so
// the measured text is always the drawn text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/pdf.hpp"

namespace vorn::reports {

// The advance width of `text` in points.
float text_width(std::string_view text, PdfFont font, float size);

// The text, or a copy cut at a whole character and ended with "…", no wider than `max_width` when that can be.
std::string fit_text(std::string_view text, PdfFont font, float size, float max_width);

// The text broken into lines at white space (line breaks aren't kept); a word too long for a line is broken where
// Unicode lets a line end inside it (between ideographs and kana, after a hyphen), and only a piece with nowhere
// to break is cut with `fit_text`. A blank text gives no lines.
std::vector<std::string> wrap_text(std::string_view text, PdfFont font, float size, float max_width);

// One line of text as the PDF must draw it, glyph after glyph from left to right: Arabic letters in the forms that
// join them to their neighbours, and right-to-left stretches (Hebrew, Arabic) in the order they are read. Nothing
// when the line holds no right-to-left letter, so the common text is drawn and measured as it is.
std::optional<std::string> visual_line(std::string_view text);

}  // namespace vorn::reports
