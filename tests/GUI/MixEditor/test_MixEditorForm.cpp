// The mix editor window offscreen: a drag in pixels becomes the segue of the
// item before, the cue-position buttons follow the selected item, the
// MIXEDITOR words reach every open editor through the router, OK and Cancel
// keep or give back the items' state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <mutex>
#include <thread>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/ColorContrast.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUITestSupport.h"
#include "support/DialogDoubles.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "PlayoutTestSupport.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/CueData.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/StreamCreators.h"

namespace skarvel::test {
namespace {

class MixEditorFormTest : public PlayoutFixture {
protected:
  std::vector<std::unique_ptr<TMixEditorForm>> fForms;

  void TearDown() override {
    fForms.clear();
    PlayoutFixture::TearDown();
  }
  TMixEditorForm& NewForm() {
    fForms.push_back(std::make_unique<TMixEditorForm>(nullptr, Instance()));
    TMixEditorForm& form = *fForms.back();
    // Flat peaks: these tests look at the edits, not at the audio.
    form.WaveformEditor()->PeakSourceFactory = [](const IPlaylistItemPtr&) -> IPeakAnalyzerPtr {
      return std::make_shared<TDummyPeakAnalyzer>(0.5);
    };
    form.resize(1000, 560);
    form.show();
    ProcessEventsUntil([] { return false; }, 20);
    return form;
  }
  std::shared_ptr<TFilePlaylistItem> Item(const std::string& iTitle, double iSeconds) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetTitle(iTitle);
    item->SetDuration(iSeconds);
    return item;
  }
  IPlaylistPtr Playlist(const std::vector<IPlaylistItemPtr>& iItems) {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : iItems) playlist->Add(item);
    return playlist;
  }
  // The middle of a row's waveform, dragged iPixels to the left and let go.
  static void DragRow(TMixEditorForm& iForm, int iRow, int iPixels, Qt::KeyboardModifiers iModifiers = Qt::NoModifier) {
    TMultiWaveformEditor& editor = *iForm.WaveformEditor();
    const QRect rect = editor.WaveformRect(iRow).intersected(QRect(0, 0, editor.WaveformAreaWidth(), editor.height()));
    const QPoint at = rect.center();
    ASSERT_EQ(editor.HitTest(at.x(), at.y()).Type, mhWaveform);
    editor.PressAt(at.x(), at.y(), iModifiers);
    editor.DragTo(at.x() - iPixels / 2, at.y(), iModifiers);
    editor.DragTo(at.x() - iPixels, at.y(), iModifiers);
    editor.ReleaseAt(at.x() - iPixels, at.y());
  }
  // Runs a command through the router, as every remote sends it, and waits for its handlers.
  TCommandResult Command(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    const bool handled = ProcessEventsUntil([&] {
      Settle();
      TCommandResult probe;
      probe.Outcome = result.Outcome;
      return !result.Outcome || probe.WaitHandled(0);
    });
    EXPECT_TRUE(handled) << iText;
    result.WaitHandled(0);
    return result;
  }
};

TEST_F(MixEditorFormTest, ADragInTheWindowMovesTheSegueAndIsOneUndoStep) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b}));
  const double resolution = form.WaveformEditor()->GetResolution();
  ASSERT_GT(resolution, 0);
  EXPECT_FALSE(form.ToolbarButton(tbUndo)->isEnabled());
  DragRow(form, 1, 40);
  EXPECT_NEAR(a->GetCuePosition(ptStartNext), 180 - 40 / resolution, 1.0 / resolution);
  EXPECT_EQ(form.Session().UndoDepth(), 1u);
  EXPECT_TRUE(form.ToolbarButton(tbUndo)->isEnabled());
  DragRow(form, 1, 20, Qt::ShiftModifier);  // Shift: the Fade Out
  EXPECT_GT(a->GetCuePosition(ptFadeOut), 0);
  form.ToolbarButtonClick(tbUndo);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptFadeOut), 0);
  form.ToolbarButtonClick(tbUndo);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180);
  EXPECT_FALSE(form.ToolbarButton(tbUndo)->isEnabled());
  EXPECT_TRUE(form.ToolbarButton(tbRedo)->isEnabled());
}

TEST_F(MixEditorFormTest, TheWordsReachEveryOpenMixEditor) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  TMixEditorForm& first = NewForm();
  TMixEditorForm& second = NewForm();
  first.SetPlaylist(Playlist({a, b}));
  second.SetPlaylist(Playlist({Item("C", 100), Item("D", 100)}));
  const double before = first.WaveformEditor()->GetResolution(), other = second.WaveformEditor()->GetResolution();
  ASSERT_TRUE(Command("MIXEDITOR ZOOM IN").Succeeded());
  EXPECT_DOUBLE_EQ(first.WaveformEditor()->GetResolution(), before * 2);
  EXPECT_DOUBLE_EQ(second.WaveformEditor()->GetResolution(), other * 2);
  ASSERT_TRUE(Command("MIXEDITOR ZOOM OUT FULL").Succeeded());
  EXPECT_DOUBLE_EQ(first.WaveformEditor()->GetResolution(), before);

  DragRow(first, 1, 30);
  const double edited = a->GetCuePosition(ptStartNext);
  ASSERT_LT(edited, 180);
  ASSERT_TRUE(Command("MIXEDITOR UNDO").Succeeded());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180);
  ASSERT_TRUE(Command("MIXEDITOR REDO").Succeeded());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), edited);
  // Embedded: OK and Cancel are hidden, the word still keeps the edits.
  first.SetEmbeddedMode(true);
  EXPECT_TRUE(first.ToolbarButton(tbOK)->isHidden());
  EXPECT_TRUE(first.ToolbarButton(tbCancel)->isHidden());
  ASSERT_TRUE(Command("MIXEDITOR CLOSE").Succeeded());
  EXPECT_FALSE(first.GetPlaylist());
  EXPECT_FALSE(second.GetPlaylist());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), edited);
}

// A press on the volume envelope's line adds a point there, at the level
// under the pointer; dragged before the release, the new point follows. One
// undo step each.
TEST_F(MixEditorFormTest, APressOnTheEnvelopeLineAddsAPoint) {
  const struct {
    const char* Name;
    double DraggedTo;  // dB the pointer ends at; 0: a click without movement
    double Expected;
  } cases[] = {{"click", 0, -6}, {"press and drag down", -12, -12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = Item("A", 200), b = Item("B", 200);
    a->SetCuePosition(ptStartNext, 180);
    b->GetVolumeEnvelope()->AddPoint(10, -6, "");
    b->GetVolumeEnvelope()->AddPoint(50, -6, "");
    TMixEditorForm& form = NewForm();
    form.SetPlaylist(Playlist({a, b}));
    TMultiWaveformEditor& editor = *form.WaveformEditor();
    editor.ZoomTo(150, 120);
    ProcessEventsUntil([] { return false; }, 20);
    const double offset = editor.Model().Row(1).PlaybackOffset;
    const QRect row = editor.RowRect(1);
    const int half = row.height() / 2, mid = row.top() + half;
    const auto yFor = [&](double iDB) { return mid - static_cast<int>(std::lround(DBToLinear(iDB) * half)); };
    const int x = editor.TimeToX(30 + offset);
    ASSERT_EQ(editor.HitTest(x, yFor(-6)).Type, mhEnvelope);
    // Away from the line it is the waveform.
    EXPECT_EQ(editor.HitTest(x, mid).Type, mhWaveform);
    editor.PressAt(x, yFor(-6), Qt::NoModifier);
    if (c.DraggedTo != 0) {
      editor.DragTo(x, yFor((c.DraggedTo - 6) / 2), Qt::NoModifier);
      editor.DragTo(x, yFor(c.DraggedTo), Qt::NoModifier);
    }
    editor.ReleaseAt(x, yFor(c.DraggedTo != 0 ? c.DraggedTo : -6));
    IEnvelopePtr envelope = b->GetVolumeEnvelope();
    ASSERT_EQ(envelope->GetCount(), 3);
    TTimeValueArray positions;
    TEnvelopeValueArray values;
    envelope->GetSortedPoints(positions, values);
    EXPECT_NEAR(positions[1], 30, 120.0 / editor.WaveformAreaWidth() * 2);
    EXPECT_NEAR(values[1], c.Expected, 0.6);
    form.ToolbarButtonClick(tbUndo);
    EXPECT_EQ(b->GetVolumeEnvelope()->GetCount(), 2);
    fForms.clear();
  }
}

// A playlist dragged from a playlist window and dropped on the editor is
// edited instead of the one before; other data is refused.
TEST_F(MixEditorFormTest, ADroppedPlaylistIsEditedInstead) {
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 200), Item("B", 200)}));
  auto c = Item("C", 120), d = Item("D", 90), e = Item("E", 60);
  IPlaylistPtr dragged = Playlist({c, d, e});
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const QPoint at = editor.rect().center();
  const auto dropOf = [&](QMimeData& iData) {
    QDragEnterEvent enter(at, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &drop);
    return drop.isAccepted();
  };
  QMimeData text;
  text.setText("C, D and E");
  EXPECT_FALSE(dropOf(text));
  EXPECT_EQ(form.GetPlaylist()->GetCount(), 2);
  std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*dragged));
  ASSERT_TRUE(dropOf(*data));
  IPlaylistPtr now = form.GetPlaylist();
  ASSERT_EQ(now->GetCount(), 3);
  EXPECT_EQ(now->GetItem(0)->GetTitle(), "C");
  EXPECT_EQ(now->GetItem(2)->GetTitle(), "E");
  EXPECT_EQ(editor.Model().GetCount(), 3);
}

// OK keeps the edits (and marks the items customized after one), Cancel
// answered Yes gives each item its state back, answered No changes nothing.
// Closing the window (its close box or Escape) keeps the edits without a
// question and lets go of the playlist.
TEST_F(MixEditorFormTest, OKAndCancel) {
  enum TWay { Toolbar, CloseBox, Escape };
  struct Case {
    const char* Name;
    bool Edit;
    TWay Way;
    TMixEditorToolbarButton Button;
    bool Answer;
    bool Customized;
    bool Restored;
    bool StillOpen;
  } cases[] = {
      {"OK after an edit", true, Toolbar, tbOK, true, true, false, false},
      {"OK without an edit", false, Toolbar, tbOK, true, false, true, false},
      {"Cancel, Yes", true, Toolbar, tbCancel, true, false, true, false},
      {"Cancel, No", true, Toolbar, tbCancel, false, false, false, true},
      {"close box", true, CloseBox, tbOK, true, false, false, false},
      {"Escape", true, Escape, tbOK, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = Item("A", 200), b = Item("B", 200);
    a->SetCuePosition(ptStartNext, 180);
    b->GetVolumeEnvelope()->AddPoint(3, -6, "");
    IPlaylistPtr caller = Playlist({a, b});
    TMixEditorForm& form = NewForm();
    form.SetCustomizedFlag = true;
    int asked = 0;
    form.ConfirmDiscard = [&] {
      ++asked;
      return c.Answer;
    };
    form.SetPlaylist(caller);
    if (c.Edit) {
      DragRow(form, 1, 30);
      form.WaveformEditor()->Model().ResetVolumeEnvelope(1);
      ASSERT_EQ(b->GetVolumeEnvelope()->GetCount(), 0);
    }
    switch (c.Way) {
      case Toolbar:
        form.ToolbarButtonClick(c.Button);
        break;
      case CloseBox:
        form.close();
        break;
      case Escape:
        QTest::keyClick(&form, Qt::Key_Escape);
        break;
    }
    EXPECT_EQ(asked, c.Way == Toolbar && c.Button == tbCancel ? 1 : 0);
    EXPECT_EQ(form.isVisible(), c.StillOpen);
    EXPECT_EQ(form.Session().UndoDepth() > 0, c.StillOpen);
    EXPECT_EQ(a->GetCustomized(), c.Customized);
    EXPECT_EQ(b->GetCustomized(), c.Customized);
    EXPECT_EQ(a->GetCuePosition(ptStartNext) == 180, c.Restored);
    EXPECT_EQ(b->GetVolumeEnvelope()->GetCount() == 1, c.Restored);
    EXPECT_EQ(form.GetPlaylist() != nullptr, c.StillOpen);
    // The caller's playlist holds the same objects throughout.
    EXPECT_EQ(caller->GetItem(0), a);
    fForms.clear();
  }
}

TEST_F(MixEditorFormTest, CuePositionButtonsFollowTheSelectedItem) {
  auto a = Item("A", 200), b = Item("B", 200);
  b->SetCuePosition(ptCueIn, 2.5);
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  command->SetTitle("Switch studio");
  TMixEditorForm& form = NewForm();
  // The command item in the middle is left out, and left alone.
  form.SetPlaylist(Playlist({a, command, b}));
  ASSERT_EQ(form.WaveformEditor()->Model().GetCount(), 2);
  TMixEditorCueButton* cueIn = form.CueButton(ptCueIn);
  TMixEditorCueButton* ramp = form.CueButton(ptRamp1);
  EXPECT_FALSE(cueIn->isEnabled());
  EXPECT_EQ(cueIn->toolTip().toStdString(), "No item selected");
  form.WaveformEditor()->SelectRow(1);
  EXPECT_TRUE(cueIn->isEnabled());
  EXPECT_EQ(cueIn->text().toStdString(), "0:02");
  EXPECT_EQ(cueIn->toolTip().toStdString(), "Cue In: 0:02.500");
  EXPECT_FALSE(cueIn->Draggable());
  EXPECT_EQ(ramp->text().toStdString(), "Ramp 1");
  EXPECT_EQ(ramp->toolTip().toStdString(), "Ramp 1: drag to set");
  EXPECT_TRUE(ramp->Draggable());
  // Set: in its marker group's colour, bold; unset: smaller and darker.
  const QColor cueInColour = ColorToQColor(CuePositionGroupColor(CuePositionGroup(ptCueIn)));
  const QColor rampColour = ColorToQColor(CuePositionGroupColor(CuePositionGroup(ptRamp1)));
  EXPECT_EQ(cueIn->palette().color(QPalette::Button), cueInColour);
  EXPECT_EQ(cueIn->font().pointSize(), 10);
  EXPECT_TRUE(cueIn->font().bold());
  EXPECT_LT(ramp->palette().color(QPalette::Button).lightness(), rampColour.lightness());
  EXPECT_EQ(ramp->palette().color(QPalette::Button).hslHue(), rampColour.hslHue());
  EXPECT_EQ(ramp->font().pointSize(), 8);
  EXPECT_FALSE(ramp->font().bold());
  // A dropped button sets the marker: one undo step, and the button turns into a time.
  form.WaveformEditor()->Model().DropCuePosition(1, ptRamp1, 14.25);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptRamp1), 14.25);
  EXPECT_EQ(ramp->text().toStdString(), "0:14");
  EXPECT_FALSE(ramp->Draggable());
  EXPECT_EQ(ramp->palette().color(QPalette::Button), rampColour);
  EXPECT_EQ(ramp->font().pointSize(), 10);
  EXPECT_TRUE(form.ToolbarButton(tbUndo)->isEnabled());
  // A whole, B from its Cue In on.
  EXPECT_EQ(form.TotalLabel()->text().toStdString(), FormatTimeValue("hh:nn:ss.zzz", false, 200 + 197.5));
  EXPECT_EQ(form.ElapsedLabel()->text().toStdString(), "00:00:00.000");
}

// Times in the editor read alike: a padded row's padding left of its
// waveform, and a set position on its cue-position button and in its hint.
TEST_F(MixEditorFormTest, PaddingAndCuePositionTimesReadAlike) {
  const struct {
    double Seconds;
    const char* Caption;  // the button
    const char* Precise;  // the padding label and the hint
  } cases[] = {
      {5, "0:05", "0:05.000"},
      {75.25, "1:15", "1:15.250"},
      {3725.5, "1:02:05", "1:02:05.500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Precise);
    auto a = Item("A", 200), b = Item("B", 4000);
    b->SetPadding(c.Seconds);
    b->SetCuePosition(ptRamp1, c.Seconds);
    TMixEditorForm& form = NewForm();
    form.SetPlaylist(Playlist({a, b}));
    TMultiWaveformEditor& editor = *form.WaveformEditor();
    EXPECT_EQ(editor.PaddingLabel(0).toStdString(), "") << "no padding, no label";
    EXPECT_EQ(editor.PaddingLabel(1).toStdString(), c.Precise);
    editor.SelectRow(1);
    EXPECT_EQ(form.CueButton(ptRamp1)->text().toStdString(), c.Caption);
    EXPECT_EQ(form.CueButton(ptRamp1)->toolTip().toStdString(), std::string("Ramp 1: ") + c.Precise);
    fForms.clear();
  }
}

// Cue-position buttons dragged onto the editor: each drag stands on its own.
// One that went away without a drop leaves nothing behind for the next, and
// a drag that was over the selected waveform and is let go elsewhere on the
// editor stores where it was last over it.
TEST_F(MixEditorFormTest, EachCueButtonDragStandsOnItsOwn) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const auto at = [&](int iRow, double iAxisTime) {
    return QPoint(editor.TimeToX(iAxisTime), editor.RowRect(iRow).center().y());
  };
  const auto enter = [&](QMimeData& iData, QPoint iAt) {
    QDragEnterEvent event(iAt, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &event);
    return event.isAccepted();
  };
  const auto move = [&](QMimeData& iData, QPoint iAt) {
    QDragMoveEvent event(iAt, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &event);
  };
  const auto leave = [&] {
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(&editor, &event);
  };
  const auto drop = [&](QMimeData& iData, QPoint iAt) {
    QDropEvent event(QPointF(iAt), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &event);
    return event.isAccepted();
  };
  const double tolerance = 2 / editor.GetResolution();

  // Ramp 1 over B's waveform, then out of the editor without a drop.
  editor.SelectRow(1);
  std::unique_ptr<QMimeData> ramp1(CreateCueMarkerMimeData(ptRamp1));
  ASSERT_TRUE(enter(*ramp1, at(1, 300)));
  move(*ramp1, at(1, 310));
  EXPECT_TRUE(editor.Model().Row(1).HaveTempPosition) << "shown while over the waveform";
  leave();
  EXPECT_FALSE(editor.Model().Row(1).HaveTempPosition);

  // Next, A selected and Ramp 2 let go over B: outside the selected waveform, nothing is set.
  editor.SelectRow(0);
  std::unique_ptr<QMimeData> ramp2(CreateCueMarkerMimeData(ptRamp2));
  ASSERT_TRUE(enter(*ramp2, at(1, 300)));
  EXPECT_FALSE(drop(*ramp2, at(1, 300)));
  for (const auto& item : {a, b})
    for (TCuePositionType type : {ptRamp1, ptRamp2}) EXPECT_DOUBLE_EQ(item->GetCuePosition(type), 0) << item->GetTitle();
  EXPECT_EQ(form.Session().UndoDepth(), 0u);

  // Ramp 2 over A, then over B and let go there: A gets where it was last over A.
  ASSERT_TRUE(enter(*ramp2, at(0, 40)));
  move(*ramp2, at(0, 50));
  move(*ramp2, at(1, 300));
  EXPECT_FALSE(editor.Model().Row(0).HaveTempPosition);
  EXPECT_TRUE(drop(*ramp2, at(1, 300)));
  EXPECT_NEAR(a->GetCuePosition(ptRamp2), 50, tolerance);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptRamp1), 0);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptRamp2), 0);
  EXPECT_EQ(form.Session().UndoDepth(), 1u);
}

// The vertical zoom set with Ctrl and the wheel is kept at once: the main
// window's editor is only hidden and shown again, never closed for good.
TEST_F(MixEditorFormTest, TheVerticalZoomIsKeptWhenItChanges) {
  IConfigurationPtr config = Instance().GetConfig();
  ASSERT_TRUE(config);
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 200), Item("B", 200)}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  ASSERT_EQ(editor.GetVerticalZoom(), 0);
  const int rowHeight = editor.RowRect(0).height();
  const QPointF at = editor.rect().center();
  QWheelEvent wheel(at, editor.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&editor, &wheel);
  EXPECT_EQ(editor.GetVerticalZoom(), 1);
  EXPECT_EQ(editor.RowRect(0).height(), rowHeight * 2);
  EXPECT_EQ(config->ReadInteger("preferences", "MixEditor", "VerticalZoom", 0), 1);
  form.hide();
  form.show();
  EXPECT_EQ(editor.GetVerticalZoom(), 1) << "shown again as it was left";
  EXPECT_EQ(NewForm().WaveformEditor()->GetVerticalZoom(), 1) << "a new editor as it was last set";
}

// A mix editor in a window of its own opens where it was left, also when
// another window owns it (the main window's shared editor); one embedded in
// another window neither takes nor keeps that place.
TEST_F(MixEditorFormTest, AWindowOfItsOwnKeepsItsPlace) {
  IConfigurationPtr config = Instance().GetConfig();
  ASSERT_TRUE(config);
  enum TKind { kAlone, kOwned, kEmbedded };
  const struct {
    const char* Name;
    TKind Kind;
  } cases[] = {{"alone", kAlone}, {"owned by another window", kOwned}, {"embedded", kEmbedded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFormBounds stored{60, 50, 900, 500};
    config->WriteInteger("position", "MixEditor", "Left", stored.Left);
    config->WriteInteger("position", "MixEditor", "Top", stored.Top);
    config->WriteInteger("position", "MixEditor", "Width", stored.Width);
    config->WriteInteger("position", "MixEditor", "Height", stored.Height);
    QWidget owner;
    owner.resize(500, 400);
    auto* form = new TMixEditorForm(c.Kind == kAlone ? nullptr : &owner, Instance());
    if (c.Kind == kOwned) form->setWindowFlag(Qt::Window);
    if (c.Kind == kEmbedded) {
      form->setWindowFlags(Qt::Widget);
      form->SetEmbeddedMode(true);
    }
    owner.show();
    form->show();
    ProcessEventsUntil([] { return false; }, 20);
    const bool own = c.Kind != kEmbedded;
    EXPECT_EQ(form->isWindow(), own);
    EXPECT_EQ(form->geometry() == QRect(60, 50, 900, 500), own) << "opened where it was left";
    form->setGeometry(80, 70, 880, 480);
    form->hide();
    EXPECT_EQ(config->ReadInteger("position", "MixEditor", "Width", 0), own ? 880 : 900) << "kept when hidden";
    form->show();
    form->setGeometry(90, 75, 860, 460);
    delete form;
    EXPECT_EQ(config->ReadInteger("position", "MixEditor", "Left", 0), own ? 90 : 60) << "and when it goes";
    EXPECT_EQ(config->ReadInteger("position", "MixEditor", "Width", 0), own ? 860 : 900);
  }
}

// A skin change reaches the window: the time displays take the mode's
// colours, the waveforms the skin's "MixEditor" section.
TEST_F(MixEditorFormTest, TheSkinReachesTheTimeDisplaysAndTheWaveforms) {
  std::dynamic_pointer_cast<TModuleList>(Instance().GetModules())->Add(CreateInstanceObject<TCoreGUIModule>(Instance()));
  auto skin = std::dynamic_pointer_cast<TSkinManager>(GetInstanceSkinManager(Instance()));
  ASSERT_TRUE(skin);
  TMixEditorForm& form = NewForm();
  const auto colours = [&](QLabel* iLabel) {
    return std::make_pair(iLabel->palette().color(QPalette::Window), iLabel->palette().color(QPalette::WindowText));
  };
  const std::pair<QColor, QColor> light{Qt::white, Qt::black}, dark{QColor(38, 50, 56), Qt::white};
  EXPECT_EQ(colours(form.ElapsedLabel()), light);
  EXPECT_EQ(colours(form.TotalLabel()), light);
  skin->SetMode(smDark);
  ProcessEventsUntil([&] { return colours(form.TotalLabel()) == dark; }, 2000);
  EXPECT_EQ(colours(form.ElapsedLabel()), dark);
  EXPECT_EQ(colours(form.TotalLabel()), dark);

  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const auto background = [&] { return ColorToQColor(skin->GetEffectiveColor(editor.Skin(0).Colors[wcBackground])); };
  ASSERT_NE(background(), QColor(0x12, 0x34, 0x56));
  skin->LoadFromText("[MixEditor]\nWaveformBackgroundColor=#123456\n");
  ProcessEventsUntil([&] { return background() == QColor(0x12, 0x34, 0x56); }, 2000);
  EXPECT_EQ(background(), QColor(0x12, 0x34, 0x56));
  skin->SetMode(smLight);
}

// The skin section "MixEditorToolbar": the bar's height and colour, each
// button's width, margins and visibility (a value for all, the button's key
// before it for one); a skin without the section gives the built toolbar back.
TEST_F(MixEditorFormTest, TheToolbarFollowsItsSkinSection) {
  std::dynamic_pointer_cast<TModuleList>(Instance().GetModules())->Add(CreateInstanceObject<TCoreGUIModule>(Instance()));
  auto skin = std::dynamic_pointer_cast<TSkinManager>(GetInstanceSkinManager(Instance()));
  ASSERT_TRUE(skin);
  TMixEditorForm& form = NewForm();
  QWidget& bar = *form.Toolbar();
  const auto place = [&](TMixEditorToolbarButton iButton) { return form.ToolbarButton(iButton)->geometry(); };
  EXPECT_EQ(bar.height(), 35);
  EXPECT_EQ(place(tbZoomIn).width(), 30);
  EXPECT_EQ(place(tbPlay).left(), place(tbPause).right() + 1);
  skin->LoadFromText(
      "[MixEditorToolbar]\nHeight=48\nBackgroundColor=#102030\nButtonWidth=40\nZoomInButtonWidth=60\n"
      "UndoButtonVisible=0\nPlayButtonMarginLeft=12\n");
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar.height() == 48; }, 2000));
  ProcessEventsUntil([] { return false; }, 20);
  EXPECT_EQ(bar.palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  EXPECT_TRUE(bar.autoFillBackground());
  EXPECT_EQ(place(tbZoomIn).width(), 60);
  EXPECT_EQ(place(tbPause).width(), 40);
  EXPECT_EQ(place(tbPlay).left(), place(tbPause).right() + 1 + 12);
  EXPECT_TRUE(form.ToolbarButton(tbUndo)->isHidden());
  EXPECT_FALSE(form.ToolbarButton(tbRedo)->isHidden());
  // Embedded, OK and Cancel stay hidden whatever the skin; the skin's hidden button stays hidden.
  form.SetEmbeddedMode(true);
  EXPECT_TRUE(form.ToolbarButton(tbOK)->isHidden());
  EXPECT_TRUE(form.ToolbarButton(tbUndo)->isHidden());
  form.SetEmbeddedMode(false);
  EXPECT_FALSE(form.ToolbarButton(tbOK)->isHidden());

  skin->LoadFromText("[MixEditor]\n");
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar.height() == 35; }, 2000));
  ProcessEventsUntil([] { return false; }, 20);
  EXPECT_EQ(place(tbZoomIn).width(), 30);
  EXPECT_EQ(place(tbPlay).left(), place(tbPause).right() + 1);
  EXPECT_FALSE(form.ToolbarButton(tbUndo)->isHidden());
  EXPECT_FALSE(bar.autoFillBackground());
}

// Shift pressed or let go while B is dragged switches A's edited point
// between Start Next and Fade Out at once; Ctrl counts only at the press.
TEST_F(MixEditorFormTest, ShiftDuringADragSwitchesThePointAtOnce) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const QPoint at = editor.WaveformRect(1).intersected(QRect(0, 0, editor.WaveformAreaWidth(), editor.height())).center();
  // As the platform sends a modifier key: with the state before it (Qt reports the state after).
  const auto key = [&](QEvent::Type iType, Qt::Key iKey) {
    const Qt::KeyboardModifier modifier = iKey == Qt::Key_Shift ? Qt::ShiftModifier : Qt::ControlModifier;
    QKeyEvent event(iType, iKey, iType == QEvent::KeyPress ? Qt::NoModifier : Qt::KeyboardModifiers(modifier));
    QCoreApplication::sendEvent(&editor, &event);
  };
  const TWaveformInfo& previous = editor.Model().Row(0);
  editor.PressAt(at.x(), at.y(), Qt::NoModifier);
  editor.DragTo(at.x() - 40, at.y(), Qt::NoModifier);
  ASSERT_TRUE(previous.HaveTempPosition);
  EXPECT_EQ(previous.TempPositionType, ptStartNext);
  const double moved = previous.TempPosition;
  key(QEvent::KeyPress, Qt::Key_Shift);
  EXPECT_EQ(previous.TempPositionType, ptFadeOut);
  key(QEvent::KeyRelease, Qt::Key_Shift);
  EXPECT_EQ(previous.TempPositionType, ptStartNext);
  EXPECT_DOUBLE_EQ(previous.TempPosition, moved);
  key(QEvent::KeyPress, Qt::Key_Control);
  EXPECT_LT(editor.Model().Row(1).TempPadding, 0) << "no padding: Ctrl was not held at the press";
  EXPECT_EQ(previous.TempPositionType, ptStartNext);
  key(QEvent::KeyRelease, Qt::Key_Control);
  editor.ReleaseAt(at.x() - 40, at.y());
  EXPECT_NEAR(a->GetCuePosition(ptStartNext), moved, 0.001);  // stored to the millisecond
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptFadeOut), 0);
  EXPECT_DOUBLE_EQ(b->GetPadding(), 0);
  EXPECT_EQ(form.Session().UndoDepth(), 1u);
}

// The wheel zooms around the pointer: the time under it stays where it was.
TEST_F(MixEditorFormTest, TheWheelZoomsAroundThePointer) {
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 200), Item("B", 200)}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const QPointF at(editor.WaveformAreaWidth() * 0.75, editor.RowRect(0).center().y());
  const double before = editor.XToTime(static_cast<int>(at.x())), resolution = editor.GetResolution();
  for (int notch : {120, 120, -120}) {
    QWheelEvent wheel(at, editor.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&editor, &wheel);
  }
  EXPECT_DOUBLE_EQ(editor.GetResolution(), resolution * 2);
  EXPECT_NEAR(editor.XToTime(static_cast<int>(at.x())), before, 2 / editor.GetResolution());
  EXPECT_GT(editor.GetOffset(), 0);
}

// Other windows and scripts learn when an editor is shown and hidden.
TEST_F(MixEditorFormTest, ShowingAndHidingAreAnnounced) {
  std::mutex lock;
  std::vector<std::pair<TMessageType, TObjectID>> heard;
  TMessageHandle subscriber = Instance().GetMessageDispatcher().CreateQueue(
      [&](const TMessageRec& m) {
        std::lock_guard guard(lock);
        heard.emplace_back(m.MessageType, m.Sender);
      },
      false);
  Instance().GetMessageDispatcher().SubscribeToMessage(subscriber, MSG_MIXEDITOR_SHOW);
  Instance().GetMessageDispatcher().SubscribeToMessage(subscriber, MSG_MIXEDITOR_HIDE);
  TMixEditorForm& form = NewForm();
  form.hide();
  const auto count = [&] {
    std::lock_guard guard(lock);
    return heard.size();
  };
  const bool arrived = ProcessEventsUntil([&] { return count() >= 2; });
  Instance().GetMessageDispatcher().DeleteQueue(subscriber);
  ASSERT_TRUE(arrived);
  const std::vector<std::pair<TMessageType, TObjectID>> expected{{MSG_MIXEDITOR_SHOW, form.GetObjectID()},
                                                                 {MSG_MIXEDITOR_HIDE, form.GetObjectID()}};
  EXPECT_EQ(heard, expected);
}

// The edges of a row are grips for the markers not set yet: Cue In at its
// start, Fade Out at its end, and Cue Out there once a Fade Out is set.
TEST_F(MixEditorFormTest, TheRowEdgesSetTheMarkersNotSetYet) {
  const struct {
    const char* Name;
    int Row;
    bool End;
    bool WithFadeOut;  // the row's item has a Fade Out already
    int Pixels;        // dragged to the right
    TCuePositionType Expected;
  } cases[] = {
      {"start of the first row", 0, false, false, 30, ptCueIn},
      {"end", 1, true, false, -40, ptFadeOut},
      {"end with a Fade Out", 1, true, true, -40, ptCueOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = Item("A", 200), b = Item("B", 200);
    a->SetCuePosition(ptStartNext, 180);
    if (c.WithFadeOut) b->SetCuePosition(ptFadeOut, 190);
    TMixEditorForm& form = NewForm();
    form.SetPlaylist(Playlist({a, b}));
    TMultiWaveformEditor& editor = *form.WaveformEditor();
    const IPlaylistItemPtr item = c.Row == 0 ? IPlaylistItemPtr(a) : IPlaylistItemPtr(b);
    const double offset = editor.Model().Row(c.Row).PlaybackOffset;
    // The last pixel of the view is the axis' end.
    const int x = c.End ? editor.TimeToX(offset + 200) - 1 : editor.TimeToX(offset);
    const int y = editor.RowRect(c.Row).center().y();
    const TMixHit hit = editor.HitTest(x, y);
    ASSERT_EQ(hit.Type, mhCuePosition);
    EXPECT_EQ(hit.Row, c.Row);
    EXPECT_EQ(hit.CueType, c.Expected);
    editor.PressAt(x, y, Qt::NoModifier);
    editor.DragTo(x + c.Pixels / 2, y, Qt::NoModifier);
    editor.DragTo(x + c.Pixels, y, Qt::NoModifier);
    editor.ReleaseAt(x + c.Pixels, y);
    const double expected = (c.End ? 200 : 0) + c.Pixels / editor.GetResolution();
    EXPECT_NEAR(item->GetCuePosition(c.Expected), expected, 2.5 / editor.GetResolution());
    EXPECT_EQ(form.Session().UndoDepth(), 1u);
    // Once set, the edge is no grip for it any more.
    const TMixHit again = editor.HitTest(x, y);
    EXPECT_FALSE(again.Type == mhCuePosition && again.CueType == c.Expected);
    fForms.clear();
  }
}

// A row's cue data entries are under the pointer as its markers are: a drag
// moves the entry and is one undo step, a double click seeks the preview to
// the entry itself, not to the pixel beside it.
TEST_F(MixEditorFormTest, ACueDataEntryIsDraggedAndSeekedTo) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  b->GetCueData()->Add(CreateInstanceObject<TTrackCueDataItem>(Instance(), 50.0));
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  std::vector<double> seeks;
  editor.OnSetPosition = [&](double iPosition) { seeks.push_back(iPosition); };
  const double offset = editor.Model().Row(1).PlaybackOffset;
  const int x = editor.TimeToX(offset + 50), y = editor.RowRect(1).center().y();
  for (int dx : {0, 1}) {
    const TMixHit hit = editor.HitTest(x + dx, y);
    ASSERT_EQ(hit.Type, mhCueData) << dx;
    EXPECT_EQ(hit.Row, 1);
  }
  EXPECT_EQ(editor.HitTest(x + 3, y).Type, mhWaveform);

  editor.DoubleClickAt(x + 1, y);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(seeks[0], offset + 50 - editor.Model().FirstCueIn());

  editor.PressAt(x, y, Qt::NoModifier);
  editor.DragTo(x + 20, y, Qt::NoModifier);
  editor.DragTo(x + 40, y, Qt::NoModifier);
  editor.ReleaseAt(x + 40, y);
  const auto entryPosition = [&] { return b->GetCueData()->GetItem(0)->GetPosition(); };
  EXPECT_NEAR(entryPosition(), 50 + 40 / editor.GetResolution(), 1.5 / editor.GetResolution());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180);
  EXPECT_EQ(form.Session().UndoDepth(), 1u);
  form.ToolbarButtonClick(tbUndo);
  EXPECT_DOUBLE_EQ(entryPosition(), 50);
  // Dragged beyond the item's end, the entry stops there.
  const int end = editor.TimeToX(offset + 200);
  editor.PressAt(x, y, Qt::NoModifier);
  editor.DragTo(end + 50, y, Qt::NoModifier);
  editor.ReleaseAt(end + 50, y);
  EXPECT_DOUBLE_EQ(entryPosition(), 200);
}

// Counts how often the test's thread takes the lock with no level of it held.
class TOuterLockCounter final : public IMutex {
public:
  void Lock() override {
    fInner.Lock();
    Taken();
  }
  bool LockWithTimeout(uint32_t iTimeout) override { return fInner.LockWithTimeout(iTimeout) && Taken(); }
  bool TryLock() override { return fInner.TryLock() && Taken(); }
  void Unlock() override {
    if (std::this_thread::get_id() == fThread) --fDepth;
    fInner.Unlock();
  }
  int Outer = 0;

private:
  bool Taken() {
    if (std::this_thread::get_id() == fThread && fDepth++ == 0) ++Outer;
    return true;
  }
  TMutex fInner;
  const std::thread::id fThread = std::this_thread::get_id();
  int fDepth = 0;
};

// The hit test reads a row's markers, entries and envelope in one read of
// its item: a writer on another thread cannot move them between its passes.
TEST_F(MixEditorFormTest, TheHitTestReadsARowInOneGo) {
  auto a = Item("A", 200), b = Item("B", 200);
  a->SetCuePosition(ptStartNext, 180);
  b->SetCuePosition(ptFadeOut, 150);
  b->GetVolumeEnvelope()->AddPoint(10, -6, "");
  b->GetCueData()->Add(CreateInstanceObject<TTrackCueDataItem>(Instance(), 50.0));
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  auto lock = std::make_shared<TOuterLockCounter>();
  editor.GetPlaylist()->SetSharedLock(lock);
  const double offset = editor.Model().Row(1).PlaybackOffset;
  const int y = editor.RowRect(1).center().y();
  const struct {
    double Time;
    TMixHitType Expected;
  } cases[] = {{50, mhCueData}, {100, mhWaveform}, {150, mhCuePosition}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Time);
    lock->Outer = 0;
    EXPECT_EQ(editor.HitTest(editor.TimeToX(offset + c.Time), y).Type, c.Expected);
    EXPECT_EQ(lock->Outer, 1);
  }
}

// Items without audio (no file) cannot be previewed: Play says why and
// leaves no half-built preview behind.
TEST_F(MixEditorFormTest, APreviewThatCannotBeBuiltIsToldAndLeavesNothing) {
  TDialogServiceScope dialogs;
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 200), Item("B", 200)}));
  QTest::mouseClick(form.ToolbarButton(tbPlay), Qt::LeftButton);
  ProcessEventsUntil([] { return false; }, 20);
  EXPECT_FALSE(form.PreviewControl());
  const std::vector<std::string> texts = (*dialogs).MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("No filename given"), std::string::npos) << texts[0];
  EXPECT_EQ(form.ElapsedLabel()->text().toStdString(), "00:00:00.000");
}

// The view around the first hand-over: "AutoZoomRange" seconds (20 unless
// set) centred on where the first item hands over, not before the start nor
// beyond the end; with one item the view stays.
TEST_F(MixEditorFormTest, ZoomToFirstMixPoint) {
  const struct {
    const char* Name;
    double FirstLength, StartNext, SecondLength;
    double Range;  // 0: not set
    double Left, Width;
  } cases[] = {
      {"ends at 4 s", 4, 0, 60, 0, 0, 20},
      {"hands over at 90 s, 10 s range", 100, 90, 100, 10, 85, 10},
      {"shorter than the range", 10, 0, 5, 0, 0, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Instance().GetConfig()->WriteFloat("gui", "MixEditor", "AutoZoomRange", c.Range > 0 ? c.Range : 20.0);
    auto a = Item("A", c.FirstLength);
    if (c.StartNext > 0) a->SetCuePosition(ptStartNext, c.StartNext);
    TMixEditorForm& form = NewForm();
    form.SetPlaylist(Playlist({a, Item("B", c.SecondLength)}));
    form.ZoomToFirstMixPoint();
    const TMultiWaveformEditor& editor = *form.WaveformEditor();
    const double pixel = 1 / editor.GetResolution();
    EXPECT_NEAR(editor.XToTime(0), c.Left, pixel);
    EXPECT_NEAR(editor.XToTime(editor.WaveformAreaWidth()) - editor.XToTime(0), c.Width, 2 * pixel);
    fForms.clear();
  }
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 100)}));
  const double resolution = form.WaveformEditor()->GetResolution();
  form.ZoomToFirstMixPoint();
  EXPECT_DOUBLE_EQ(form.WaveformEditor()->GetResolution(), resolution);
  EXPECT_EQ(form.WaveformEditor()->GetOffset(), 0);
}

// The container page's "Mix Editor...": the tracks' offsets are dragged on
// the dialog's working copy (undone in the window as a whole step), never on
// the item the dialog was opened for.
TEST_F(MixEditorFormTest, TheContainerPageEditsTheWorkingCopysTracks) {
  auto original = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(Instance());
  original->SetTitle("Tracks");
  original->GetPlaylist()->AddItem(Item("Voice", 60), 0.0, false, 0, 0, nullptr);
  original->GetPlaylist()->AddItem(Item("Bed", 120), 10.0, false, 0, 1, nullptr);
  auto copy = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(original->Clone());
  ASSERT_TRUE(copy);
  TMultiTrackContainerEditPlaylistItemPageForm page(nullptr, Instance());
  page.LoadItem({copy, original});
  int shown = 0;
  double dragged = 0;
  page.RunMixEditor = [&](TMixEditorForm& iForm) {
    ++shown;
    iForm.WaveformEditor()->PeakSourceFactory = [](const IPlaylistItemPtr&) -> IPeakAnalyzerPtr {
      return std::make_shared<TDummyPeakAnalyzer>(0.5);
    };
    iForm.resize(1000, 560);
    iForm.show();  // as exec shows it
    ProcessEventsUntil([] { return false; }, 20);
    EXPECT_EQ(iForm.GetMode(), wemMultiPlaylist);
    ASSERT_EQ(iForm.WaveformEditor()->Model().GetCount(), 2);
    DragRow(iForm, 1, -50);  // the bed 50 pixels later
    dragged = copy->GetPlaylist()->GetMultiMetadata(1)->GetOffset();
    iForm.ToolbarButtonClick(tbUndo);
    EXPECT_DOUBLE_EQ(copy->GetPlaylist()->GetMultiMetadata(1)->GetOffset(), 10.0);
    iForm.ToolbarButtonClick(tbRedo);
    iForm.ToolbarButtonClick(tbOK);
  };
  page.MixEditorButton()->click();
  EXPECT_EQ(shown, 1);
  EXPECT_GT(dragged, 10.0);
  EXPECT_DOUBLE_EQ(copy->GetPlaylist()->GetMultiMetadata(1)->GetOffset(), dragged);
  EXPECT_DOUBLE_EQ(original->GetPlaylist()->GetMultiMetadata(1)->GetOffset(), 10.0);
  page.ReleaseItem();
}

// The rows share the height the window gives them: none of it is left empty
// below the last row, a taller window makes taller rows, and one zoom step
// still doubles them (the area then scrolls).
TEST_F(MixEditorFormTest, TheRowsFillTheHeightTheWindowGives) {
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({Item("A", 200), Item("B", 20), Item("C", 200)}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const auto gapBelowRows = [&] { return editor.TimelineRect().top() - 1 - (editor.RowRect(2).bottom() + 1); };
  for (const QSize size : {QSize(1000, 560), QSize(1000, 900)}) {
    SCOPED_TRACE(size.height());
    form.resize(size);
    ProcessEventsUntil([] { return false; }, 20);
    EXPECT_EQ(editor.RowRect(0).height(), editor.RowRect(1).height());
    EXPECT_EQ(editor.RowRect(1).height(), editor.RowRect(2).height());
    EXPECT_GE(gapBelowRows(), 0) << "the rows fit";
    EXPECT_LT(gapBelowRows(), 3) << "no more than a rounding left empty below the rows";
  }
  const int fitted = editor.RowRect(0).height();
  form.resize(1000, 560);
  ProcessEventsUntil([] { return false; }, 20);
  EXPECT_LT(editor.RowRect(0).height(), fitted) << "a lower window, lower rows";
  const int lower = editor.RowRect(0).height();
  editor.SetVerticalZoom(1);
  EXPECT_EQ(editor.RowRect(0).height(), lower * 2);
  EXPECT_LT(gapBelowRows(), 0) << "zoomed in, the rows run past the area and scroll";
}

// Each row shows its own item where the view holds it: the rows in view show
// their peaks, a row whose item lies wholly outside the view is empty, with
// no names or times of markers it cannot show stacked at its edge.
TEST_F(MixEditorFormTest, EachRowShowsItsItemWhereTheViewHoldsIt) {
  auto a = Item("A", 200), b = Item("B", 30), c = Item("C", 200);
  a->SetCuePosition(ptStartNext, 190);
  a->SetCuePosition(ptOutro, 150);
  b->SetCuePosition(ptStartNext, 25);
  for (const auto& item : {a, b, c}) {
    item->SetCuePosition(ptRamp1, 10);
    item->SetCuePosition(ptCueOut, -2);
  }
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({a, b, c}));
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  editor.OnGetPosition = [] { return -1.0; };  // no position line across the rows
  const TColor inactiveColor = 0x303030, peaksColor = 0x60E020;
  const QColor inactive = ColorToQColor(inactiveColor), peaks = ColorToQColor(peaksColor);
  for (int level = 0; level < 2; ++level) {
    TWaveformSkin& skin = editor.Skin(level);
    skin.Colors[wcInactive] = TColorConfig(inactiveColor);
    skin.Colors[wcNormal] = skin.Colors[wcFocused] = TColorConfig(peaksColor);
  }
  editor.SetOptions(editor.GetOptions());  // the rows drawn again in these colours
  // A on the axis from 0, B from 190, C from 215.
  struct TCase {
    const char* Name;
    double Left, Range;
    bool Shown[3];
  } cases[] = {
      {"all three", 0, 415, {true, true, true}},
      {"A's start only", 0, 100, {true, false, false}},
      {"both transitions", 180, 50, {true, true, true}},
      {"C's end only", 300, 100, {false, false, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    editor.ZoomTo(c.Left, c.Range);
    editor.PositionTick();
    const QImage shown = editor.grab().toImage();
    for (int row = 0; row < 3; ++row) {
      const QRect rect = editor.RowRect(row).intersected(QRect(0, 0, editor.WaveformAreaWidth(), shown.height()));
      ASSERT_FALSE(rect.isEmpty()) << row;
      int peakColumns = 0, otherPixels = 0;
      for (int x = rect.left(); x <= rect.right(); ++x) {
        bool peak = false;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
          const QColor pixel = shown.pixelColor(x, y);
          peak = peak || pixel == peaks;
          if (pixel != inactive) ++otherPixels;
        }
        if (peak) ++peakColumns;
      }
      // Every column the item covers has its peak, but for a marker's line or label here and there.
      const int columns = editor.WaveformRect(row).intersected(rect).width();
      if (c.Shown[row])
        EXPECT_GE(peakColumns, columns * 3 / 4) << "row " << row << " shows its peaks";
      else
        EXPECT_EQ(otherPixels, 0) << "row " << row << " is out of view and shows nothing";
    }
  }
}

// A marker's name and time read on the row's background whatever colour the
// skin gives it: the marker's colour is shaded until it stands out.
TEST_F(MixEditorFormTest, MarkerLabelsReadOnTheSkinsBackground) {
  const TColor backgrounds[] = {0x006000, 0x00A000, 0x008080, 0x202020, 0xF0F0F0, 0xC0DCC0};
  const TCuePositionType markers[] = {ptOutro, ptCueIn, ptStartNext, ptHookIn, ptRamp2};
  TMixEditorForm& form = NewForm();
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  editor.OnGetPosition = [] { return -1.0; };
  for (const TCuePositionType marker : markers) {
    auto item = Item("A", 200);
    item->SetCuePosition(marker, 100);
    form.SetPlaylist(Playlist({item}));
    for (const TColor background : backgrounds) {
      SCOPED_TRACE(TEnum<TCuePositionType>::ToCaption(marker) + " on " + std::to_string(background));
      // The peaks as the background: only the markers' lines and labels stand out.
      TWaveformSkin& skin = editor.Skin(0);
      skin.Colors[wcBackground] = skin.Colors[wcNormal] = skin.Colors[wcFocused] = skin.Colors[wcCue] =
          TColorConfig(background);
      editor.SetOptions(editor.GetOptions());
      const QImage shown = editor.grab().toImage();
      const QColor fill = ColorToQColor(background);
      // The name hangs from the row's top beside the marker's line, on the left or the right of it.
      const QFontMetrics metrics(editor.Skin(0).GetQFont(wfCuePosition));
      const QString name = QString::fromStdString(TEnum<TCuePositionType>::ToCaption(marker));
      const int x = editor.TimeToX(editor.Model().RowStart(0) + 100), width = metrics.horizontalAdvance(name);
      const QRect row = editor.RowRect(0);
      double best = 0;
      int fillPixels = 0;
      for (const int left : {x + 4, x - 4 - width})
        for (int py = row.top() + 1; py < row.top() + 1 + metrics.height(); ++py)
          for (int px = left; px < left + width; ++px) {
            const QColor pixel = shown.pixelColor(px, py);
            if (pixel == fill) {
              ++fillPixels;
              continue;
            }
            if (std::abs(px - x) > 1) best = std::max(best, ContrastRatio(pixel, fill));
          }
      ASSERT_GT(fillPixels, 0) << "the label stands on the background";
      EXPECT_GE(best, 4.5);
    }
  }
}

// Every cue-position button's caption reads on its marker group's colour,
// set (its time, bold) or not (the marker's name on the darker colour).
TEST_F(MixEditorFormTest, CueButtonCaptionsReadOnTheirColours) {
  auto item = Item("A", 200);
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; t += 2) item->SetCuePosition(TCuePositionType(t), 10.0 + t);
  TMixEditorForm& form = NewForm();
  form.SetPlaylist(Playlist({item}));
  form.WaveformEditor()->SelectRow(0);
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    const TMixEditorCueButton* button = form.CueButton(TCuePositionType(t));
    SCOPED_TRACE(button->text().toStdString());
    ASSERT_TRUE(button->isEnabled());
    const QPalette palette = button->palette();
    EXPECT_GE(ContrastRatio(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)), 4.5);
  }
}

}  // namespace
}  // namespace skarvel::test
