// The cue editor's "Other" tab adds, edits and deletes the item's markers in
// their own dialogs. Inside the item dialog the markers of the working copy
// change: OK writes them into the item (and so into its saved playlist),
// Cancel leaves item and file as they were.
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <cmath>

#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUITestSupport.h"
#include "ItemDialogTestSupport.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueData.h"

namespace skarvel::test {
namespace {

// Drives the marker list through its widgets, keys and buttons. Each marker dialog is answered by
// a timer queued before the action that opens it. The first test makes the same edits twice on one
// item, first with Cancel and then with OK, and compares the tree, the working copy, the item's
// XML and the reloaded playlist. The other two use a standalone editor, first without an item and
// then with one, and check what it enables and what a dropped marker row sets.
class CueDataEditingTest : public ItemDialogFixture {
protected:
  bool WithCueEditorPage() const override { return true; }
  void SetUp() override {
    ItemDialogFixture::SetUp();
    TModuleDescription forms;
    DescribeCueDataConfigForms(forms);
    for (const auto& c : forms.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // Answers the next track marker dialog: position, title and OK, or Cancel.
  static void AnswerTrackDialog(bool iOK, int iSeconds, const QString& iTitle) {
    // The timer has to be queued before the dialog opens, because the opening call blocks in the
    // dialog's own event loop, which is where the timer fires. The helper has returned by then, so
    // the lambda copies its arguments.
    QTimer::singleShot(0, [=] {
      auto* form = dynamic_cast<TTrackCueDataItemConfigForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->PositionEdit()->setTime(QTime(0, 0).addSecs(iSeconds));
      // The fixed 250 ms shows that the milliseconds field is read too: 65 seconds become 65.25,
      // shown as 00:01:05.250.
      form->MillisecondsEdit()->setValue(250);
      form->TitleEdit()->setText(iTitle);
      (iOK ? form->OkButton() : form->CancelButton())->click();
    });
  }
  // The markers as "title@seconds" (an action list as "actions@seconds"), by time.
  static std::vector<std::string> Markers(const IPlaylistItemPtr& iItem) {
    // Pairs sort by position first, so the result does not depend on the order in which the data
    // holds its markers.
    std::vector<std::pair<double, std::string>> markers;
    ICueDataPtr data = iItem->GetCueData();
    for (int i = 0; i < data->GetCount(); ++i) {
      ICueDataItemPtr marker = data->GetItem(i);
      auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(marker);
      char at[32];
      // Two decimals keep the quarter second visible: 20.25 gives "@20.25", and the untouched 30.0
      // gives "@30.00".
      std::snprintf(at, sizeof at, "@%.2f", marker->GetPosition());
      markers.emplace_back(marker->GetPosition(), (track ? track->GetTitle() : std::string("actions")) + at);
    }
    std::sort(markers.begin(), markers.end());
    std::vector<std::string> out;
    for (auto& m : markers) out.push_back(m.second);
    return out;
  }
  // Looks an entry up by its visible caption and returns null when the button has no menu or the
  // caption is not in it.
  static QAction* AddEntry(TBaseCueEditorForm& iEditor, const QString& iCaption) {
    if (!iEditor.CueDataAddButton()->menu()) return nullptr;
    for (QAction* a : iEditor.CueDataAddButton()->menu()->actions())
      if (a->text() == iCaption) return a;
    return nullptr;
  }
};

TEST_F(CueDataEditingTest, MarkersAreAddedEditedAndDeletedInTheirDialogs) {
  auto item = SineItem(400, 2.0);
  // The duration is set far beyond the 2 s tone so that markers at 65 and 75 seconds lie inside
  // the item.
  item->SetDuration(180.0);
  auto intro = CreateInstanceObject<TTrackCueDataItem>(Instance(), 20.0);
  intro->SetTitle("Intro");
  item->GetCueData()->Add(intro);
  item->GetCueData()->Add(CreateInstanceObject<TActionsCueDataItem>(Instance(), 30.0));
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->Add(item);
  const std::string file = Instance().GetRootFolder() + "markers.skp";
  saved->SaveToFile(file);
  Settle();
  DrainEvents();
  // Taken once, before either round, so that both compare with the item as it was first saved.
  const std::string before = item->GetFilteredXML(0);
  // The intro moves from 20.00 to 20.25 through its dialog, the action list stays at 30.00, and
  // the added track lands at 65.25. The marker at 75.25 is deleted again and so is missing here.
  const std::vector<std::string> edited = {"Intro (edit)@20.25", "actions@30.00", "Second Song@65.25"};

  // Cancel has to come first: it leaves the item with its two markers, so the OK round starts from
  // the same state. The other way round, the second dialog would open with three rows.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TEditPlaylistItemForm dialog(nullptr, Instance(), item, omFirst, false, false, false);
    dialog.show();
    DrainEvents();
    auto* page = dynamic_cast<TCueEditorEditPlaylistItemPageForm*>(dialog.FindPage("CueEditor"));
    ASSERT_NE(page, nullptr);
    TBaseCueEditorForm& editor = *page->Editor();
    ASSERT_EQ(editor.CueDataList()->topLevelItemCount(), 2);
    EXPECT_FALSE(editor.CueDataDeleteButton()->isEnabled()) << "nothing selected";
    QAction* addTrack = AddEntry(editor, "Track Marker");
    ASSERT_NE(addTrack, nullptr);
    EXPECT_NE(AddEntry(editor, "Action List"), nullptr);

    // A cancelled dialog adds nothing; a confirmed one adds its marker.
    AnswerTrackDialog(false, 65, "Not Kept");
    addTrack->trigger();
    EXPECT_EQ(editor.CueDataList()->topLevelItemCount(), 2);
    AnswerTrackDialog(true, 65, "Second Song");
    addTrack->trigger();
    ASSERT_EQ(editor.CueDataList()->topLevelItemCount(), 3);
    EXPECT_EQ(editor.CueDataList()->topLevelItem(2)->text(0), "00:01:05.250") << "sorted by time";
    EXPECT_EQ(editor.SelectedCueData().size(), 1u) << "the new marker is selected";

    // The intro's dialog edits it; a cancelled one leaves it.
    editor.SelectCueData(editor.CueDataRows().at(0));
    // The refused values differ from the later ones in both title and time, so a leak from the
    // cancelled dialog would show in the final list.
    AnswerTrackDialog(false, 99, "Not Kept");
    editor.CueDataEditButton()->click();
    AnswerTrackDialog(true, 20, "Intro (edit)");
    // Return on the list has to open the same dialog as the Edit button, for the row that is still
    // selected.
    QTest::keyClick(editor.CueDataList(), Qt::Key_Return);
    EXPECT_EQ(editor.CueDataList()->topLevelItem(0)->text(0), "00:00:20.250");

    // Deleting asks; No keeps the marker.
    auto second = std::find_if(editor.CueDataRows().begin(), editor.CueDataRows().end(), [](const auto& m) {
      auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(m);
      return track && track->GetTitle() == "Second Song";
    });
    ASSERT_NE(second, editor.CueDataRows().end());
    // A new marker is selected once it is added, so the deletion below acts on this one at 75.25
    // and not on the intro.
    AnswerTrackDialog(true, 75, "Dropped");
    ASSERT_TRUE(AddEntry(editor, "Track Marker"));
    AddEntry(editor, "Track Marker")->trigger();
    ASSERT_EQ(editor.CueDataList()->topLevelItemCount(), 4);
    {
      TDialogServiceScope dialogs;
      // The answers are used in order: No for the button click, which keeps four rows, then Yes
      // for the Delete key, which leaves three. Two recorded boxes show that both ways ask.
      dialogs->MessageBoxAnswers = {mrNo, mrYes};
      editor.CueDataDeleteButton()->click();
      EXPECT_EQ(editor.CueDataList()->topLevelItemCount(), 4);
      QTest::keyClick(editor.CueDataList(), Qt::Key_Delete);
      EXPECT_EQ(editor.CueDataList()->topLevelItemCount(), 3);
      EXPECT_EQ(dialogs->MessageBoxes.size(), 2u);
    }
    // Checked before the closing click, so in both rounds the edits are in the working copy while
    // the item's XML is unchanged.
    EXPECT_EQ(Markers(dialog.WorkingCopy()), edited);
    EXPECT_EQ(item->GetFilteredXML(0), before) << "the item waits for OK";

    QTest::mouseClick(ok ? dialog.OKButton() : dialog.CancelButton(), Qt::LeftButton);
    DrainEvents();
    if (ok) {
      EXPECT_EQ(Markers(item), edited);
    } else {
      EXPECT_EQ(item->GetFilteredXML(0), before);
    }
  }
  // The last round was the OK one, so saving the playlist again without touching it must carry the
  // edits into the file.
  saved->SaveToFile(file);
  IPlaylistPtr loaded = Instance().GetFactory().CreatePlaylist();
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 1);
  EXPECT_EQ(Markers(loaded->GetItem(0)), edited);
}

// Adding without an item reports false, and deleting or editing must simply return. Once an item
// is set, Add is enabled, but Delete stays off because no row is selected.
TEST_F(CueDataEditingTest, WithoutAnItemTheListOffersNothing) {
  TGraphicalCueEditorForm editor(nullptr, Instance());
  EXPECT_FALSE(editor.CueDataAddButton()->isEnabled());
  EXPECT_FALSE(editor.CueDataEditButton()->isEnabled());
  EXPECT_FALSE(editor.AddCueData("Track"));
  editor.DeleteSelectedCueData();
  editor.EditSelectedCueData();
  auto item = SineItem(400, 2.0);
  editor.SetItem(item);
  EXPECT_TRUE(editor.CueDataAddButton()->isEnabled());
  EXPECT_FALSE(editor.CueDataDeleteButton()->isEnabled());
}

// A marker row dragged onto the waveform sets its marker where it is dropped.
TEST_F(CueDataEditingTest, AMarkerRowDraggedOntoTheWaveformSetsItThere) {
  TGraphicalCueEditorForm editor(nullptr, Instance());
  EXPECT_EQ(editor.AllMarkers()->CreateDragData(), nullptr) << "no item: no drag";
  auto item = SineItem(400, 2.0);
  item->SetDuration(120.0);
  editor.SetItem(item);
  editor.resize(900, 600);
  editor.show();
  DrainEvents();
  // The selected row decides which marker the drag data stands for, so it is selected before the
  // data is made.
  editor.AllMarkers()->SelectPositionType(ptHookIn);
  // No QDrag takes the data over here, so the test owns it and keeps it until both events are
  // handled.
  std::unique_ptr<QMimeData> data(editor.AllMarkers()->CreateDragData());
  ASSERT_NE(data, nullptr);
  TWaveformDisplay* waveform = editor.Waveform();
  const int x = waveform->width() / 2;
  const QPoint at(x, waveform->height() / 2);
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(waveform, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(waveform, &drop);
  // The expected time comes from the waveform's own mapping of the same pixel, so the tolerance
  // need not allow for pixel rounding. The check above zero rules out a marker that was left
  // unset.
  EXPECT_NEAR(item->GetCuePosition(ptHookIn), waveform->XToPosition(x), 1e-9);
  EXPECT_GT(item->GetCuePosition(ptHookIn), 0.0);
}

}  // namespace
}  // namespace skarvel::test
