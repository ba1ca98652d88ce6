#pragma once
// The "Select Color" dialog: a fixed colour, a light/dark pair, or a colour
// that follows the skin, the widget style, the desktop or one of the skin's
// custom colours. The caller's colour changes only on OK.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "GUI/Framework/ColorConfig.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class TEditColorConfigForm : public QDialog {
  Q_OBJECT
public:
  enum TTab { tabFixed, tabDynamic, tabTheme, tabSystem, tabCustom };

  TEditColorConfigForm(QWidget* iOwner, ISkinColorsPtr iSkin, const TColorConfig& iConfig);

  const TColorConfig& Config() const { return fConfig; }
  // Asks for a screen colour preset with ioColor; false when the user cancelled.
  // The desktop's colour dialog unless replaced (tests answer it themselves).
  std::function<bool(TColor& ioColor)> PickColor;

  // For tests and the screenshot program.
  QTabBar* Tabs() const { return fTabs; }
  QTreeWidget* List() const { return fList; }
  QLineEdit* ColorEdit() const { return fEdit; }
  QToolButton* LinkButton() const { return fLink; }
  QPushButton* LightButton() const { return fLightButton; }
  QPushButton* DarkButton() const { return fDarkButton; }

protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void FillList();
  TColorConfig RowColor(int iRow) const;
  int RowOfCurrent() const;
  void RowFocused(QTreeWidgetItem* iItem);
  void TextEdited(const QString& iText);
  void ChooseLight();
  void ChooseDark();
  void LinkToggled(bool iDown);
  void Refresh();

  ISkinColorsPtr fSkin;
  TColorConfig fConfig;
  std::vector<std::string> fCustomColors;
  bool fDontUpdate = false;
  bool fEditing = false;
  QTabBar* fTabs;
  QTreeWidget* fList;
  QLineEdit* fEdit;
  QLabel* fLightPreview;
  QLabel* fDarkPreview;
  QPushButton* fLightButton;
  QPushButton* fDarkButton;
  QToolButton* fLink;
};

// Shows the dialog; on OK ioConfig becomes the chosen colour and the result is true.
bool SelectColorConfig(QWidget* iOwner, TColorConfig& ioConfig, ISkinColorsPtr iSkin);

}  // namespace skarvel
