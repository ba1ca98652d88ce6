// The bases of the remotes' dialogs: the "Players" page with its playlist and
// player tabs, shown only where a dialog asks for it and the playout has
// playlists, and the remote action page that lists the remotes of one kind.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>

#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/remotes/BaseRemote.h"

namespace skarvel::test {
namespace {

// A remote made for a playout of the test's shape.
class TShapedRemote : public TBaseRemote {
public:
  // Each entry stands for one playlist and holds its number of players: {1, 3} makes two
  // playlists, the first with one player and the second with three. An empty vector makes a remote
  // without playlists.
  TShapedRemote(IInstanceData& iInstance, std::vector<int> iPlayers) : TBaseRemote(iInstance) {
    fPlaybackControlCount = static_cast<int>(iPlayers.size());
    for (size_t p = 0; p < iPlayers.size(); ++p) fPlayerCount[p] = iPlayers[p];
  }
};

// Another kind of remote, for the action page's choice.
class TOtherRemote : public TBaseRemote {
public:
  using TBaseRemote::TBaseRemote;
};

// A dialog with per-player settings: it records every player it is asked to show.
class TPlayersDialog : public TBaseRemoteConfigForm {
public:
  // General is added first, so the Players page comes second when it is shown. The page is asked
  // for here, before Load is called on the finished dialog.
  TPlayersDialog(IInstanceData& iInstance, IInterfacePtr iObject) : TBaseRemoteConfigForm(nullptr, iInstance, std::move(iObject), nullptr) {
    Pages()->addTab(new QWidget(Pages()), "General");
    ShowPlayersPage();
  }
  // Holds pairs of playlist and player, both counted from 0, in the order of the reports. Missing
  // and doubled reports both show up when the whole list is compared.
  std::vector<std::pair<int, int>> Shown;

protected:
  void DoPlayerTabChange() override { Shown.emplace_back(SelectedPlaylist(), SelectedPlayer()); }
};

// The action page only reads and stores the remote's ID, so executing this action does nothing.
class TRemoteTestAction : public TBaseRemoteAction {
public:
  using TBaseRemoteAction::TBaseRemoteAction;

protected:
  void DoExecute(int, int) override {}
};

std::vector<std::string> TabTexts(const QTabBar* iTabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < iTabs->count(); ++i) texts.push_back(iTabs->tabText(i).toStdString());
  return texts;
}

std::vector<std::string> PageTexts(const QTabWidget* iPages) {
  std::vector<std::string> texts;
  for (int i = 0; i < iPages->count(); ++i) texts.push_back(iPages->tabText(i).toStdString());
  return texts;
}

class RemoteConfigFormsTest : public RemoteCommandTestBase {
protected:
  // Events still queued by the dialogs run before the base fixture takes its own objects down.
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  // Load must follow the construction: it fills the dialog from the remote, and the tests read the
  // tabs right afterwards.
  std::unique_ptr<TPlayersDialog> PlayersDialog(std::vector<int> iPlayers) {
    auto form = std::make_unique<TPlayersDialog>(fInstance, CreateInstanceObject<TShapedRemote>(fInstance, std::move(iPlayers)));
    form->Load();
    return form;
  }
  // The predicate decides which remotes belong to the page. It goes by the dynamic type, so a
  // TOtherRemote in the controller is passed over.
  std::unique_ptr<TBaseRemoteActionConfigForm> ActionDialog(const IInterfacePtr& iAction) {
    auto form = std::make_unique<TBaseRemoteActionConfigForm>(
        nullptr, fInstance, iAction, nullptr,
        [](const IRemotePtr& iRemote) { return std::dynamic_pointer_cast<TShapedRemote>(iRemote) != nullptr; });
    form->Load();
    return form;
  }
};

}  // namespace

TEST_F(RemoteConfigFormsTest, ThePlayersPageHasATabPerPlaylistAndPlayerAndReportsTheSelection) {
  auto form = PlayersDialog({1, 3});
  EXPECT_EQ(PageTexts(form->Pages()), (std::vector<std::string>{"General", "Players"}));
  EXPECT_EQ(TabTexts(form->PlaylistTabs()), (std::vector<std::string>{"Playlist 1", "Playlist 2"}));
  EXPECT_EQ(TabTexts(form->PlayerTabs()), std::vector<std::string>{"Player 1"});
  // switching to the playlist with three players rebuilds its tabs and reports its first player
  form->PlaylistTabs()->setCurrentIndex(1);
  EXPECT_EQ(TabTexts(form->PlayerTabs()), (std::vector<std::string>{"Player 1", "Player 2", "Player 3"}));
  form->PlayerTabs()->setCurrentIndex(2);
  form->SelectPlayer(0, 0);
  // One report per change: Load gives {0, 0}, the switch of the playlist {1, 0}, the player tab
  // {1, 2}. SelectPlayer changes both the playlist and the player but reports once, with the final
  // pair.
  EXPECT_EQ(form->Shown, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 2}, {0, 0}}));
  EXPECT_EQ(form->SelectedPlaylist(), 0);
  EXPECT_EQ(form->SelectedPlayer(), 0);
}

// Although the dialog asked for the page, a remote without playlists gets none. The selection is
// then -1 for both values and no change is reported.
TEST_F(RemoteConfigFormsTest, WithoutPlaylistsThePlayersPageStaysHidden) {
  auto form = PlayersDialog({});
  EXPECT_EQ(PageTexts(form->Pages()), std::vector<std::string>{"General"});
  EXPECT_TRUE(form->Shown.empty());
  EXPECT_EQ(form->SelectedPlaylist(), -1);
  EXPECT_EQ(form->SelectedPlayer(), -1);
}

TEST_F(RemoteConfigFormsTest, TheRemoteActionPageOffersTheRemotesOfItsKind) {
  const struct {
    const char* Name;
    int Remotes;
    // The ID held by the action before the dialog opens. It counts remotes of the page's kind from
    // 0 and may lie outside the list.
    int Stored;
    std::vector<std::string> Entries;
    // Index preselected for Stored: with two remotes, 3 is pulled back to 1 and -1 is raised to 0.
    int Shown;
    int Chosen;
    // ID found in the action after OK. With no remote of the kind, the stored 2 is replaced by 0,
    // the index of the Default remote entry.
    int Saved;
  } cases[] = {
      {"none of the kind", 0, 2, {"Default remote"}, 0, 0, 0},
      {"beyond the list shows the last", 2, 3, {"Remote 1", "Remote 2"}, 1, 0, 0},
      {"below 0 shows the first", 2, -1, {"Remote 1", "Remote 2"}, 0, 1, 1},
  };
  for (const auto& c : cases) {
    fController->Clear();
    // other kinds in between do not count
    fController->Add(CreateInstanceObject<TOtherRemote>(fInstance));
    // Two rounds leave the order other, shaped, other, shaped, other. The second shaped remote is
    // at place 3 in the controller but is listed as Remote 2 and saved as ID 1, so an ID taken
    // from the controller's order would fail here.
    for (int r = 0; r < c.Remotes; ++r) {
      fController->Add(CreateInstanceObject<TShapedRemote>(fInstance, std::vector<int>{1}));
      fController->Add(CreateInstanceObject<TOtherRemote>(fInstance));
    }
    auto action = CreateInstanceObject<TRemoteTestAction>(fInstance);
    action->SetRemoteID(c.Stored);
    auto form = ActionDialog(action);
    std::vector<std::string> entries;
    for (int i = 0; i < form->RemoteBox()->count(); ++i) entries.push_back(form->RemoteBox()->itemText(i).toStdString());
    EXPECT_EQ(entries, c.Entries) << c.Name;
    EXPECT_EQ(form->RemoteBox()->currentIndex(), c.Shown) << c.Name;
    // The Default remote entry stands for no actual remote, so SelectedRemote gives null for it.
    EXPECT_EQ(form->SelectedRemote() != nullptr, c.Remotes > 0) << c.Name;
    form->RemoteBox()->setCurrentIndex(c.Chosen);
    // OkClicked writes the choice back to the action.
    form->OkClicked();
    EXPECT_EQ(action->GetRemoteID(), c.Saved) << c.Name;
  }
}

}  // namespace skarvel::test
