// docs/http-interface.md documents every path of the route tables exactly
// once: each path the service's tables hold stands in the first cell of
// exactly one table row there, and no first cell names a path the tables do
// not hold. Other mentions of a path (cross-references, examples) are free.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "service/route_tables.h"
#include "test_support.h"

namespace {

// How often each path (with its "/") stands in a first table cell.
std::map<std::string, int> DocumentedPaths(const std::string& text) {
  std::map<std::string, int> counts;
  const std::regex path("`(/[A-Za-z0-9_]+)`");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| `/", 0) != 0) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(first.begin(), first.end(), path), end; it != end; ++it) ++counts[(*it)[1]];
  }
  return counts;
}

TEST(HttpInterfaceDocs, EveryRoutePathIsDocumentedExactlyOnce) {
  std::map<std::string, int> documented =
      DocumentedPaths(testsupport::ReadFile(testsupport::SourceDir() + "/docs/http-interface.md"));
  int routes = 0;
  for (int table = 0; table < kRouteTableCount; ++table) {
    const CWebTypeFunction* paths = RouteTables::Get().Table(table);
    ASSERT_NE(paths, nullptr) << table;
    for (const std::string& path : paths->Paths()) {
      ++routes;
      EXPECT_EQ(documented[path], 1) << path << " of route table " << table;
      documented.erase(path);
    }
  }
  EXPECT_EQ(routes, 168);
  for (const auto& [path, count] : documented) ADD_FAILURE() << path << " is documented but no route table holds it";
}

}  // namespace
