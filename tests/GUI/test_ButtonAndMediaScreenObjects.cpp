// The button, image, mix-editor and web-page screen objects: buttons whose
// actions send commands to a status display through the router, their
// commands by remote ID, pictures that load or keep the one shown, the
// items that follow a playlist selection, and their settings read back.
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QPushButton>
#include <QTest>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUI/ScreenObjects/ButtonScreenObjects.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "GUITestSupport.h"
#include "ScreenObjectTestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel::test {
namespace {

class ButtonAndMediaScreenObjectsTest : public ScreenObjectFixture {
protected:
  void SetUp() override {
    ScreenObjectFixture::SetUp();
    auto& factory = fInstance->GetFactory();
    TModuleDescription kinds;
    DescribeScreenObjects(kinds);
    for (const auto& c : kinds.Classes) factory.RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // The actions of the buttons send commands; the mix editor holds playlists of items.
    TFactoryRegistry classes;
    RegisterStandardActions(classes);
    RegisterPlaylistClasses(classes);
    RegisterPlaylistItemClasses(classes);
    for (const TGUID& guid : {IAction::IID, IPlaylist::IID, IPlaylistItem::IID})
      for (const auto& c : classes.GetClasses(guid)) factory.RegisterClass(guid, c, 0);
  }
  // An action list of one action that sends the command, as the settings keep it.
  std::string CommandActions(const std::string& iCommand) {
    IActionListPtr list = fInstance->GetFactory().CreateActionList();
    auto action = CreateInstanceObject<TExecuteCommandAction>(*fInstance);
    action->SetCommand(iCommand);
    list->Add(action);
    return ActionListToText(*list);
  }
  std::filesystem::path fPictures = fRoot / "pictures";
};

// A click and PRESS run the simple button's actions, which switch a lamp
// (a status display) through the router; ENABLE/DISABLE and the caption and
// font words act on the button; PRESS works on a disabled button too.
TEST_F(ButtonAndMediaScreenObjectsTest, TheSimpleButtonRunsItsActionsByClickAndCommand) {
  auto& lamp = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=LAMP\n");
  auto& button = Make<TButtonToolWindowForm>(
      "Button", "RemoteID=BTN1\nCaption=Lamp off\nActions=" + CommandActions("LAMP OFF") + "\n");
  EXPECT_EQ(button.Button()->text(), "Lamp off");
  EXPECT_EQ(button.Actions()->GetCount(), 1);
  ASSERT_TRUE(lamp.GetState());

  QTest::mouseClick(button.Button(), Qt::LeftButton);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !lamp.GetState(); })) << "the click ran the action";

  EXPECT_TRUE(Command("LAMP ON").Succeeded());
  struct TCase {
    const char* Command;
    std::function<bool()> Holds;
  };
  const TCase cases[] = {
      {"BTN1 DISABLE", [&] { return !button.Button()->isEnabled(); }},
      {"BTN1 PRESS", [&] { return !lamp.GetState(); }},
      {"BTN1 ENABLE/DISABLE", [&] { return button.Button()->isEnabled(); }},
      {"BTN1 TEXT Lamp out", [&] { return button.Button()->text() == "Lamp out"; }},
      {"BTN1 TEXT \"\"", [&] { return button.Button()->text().isEmpty(); }},
      {"BTN1 FONTNAME DejaVu Serif", [&] { return button.Button()->font().family() == "DejaVu Serif"; }},
      {"BTN1 FONTSIZE 17", [&] { return button.Button()->font().pointSize() == 17; }},
      {"BTN1 FONTSTYLE 3", [&] { return button.Button()->font().bold() && button.Button()->font().italic(); }},
      {"BTN1 FONTCOLOR #00FF00",
       [&] { return button.Button()->palette().color(QPalette::ButtonText) == QColor(0, 255, 0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_TRUE(Command(c.Command).Succeeded());
    EXPECT_TRUE(ProcessEventsUntil(c.Holds));
  }
  const TCommandResult unknown = Command("BTN1 BLINK");
  EXPECT_FALSE(unknown.Succeeded());
  EXPECT_NE(unknown.Message().find("does not know"), std::string::npos) << unknown.Message();
}

// A toggle button switches between its two action lists by click and by
// command, shows the caption of its state, and refuses words that do not
// fit its style or state with a reason.
TEST_F(ButtonAndMediaScreenObjectsTest, TheExtendedButtonTogglesBetweenItsTwoActionLists) {
  auto& lamp = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=LAMP\n");
  auto& button = Make<TSKButtonToolWindowForm>(
      "ExtendedButton", "RemoteID=MIC\nStyle=Toggle\nExecuteActions=on\nDefaultCaption=Mic\nActiveCaption=MIC LIVE\n"
                        "ActivateActions=" + CommandActions("LAMP ON") + "\nDeactivateActions=" +
                            CommandActions("LAMP OFF") + "\n");
  ASSERT_TRUE(Command("LAMP OFF").Succeeded());
  EXPECT_FALSE(button.GetActive());
  EXPECT_EQ(button.ShownCaption(), "Mic");

  // Pressed by the mouse-button down (the default trigger).
  QTest::mousePress(button.Button(), Qt::LeftButton);
  QTest::mouseRelease(button.Button(), Qt::LeftButton);
  EXPECT_TRUE(button.GetActive());
  EXPECT_EQ(button.ShownCaption(), "MIC LIVE");
  EXPECT_EQ(button.Button()->Caption(), "MIC LIVE");
  EXPECT_TRUE(ProcessEventsUntil([&] { return lamp.GetState(); })) << "the activate actions ran";

  struct TStep {
    const char* Command;
    bool Succeeds;
    bool Active;
    bool Lamp;
    const char* Shown;
  };
  const TStep steps[] = {
      {"MIC OFF", true, false, false, "Mic"},
      {"MIC OFF", false, false, false, "Mic"},  // already off: said so, nothing ran
      {"MIC ON/OFF", true, true, true, "MIC LIVE"},
      {"MIC PRESS", false, true, true, "MIC LIVE"},  // a toggle is not pressed by command
      {"MIC DISABLE", true, true, true, "Mic"},  // no caption of its own for disabled and active
      {"MIC DEACTIVATE", false, true, true, "Mic"},  // disabled
      {"MIC DISABLEDACTIVETEXT Locked", true, true, true, "Locked"},
      {"MIC ENABLE", true, true, true, "MIC LIVE"},
      {"MIC ACTIVATE/DEACTIVATE", true, false, false, "Mic"},
      {"MIC TEXT Microphone", true, false, false, "Microphone"},
      {"MIC INACTIVETEXT Mic off", true, false, false, "Mic off"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Command);
    const TCommandResult result = Command(s.Command);
    EXPECT_EQ(result.Succeeded(), s.Succeeds) << result.Message();
    EXPECT_EQ(button.GetActive(), s.Active);
    EXPECT_TRUE(ProcessEventsUntil([&] { return lamp.GetState() == s.Lamp; }));
    EXPECT_EQ(button.ShownCaption(), s.Shown);
  }
  // A font word reaches the skin's four states, which paint the button.
  EXPECT_TRUE(Command("MIC FONTSIZE 20").Succeeded());
  for (TButtonState state : {bsInactive, bsActive, bsDisabled, bsDisabledActive})
    EXPECT_EQ(button.Skin().GetStateConfig(state).FontSize, 20);
  EXPECT_TRUE(Command("MIC ACTIVEFONTSIZE 9").Succeeded());
  EXPECT_EQ(button.Skin().GetStateConfig(bsActive).FontSize, 9);
  EXPECT_EQ(button.Skin().GetStateConfig(bsInactive).FontSize, 20);
}

// A push button runs its activate actions on a click and on PRESS; with
// "TriggerOnMouseDown" off only a whole click counts; a script-controlled
// toggle keeps its state but runs the actions of the state it is in.
TEST_F(ButtonAndMediaScreenObjectsTest, PushAndScriptControlledButtonsRunTheActionsOfTheirState) {
  auto& lamp = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=LAMP\n");
  auto& push = Make<TSKButtonToolWindowForm>(
      "ExtendedButton", "RemoteID=P\nTriggerOnMouseDown=off\nActivateActions=" + CommandActions("LAMP OFF") + "\n");
  QTest::mousePress(push.Button(), Qt::LeftButton);
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(lamp.GetState()) << "the press alone does not trigger";
  QTest::mouseRelease(push.Button(), Qt::LeftButton);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !lamp.GetState(); }));
  ASSERT_TRUE(Command("LAMP ON").Succeeded());
  EXPECT_TRUE(Command("P PRESS").Succeeded());
  EXPECT_TRUE(ProcessEventsUntil([&] { return !lamp.GetState(); }));
  EXPECT_FALSE(Command("P ON").Succeeded()) << "a push button does not toggle";

  auto& scripted = Make<TSKButtonToolWindowForm>(
      "ExtendedButton", "RemoteID=S\nStyle=Toggle\nScriptControlled=on\nDefaultActive=on\nActivateActions=" +
                            CommandActions("LAMP OFF") + "\nDeactivateActions=" + CommandActions("LAMP ON") + "\n");
  EXPECT_TRUE(scripted.GetActive()) << "settings start it in its default state";
  scripted.Press();
  EXPECT_TRUE(scripted.GetActive()) << "the click leaves the state to scripts";
  EXPECT_TRUE(ProcessEventsUntil([&] { return lamp.GetState(); })) << "the deactivate actions of the active state ran";
}

// The caption is painted whatever the button's size: one that fits is shown
// whole, a longer one shortened with "…" (the whole of it in the hint) rather
// than left out, which drew a blank face in a narrow layout slot.
TEST_F(ButtonAndMediaScreenObjectsTest, TheExtendedButtonPaintsACaptionThatDoesNotFitShortened) {
  struct TCase {
    const char* Settings;
    QSize Size;
    const char* Shown;  // the caption on the face; ends in "…" when shortened
  };
  const TCase cases[] = {
      {"DefaultCaption=Guest mic\n", {300, 60}, "Guest mic"},
      {"Style=Toggle\nDefaultCaption=Guest mic\nActiveCaption=GUEST LIVE ON AIR\nDefaultActive=on\n", {110, 30},
       "GUEST"},
      {"DefaultCaption=Traffic and weather desk\nInactiveFontSize=20\n", {90, 40}, "Tr"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Settings);
    // Yellow on dark blue in both states, so the caption's ink stands apart from the face.
    auto& form = Make<TSKButtonToolWindowForm>(
        "ExtendedButton", std::string(c.Settings) + "InactiveColor=#203040\nActiveColor=#203040\n"
                                                    "InactiveFontColor=#FFFF00\nActiveFontColor=#FFFF00\n");
    form.resize(c.Size);
    EXPECT_TRUE(ProcessEventsUntil([&] { return form.Button()->width() <= c.Size.width(); }));
    const QImage face = form.Button()->grab().toImage();
    const QString caption = form.Button()->Caption();
    const QString whole = QString::fromStdString(form.ShownCaption());
    EXPECT_TRUE(caption.startsWith(c.Shown)) << caption.toStdString();
    EXPECT_EQ(caption == whole, !caption.endsWith(QChar(0x2026))) << caption.toStdString();
    EXPECT_EQ(form.Button()->toolTip(), caption == whole ? QString() : whole);
    // Ink of the caption's colour on the face, inside the border.
    const QColor ink = ColorToQColor(form.Button()->FontColor);
    int inked = 0;
    for (int y = 1; y < face.height() - 1; ++y)
      for (int x = 1; x < face.width() - 1; ++x) {
        const QColor pixel = face.pixelColor(x, y);
        inked += std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                     std::abs(pixel.blue() - ink.blue()) < 60;
      }
    EXPECT_GT(inked, 20) << "no caption painted on a " << face.width() << "x" << face.height() << " face";
  }
}

// Settings written by a kind read back into a new object of the kind.
TEST_F(ButtonAndMediaScreenObjectsTest, SettingsReadBackIntoANewObjectOfTheKind) {
  struct TCase {
    std::string ClassID;
    std::string Settings;
    std::vector<std::string> Kept;
  };
  const std::string actions = CommandActions("LAMP OFF");
  const TCase cases[] = {
      {"Button", "Caption=Go\nFontSize=15\nActions=" + actions + "\n",
       {"Caption=Go", "FontSize=15", "Actions=" + actions}},
      {"ExtendedButton",
       "Style=Toggle\nDefaultActive=on\nTriggerOnMouseDown=off\nActiveCaption=On\nInactiveColor=#102030\n"
       "DeactivateActions=" + actions + "\n",
       {"Style=Toggle", "DefaultActive=on", "TriggerOnMouseDown=off", "ActiveCaption=On", "InactiveColor=#102030",
        "DeactivateActions=" + actions, "ActivateActions="}},
      {"MixEditor", "FollowSelection=off\nItemCount=5\n", {"FollowSelection=off", "AutoZoom=on", "ItemCount=5"}},
      {"WebBrowser", "URL=https://news.example/\n", {"URL=https://news.example/"}},
      {"Image", "Filename=/nowhere/logo.png\n", {"Filename=/nowhere/logo.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    auto& first = Make<TBaseToolWindowForm>(c.ClassID, c.Settings);
    IConfigValuesPtr written = first.GetConfig();
    auto& second = Make<TBaseToolWindowForm>(c.ClassID);
    second.SetConfig(written);
    IConfigValuesPtr read = second.GetConfig();
    EXPECT_EQ(read->GetText(), written->GetText());
    for (const std::string& line : c.Kept) {
      const size_t eq = line.find('=');
      EXPECT_EQ(read->ReadString(line.substr(0, eq), "(none)"), line.substr(eq + 1)) << line;
    }
  }
  // Action text that is no XML loads nothing and raises nothing.
  auto& broken = Make<TButtonToolWindowForm>("Button", "Actions=<ActionList><broken\n");
  EXPECT_EQ(broken.Actions()->GetCount(), 0);
}

// A picture loads from its file; a missing or damaged file keeps the one
// shown; the default caption names the file without its folder.
TEST_F(ButtonAndMediaScreenObjectsTest, AnImageShowsItsFileAndKeepsItWhenTheNextFails) {
  std::filesystem::create_directories(fPictures);
  QImage logo(120, 48, QImage::Format_RGB32);
  logo.fill(QColor(200, 30, 40));
  ASSERT_TRUE(logo.save(QString::fromStdString((fPictures / "logo.png").string())));
  std::ofstream(fPictures / "broken.png") << "not a picture";

  auto& image = Make<TImageToolWindowForm>("Image", "Filename=" + (fPictures / "logo.png").string() + "\n");
  ASSERT_FALSE(image.ImageControl()->pixmap().isNull());
  EXPECT_EQ(image.ImageControl()->pixmap().size(), QSize(120, 48));
  EXPECT_EQ(image.ImageControl()->pixmap().toImage().pixelColor(60, 24), QColor(200, 30, 40));
  EXPECT_EQ(image.GetPreferredHeight(), 48);
  EXPECT_EQ(image.GetDefaultCaption(), "Image (logo.png)");
  for (const std::string& next : {(fPictures / "broken.png").string(), (fPictures / "missing.png").string()}) {
    SCOPED_TRACE(next);
    image.SetFilename(next);
    EXPECT_EQ(image.GetFilename(), next);
    EXPECT_EQ(image.ImageControl()->pixmap().size(), QSize(120, 48)) << "the picture shown stays";
  }
}

// The mix editor follows a playlist's selection: one row brings it and the
// rows after it up to "ItemCount", several rows come as they are, and with
// "FollowSelection" off nothing changes.
TEST_F(ButtonAndMediaScreenObjectsTest, TheMixEditorFollowsThePlaylistSelection) {
  auto& factory = fInstance->GetFactory();
  IPlaylistPtr parent = factory.CreatePlaylist();
  std::vector<IPlaylistItemPtr> items;  // files not on disk: only their titles and lengths count here
  for (const char* title : {"One", "Two", "Three", "Four", "Five"}) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
    item->SetTitle(title);
    item->SetDuration(200);
    parent->Add(item);
    items.push_back(item);
  }
  auto selectionOf = [&](std::vector<int> iRows) {
    IPlaylistPtr selection = factory.CreatePlaylist();
    for (int row : iRows) selection->Add(items[static_cast<size_t>(row)]);
    return selection;
  };
  auto titles = [](const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  };
  auto& editor = Make<TMixEditorToolWindowForm>("MixEditor");
  struct TCase {
    const char* What;
    std::vector<int> Selected;
    std::vector<std::string> Shown;
  };
  const TCase cases[] = {
      {"one row and the two after it", {1}, {"Two", "Three", "Four"}},
      {"the last row alone", {4}, {"Five"}},
      {"several rows as they are", {3, 0}, {"Four", "One"}},
      {"no selection", {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    editor.PlaylistItemsSelected(parent, selectionOf(c.Selected));
    EXPECT_EQ(titles(editor.Playlist()), c.Shown);
    EXPECT_EQ(titles(editor.MixEditor()->GetPlaylist()), c.Shown) << "the embedded editor edits them";
    EXPECT_FALSE(editor.Notice()->isVisible());
    // Zoomed to the first mix point (the end of the first item, 200 s), else the whole mix in view.
    TMultiWaveformEditor& waveform = *editor.MixEditor()->WaveformEditor();
    if (c.Shown.size() > 1)
      EXPECT_GT(waveform.XToTime(0), 150.0) << "zoomed to the first transition";
    else
      EXPECT_LT(waveform.XToTime(0), 1.0);
  }
  EXPECT_FALSE(editor.MixEditor()->ToolbarButton(tbOK)->isVisibleTo(editor.MixEditor())) << "embedded: no OK";
  auto& wide = Make<TMixEditorToolWindowForm>("MixEditor", "AutoZoom=off\n");
  wide.PlaylistItemsSelected(parent, selectionOf({0}));
  EXPECT_EQ(titles(wide.MixEditor()->GetPlaylist()), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_LT(wide.MixEditor()->WaveformEditor()->XToTime(0), 1.0) << "without AutoZoom the whole mix is in view";
  auto& still = Make<TMixEditorToolWindowForm>("MixEditor", "FollowSelection=off\n");
  still.PlaylistItemsSelected(parent, selectionOf({0}));
  EXPECT_EQ(still.Playlist()->GetCount(), 0) << "a selection changes nothing";
  EXPECT_EQ(still.MixEditor()->GetPlaylist()->GetCount(), 0);
}

// Without a URL the web page shows nothing until SETURL; SETURL does not
// change the setting; a build without the web engine says so in its place.
TEST_F(ButtonAndMediaScreenObjectsTest, TheWebPageNavigatesAtFirstShowingAndBySETURL) {
  auto& empty = Make<TWebBrowserToolWindowForm>("WebBrowser", "RemoteID=WEB\n");
  EXPECT_EQ(empty.ShownURL(), "");
  EXPECT_TRUE(Command("WEB SETURL https://traffic.example/now").Succeeded());
  EXPECT_EQ(empty.ShownURL(), "https://traffic.example/now");
  EXPECT_EQ(empty.GetURL(), "") << "the setting stays";
  for (const char* wrong : {"WEB seturl https://x.example/", "WEB SETURL", "WEB GO"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(Command(wrong).Succeeded());
    EXPECT_EQ(empty.ShownURL(), "https://traffic.example/now");
  }
  auto& page = Make<TWebBrowserToolWindowForm>("WebBrowser", "URL=https://weather.example/\n");
  EXPECT_EQ(page.ShownURL(), "https://weather.example/") << "navigated when first shown";
  EXPECT_EQ(page.GetDefaultCaption(), "Web Browser - https://weather.example/");
  if (!TWebBrowserToolWindowForm::WebViewAvailable()) {
    ASSERT_NE(page.Notice(), nullptr);
    EXPECT_TRUE(page.Notice()->isVisible());
    EXPECT_NE(page.Notice()->text().toStdString().find("no web engine"), std::string::npos);
  }
}

}  // namespace
}  // namespace skarvel::test
