// Asset stores, handles, the cleanup plugins and loading by path.
#include "korrin/asset/asset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "korrin/asset/read_json.h"
#include "tests/korrin/testing.h"

namespace korrin::asset {
// Reaches into a store's slots, to age a slot without four billion refills.
template <typename U>
struct storeProbe {
  static void setGeneration(Assets<U>& a, std::uint32_t index, std::uint32_t generation) {
    a.slots_[index].generation = generation;
  }
};
}  // namespace korrin::asset

// An asset type of a module that registers no loader (named "sample.Clip" in messages).
namespace sample {
struct Clip {
  int id = 0;
};
}  // namespace sample

namespace {

namespace fs = std::filesystem;
using korrin::App;
using korrin::asset::Assets;
using korrin::asset::Handle;
using korrin_test::StopMessage;

using H = Handle<int>;

// The asset plugin with the given root folder.
korrin::asset::Plugin rootPlugin(std::string root) {
  korrin::asset::Plugin p;
  p.Root = std::move(root);
  return p;
}

// A store of ints whose release callback records each released value.
struct Recorded {
  std::vector<int> released;
  Assets<int> store{[this](int* v) { released.push_back(*v); }};
};

TEST(Assets, FreshSlotsGetGenerationOneInIndexOrder) {
  Assets<int> a;
  EXPECT_EQ(a.Len(), 0);
  EXPECT_EQ(a.Add(10), (H{0, 1}));
  EXPECT_EQ(a.Add(11), (H{1, 1}));
  EXPECT_EQ(*a.Get(H{0, 1}), 10);
  EXPECT_EQ(*a.Get(H{1, 1}), 11);
  *a.Get(H{1, 1}) = 12;  // changed in place
  EXPECT_EQ(*a.Get(H{1, 1}), 12);
  EXPECT_EQ(a.Len(), 2);
}

TEST(Assets, HandlesThatNameNothingFindNothingAndReleaseNothing) {
  Recorded r;
  r.store.Add(1);
  const H cases[] = {
      H{},      // the zero handle
      H{0, 0},  // generation 0 at a live index
      H{5, 0},  // generation 0, any index
      H{9, 1},  // out of range
      H{0, 2},  // a generation the slot never had
  };
  for (const H h : cases) {
    SCOPED_TRACE(testing::Message() << h.index << "/" << h.generation);
    EXPECT_EQ(h.IsZero(), h.generation == 0);
    EXPECT_EQ(r.store.Get(h), nullptr);
    EXPECT_FALSE(r.store.Contains(h));
    r.store.Remove(h);
  }
  EXPECT_TRUE(r.released.empty());
  EXPECT_EQ(r.store.Len(), 1);
}

TEST(Assets, RemovedHandleStaysStaleAfterTheSlotIsReused) {
  Recorded r;
  const H h = r.store.Add(7);
  r.store.Remove(h);
  EXPECT_EQ(r.store.Get(h), nullptr);
  r.store.Remove(h);  // a second removal releases nothing
  EXPECT_EQ(r.released, std::vector<int>{7});
  const H again = r.store.Add(8);
  EXPECT_EQ(again, (H{0, 2}));
  EXPECT_EQ(r.store.Get(h), nullptr);
  EXPECT_FALSE(r.store.Contains(h));
  r.store.Remove(h);  // the stale handle must not remove the new asset
  EXPECT_EQ(*r.store.Get(again), 8);
  EXPECT_EQ(r.released, std::vector<int>{7});
}

TEST(Assets, RemovalResetsTheSlotToTheZeroValue) {
  // The callback sees the value intact; afterwards the slot no longer holds it.
  auto seen = std::make_shared<std::string>();
  Assets<std::shared_ptr<std::string>> a([&](std::shared_ptr<std::string>* v) { *seen = **v; });
  auto value = std::make_shared<std::string>("gear.glb");
  const auto h = a.Add(value);
  EXPECT_EQ(value.use_count(), 2);
  a.Remove(h);
  EXPECT_EQ(*seen, "gear.glb");
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Assets, MoveOnlyValuesAreStored) {
  Assets<std::unique_ptr<int>> a;
  const auto h = a.Add(std::make_unique<int>(3));
  EXPECT_EQ(**a.Get(h), 3);
  a.Remove(h);
  EXPECT_EQ(a.Len(), 0);
}

TEST(Assets, FreedSlotsAreReusedLastFreedFirst) {
  Assets<int> a;
  for (int i = 0; i < 6; ++i) a.Add(i);
  a.Remove(H{2, 1});
  a.Remove(H{5, 1});
  EXPECT_EQ(a.Len(), 4);
  EXPECT_EQ(a.Add(50), (H{5, 2}));
  EXPECT_EQ(a.Add(20), (H{2, 2}));
  EXPECT_EQ(a.Add(60), (H{6, 1}));
  EXPECT_EQ(a.Len(), 7);
}

TEST(Assets, ClearReleasesInSlotOrderAndKeepsOldHandlesInvalid) {
  Recorded r;
  for (int i = 0; i < 4; ++i) r.store.Add(i);
  r.store.Remove(H{2, 1});
  r.released.clear();
  r.store.Clear();
  EXPECT_EQ(r.released, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(r.store.Len(), 0);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(r.store.Contains(H{i, 1}));
  // Freed in ascending order, so reused from the highest down; slot 2 was freed before the clear.
  EXPECT_EQ(r.store.Add(0), (H{3, 2}));
  EXPECT_EQ(r.store.Add(0), (H{1, 2}));
  EXPECT_EQ(r.store.Add(0), (H{0, 2}));
  EXPECT_EQ(r.store.Add(0), (H{2, 2}));
  EXPECT_EQ(r.store.Len(), 4);
}

// A slot at the last generation is never refilled: a wrapped generation 0 would read as no asset,
// and reusing 1 would revive handles four billion refills old.
TEST(Assets, SlotWithItsLastGenerationUsedIsRetired) {
  Assets<int> a;
  a.Add(1);
  a.Remove(H{0, 1});
  korrin::asset::storeProbe<int>::setGeneration(a, 0, std::numeric_limits<std::uint32_t>::max() - 1);
  const H last = a.Add(2);
  EXPECT_EQ(last, (H{0, std::numeric_limits<std::uint32_t>::max()}));
  a.Remove(last);
  EXPECT_EQ(a.Len(), 0);
  EXPECT_EQ(a.Add(3), (H{1, 1}));  // a new slot, not the retired one
  EXPECT_EQ(a.Len(), 1);
  EXPECT_FALSE(a.Contains(last));
}

// ---- Register and clean-up ----------------------------------------------------------------------

// A plugin that registers stores of int in Build and records its own Cleanup.
struct Owner : korrin::Plugin, korrin::PluginCleaner {
  std::string name;
  std::vector<std::string>* trace;
  std::function<void(App&)> build;
  Owner(std::string n, std::vector<std::string>* t, std::function<void(App&)> b)
      : name(std::move(n)), trace(t), build(std::move(b)) {}
  void Build(App& app) override { build(app); }
  void Cleanup(App&) override { trace->push_back(name + " cleanup"); }
};

struct Mesh {
  int id = 0;
};
struct Sound {
  int id = 0;
};

TEST(Register, StoresAreEmptiedBeforeTheirOwnersCleanupInReverseOrder) {
  std::vector<std::string> trace;
  App app;
  app.AddPlugins(Owner("render", &trace,
                       [&](App& a) {
                         auto& meshes = korrin::asset::Register<Mesh>(
                             a, [&](Mesh* m) { trace.push_back(fmt::format("mesh {}", m->id)); });
                         meshes.Add(Mesh{1});
                         meshes.Add(Mesh{2});
                       }),
                 Owner("audio", &trace, [&](App& a) {
                   korrin::asset::Register<Sound>(a, [&](Sound* s) {
                     trace.push_back(fmt::format("sound {}", s->id));
                   }).Add(Sound{7});
                 }));
  app.Cleanup();
  const std::vector<std::string> want = {"sound 7", "audio cleanup", "mesh 1", "mesh 2", "render cleanup"};
  EXPECT_EQ(trace, want);
  // The stores stay in the world, empty.
  ASSERT_NE(app.World.Resource<Assets<Mesh>>(), nullptr);
  EXPECT_EQ(app.World.Resource<Assets<Mesh>>()->Len(), 0);
  EXPECT_EQ(app.World.Resource<Assets<Sound>>()->Len(), 0);
}

// A plugin whose Cleanup reports how many meshes are still stored.
struct Witness : korrin::Plugin, korrin::PluginCleaner {
  std::int64_t* seen;
  explicit Witness(std::int64_t* s) : seen(s) {}
  void Build(App&) override {}
  void Cleanup(App& app) override { *seen = app.World.Resource<Assets<Mesh>>()->Len(); }
};

TEST(Register, SecondRegisterReturnsTheFirstStoreAndAddsNoCleanup) {
  std::vector<std::string> trace;
  std::vector<std::string> released;
  std::int64_t seenByWitness = -1;
  Assets<Mesh>* first = nullptr;
  Assets<Mesh>* second = nullptr;
  App app;
  app.AddPlugins(Owner("owner", &trace, [&](App& a) {
    first = &korrin::asset::Register<Mesh>(a, [&](Mesh*) { released.push_back("first"); });
    first->Add(Mesh{1});
    a.AddPlugins(Witness(&seenByWitness));
    second = &korrin::asset::Register<Mesh>(a, [&](Mesh*) { released.push_back("second"); });
  }));
  EXPECT_EQ(first, second);
  app.Cleanup();
  // A second cleanup plugin would stand after the witness and empty the store before it looks.
  EXPECT_EQ(seenByWitness, 1);
  EXPECT_EQ(released, std::vector<std::string>{"first"});
}

TEST(Register, CleanupWithoutItsStoreDoesNothing) {
  App app;
  korrin::asset::Register<Mesh>(app).Add(Mesh{1});
  app.World.RemoveResource(app.World.ResourceIdOf<Assets<Mesh>>());
  app.Cleanup();  // no crash, no stop
}

// ---- Loading by path ----------------------------------------------------------------------------

// A text file's contents as an asset.
struct Text {
  std::string body;
};

// One folder per test, removed afterwards.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          fmt::format("korrin_asset_test_{}_{}", getpid(),
                      testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "sub");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& rel, const std::string& body) { std::ofstream(dir / rel) << body; }

  // Registers the loader of Text (counting calls and remembering full paths) under root `dir`.
  void registerText() {
    app.AddPlugins(rootPlugin(dir.string()));
    korrin::asset::RegisterLoader<Text>(
        app,
        [this](const std::string& full) -> korrin::Result<Text> {
          ++loads;
          fullPaths.push_back(full);
          std::ifstream in(full);
          std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (body == "bad") return korrin::Fail(korrin::Error("unreadable text"));
          return Text{body};
        },
        [this](Text*) { ++releases; });
  }
  korrin::asset::Loader<Text> bind() {
    korrin::asset::Loader<Text> l;
    l.InitParam(app.World);
    return l;
  }
  korrin::asset::loaderState<Text>& state() {
    return *app.World.Resource<korrin::asset::loaderState<Text>>();
  }

  fs::path dir;
  App app;
  int loads = 0, releases = 0;
  std::vector<std::string> fullPaths;
};

TEST_F(LoaderTest, PathsThatCleanAlikeShareOneLoad) {
  write("sub/a.txt", "alpha");
  registerText();
  auto loader = bind();
  auto h = loader.Load("sub/a.txt");
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_EQ(loader.Get(*h)->body, "alpha");
  EXPECT_EQ(fullPaths, std::vector<std::string>{(dir / "sub/a.txt").string()});
  for (const char* same : {"sub/a.txt", "./sub/a.txt", "sub//a.txt", "sub/./a.txt", "x/../sub/a.txt"}) {
    auto again = loader.Load(same);
    ASSERT_TRUE(again) << same;
    EXPECT_EQ(*again, *h) << same;
  }
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(state().entries.at(*h).refs, 6);
  EXPECT_EQ(state().entries.at(*h).path, "sub/a.txt");
  EXPECT_EQ(state().byPath.size(), 1u);
}

TEST_F(LoaderTest, RemovedAssetIsLoadedAgain) {
  write("a.txt", "one");
  registerText();
  auto loader = bind();
  const auto first = *loader.Load("a.txt");
  app.World.Resource<Assets<Text>>()->Remove(first);
  EXPECT_EQ(releases, 1);
  write("a.txt", "two");
  const auto second = *loader.Load("a.txt");
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(second.index, first.index);
  EXPECT_EQ(second.generation, first.generation + 1);
  EXPECT_EQ(loader.Get(second)->body, "two");
  EXPECT_EQ(state().entries.size(), 1u);  // the stale record went with the path
  EXPECT_EQ(state().entries.at(second).refs, 1);
}

TEST_F(LoaderTest, MissingFileFailsWithTheCleanedPathAndTriesAgainNextTime) {
  registerText();
  auto loader = bind();
  auto h = loader.Load("./sub//late.txt");
  ASSERT_FALSE(h);
  const std::string full = (dir / "sub/late.txt").string();
  EXPECT_TRUE(h.error().Text().starts_with("asset: load sub/late.txt: ")) << h.error().Text();
  EXPECT_NE(h.error().Text().find(full), std::string::npos) << h.error().Text();
  // The file-system cause stays reachable, so callers can tell a missing file.
  const auto* code = h.error().As<std::error_code>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(state().byPath.empty());
  EXPECT_TRUE(state().entries.empty());

  write("sub/late.txt", "here now");
  h = loader.Load("sub/late.txt");
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_EQ(loader.Get(*h)->body, "here now");
}

TEST_F(LoaderTest, LoadFunctionErrorIsWrappedAndNothingIsRecorded) {
  write("bad.txt", "bad");
  registerText();
  auto loader = bind();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto h = loader.Load("bad.txt");
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().Text(), "asset: load bad.txt: unreadable text");
    EXPECT_TRUE(h.error().Is(korrin::Error("unreadable text")));
    EXPECT_EQ(loads, attempt);  // a failed load leaves no trace, so it is tried again
  }
  EXPECT_EQ(app.World.Resource<Assets<Text>>()->Len(), 0);
  EXPECT_TRUE(state().byPath.empty());
  EXPECT_EQ(StopMessage([&] { loader.MustLoad("bad.txt"); }), "asset: load bad.txt: unreadable text");
}

TEST_F(LoaderTest, AbsolutePathIgnoresTheRoot) {
  fs::create_directories(dir / "elsewhere");
  write("elsewhere/b.txt", "abs");
  registerText();
  app.InsertResource(korrin::asset::Settings{.Root = "/nonexistent-root"});
  auto loader = bind();
  auto h = loader.Load((dir / "elsewhere/../elsewhere/b.txt").string());
  ASSERT_TRUE(h) << h.error().Text();
  EXPECT_EQ(fullPaths, std::vector<std::string>{(dir / "elsewhere/b.txt").string()});
}

TEST_F(LoaderTest, RegisteringAgainKeepsTheStoreButForgetsThePaths) {
  write("a.txt", "one");
  registerText();
  Assets<Text>* store = app.World.Resource<Assets<Text>>();
  const auto first = *bind().Load("a.txt");
  korrin::asset::RegisterLoader<Text>(
      app, [](const std::string&) -> korrin::Result<Text> { return Text{"fresh"}; },
      [](Text*) { ADD_FAILURE() << "the second callback must be ignored"; });
  EXPECT_EQ(app.World.Resource<Assets<Text>>(), store);
  auto loader = bind();
  const auto second = *loader.Load("a.txt");
  EXPECT_NE(second, first);
  EXPECT_EQ(loader.Get(second)->body, "fresh");
  EXPECT_EQ(store->Len(), 2);
  app.Cleanup();
  EXPECT_EQ(releases, 2);  // the first callback released both
}

// Where a relative path is looked for, by how the root was set. The file is missing, so the
// error names the full path that was tried.
TEST(LoaderRoot, RelativePathsJoinTheRoot) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::string want;  // full path named by the error
  };
  const Case cases[] = {
      {"plugin with empty root", [](App& a) { a.AddPlugins(korrin::asset::Plugin{}); }, "assets/x/y.txt"},
      {"no settings at all", [](App&) {}, "assets/x/y.txt"},
      {"plugin with a root", [](App& a) { a.AddPlugins(rootPlugin("/srv/game/")); }, "/srv/game/x/y.txt"},
      {"relative root", [](App& a) { a.AddPlugins(rootPlugin("data/./pack")); }, "data/pack/x/y.txt"},
      {"plugin replaces settings inserted first",
       [](App& a) {
         a.InsertResource(korrin::asset::Settings{.Root = "/mine"});
         a.AddPlugins(korrin::asset::Plugin{});
       },
       "assets/x/y.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    c.setup(app);
    korrin::asset::RegisterLoader<Text>(app,
                                        [](const std::string&) -> korrin::Result<Text> { return Text{}; });
    korrin::asset::Loader<Text> loader;
    loader.InitParam(app.World);
    auto h = loader.Load("x//y.txt");
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().Text().rfind("asset: load x/y.txt: ", 0), 0u) << h.error().Text();
    EXPECT_NE(h.error().Text().find(" " + c.want + ":"), std::string::npos) << h.error().Text();
  }
}

TEST(LoaderRoot, PluginAlwaysReplacesSettings) {
  App app;
  app.InsertResource(korrin::asset::Settings{.Root = "/mine"});
  app.AddPlugins(rootPlugin("/theirs"));
  EXPECT_EQ(app.World.Resource<korrin::asset::Settings>()->Root, "/theirs");
  app.AddPlugins(korrin::asset::Plugin{});
  EXPECT_EQ(app.World.Resource<korrin::asset::Settings>()->Root, "assets");
}

TEST(LoaderBinding, SystemWithoutARegisteredLoaderStopsAtInitialisation) {
  const std::string want = "asset: no loader registered for sample.Clip; add the plugin that provides it";
  {
    App app;  // nothing registered
    app.AddSystems(korrin::Startup, korrin::Fn1([](korrin::asset::Loader<sample::Clip>*) {}));
    EXPECT_EQ(StopMessage([&] { app.Tick({}); }), want);
  }
  {
    App app;  // a store, but no load function (as for meshes and materials)
    korrin::asset::Register<sample::Clip>(app);
    app.AddSystems(korrin::Startup, korrin::Fn1([](korrin::asset::Loader<sample::Clip>*) {}));
    EXPECT_EQ(StopMessage([&] { app.Tick({}); }), want);
  }
}

TEST(LoaderBinding, SystemLoadsThroughItsParameter) {
  App app;
  app.AddPlugins(rootPlugin("/"));
  korrin::asset::RegisterLoader<sample::Clip>(
      app, [](const std::string&) -> korrin::Result<sample::Clip> { return sample::Clip{42}; });
  Handle<sample::Clip> got;
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::asset::Loader<sample::Clip>* l) {
                   got = l->MustLoad("tmp");  // an existing folder stands in for a file
                 }));
  app.Tick({});
  ASSERT_FALSE(got.IsZero());
  EXPECT_EQ(app.World.Resource<Assets<sample::Clip>>()->Get(got)->id, 42);
}

TEST(CleanPath, CollapsesLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/b/../..", "."},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"../../x/..", "../.."},
      {"/", "/"},
      {"//a//", "/a"},
      {"/../a", "/a"},
      {"/a/b/../c", "/a/c"},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(korrin::asset::cleanPath(in), want) << in;
}

// A check that refuses a value stops the parse at that value, whatever kind of value it is: its
// error is the parse's error, naming the refused entry, and nothing after it is looked at or
// built (the syntax error the rows end with is never reached).
TEST(ParseJSONCheck, ARefusedValueStopsTheParseWhereItStands) {
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"pieces": [null, {}]})", "pieces[0]: refused"},
      {R"({"pieces": [{"piece": "a"}, 7, {}, oops)", "pieces[1]: refused"},
      {R"({"pieces": [{"piece": "a"}, "b", null, oops)", "pieces[1]: refused"},
      {R"({"pieces": [true, oops)", "pieces[0]: refused"},
      {R"({"pieces": [{"piece": "a"}, {}, null, oops)", "pieces[1]: refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> seen;
    // Every element of "pieces" must be an object with a "piece".
    auto check = [&](std::span<const korrin::asset::JsonStep> at,
                     const korrin::asset::Json& v) -> korrin::Status {
      if (at.size() != 2 || at[0].element || at[0].key != "pieces" || !at[1].element) return {};
      const std::string where = "pieces[" + std::to_string(at[1].index) + "]";
      seen.push_back(where);
      if (v.is_object() && v.contains("piece")) return {};
      return korrin::Fail(korrin::Errorf("{}: refused", where));
    };
    auto doc = korrin::asset::ParseJSON(c.text, check);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().Text(), c.error);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(c.error.substr(0, seen.back().size()), seen.back())
        << "an entry after the refused one was read";
  }
}

}  // namespace
