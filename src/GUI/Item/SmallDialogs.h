#pragma once
// Small pieces other windows use: a text question that remembers its last
// answers (and with it the question for a new stream's address), an editor
// of name=value lines, combo-box editors for the cells of item lists, and the
// about box.
#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>
#include <string>

#include "Classes/lists/StringsInterface.h"
#include "GUI/Framework/GUIForm.h"
#include "Playlist/PlaylistInterfaces.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace skarvel {

// Asks one value; the combo box offers the answers given before (most recent
// first), kept in "preferences" under the caller's section.
class TInputQueryHistoryForm : public QDialog, public TBaseInstanceForm {
  SKARVEL_GUI_FORM(TInputQueryHistoryForm, TBaseInstanceForm)
public:
  TInputQueryHistoryForm(QWidget* iOwner, const std::string& iDefaultValue, const std::string& iPrompt,
                         const std::string& iFormCaption, const std::string& iPreferencesSection,
                         IInstanceData& iInstance);
  QComboBox* ValueBox() const { return fValue; }
  QLabel* PromptLabel() const { return fPromptLabel; }
  QPushButton* OKButton() const { return fOK; }
  std::string Value() const;
  // A value that is not empty goes to the top of the history, once.
  void accept() override;

private:
  std::string fPreferencesSection;
  QLabel* fPromptLabel;
  QComboBox* fValue;
  QPushButton* fOK;
};

// How the question runs (set up, not shown yet); tests put in their own.
using TInputQueryHistoryRunner = std::function<int(TInputQueryHistoryForm& ioForm)>;
void SetInputQueryHistoryRunner(TInputQueryHistoryRunner iRunner);
// True and the entered value on OK; false with ioValue unchanged otherwise.
bool InputQueryWithHistory(IInstanceData& iInstance, const std::string& iHistorySection, const std::string& iCaption,
                           std::string& ioValue, const std::string& iPrompt);
// A new stream item asks for its address ("New Stream", history
// "StreamURLs"); false when that was cancelled. Other items: true at once.
bool AskStreamURL(IInstanceData& iInstance, const IPlaylistItemPtr& iItem);

// Name=value lines as the rows of a two-column grid, and back: rows without a
// name are left out.
void FillNameValueGrid(QTableWidget& ioGrid, const IStringsPtr& iLines);
IStringsPtr ReadNameValueGrid(const QTableWidget& iGrid);
// An empty row at the end; its index.
int AddNameValueRow(QTableWidget& ioGrid);

// Name=value lines in a two-column grid.
class TEditStringsValuesForm : public QDialog {
public:
  explicit TEditStringsValuesForm(QWidget* iOwner);
  // The editor shows a copy of the lines.
  void SetStrings(const IStringsPtr& iValues);
  // A new list of the lines as edited; rows without a name are left out.
  IStringsPtr GetStrings() const;
  QTableWidget* Grid() const { return fGrid; }

private:
  QTableWidget* fGrid;
};

// Cell editors of item lists: an editable combo box offering the choices
// (none given: a plain text box), 24 rows and 300 pixels wide when open.
// Enter ends the edit and writes the text into the cell; Escape leaves the
// cell as it was.
class TComboBoxEditLink : public QStyledItemDelegate {
public:
  explicit TComboBoxEditLink(IStringsPtr iStrings, QObject* iParent = nullptr);
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override;
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override;
  void updateEditorGeometry(QWidget* iEditor, const QStyleOptionViewItem& iOption,
                            const QModelIndex& iIndex) const override;
  static constexpr int DropDownWidth = 300;

protected:
  // Enter ends the edit and writes the cell, Escape cancels it; both keys are consumed.
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;
  // Prepares the box for the cell's text; the list-only editor selects instead.
  virtual void PrepareEdit(QComboBox& ioBox, const QString& iCellText) const;
  IStringsPtr fStrings;
};

// The same with a list to choose from only: the row equal to the cell's text
// is selected, none when the text is not among the choices.
class TComboListBoxEditLink : public TComboBoxEditLink {
public:
  using TComboBoxEditLink::TComboBoxEditLink;

protected:
  void PrepareEdit(QComboBox& ioBox, const QString& iCellText) const override;
};

}  // namespace skarvel
