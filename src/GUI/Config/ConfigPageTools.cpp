/*
 * Builds small widgets for configuration pages and moves their contents to and from the
 * configuration store. A TStoredOptionSet carries the place and the offered members of an option
 * set, so that the same value fills a check list and later saves it. The folder and text prompts
 * first look for an installed runner, held in a static for the whole process, and open the Qt
 * dialog only when there is none.
 */
#include "GUI/Config/ConfigPageTools.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <charconv>
#include <filesystem>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TOrdinalSet TStoredOptionSet::Read(const IConfigurationPtr& iConfig) const {
  return Type->FromConfig(iConfig, Category, Section, Default, Offered, Prefix, "");
}

// Uses the same category, section, prefix and offered members as Read; if the two differ, saved
// switches are not found again.
void TStoredOptionSet::Write(const IConfigurationPtr& iConfig, const TOrdinalSet& iSet) const {
  Type->ToConfig(iConfig, Category, Section, iSet, Offered, Prefix, "");
}

TCheckList* NewStoredOptionList(QWidget* iParent, const IConfigurationPtr& iConfig, const TStoredOptionSet& iSet) {
  auto* list = new TCheckList(iParent);
  list->SetMembers(*iSet.Type, iSet.Offered);
  list->SetChecked(iSet.Read(iConfig));
  AddCheckListBoxPopupMenu(*list);
  return list;
}

void SaveStoredOptionList(const TCheckList& iList, const IConfigurationPtr& iConfig, const TStoredOptionSet& iSet) {
  iSet.Write(iConfig, iList.Checked({}));
}

std::vector<std::string> ReadNumberedList(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                          const std::string& iSection) {
  std::vector<std::string> items;
  for (int i = 0;; ++i) {
    std::string item = iConfig->ReadString(iCategory, iSection, "Item" + std::to_string(i), "");
    // An empty text is also the default for a missing key, so it ends the list: "a", "", "b" reads
    // back as just "a". Callers of WriteNumberedList have to leave empty texts out.
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

void WriteNumberedList(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                       const std::vector<std::string>& iItems) {
  iConfig->EraseSection(iCategory, iSection);
  for (size_t i = 0; i < iItems.size(); ++i)
    iConfig->WriteString(iCategory, iSection, "Item" + std::to_string(i), iItems[i]);
}

QSpinBox* NewSpinBox(QWidget* iParent, int iMin, int iMax, int iValue, int iStep) {
  auto* spin = new QSpinBox(iParent);
  // The range comes before the value because QSpinBox clamps to its current range, at first 0 to
  // 99: a value of 500 set earlier would become 99.
  spin->setRange(iMin, iMax);
  spin->setSingleStep(iStep);
  spin->setValue(iValue);
  // A text that is no number keeps the last position.
  spin->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  return spin;
}

QGroupBox* NewGroup(QWidget* iParent, const std::string& iTitle) {
  return new QGroupBox(QStr(Translate(iTitle)), iParent);
}

QFormLayout* NewFormLayout(QWidget* iOn) {
  auto* form = new QFormLayout(iOn);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  return form;
}

QWidget* NewFolderEdit(QWidget* iParent, const std::string& iTitle, QLineEdit*& oEdit) {
  auto* panel = new QWidget(iParent);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  auto* edit = new QLineEdit(panel);
  auto* browse = new QPushButton("...", panel);
  browse->setFixedWidth(32);
  row->addWidget(edit);
  row->addWidget(browse);
  // The panel is the context object of the connection, so the lambda cannot run after the panel
  // and its child edit are gone.
  QObject::connect(browse, &QPushButton::clicked, panel, [panel, edit, iTitle] {
    std::string folder = StdStr(edit->text());
    if (SelectFolder(panel, iTitle, folder)) edit->setText(QStr(folder));
  });
  oEdit = edit;
  return panel;
}

QWidget* EditWithButton(QWidget* iParent, QLineEdit* iEdit, const std::function<void()>& iClicked) {
  auto* row = new QWidget(iParent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // The row becomes the edit's parent and deletes it with itself.
  iEdit->setParent(row);
  layout->addWidget(iEdit, 1);
  auto* button = new QPushButton("...", row);
  button->setMaximumWidth(button->fontMetrics().horizontalAdvance("...") + 24);
  QObject::connect(button, &QPushButton::clicked, row, iClicked);
  layout->addWidget(button);
  return row;
}

void ShowConfigError(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = Translate("Error");
  request.Text = iText;
  request.Icon = mbiError;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  if (auto service = GetMessageDialogService()) service->ShowMessageBox(request);
}

namespace {

// A static inside a function is made on first use, so a runner can be installed at any point of
// start-up. It begins empty, which selects the Qt dialog.
TFolderPickerRunner& FolderPickerRunner() {
  static TFolderPickerRunner runner;
  return runner;
}

TInputQueryRunner& InputQueryRunner() {
  static TInputQueryRunner runner;
  return runner;
}

}  // namespace

void SetFolderPickerRunner(TFolderPickerRunner iRunner) { FolderPickerRunner() = std::move(iRunner); }

bool SelectFolder(QWidget* iOwner, const std::string& iTitle, std::string& ioFolder) {
  std::error_code ec;
  // The error_code overload keeps an unreadable path from throwing. The picker works on this copy,
  // so ioFolder changes only when a folder was chosen.
  std::string start = !ioFolder.empty() && std::filesystem::is_directory(ioFolder, ec) ? ioFolder : std::string();
  if (FolderPickerRunner()) {
    if (!FolderPickerRunner()(iTitle, start)) return false;
    ioFolder = start;
    return true;
  }
  const QString folder = QFileDialog::getExistingDirectory(iOwner, QStr(Translate(iTitle)), QStr(start));
  if (folder.isEmpty()) return false;
  ioFolder = StdStr(folder);
  return true;
}

void SetInputQueryRunner(TInputQueryRunner iRunner) { InputQueryRunner() = std::move(iRunner); }

bool InputQuery(QWidget* iOwner, const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
  // The runner gets the untranslated title and prompt, and ioValue itself rather than a copy, so
  // it should leave the value alone when it returns false.
  if (InputQueryRunner()) return InputQueryRunner()(iTitle, iPrompt, ioValue);
  bool ok = false;
  const QString text = QInputDialog::getText(iOwner, QStr(Translate(iTitle)), QStr(Translate(iPrompt)),
                                             QLineEdit::Normal, QStr(ioValue), &ok);
  // Only ok tells a cancel from an accepted empty text, which is a valid answer here.
  if (!ok) return false;
  ioValue = StdStr(text);
  return true;
}

int ParseIntegerOr(const std::string& iText, int iDefault) {
  size_t begin = iText.find_first_not_of(" \t");
  size_t end = iText.find_last_not_of(" \t");
  if (begin == std::string::npos) return iDefault;
  int value = 0;
  const char* first = iText.data() + begin;
  const char* last = iText.data() + end + 1;
  auto [ptr, error] = std::from_chars(first, last, value);
  // The number must fill the whole trimmed text: " 42 " gives 42 and "-7" gives -7, while "42x"
  // stops before the end and gives iDefault. So do "+5", since from_chars takes no plus sign, and
  // a number too large for int.
  return error == std::errc() && ptr == last ? value : iDefault;
}

}  // namespace skarvel
