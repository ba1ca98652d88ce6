/*
 * Builds a window with many kinds of widgets and compares the captions collected from it with a
 * full list, then runs single texts through the rule that names why a caption is unfit. The first
 * test fixes what counts as a caption and what is user content; the second fixes the reason given
 * for each sort of bad text.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

#include "GUI/Framework/VisibleTexts.h"

namespace skarvel::test {
namespace {

TEST(VisibleTextsTest, EveryKindOfCaptionIsCollectedOnce) {
  QWidget window;
  window.setWindowTitle("Configure Player");
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new QMenuBar(&window);
  QMenu* file = bar->addMenu("File");
  // Both the submenu's title and the action inside it are expected, so the collection has to
  // descend into menus.
  file->addMenu("Recent")->addAction("morning.skl");
  file->addSeparator();
  file->addAction("Quit");
  layout->setMenuBar(bar);
  auto* tabs = new QTabWidget(&window);
  auto* general = new QGroupBox("Output", tabs);
  tabs->addTab(general, "General");
  tabs->addTab(new QWidget(tabs), "Advanced");  // not the current page: still part of the dialog
  layout->addWidget(tabs);
  auto* inGroup = new QVBoxLayout(general);
  // Expected as "Device:", without the markup.
  inGroup->addWidget(new QLabel("<b>Device:</b>", general));
  auto* combo = new QComboBox(general);
  combo->addItems({"Default output", "Studio monitors"});
  inGroup->addWidget(combo);
  // Commands offered to be typed are no captions, as an edit's text is none.
  auto* commands = new QComboBox(general);
  commands->setEditable(true);
  commands->addItems({"PLAYER 1-1 OPTION AutoFadeOut ON", "ON AIR"});
  // The property is what keeps these entries out; the combo box above, without it, has its entries
  // collected.
  commands->setProperty(COMMAND_TEXTS_PROPERTY, true);
  inGroup->addWidget(commands);
  auto* edit = new QLineEdit(general);
  edit->setPlaceholderText("e.g. http://server:8000");
  // Only the placeholder is expected from this edit, not its text.
  edit->setText("typed by the user");
  inGroup->addWidget(edit);
  auto* tree = new QTreeWidget(&window);
  tree->setHeaderLabels({"Title", "Duration"});
  // Rows are content, so of the tree only the two header labels are expected.
  new QTreeWidgetItem(tree, QStringList{"Harbour Lights", "03:34"});
  layout->addWidget(tree);
  auto* ok = new QPushButton("OK", &window);
  ok->setToolTip("Saves the settings");
  layout->addWidget(ok);
  // A second button with the same caption, for the check that "OK" is listed once.
  layout->addWidget(new QPushButton("OK", &window));

  std::vector<std::string> texts = VisibleTexts(window);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "OK"), 1);
  // Sorting makes the comparison independent of the collecting order. Capitals sort before small
  // letters, which puts "e.g." and "morning.skl" last.
  std::sort(texts.begin(), texts.end());
  const std::vector<std::string> expected{"Advanced", "Configure Player", "Default output", "Device:", "Duration",
                                          "File", "General", "OK", "Output", "Quit", "Recent", "Saves the settings",
                                          "Studio monitors", "Title", "e.g. http://server:8000", "morning.skl"};
  EXPECT_EQ(texts, expected);
}

TEST(VisibleTextsTest, CodesInternalNamesLibrariesAndWindowsTermsAreUnfit) {
  struct Case {
    const char* Text;
    const char* Reason;
  };
  const Case cases[] = {
      {"hh:n!n:ss", "raw format code"},
      {"Time format: nn:s!s.u", "raw format code"},
      {"yyyy-mm-dd", "raw format code"},
      {"TActionCommand", "class or internal name"},
      {"Browser: AddDirectoryBrowser", "class or internal name"},
      {"BASS_FX.DLL not found", "library file name"},
      {"Use BASS_STREAM_PRESCAN", "library file name"},
      {"Show in Explorer", "Windows term"},
      {"Disable Windows Explorer colors", "Windows term"},
      {"COM1", "Windows term"},
      {"03:27", ""},
      {"Show in file manager", ""},
      {"Serial port:", ""},
      {"The Ferry Boys", ""},
      {"Transitions", ""},
      {"DHD Control API", ""},
      {"StreamDeck", ""},
      {"Windows", ""},  // the helper windows' menu
  };
  // An empty reason means the caption is fit. The fit cases lie close to the unfit ones:
  // "Transitions" also starts with a T, but no second capital follows as in "TActionCommand".
  for (const Case& c : cases) EXPECT_EQ(UnfitCaptionReason(c.Text), c.Reason) << c.Text;
}

}  // namespace
}  // namespace skarvel::test
