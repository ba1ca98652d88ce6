#pragma once
// The settings dialogs of the screen objects of text, time and state, and of
// the dotted studio clock. Each adds its tab to the base dialog of every
// screen object and edits copies: the object changes only when the user
// confirms. The colour and font pickers are replaceable, for tests.
#include <QFont>

#include <functional>
#include <string>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"

class QColor;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QVBoxLayout;

namespace skarvel {

class TClockTimer;

// What a dialog asks the user for; each answers false for Cancel.
using TPickColorConfig = std::function<bool(QWidget* iOwner, TColorConfig& ioColor)>;
using TPickFont = std::function<bool(QWidget* iOwner, QFont& ioFont)>;

// What the screen objects' dialogs share: the skin colours resolve with
// (the program's skin, else the built-in palette), the colour-configuration
// dialog, a font dialog without effects, and a colour swatch.
ISkinColorsPtr ScreenObjectDialogSkin(IInstanceData& iInstance);
TPickColorConfig ScreenObjectColorPicker(IInstanceData& iInstance);
bool PickFontWithoutEffects(QWidget* iOwner, QFont& ioFont);
QFrame* MakeColorSwatch(QWidget* iParent);
void PaintColorSwatch(QFrame& ioSwatch, const QColor& iColor);

// One panel's look in a dialog: a preview, the alignment and the buttons
// for its font and colours, on copies until they are saved.
class TTextLookEditor {
public:
  TTextLookEditor(QWidget* iOwner, QVBoxLayout& iLayout, const std::string& iTitle, bool iWithText,
                  std::function<QColor(const TColorConfig&)> iResolve);
  void Load(const QLabel& iPanel, const TColorConfig& iFont, const TColorConfig& iBackground,
            TTextAlignment iAlignment, const std::string& iText);
  void UpdatePreview();
  void ChangeFont();
  void ChangeFontColor();
  void ChangeBackgroundColor();

  QGroupBox* Group = nullptr;
  QLabel* Preview = nullptr;
  QLineEdit* Text = nullptr;  // only with iWithText
  QRadioButton* Left = nullptr;
  QRadioButton* Center = nullptr;
  QRadioButton* Right = nullptr;
  TColorConfig FontColor;
  TColorConfig BackgroundColor;
  TPickColorConfig PickColor;
  TPickFont PickFont;
  TTextAlignment Alignment() const;

private:
  QWidget* fOwner;
  std::function<QColor(const TColorConfig&)> fResolve;
};

class TBaseTextToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseTextToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TBaseTextToolWindowForm>(d); }
  TBaseTextToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TTextLookEditor& Look() { return fLook; }
  QWidget* AppearanceTab() const { return fAppearance; }
  // The pickers of every look editor of the dialog.
  void SetPickers(TPickColorConfig iColor, TPickFont iFont);

protected:
  void DoLoad() override;
  void DoSave() override;
  TBaseTextToolWindowForm& TextForm() const;
  QVBoxLayout* AppearanceLayout() const { return fAppearanceLayout; }
  virtual std::vector<TTextLookEditor*> LookEditors() { return {&fLook}; }

private:
  QWidget* fAppearance;
  QVBoxLayout* fAppearanceLayout;
  TTextLookEditor fLook;
};

class TBaseTimeToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseTimeToolWindowConfigForm, TBaseTextToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TBaseTimeToolWindowForm>(d); }
  TBaseTimeToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* TimeFormatBox() const { return fTimeFormat; }
  QLineEdit* TextFormatEdit() const { return fTextFormat; }
  // The preview: the object's value in the entered formats, or why they do not work.
  void UpdateTimePreview();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fTimeFormat;
  QLineEdit* fTextFormat;
  TClockTimer* fPreviewTimer;
};

// The time dialog with the tab "Countdown": the countdown type and its options.
class TPlayerCountdownToolWindowConfigForm : public TBaseTimeToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPlayerCountdownToolWindowConfigForm, TBaseTimeToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TPlayerCountdownToolWindowForm>(d); }
  TPlayerCountdownToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                       void* iData);
  QComboBox* CountdownTypeBox() const { return fType; }
  QListWidget* OptionsList() const { return fOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fType;
  QListWidget* fOptions;
};

class TStaticTextToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStaticTextToolWindowConfigForm, TBaseTextToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TStaticTextToolWindowForm>(d); }
  TStaticTextToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* ClickCommandBox() const { return fClickCommand; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fClickCommand;
};

class TBaseStatusToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseStatusToolWindowConfigForm, TBaseTextToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TBaseStatusToolWindowForm>(d); }
  TBaseStatusToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TTextLookEditor& OffLook() { return fOffLook; }

protected:
  void DoLoad() override;
  void DoSave() override;
  std::vector<TTextLookEditor*> LookEditors() override { return {&Look(), &fOffLook}; }

private:
  TTextLookEditor fOffLook;
};

class TLEDClockToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLEDClockToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TLEDClockToolWindowForm>(d); }
  TLEDClockToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TLEDClock& PreviewClock() const { return *fPreview; }
  QFrame* DotSwatch() const { return fDotSwatch; }
  QFrame* BackgroundSwatch() const { return fBackgroundSwatch; }
  void SelectDotColor();
  void SelectBackgroundColor();
  TPickColorConfig PickColor;

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowSwatches();
  TLEDClock* fPreview;
  QFrame* fDotSwatch;
  QFrame* fBackgroundSwatch;
};

// The comment viewer's look: a memo preview with a demo comment, the
// alignment, the font with its colour and the background colour.
class TCommentViewerToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCommentViewerToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TCommentViewerToolWindowForm>(d); }
  TCommentViewerToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QPlainTextEdit* Preview() const { return fPreview; }
  QRadioButton* LeftButton() const { return fLeft; }
  QRadioButton* CenterButton() const { return fCenter; }
  QRadioButton* RightButton() const { return fRight; }
  void ChangeFont();
  void ChangeBackgroundColor();
  // The full font dialog (colour included); false for Cancel.
  std::function<bool(QWidget*, QFont&, QColor&)> PickFontAndColor;

protected:
  void DoSave() override;

private:
  void ShowPreview();
  QPlainTextEdit* fPreview;
  QRadioButton* fLeft;
  QRadioButton* fCenter;
  QRadioButton* fRight;
  QFont fFont;
  QColor fFontColor;
  QColor fBackground;
};

// Enters the dialogs into the factory.
void DescribeScreenObjectConfigForms(class TModuleDescription& d);

}  // namespace skarvel
