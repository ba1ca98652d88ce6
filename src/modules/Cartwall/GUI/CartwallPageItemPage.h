#pragma once
// The "Cartwall Page" tab of the item properties dialog: the page file that a
// cartwall page item in a playlist names, typed or chosen with "...".
#include "GUI/Item/ItemKindPages.h"

class QLineEdit;
class QToolButton;

namespace skarvel {

// The files the cartwall opens as pages: its pages and cart sets.
inline constexpr const char* kCartwallPageFileFilter =
    "All supported files|*.scp;*.skc|Cartwall Page|*.scp|Cart Set|*.skc|All Files|*";

class TCartwallPageEditPlaylistItemPageForm : public TLinkedEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TCartwallPageEditPlaylistItemPageForm, TLinkedEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CartwallPage").Description("Cartwall Page").Priority(1);
  }
  TCartwallPageEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  QLineEdit* FilenameEdit() const { return fFilename; }
  QToolButton* BrowseButton() const { return fBrowse; }

private:
  // "Open Page" from the file in the edit; a chosen file replaces its text.
  void Browse();

  QLineEdit* fFilename;
  QToolButton* fBrowse;
};

// The page as the cartwall's GUI module registers it with the item dialog.
void DescribeCartwallItemPages(TModuleDescription& d);

}  // namespace skarvel
