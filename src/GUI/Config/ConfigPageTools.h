#pragma once
// What the core configuration pages share: labelled rows on a page, check
// lists over option sets stored one switch per member, numbered lists of
// texts ("Item0", "Item1", ...) and the folder picker, which tests replace.
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/ConfigurationInterface.h"

class QBoxLayout;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace skarvel {

class TCheckList;

// An option set kept as one on/off key per offered member: prefix + the
// member's key, in category and section. Members not offered are never written.
struct TStoredOptionSet {
  const TEnumTypeInfo* Type = nullptr;
  std::string Category;
  std::string Section;
  std::string Prefix;
  TOrdinalSet Offered;
  TOrdinalSet Default;

  TOrdinalSet Read(const IConfigurationPtr& iConfig) const;
  void Write(const IConfigurationPtr& iConfig, const TOrdinalSet& iSet) const;
};

template <class E>
TStoredOptionSet StoredOptionSet(std::string iCategory, std::string iSection, std::string iPrefix,
                                 TSet<E> iDefault, TSet<E> iOffered = TEnumSet<TSet<E>>::AllValues()) {
  return {&EnumTypeInfo<E>(), std::move(iCategory), std::move(iSection), std::move(iPrefix), iOffered.Ordinals(),
          iDefault.Ordinals()};
}

// A check list of the set's offered members, ticked as the store holds them.
TCheckList* NewStoredOptionList(QWidget* iParent, const IConfigurationPtr& iConfig, const TStoredOptionSet& iSet);
void SaveStoredOptionList(const TCheckList& iList, const IConfigurationPtr& iConfig, const TStoredOptionSet& iSet);

// "Item0", "Item1", ... up to the first missing or empty one.
std::vector<std::string> ReadNumberedList(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                          const std::string& iSection);
// Erases the section first, so that removed entries do not come back.
void WriteNumberedList(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                       const std::vector<std::string>& iItems);

QSpinBox* NewSpinBox(QWidget* iParent, int iMin, int iMax, int iValue, int iStep = 1);
QGroupBox* NewGroup(QWidget* iParent, const std::string& iTitle);
// A form of label/control rows in a group or panel.
QFormLayout* NewFormLayout(QWidget* iOn);
// An edit with a "..." button that opens the folder picker titled iTitle.
QWidget* NewFolderEdit(QWidget* iParent, const std::string& iTitle, QLineEdit*& oEdit);
// The edit with a "..." button beside it that calls iClicked, as one row.
QWidget* EditWithButton(QWidget* iParent, QLineEdit* iEdit, const std::function<void()>& iClicked);
// The error box of a dialog's refused input, captioned "Error".
void ShowConfigError(const std::string& iText);

// The folder picker: returns false when cancelled; a folder that does not
// exist is offered as empty.
using TFolderPickerRunner = std::function<bool(const std::string& iTitle, std::string& ioFolder)>;
void SetFolderPickerRunner(TFolderPickerRunner iRunner);
bool SelectFolder(QWidget* iOwner, const std::string& iTitle, std::string& ioFolder);

// Asks one line of text; tests replace it. False when cancelled.
using TInputQueryRunner =
    std::function<bool(const std::string& iTitle, const std::string& iPrompt, std::string& ioValue)>;
void SetInputQueryRunner(TInputQueryRunner iRunner);
bool InputQuery(QWidget* iOwner, const std::string& iTitle, const std::string& iPrompt, std::string& ioValue);

inline QString QStr(const std::string& iText) { return QString::fromStdString(iText); }
inline std::string StdStr(const QString& iText) { return iText.toStdString(); }
// The text as a whole number, else iDefault.
int ParseIntegerOr(const std::string& iText, int iDefault);

}  // namespace skarvel
