#pragma once

// The pieces every HTML report is built from: one self-contained page is `html_head`, `html_brand_header`, the
// report's own body and `html_brand_footer`, concatenated with nothing between them. The head opens `html`, `head`,
// `body` and `main`; the footer closes them. Every text that comes from the user, a spec or a file on disk goes
// through `html_escape` before it is placed in markup.

#include <string>
#include <string_view>

#include "core/reports/branding.hpp"

namespace vorn::reports {

// "&" first, then "<", ">" and the double quote as entities: safe in element content and in double-quoted
// attribute values. The apostrophe stays (the reports quote every attribute with double quotes).
std::string html_escape(std::string_view text);

// A markup snippet as plain text: every tag dropped (a ">" that closes nothing goes too, a "<" without a ">" after it
// drops the rest), then "&quot;", "&lt;", "&gt;", "&#39;" and last "&amp;" decoded once, so that a text escaped by
// `html_escape` comes back exactly.
std::string html_to_text(std::string_view html);

// From the doctype to the opened `main`: the escaped title and the shared style sheet in light and dark colours,
// with the branding's accent when it parses as a colour.
std::string html_head(std::string_view title, const Branding& branding);

// The brand block (name, contact and logo, when any of them is there), the heading, the subtitle when not empty and
// the branding's introduction when not blank.
std::string html_brand_header(const Branding& branding, std::string_view title, std::string_view subtitle);

// The branding's closing words, `note` (markup: a fixed sentence or text the caller escaped), the credit line when
// the branding asks for it and isn't empty, and the closing tags of the page.
std::string html_brand_footer(const Branding& branding, std::string_view note);

// The subtitle line of a PDF report: "{name} · {subtitle} · prepared with Vorn Audio", without the credit when
// the branding turns it off, and "{subtitle} · prepared with Vorn Audio" when the name is blank. Not escaped.
std::string report_subtitle_text(const Branding& branding, std::string_view subtitle);

}  // namespace vorn::reports
