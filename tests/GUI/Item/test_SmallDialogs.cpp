// The small dialogs: the question that remembers its answers (and the new
// stream's address), the name=value editor, the combo-box cell editors in a
// real item view, and the about box.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QtTest/QTest>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Main/MainDialogs.h"
#include "GUIFixtures.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel::test {
namespace {

// Drives the small dialogs with no user present and checks what they leave behind in the
// configuration, the items or the model. For the question dialog, a test installs a runner that
// receives the form, fills it in and returns the dialog's result, while the calling function runs
// as it would in the program. The name=value form, the cell editors and the about box are built
// directly and read through their widgets. The tests share one fixture, which makes a new instance
// for each of them.
class SmallDialogsTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
  }
  void TearDown() override {
    // The runner is set through a free function and its lambda refers to locals of the test body,
    // so it must be gone before another test asks a question. Pending events are then handled
    // while the instance still exists.
    SetInputQueryHistoryRunner(nullptr);
    DrainEvents();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Reads the stored list and not the dialog's box, so a match shows that the answer reached the
  // configuration.
  std::vector<std::string> History(const std::string& iSection) {
    return fInstance->GetConfig()->ReadSectionItems("preferences", iSection)->ToStringArray();
  }
  void SetHistory(const std::string& iSection, const std::vector<std::string>& iItems) {
    IStringsPtr items = TStringsAdapter::Create();
    items->AddStringArray(iItems);
    fInstance->GetConfig()->WriteSectionItems("preferences", iSection, items);
  }
};

TEST_F(SmallDialogsTest, TheQuestionKeepsItsAnswersMostRecentFirstAndEachOnce) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;
    std::string Default;
    std::string Shown;    // the text the box starts with
    // A single space stands for a box the user has cleared, because the empty string already means
    // untouched; Value uses the same sign.
    std::string Entered;  // empty: left as shown
    bool OK;
    std::vector<std::string> After;
    std::string Value;  // what the caller gets
  };
  // In the second case the history b, c, d shows b; entering d gives d, b, c, with the old d taken
  // out rather than kept twice.
  const std::vector<Case> cases = {
      {"a new answer goes on top", {"b", "c"}, "", "b", "a", true, {"a", "b", "c"}, "a"},
      {"a known answer moves up", {"b", "c", "d"}, "", "b", "d", true, {"d", "b", "c"}, "d"},
      {"the default is offered", {"b"}, "x", "x", "", true, {"x", "b"}, "x"},
      {"an empty answer leaves the history", {"b"}, "", "b", " ", true, {"b"}, " "},
      {"Cancel keeps the value and the history", {"b"}, "keep", "keep", "other", false, {"b"}, "keep"},
      {"no history, no default", {}, "", "", "first", true, {"first"}, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one instance and one section, so each must first replace the list the case
    // before it left.
    SetHistory("Answers", c.Before);
    std::string shown;
    SetInputQueryHistoryRunner([&](TInputQueryHistoryForm& f) {
      shown = f.Value();
      EXPECT_EQ(f.windowTitle(), "Question");
      EXPECT_EQ(f.PromptLabel()->text(), "Answer:");
      // The default is offered only as text in the box: with history b and default x the box shows
      // x but still lists one row.
      EXPECT_EQ(f.ValueBox()->count(), static_cast<int>(c.Before.size()));
      if (!c.Entered.empty()) f.ValueBox()->setEditText(QString::fromStdString(c.Entered == " " ? "" : c.Entered));
      // The cast gives both returns the type int, which the lambda needs for its deduced return
      // type.
      if (!c.OK) return static_cast<int>(QDialog::Rejected);
      f.accept();
      return f.result();
    });
    // The variable carries the default in and the answer out. After Cancel it must still hold
    // "keep", although "other" was typed.
    std::string value = c.Default;
    EXPECT_EQ(InputQueryWithHistory(*fInstance, "Answers", "Question", value, "Answer"), c.OK);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(History("Answers"), c.After);
    EXPECT_EQ(value, c.Value == " " ? "" : c.Value);
  }
}

TEST_F(SmallDialogsTest, ANewStreamAsksForItsAddressOtherItemsDoNot) {
  int asked = 0;
  bool answer = true;
  SetInputQueryHistoryRunner([&](TInputQueryHistoryForm& f) {
    ++asked;
    EXPECT_EQ(f.windowTitle(), "New Stream");
    EXPECT_EQ(f.PromptLabel()->text(), "Enter URL:");
    f.ValueBox()->setEditText("https://radio.example.net/live.mp3");
    if (!answer) return static_cast<int>(QDialog::Rejected);
    f.accept();
    return f.result();
  });
  auto file = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
  // True here means that the caller may go on, not that an address was entered: a file item passes
  // without a question.
  EXPECT_TRUE(AskStreamURL(*fInstance, file));
  EXPECT_EQ(asked, 0);

  auto stream = CreateInstanceObject<TStreamPlaylistItem>(*fInstance);
  EXPECT_TRUE(AskStreamURL(*fInstance, stream));
  EXPECT_EQ(stream->GetURL(), "https://radio.example.net/live.mp3");
  EXPECT_EQ(History("StreamURLs"), (std::vector<std::string>{"https://radio.example.net/live.mp3"}));

  // The runner holds this flag by reference, so the one already installed now types the address
  // and then rejects it.
  answer = false;
  auto other = CreateInstanceObject<TStreamPlaylistItem>(*fInstance);
  EXPECT_FALSE(AskStreamURL(*fInstance, other));
  EXPECT_EQ(other->GetURL(), "");
  EXPECT_EQ(asked, 2);
}

TEST_F(SmallDialogsTest, TheNameValueEditorWorksOnACopy) {
  IStringsPtr lines = TStringsAdapter::Create();
  lines->AddValue("Host", "studio-a");
  lines->AddValue("Port", "5001");
  TEditStringsValuesForm form(nullptr);
  form.SetStrings(lines);
  ASSERT_EQ(form.Grid()->rowCount(), 2);
  form.Grid()->item(1, 1)->setText("6001");
  // A row with an empty name has no place in a name=value list, so GetStrings must drop it
  // together with its value.
  form.Grid()->insertRow(2);
  form.Grid()->setItem(2, 0, new QTableWidgetItem(""));
  form.Grid()->setItem(2, 1, new QTableWidgetItem("lost"));
  EXPECT_EQ(lines->GetValue("Port"), "5001") << "the caller's lines stay as they were";
  IStringsPtr edited = form.GetStrings();
  EXPECT_EQ(edited->ToStringArray(), (std::vector<std::string>{"Host=studio-a", "Port=6001"}));
  EXPECT_NE(edited, form.GetStrings()) << "each call makes a new list";
}

TEST_F(SmallDialogsTest, ComboCellEditorsWriteOnEnterAndLeaveTheCellOnEscape) {
  QStandardItemModel model(1, 1);
  model.setItem(0, 0, new QStandardItem("Rock"));
  QTableView view;
  view.setModel(&model);
  view.resize(400, 200);
  view.show();
  IStringsPtr choices = TStringsAdapter::Create();
  choices->AddStringArray({"Jazz", "Pop", "Rock"});
  struct Case {
    const char* Name;
    IStringsPtr Choices;
    std::string Cell;
    std::function<void(QComboBox&)> Edit;
    Qt::Key Key;
    std::string After;
  };
  const std::vector<Case> cases = {
      {"free text without choices", nullptr, "Rock",
       [](QComboBox& b) { b.setEditText("Ska"); }, Qt::Key_Return, "Ska"},
      {"Escape leaves the cell", choices, "Rock",
       [](QComboBox& b) { b.setEditText("Ska"); }, Qt::Key_Escape, "Rock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    model.item(0, 0)->setText(QString::fromStdString(c.Cell));
    TComboBoxEditLink link(c.Choices);
    view.setItemDelegate(&link);
    view.edit(model.index(0, 0));
    DrainEvents();
    // The search finds every combo box under the view, so an editor left over from the previous
    // case would make the count 2.
    const auto boxes = view.findChildren<QComboBox*>();
    ASSERT_EQ(boxes.size(), 1) << "one editor open";
    QComboBox* box = boxes.front();
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), c.Choices ? 3 : 0);
    EXPECT_EQ(box->maxVisibleItems(), 24);
    EXPECT_EQ(box->currentText().toStdString(), c.Cell);
    c.Edit(*box);
    QTest::keyClick(box->lineEdit(), c.Key);
    DrainEvents();
    EXPECT_EQ(model.item(0, 0)->text().toStdString(), c.After);
    // The view does not own its delegate, and link is destroyed at the end of this turn, so it has
    // to be detached first.
    view.setItemDelegate(nullptr);
    DrainEvents();
  }

  // The list-only editor selects the cell's text among the choices, and
  // writes only a chosen row.
  struct ListCase {
    const char* Name;
    std::string Cell;
    // Rock is the third of Jazz, Pop, Rock, hence row 2; a text outside the choices selects
    // nothing, which is -1.
    int ShownRow;
    int Choose;  // -1: nothing chosen
    std::string After;
  };
  const std::vector<ListCase> listCases = {
      {"a choice picked", "Rock", 2, 0, "Jazz"},
      {"the text is not among the choices", "Blues", -1, -1, "Blues"},
  };
  TComboListBoxEditLink listLink(choices);
  for (const auto& c : listCases) {
    SCOPED_TRACE(c.Name);
    model.item(0, 0)->setText(QString::fromStdString(c.Cell));
    const QModelIndex cell = model.index(0, 0);
    // The delegate is called by hand in the order a view would use: create, load, write back. The
    // pointer deletes each editor before the next turn.
    std::unique_ptr<QWidget> editor(listLink.createEditor(&view, QStyleOptionViewItem(), cell));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    listLink.setEditorData(box, cell);
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->currentIndex(), c.ShownRow);
    if (c.Choose >= 0) box->setCurrentIndex(c.Choose);
    // With no row selected the box's text is empty, so writing it anyway would wipe out Blues.
    listLink.setModelData(box, &model, cell);
    EXPECT_EQ(model.item(0, 0)->text().toStdString(), c.After);
  }
}

TEST_F(SmallDialogsTest, TheAboutBoxNamesTheVersionAndItsLibraries) {
  TAboutForm about(nullptr, *fInstance);
  EXPECT_EQ(about.windowTitle(), "About Skarvel...");
  EXPECT_TRUE(about.VersionLabel()->text().startsWith("Version "));
  // Ten characters of date, one space and eight of time make 19.
  EXPECT_EQ(about.BuildDateLabel()->text().size(), 19) << "yyyy-mm-dd hh:nn:ss";
  std::vector<std::string> libraries;
  for (int i = 0; i < about.Credits()->count(); ++i)
    if (about.Credits()->item(i)->text().startsWith("* ")) libraries.push_back(about.Credits()->item(i)->text().toStdString());
  // Without this check an empty list would let the loop below pass without testing a line.
  EXPECT_FALSE(libraries.empty());
  for (const auto& line : libraries) EXPECT_NE(line.find(" - http"), std::string::npos) << line;
}

}  // namespace
}  // namespace skarvel::test
