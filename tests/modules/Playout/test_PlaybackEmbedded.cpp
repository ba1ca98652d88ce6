// Embedded playlists in a playback control: unpacked in place, by request or
// by themselves, with or without a dummy copy of the embedded item.
#include <gtest/gtest.h>

#include <string>

#include "PlaybackTestSupport.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"

namespace skarvel::test {
namespace {

class PlaybackEmbedded : public PlaybackLogicTest {
protected:
  // An embedded playlist item titled iTitle holding one song per letter of iSongs.
  std::shared_ptr<TEmbeddedPlaylistPlaylistItem> Embedded(const std::string& iTitle, const std::string& iSongs) {
    auto item = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(*fInstance);
    item->SetTitle(iTitle);
    for (char c : iSongs) item->GetPlaylist()->Add(Song(std::string(1, c)));
    return item;
  }
  void Start(TPlaybackControlOptions iOptions) {
    NewControl();
    WithoutAutoLoad();
    fControl->SetOptions(iOptions);
  }
  std::string Titles() {
    TReadScope read(*fControl);
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) result += (i ? " " : "") + fControl->GetItem(i)->GetTitle();
    return result;
  }
};

TEST_F(PlaybackEmbedded, UnpackingPutsTheItemsInPlaceWithOrWithoutADummy) {
  struct TCase {
    TPlaybackControlOptions Options;
    const char* Expected;
  };
  for (const TCase& c : {TCase{{}, "A B x y z C"}, TCase{{plcoUnpackEmbeddedPlaylistsDummy}, "A B E x y z C"}}) {
    SCOPED_TRACE(c.Expected);
    Start(c.Options);
    fControl->Add(Song("A"));
    fControl->Add(Song("B"));
    auto embedded = Embedded("E", "xyz");
    fControl->Add(embedded);
    const std::string id = fControl->GetMetadata(2)->GetUniqueID();
    fControl->Add(Song("C"));
    Refresh();
    EXPECT_EQ(Titles(), "A B E C");  // not by itself without the option
    fControl->UnpackEmbeddedPlaylist(embedded);
    Refresh();
    EXPECT_EQ(Titles(), c.Expected);
    if (c.Options.Contains(plcoUnpackEmbeddedPlaylistsDummy)) {
      // The dummy carries the embedded item's properties and its metadata.
      EXPECT_FALSE(std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(fControl->GetItem(2)));
      EXPECT_EQ(fControl->GetMetadata(2)->GetUniqueID(), id);
    }
    // The unpacked items are copies: the embedded item's own list is untouched.
    EXPECT_EQ(embedded->GetPlaylist()->GetCount(), 3);
    EXPECT_NE(fControl->GetItem(2 + (c.Options.Contains(plcoUnpackEmbeddedPlaylistsDummy) ? 1 : 0)),
              embedded->GetPlaylist()->GetItem(0));
    fControl.reset();
    fPlayers.clear();
  }
}

TEST_F(PlaybackEmbedded, WithTheOptionEmbeddedPlaylistsUnpackThemselvesNestedOnesToo) {
  Start({plcoAutoUnpackEmbeddedPlaylists});
  fControl->Add(Song("A"));
  auto outer = Embedded("outer", "x");
  outer->GetPlaylist()->Add(Embedded("inner", "yz"));
  fControl->Add(outer);
  // In the same update pass as the add.
  EXPECT_EQ(Titles(), "A x y z");
  // Switching the option on later unpacks what waits.
  fControl->SetOptions({});
  fControl->Add(Embedded("later", "q"));
  EXPECT_EQ(Titles(), "A x y z later");
  fControl->SetOptions({plcoAutoUnpackEmbeddedPlaylists});
  EXPECT_EQ(Titles(), "A x y z q");
}

TEST_F(PlaybackEmbedded, UnpackingAWrongItemRaisesAndChangesNothing) {
  Start({});
  fControl->Add(Song("A"));
  try {
    fControl->UnpackEmbeddedPlaylist(fControl->GetItem(0));
    FAIL() << "no failure";
  } catch (const EListError&) {
    FAIL() << "a song is the wrong kind of item, not a missing one";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid item");
  }
  EXPECT_THROW(fControl->UnpackEmbeddedPlaylist(Embedded("elsewhere", "x")), EListError);
  EXPECT_EQ(Titles(), "A");
}

}  // namespace
}  // namespace skarvel::test
