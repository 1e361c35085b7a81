// The build's shape, read from the tree itself. CMake's graph of the product
// (configured afresh, tests and benchmarks off) must hold every use between
// its libraries as a link, with nothing taken whole; no CMake file may borrow
// another target's include path; and no source outside a folder includes
// that folder's private sources or the service's internals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct LinkGraph {
  std::set<std::string> targets;
  std::set<std::pair<std::string, std::string>> links;  // (user, used)

  // Whether `from` reaches `to` through links.
  bool Reaches(const std::string& from, const std::string& to) const {
    std::set<std::string> seen{from};
    std::vector<std::string> open{from};
    while (!open.empty()) {
      const std::string at = open.back();
      open.pop_back();
      if (at == to) return true;
      for (const auto& [user, used] : links) {
        if (user == at && seen.insert(used).second) open.push_back(used);
      }
    }
    return false;
  }
};

// Reads CMake's graphviz output: nodes `"nodeN" [ label = "name", ... ];`
// and edges `"nodeA" -> "nodeB" ...`.
LinkGraph ReadGraph(const std::string& dot) {
  LinkGraph graph;
  std::map<std::string, std::string> names;
  const std::regex node(R"re("(node\d+)" \[ label = "([^"]+)")re");
  const std::regex edge(R"re("(node\d+)" -> "(node\d+)")re");
  std::istringstream lines(dot);
  std::string line;
  std::vector<std::pair<std::string, std::string>> edges;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, edge)) {
      edges.emplace_back(match[1], match[2]);
    } else if (std::regex_search(line, match, node)) {
      names[match[1]] = match[2];
      graph.targets.insert(match[2]);
    }
  }
  for (const auto& [from, to] : edges) graph.links.emplace(names[from], names[to]);
  return graph;
}

const LinkGraph& ProductGraph() {
  static const LinkGraph graph = [] {
    testsupport::TempDir dir;
    const testsupport::CommandResult configured = testsupport::RunCommand(
        "cmake -S " + testsupport::ShellQuote(testsupport::SourceDir()) + " -B " +
            testsupport::ShellQuote(dir / "build") +
            " -G Ninja -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF --graphviz=" + testsupport::ShellQuote(dir / "graph.dot"),
        {}, true);
    EXPECT_EQ(configured.exitCode, 0) << configured.output;
    return ReadGraph(testsupport::ReadFile(dir / "graph.dot"));
  }();
  return graph;
}

// Files of the source tree (build trees, peers and dependencies left out)
// whose names satisfy `wanted`.
template <typename Wanted>
std::vector<fs::path> SourceFiles(Wanted wanted) {
  std::vector<fs::path> files;
  const fs::path root = testsupport::SourceDir();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "build" || name == "node_modules" || name.front() == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && wanted(it->path())) files.push_back(it->path());
  }
  return files;
}

std::string Relative(const fs::path& path) {
  return fs::relative(path, testsupport::SourceDir()).string();
}

TEST(LinkGraph, EveryUseBetweenTheLibrariesIsALink) {
  const LinkGraph& graph = ProductGraph();
  // What each library calls or derives from, as a direct link.
  const std::pair<std::string, std::string> uses[] = {
      {"operations_sign", "sealhost_base"},     {"operations_sign", "toolkit"},
      {"operations_tokensign", "sealhost_base"}, {"operations_tokensign", "toolkit"},
      {"operations_extension", "sealhost_base"}, {"operations_extension", "toolkit"},
      {"operations_enroll", "sealhost_base"},    {"operations_enroll", "keyhold_api"},
      {"sealhost_base", "toolkit"},              {"sealhost_base", "corvane_text_codecs"},
      {"sealhost_core", "sealhost_base"},        {"sealhost_core", "operations_sign"},
      {"sealhost_core", "operations_enroll"},    {"sealhost_core", "operations_tokensign"},
      {"sealhost_core", "operations_extension"}, {"sealhost_library", "operations_extension"},
      {"sealhost_library", "toolkit"},           {"toolkit", "corvane_der_cursor"},
      {"toolkit", "corvane_platform"},           {"keyhold_core", "keyhold_api"},
      {"corvane_platform", "corvane_scoped_handle"},
  };
  for (const auto& [user, used] : uses) {
    EXPECT_EQ(graph.links.count({user, used}), 1u) << user << " -> " << used;
  }
  // The program reaches every operation library through the service.
  for (const char* operations : {"operations_sign", "operations_enroll", "operations_tokensign", "operations_extension"}) {
    EXPECT_TRUE(graph.Reaches("sealhost", operations)) << operations;
  }
  // Operations stand side by side: none links another, and none links the
  // service above them.
  for (const std::string& user : graph.targets) {
    if (user.rfind("operations_", 0) != 0) continue;
    EXPECT_FALSE(graph.Reaches(user, "sealhost_core")) << user;
    for (const std::string& used : graph.targets) {
      if (used != user && used.rfind("operations_", 0) == 0) {
        EXPECT_FALSE(graph.Reaches(user, used)) << user << " -> " << used;
      }
    }
  }
  for (const std::string& target : graph.targets) EXPECT_EQ(target.find("WHOLE_ARCHIVE"), std::string::npos) << target;
}

TEST(LinkGraph, NoCMakeFileTakesALibraryWholeOrBorrowsAnIncludePath) {
  const std::vector<fs::path> files = SourceFiles([](const fs::path& path) {
    return path.filename() == "CMakeLists.txt" || path.extension() == ".cmake";
  });
  ASSERT_GT(files.size(), 20u);
  for (const fs::path& file : files) {
    const std::string text = testsupport::ReadFile(file.string());
    EXPECT_EQ(text.find("WHOLE_ARCHIVE"), std::string::npos) << Relative(file);
    EXPECT_EQ(text.find("--whole-archive"), std::string::npos) << Relative(file);
    EXPECT_EQ(text.find("INTERFACE_INCLUDE_DIRECTORIES"), std::string::npos) << Relative(file);
  }
}

// Every #include "..." of the product's sources (tests, benchmarks and tools
// left out), with the file that holds it.
std::vector<std::pair<std::string, std::string>> ProductIncludes() {
  static const char* const kProductFolders[] = {"service/", "toolkit/", "operations/", "keyhold/", "platform/",
                                                "softtoken/", "pagebridge/", "trustseed/"};
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::pair<std::string, std::string>> includes;
  for (const fs::path& file : SourceFiles([](const fs::path& path) {
         const std::string extension = path.extension().string();
         return extension == ".h" || extension == ".cpp" || extension == ".c" || extension == ".inc";
       })) {
    const std::string name = Relative(file);
    bool product = false;
    for (const char* folder : kProductFolders) product = product || name.rfind(folder, 0) == 0;
    if (!product) continue;
    std::istringstream lines(testsupport::ReadFile(file.string()));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, match, include)) includes.emplace_back(name, match[1]);
    }
  }
  return includes;
}

TEST(SourceLayout, NoSourceReachesIntoAnotherFoldersPrivatePartsOrTheServiceAboveTheOperations) {
  std::set<std::string> serverHeaders;
  for (const auto& entry : fs::directory_iterator(testsupport::SourceDir() + "/service/server/include/service")) {
    serverHeaders.insert("service/" + entry.path().filename().string());
  }
  ASSERT_TRUE(serverHeaders.count("service/operation_tables.h"));
  const std::vector<std::pair<std::string, std::string>> includes = ProductIncludes();
  ASSERT_GT(includes.size(), 1000u);
  for (const auto& [file, header] : includes) {
    EXPECT_EQ(header.find("src/"), std::string::npos) << file << " includes " << header;
    EXPECT_EQ(header.find(".."), std::string::npos) << file << " includes " << header;
    if (file.rfind("service/", 0) != 0) {
      EXPECT_FALSE(serverHeaders.count(header)) << file << " includes the server's " << header;
    }
  }
}

}  // namespace
