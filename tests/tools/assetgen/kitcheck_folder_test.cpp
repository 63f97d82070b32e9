// The generated folder through the kit check tool: the build's folder passes, and copies with one
// fault each (a wheel piece removed, the kiosk moved 100 m away, a collider with a bad rotation)
// fail with a line that names the fault.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Run {
  int status = -1;
  std::string out;
};

// Runs the tool on `folder`, standard output and error together.
Run Kitcheck(const fs::path& folder) {
  std::string cmd = std::string("\"") + KITCHECK_EXE + "\" \"" + folder.string() + "\" 2>&1";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

json Read(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

void Write(const fs::path& p, const json& j) {
  std::ofstream out(p, std::ios::trunc);
  out << j.dump(1) << "\n";
}

TEST(Kitcheck, TheGeneratedFolderPasses) {
  auto r = Kitcheck(ASSETGEN_BUILD_ASSETS);  // `Run` alone names gtest's Test::Run here
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("5 vehicles"), std::string::npos) << r.out;
}

TEST(Kitcheck, MutatedCopiesFailWithAClearLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> mutate;
    const char* line;  // expected in the output
  };
  const Case cases[] = {
      {"a wheel piece removed",
       [](const fs::path& d) {
         json k = Read(d / "world/world.json");
         k["pieces"].erase("wheel_buggy");
         Write(d / "world/world.json", k);
       },
       // A vehicle the game cannot build is refused as the game's start-up refuses it.
       "world/world.json: json: pieces[\"buggy\"].vehicle.wheels[0].piece: names no piece \"wheel_buggy\""},
      {"the kiosk moved 100 m away",
       [](const fs::path& d) {
         json l = Read(d / "world/ravuvido.json");
         for (json& p : l["pieces"]) {
           if (p["piece"] == "terminal_kiosk") p["at"][0] = p["at"][0].get<double>() + 100;
         }
         Write(d / "world/ravuvido.json", l);
       },
       "first contract: no terminal_kiosk near {9807 0 -1770.5}"},
      {"a collider with a bad rotation",
       [](const fs::path& d) {
         json k = Read(d / "world/world.json");
         k["pieces"]["crate"]["colliders"][0]["rotation"] = {0, 0, 0.5, 0.5};
         Write(d / "world/world.json", k);
       },
       "piece \"crate\": collider 0 rotation [0, 0, 0.5, 0.5] is not a unit quaternion"},
      // What physics cannot build is refused by the game's own kit reader, in the words the game
      // stops with.
      {"a flat collider",
       [](const fs::path& d) {
         json k = Read(d / "world/world.json");
         k["pieces"]["crate"]["colliders"][0]["size"] = {1, 0, 1};
         Write(d / "world/world.json", k);
       },
       "world/world.json: json: pieces[\"crate\"].colliders[0]: size [1, 0, 1] is not positive"},
  };
  const fs::path base = fs::temp_directory_path() / ("kitcheck_mutants_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    fs::create_directories(base);
    // Only the world needs copying: the tool reads the kit, the layout and the models they name.
    fs::copy(fs::path(ASSETGEN_BUILD_ASSETS) / "world", base / "world", fs::copy_options::recursive);
    c.mutate(base);
    auto r = Kitcheck(base);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  fs::remove_all(base);
}

}  // namespace
