#pragma once

// Checks on a DAWproject package for tests: its project and metadata validate against the published schemas,
// and every id an element refers to exists, once.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xml.hpp"

namespace vorn::test {

// The published schemas (and their licence), kept in the source tree. A test file including this header is given
// VORN_SOURCE_DIR in tests/CMakeLists.txt.
inline const std::filesystem::path kDawprojectSchemas =
    std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "dawproject";

// Runs xmllint against the schema; gives its exit status (0: valid).
inline int xmllint_schema(const std::filesystem::path& schema, const std::filesystem::path& dir,
                          const std::string& name, const std::string& text) {
  const auto file = dir / name;
  std::ofstream(file, std::ios::binary) << text;
  const std::string command = "xmllint --noout --schema '" + schema.string() + "' '" + file.string() + "' 2>'" +
                              (dir / (name + ".log")).string() + "'";
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::ifstream log(dir / (name + ".log"));
    ADD_FAILURE() << name << " fails the schema:\n" << std::string(std::istreambuf_iterator<char>(log), {});
  }
  return status;
}

// The ids of the project that are defined twice, and references ("destination", "track", "target") to ids that
// are not defined; empty when every reference resolves.
inline std::vector<std::string> dawproject_id_problems(const std::string& project) {
  std::vector<std::string> problems;
  const auto root = formats::parse_xml(project);
  if (!root) return {"doesn't parse: " + root.error().text};
  std::set<std::string> ids;
  std::vector<std::string> references;
  const auto visit = [&](const formats::XmlElement& element) {
    for (const auto& [key, value] : element.attributes) {
      if (key == "id" && !ids.insert(value).second) problems.push_back("id " + value + " is defined twice");
      if (key == "destination" || key == "track" || key == "target") references.push_back(value);
    }
  };
  visit(*root);
  for (const formats::XmlElement& element : formats::xml_descendants(*root)) visit(element);
  for (const auto& reference : references) {
    if (!ids.contains(reference)) problems.push_back("nothing has the id " + reference);
  }
  return problems;
}

}  // namespace vorn::test
