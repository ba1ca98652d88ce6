// The files the README shows a user how to write by hand load as it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "InstanceFixture.h"
#include "ReadmeBlocks.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel::test {
namespace {

class ReadmeExamples : public InstanceFixture {
protected:
  // Held as a member, so the list naming the core module is in place before the test body creates
  // its instance and stays until the fixture goes.
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>()}};
};

// What a user copies into DIR/config loads into what the README promises:
// the playlist's two file items, the start-up list's two commands.
TEST_F(ReadmeExamples, TheHandWrittenPlaylistAndActionListLoad) {
  // Both README blocks begin with the same XML declaration, so the root element has to be part of
  // the text that picks one out.
  const std::string playlist = ReadmeBlock("xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist>");
  const std::string actions = ReadmeBlock("xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ActionList>");
  // Each stream is a temporary that is destroyed at the end of its statement, which flushes and
  // closes the file before the instance starts. A stream creates no folder, so config must already
  // exist.
  std::ofstream(fRoot / "config" / "default0.skp") << playlist;
  std::ofstream(fRoot / "config" / "StartupActions.ska") << actions;
  auto instance = NewInstance();
  instance->Initialize();

  IPlaylistPtr list = instance->GetFactory().CreatePlaylist();
  list->LoadFromFile((fRoot / "config" / "default0.skp").string());
  ASSERT_EQ(list->GetCount(), 2);
  const struct {
    const char* Filename;
    const char* Title;
    const char* Artist;
  } items[] = {{"/home/me/music/opener.mp3", "Opener", "The Band"}, {"/home/me/music/second song.flac", "Second Song", ""}};
  for (int i = 0; i < 2; ++i) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(list->GetItem(i));
    // The next line dereferences the cast's result, so a wrong item type has to end the test here.
    ASSERT_TRUE(file) << i;
    EXPECT_EQ(file->GetFilename(), items[i].Filename);
    EXPECT_EQ(list->GetItem(i)->GetTitle(), items[i].Title);
    EXPECT_EQ(list->GetItem(i)->GetArtist(), items[i].Artist);
  }

  IActionListPtr startup = LoadStandardActionList(*instance, salStartup);
  ASSERT_EQ(startup->GetCount(), 2);
  const char* commands[] = {"AUTOMATION 1 ON", "AUTOMATION 1 PLAY"};
  for (int i = 0; i < 2; ++i) {
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(startup->GetItem(i));
    ASSERT_TRUE(action) << i;
    EXPECT_EQ(action->GetCommand(), commands[i]);
  }
  fClock->RunUntilIdle();
  instance->Finalize();
}

}  // namespace
}  // namespace skarvel::test
