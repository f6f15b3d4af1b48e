/*
 * Looks up the built page by request path through page_file, whose result tests false when nothing
 * is served there, and checks the content security policy text. The script and style sheet have a
 * hash in their names, so their paths are read out of the index document first and then looked up
 * in turn.
 */
#include "app/shell/page_table.hpp"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

// The one path the index document names for `kind` ("js" or "css"): "/assets/index-<hash>.<kind>".
std::string named_asset(const std::string& index, const std::string& kind) {
  // The quotes are matched but stay outside the group: "/assets/index-Ab12.js" in quotes gives the
  // bare path for "js". `kind` goes into the pattern unescaped, so it must be plain letters.
  const std::regex pattern("\"(/assets/index-[A-Za-z0-9]+\\." + kind + ")\"");
  std::smatch match;
  // No match gives an empty string, which callers must rule out before looking the path up.
  if (!std::regex_search(index, match, pattern)) return {};
  return match[1];
}

TEST(PageTable, IndexDocumentIsThereWithTitleAndRoot) {
  const auto index = page_file("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<title>Vorn Audio</title>"), std::string::npos);
  EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index->body.find("<html lang=\"en\">"), std::string::npos);
}

TEST(PageTable, IndexNamesTheHashedScriptAndStyleSheetAndBothAreServed) {
  const auto index = page_file("/index.html");
  ASSERT_TRUE(index);
  const auto script_path = named_asset(index->body, "js");
  const auto style_path = named_asset(index->body, "css");
  ASSERT_FALSE(script_path.empty()) << index->body;
  ASSERT_FALSE(style_path.empty()) << index->body;

  const auto script = page_file(script_path);
  ASSERT_TRUE(script) << script_path;
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  // The bundle carries the page's own texts, decompressed intact.
  EXPECT_NE(script->body.find("Missing #root element"), std::string::npos);
  EXPECT_NE(script->body.find("Something went wrong. Please try again."), std::string::npos);

  const auto style = page_file(style_path);
  ASSERT_TRUE(style) << style_path;
  EXPECT_EQ(style->content_type, "text/css; charset=utf-8");
  EXPECT_NE(style->body.find("color-scheme"), std::string::npos);
}

TEST(PageTable, RootMeansTheIndexDocument) {
  const auto root = page_file("/");
  const auto index = page_file("/index.html");
  ASSERT_TRUE(root);
  ASSERT_TRUE(index);
  EXPECT_EQ(root->body, index->body);
  EXPECT_EQ(root->content_type, index->content_type);
}

TEST(PageTable, QueryAndFragmentAreIgnored) {
  const auto index = page_file("/index.html");
  ASSERT_TRUE(index);
  // The first path has to lose its query and then still count as "/", so it covers both rules at
  // once.
  for (const char* path : {"/?token=abc", "/index.html?token=abc&x=1", "/index.html#top"}) {
    const auto found = page_file(path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(found->body, index->body) << path;
  }
}

TEST(PageTable, UnknownPathsHaveNothing) {
  // Near misses of served paths: no leading slash, a folder, an empty hash, a trailing slash, a
  // parent step and other letter case. None of them is normalised into a match.
  for (const char* path : {"/nothing.html", "index.html", "", "/assets/", "/assets", "/assets/index-.js",
                           "/index.html/", "/../index.html", "/INDEX.HTML"}) {
    EXPECT_FALSE(page_file(path)) << path;
  }
}

TEST(PageTable, PolicyKeepsThePageToItsOwnOriginAndGrantedFiles) {
  const std::string policy(content_security_policy());
  for (const char* directive : {"default-src 'self'", "img-src 'self' data: vorn-file:", "media-src 'self' vorn-file:",
                                "style-src 'self' 'unsafe-inline'", "font-src 'self' data:", "connect-src 'self'"}) {
    // Each directive is searched for as one piece of text, so the order of its sources matters.
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  // Scripts fall back to the default: nothing inline, no eval, nothing from elsewhere.
  EXPECT_EQ(policy.find("script-src"), std::string::npos);
  // 'unsafe-inline' can't be ruled out by the same search, since style-src holds it; for scripts,
  // the missing script-src covers that.
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

}  // namespace
}  // namespace vorn::app
