/*
 * Checks the Qt side of services the rest of the program uses through plain interfaces: clipboard,
 * message dialogs and translations. The dialog calls block until the dialog closes, so each test
 * first queues an action with WhenModalShows and then opens the dialog, whose own event loop runs
 * that action. The translation test changes state of the whole process and has to put it back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Classes/ListFixtures.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/Translate.h"
#include "GUIFixtures.h"

namespace fs = std::filesystem;

namespace skarvel::test {
namespace {

// Runs iAct on the modal dialog once the GUI shows it.
void WhenModalShows(std::function<void(QWidget*)> iAct) {
  // The timer fires only when events are processed, which happens inside the dialog's own loop, so
  // call this right before the blocking call. The action is copied into the timer and must close
  // the dialog, otherwise the blocking call does not return. An ASSERT inside it leaves the action
  // alone, not the test.
  QTimer::singleShot(0, [iAct] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) iAct(modal);
  });
}

class QtServicesTest : public ListTestBase {};

// Text is stored under a named format and found under that name only. The clipboard holds one
// content at a time, so plain text set from outside takes the named format away.
TEST_F(QtServicesTest, SystemClipboardKeepsFormatsApart) {
  TSystemClipboard clipboard;
  clipboard.SetText("Skarvel Items", "<Items/>");
  std::string text;
  EXPECT_TRUE(clipboard.HasFormat("Skarvel Items"));
  EXPECT_FALSE(clipboard.HasFormat("Skarvel Playlist"));
  EXPECT_FALSE(clipboard.TryGetText("Skarvel Playlist", text));
  ASSERT_TRUE(clipboard.TryGetText("Skarvel Items", text));
  EXPECT_EQ(text, "<Items/>");
  // Another program's plain text replaces the content.
  QApplication::clipboard()->setText("from elsewhere");
  EXPECT_FALSE(clipboard.HasFormat("Skarvel Items"));
}

TEST_F(QtServicesTest, ListsCopyAndPasteThroughTheSystemClipboard) {
  TSystemClipboard clipboard;
  auto source = NewList(true);
  source->Add(NewItem("first", 1));
  source->Add(NewItem("second", 2));
  CopyListToClipboard(*source, clipboard);
  // A result of 0 from rfind with start 0 means that the name begins with this prefix. The next
  // check looks past the service and makes sure the data lies on the real clipboard under the
  // matching MIME type.
  EXPECT_EQ(source->GetClipboardFormatName().rfind("Skarvel ", 0), 0u);
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(
      QString::fromStdString(ClipboardMimeType(source->GetClipboardFormatName()))));
  auto target = NewList(true);
  ASSERT_TRUE(PasteListFromClipboard(*target, clipboard));
  EXPECT_EQ(Titles(*target), (std::vector<std::string>{"first", "second"}));
}

// The answer follows the button clicked, not the default: No is preset, Yes is clicked and mrYes
// comes back. Escape counts as Cancel when that button is offered.
TEST_F(QtServicesTest, MessageBoxAnswersWithTheButtonChosen) {
  TQtMessageDialogService service;
  TMessageBoxRequest request;
  request.Caption = "Confirmation";
  request.Text = "Discard?";
  request.Buttons = {mrYes, mrNo};
  request.DefaultButton = mrNo;
  WhenModalShows([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Discard?");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(service.ShowMessageBox(request), mrYes);

  request.Buttons = {mrOK, mrCancel};
  request.DefaultButton = mrOK;
  WhenModalShows([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(service.ShowMessageBox(request), mrCancel);
}

// A link is identified by its place in Buttons, counted from COMMAND_LINK_FIRST_ID: the second
// link gives that value plus 1. Escape gives DIALOG_CANCEL_ID instead, and the first link is the
// default button.
TEST_F(QtServicesTest, CommandLinkDialogGivesTheLinksIdentifier) {
  TQtMessageDialogService service;
  TCommandLinkDialogRequest request;
  request.Title = "Skarvel";
  request.Instruction = "Startup Errors";
  request.Content = "2 error(s)\r\rone\rtwo";
  request.Buttons = {"Continue", "Show System Log"};
  WhenModalShows([](QWidget* w) {
    auto links = w->findChildren<QCommandLinkButton*>();
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0]->isDefault());
    links[1]->click();
  });
  EXPECT_EQ(service.ShowCommandLinkDialog(request), COMMAND_LINK_FIRST_ID + 1);
  WhenModalShows([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(service.ShowCommandLinkDialog(request), DIALOG_CANCEL_ID);

  // A check box under the links starts as the question sets it and gives back how it was left.
  bool remember = false;
  request.Verification = "Remember decision";
  // The flag is read when the dialog opens and written when it closes, so the variable must
  // outlive the call.
  request.VerificationChecked = &remember;
  WhenModalShows([](QWidget* w) {
    auto boxes = w->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "Remember decision");
    EXPECT_FALSE(boxes[0]->isChecked());
    boxes[0]->setChecked(true);
    w->findChildren<QCommandLinkButton*>()[0]->click();
  });
  EXPECT_EQ(service.ShowCommandLinkDialog(request), COMMAND_LINK_FIRST_ID);
  EXPECT_TRUE(remember);
}

TEST_F(QtServicesTest, TranslationsComeFromTheCatalogueFolder) {
  // The process ID in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("skarvel-locale-" + std::to_string(::getpid()));
  fs::create_directories(folder / "de" / "LC_MESSAGES");
  const fs::path po = folder / "skarvel.po";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before msgfmt reads it. The entry with the empty msgid is the catalogue's header and tells
  // gettext the character set.
  std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                       "msgid \"Cancel\"\nmsgstr \"Abbrechen\"\n\n"
                       "msgid \"Configure %s\"\nmsgstr \"%s konfigurieren\"\n";
  const std::string command =
      "msgfmt -o '" + (folder / "de" / "LC_MESSAGES" / "skarvel.mo").string() + "' '" + po.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "msgfmt (package gettext) is needed";
  InitTranslations(folder.string() + "/", "de");
  EXPECT_EQ(Translate("Cancel"), "Abbrechen");
  EXPECT_EQ(TranslateFmt("Configure %s", {"Remote"}), "Remote konfigurieren");
  EXPECT_EQ(Translate("Not in the catalogue"), "Not in the catalogue");
  // For an empty string gettext itself returns the catalogue's header, so Translate has to handle
  // this case on its own.
  EXPECT_EQ(Translate(""), "");
  // Back to English for the other tests.
  ::unsetenv("LANGUAGE");
  // LANGUAGE takes precedence over the locale in gettext, so it is cleared before the switch; a
  // value left there could keep German for later tests. The folder is removed last, when the
  // catalogue is no longer needed.
  InitTranslations(folder.string() + "/", "en");
  SetMessageDialogTranslation(nullptr);
  fs::remove_all(folder);
}

// Arguments are texts, whatever the letter after the percent sign. A doubled sign gives a single
// one, a placeholder without an argument stays as it is, as in "one and %s", and a lone sign at
// the end is kept.
TEST_F(QtServicesTest, FormatsFillPlaceholdersInOrder) {
  struct Case {
    const char* Format;
    std::vector<std::string> Args;
    const char* Result;
  };
  const Case cases[] = {
      {"Playlist %d", {"3"}, "Playlist 3"},
      {"Error copying %s to %s: %s", {"a", "b", "denied"}, "Error copying a to b: denied"},
      {"100%% sure", {}, "100% sure"},
      {"%s and %s", {"one"}, "one and %s"},
      {"ends with %", {}, "ends with %"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateFmt(c.Format, c.Args), c.Result) << c.Format;
}

}  // namespace
}  // namespace skarvel::test
