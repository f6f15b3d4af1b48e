#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>

namespace vorn::test {

// The whole-file structure a reader relies on: the header, the end marker, "startxref" naming the table, every
// table entry pointing at "N 0 obj", a trailer /Size one past the last object, and every stream exactly its
// /Length long.
inline ::testing::AssertionResult is_whole_pdf(const std::string& pdf) {
  if (!pdf.starts_with("%PDF-")) return ::testing::AssertionFailure() << "no %PDF- header";
  if (!pdf.ends_with("%%EOF\n")) return ::testing::AssertionFailure() << "no %%EOF at the end";
  const auto start_at = pdf.rfind("startxref\n");
  const auto table_at = pdf.rfind("\nxref\n");
  if (start_at == std::string::npos || table_at == std::string::npos) {
    return ::testing::AssertionFailure() << "no cross-reference table";
  }
  if (std::stoul(pdf.substr(start_at + 10)) != table_at + 1) {
    return ::testing::AssertionFailure() << "startxref doesn't point at the table";
  }
  std::smatch head;
  const std::string table = pdf.substr(table_at + 6, start_at - table_at - 6);
  if (!std::regex_search(table, head, std::regex(R"(^0 (\d+)\n0000000000 65535 f \n)"))) {
    return ::testing::AssertionFailure() << "bad table head";
  }
  const std::size_t count = std::stoul(head[1]);
  std::size_t n = 0;
  const std::regex entry(R"((\d{10}) 00000 n \n)");
  for (auto it = std::sregex_iterator(table.begin() + head.length(0), table.end(), entry); it != std::sregex_iterator();
       ++it) {
    ++n;
    const std::string expected = std::to_string(n) + " 0 obj\n";
    if (pdf.compare(std::stoul((*it)[1]), expected.size(), expected) != 0) {
      return ::testing::AssertionFailure() << "entry " << n << " doesn't point at its object";
    }
  }
  if (n + 1 != count) return ::testing::AssertionFailure() << "table says " << count << " but has " << n + 1;
  if (pdf.find("/Size " + std::to_string(count) + " ") == std::string::npos) {
    return ::testing::AssertionFailure() << "trailer /Size isn't " << count;
  }
  const std::regex stream(R"(/Length (\d+) >>\nstream\n)");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), stream); it != std::sregex_iterator(); ++it) {
    // The data may be followed by an end of line before "endstream", which /Length doesn't count.
    auto end = static_cast<std::size_t>(it->position(0) + it->length(0)) + std::stoul((*it)[1]);
    if (pdf.compare(end, 2, "\r\n") == 0) {
      end += 2;
    } else if (end < pdf.size() && (pdf[end] == '\n' || pdf[end] == '\r')) {
      ++end;
    }
    if (pdf.compare(end, 9, "endstream") != 0) return ::testing::AssertionFailure() << "a stream's /Length is off";
  }
  return ::testing::AssertionSuccess();
}

// The text shown by every "(…) Tj" of the content streams, in order, one line each, escapes undone (a backslash
// before a character, or before three octal digits): WinAnsi bytes.
inline std::string pdf_shown_text(const std::string& pdf) {
  const auto octal = [&](std::size_t at) { return at < pdf.size() && pdf[at] >= '0' && pdf[at] <= '7'; };
  std::string shown;
  for (std::size_t at = pdf.find(" Td ("); at != std::string::npos; at = pdf.find(" Td (", at)) {
    at += 5;
    for (; at < pdf.size() && pdf[at] != ')'; ++at) {
      if (pdf[at] == '\\' && octal(at + 1) && octal(at + 2) && octal(at + 3)) {
        shown += static_cast<char>((pdf[at + 1] - '0') * 64 + (pdf[at + 2] - '0') * 8 + (pdf[at + 3] - '0'));
        at += 3;
        continue;
      }
      if (pdf[at] == '\\') ++at;
      shown += pdf[at];
    }
    shown += '\n';
  }
  return shown;
}

}  // namespace vorn::test
