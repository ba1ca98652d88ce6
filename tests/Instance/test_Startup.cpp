/*
 * Covers four start-up helpers: turning arguments into start values, splitting a raw command line,
 * choosing a main window class and choosing the root folder. The window tests install module lists
 * from ModesList through a TModuleClassListScope, and FindMainWindowClass picks from the list in
 * force. The root folder test changes the environment and the disk, so it undoes both at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/StartOptions.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Startup.h"

using namespace skarvel;

namespace {

class TTestWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr&) override {}
};

// Gives every pair a module of its own, keeping the order of the pairs, which matters because the
// first of equal priorities wins.
std::vector<TModuleClass> ModesList(std::vector<std::pair<std::string, int>> iModes) {
  std::vector<TModuleClass> list;
  for (auto& [id, priority] : iModes) {
    TModuleClass module;
    module.Description = std::make_shared<TModuleDescription>();
    module.Description->MainWindows.push_back({id, &TBaseMainWindow::Create<TTestWindow>, priority});
    list.push_back(module);
  }
  return list;
}

}  // namespace

TEST(CommandLine, OptionsTakeTheNextArgumentAndTheRestArrivesInOrder) {
  TStartupValues v;
  // An option takes the next argument even if that starts with a dash, so "-mode" swallows "-db".
  // A repeated option overrides, so "-sleep x" ends as 3.
  ParseCommandLine({"show.skp", "-mode", "-db", "-instancename", "Studio 2", "-sleep", "x", "-icontext", "S2",
                    "-sleep", "3", "second.m3u", "-mode"},
                   v);
  EXPECT_EQ(v.RunMode, "");  // the last "-mode" had no value
  EXPECT_EQ(v.InstanceName, "Studio 2");
  EXPECT_EQ(v.IconText, "S2");
  EXPECT_EQ(v.SleepSeconds, 3);
  EXPECT_EQ(v.Parameters->ToStringArray(), (std::vector<std::string>{"show.skp", "second.m3u"}));
  TStartupValues relative;
  ParseCommandLine({"-rootfolder", "data/root"}, relative);
  EXPECT_EQ(relative.RootFolder, (std::filesystem::current_path() / "data/root").lexically_normal().string());
}

// Backslashes matter only before a quote: a\\"b c" gives a\b c, while a\\b keeps both.
TEST(CommandLine, RawTextsSplitLikeTheOriginalPlatform) {
  struct Case {
    const char* Text;
    std::vector<std::string> Arguments;
  } cases[] = {
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x\" -mode db", {"C:\\Program Files\\x", "-mode", "db"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\b", {"a\\\\b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitCommandLine(c.Text), c.Arguments);
  }
}

TEST(RunModes, ExactIDOrHighestPriorityFirstOfEqual) {
  TModuleClassListScope scope(ModesList({{"db", 99}, {"config", 0}, {"playout", 100}, {"other", 100}, {"neg", -5}}));
  EXPECT_EQ(FindMainWindowClass("")->ID, "playout");
  EXPECT_EQ(FindMainWindowClass("config")->ID, "config");
  EXPECT_EQ(FindMainWindowClass("Playout"), nullptr);  // case-sensitive
  // A priority below zero is reachable by its ID only, so the empty ID finds nothing here.
  TModuleClassListScope negativeOnly(ModesList({{"neg", -1}}));
  EXPECT_EQ(FindMainWindowClass(""), nullptr);
}

TEST(RootFolder, ProgramFolderWithConfigElseTheCommonDataFolder) {
  ResetLocalSettings();
  auto dir = std::filesystem::temp_directory_path() / ("skarvel-root-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "with" / "config");
  std::filesystem::create_directories(dir / "without");
  EXPECT_EQ(DefaultRootFolder((dir / "with").string() + "/"), (dir / "with").string() + "/");
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the text that getenv returned; afterwards the
  // pointer serves only as a set-or-unset flag.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  EXPECT_EQ(DefaultRootFolder((dir / "without").string() + "/"),
            (dir / "xdg").string() + "/Skarvel/" + std::to_string(GetProgramVersion().Major) + ".x/");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
}
