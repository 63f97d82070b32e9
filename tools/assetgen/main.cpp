// assetgen <asset folder>: writes every generated asset file under the folder.
#include <cstdio>

#include "korrin/base/base.h"
#include "tools/assetgen/assetgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: assetgen <asset folder>\n");
    // Exit code 2 marks a usage error; code 1 below marks a failure to generate or write the
    // files.
    return 2;
  }
  try {
    std::vector<assetgen::File> files = assetgen::Generate();
    if (auto st = assetgen::WriteFolder(argv[1], files); !st) {
      std::fprintf(stderr, "%s\n", st.error().Text().c_str());
      return 1;
    }
  } catch (const korrin::Stop& s) {
    std::fprintf(stderr, "%s\n", s.what());
    return 1;
  }
  return 0;
}
