/*
 * Edits the skin's INI file as plain text in a helper window. The constructor reads the file into
 * the editor and then connects the editor's signals, after which UpdateActions derives the state
 * of both toolbar actions from the document's modified flag and the line under the caret.
 * SelectColor rewrites the value on that line, and Save writes the text back, clears the flag and
 * makes the skin manager reload. A skin change message only refreshes the window's colours through
 * LoadSkinColors; the text being edited stays as it is.
 */
#include "GUI/Main/SkinEditor.h"

#include <QAction>
#include <QHideEvent>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/EditColorConfigForm.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString EditorText(const char* iText) { return QString::fromStdString(Translate(iText)); }

// Sections, names, values and comments of an INI text in colours of their own.
class TIniHighlighter : public QSyntaxHighlighter {
public:
  explicit TIniHighlighter(QTextDocument* iDocument) : QSyntaxHighlighter(iDocument) {
    fSection.setForeground(QColor(0x00, 0x00, 0xC0));
    fSection.setFontWeight(QFont::Bold);
    fName.setForeground(QColor(0x80, 0x00, 0x00));
    fValue.setForeground(QColor(0x00, 0x70, 0x00));
    fComment.setForeground(QColor(0x80, 0x80, 0x80));
    fComment.setFontItalic(true);
  }

protected:
  // Each line is coloured by itself, with no state carried over from the line before. In "Back=5"
  // the '=' is at 4, so characters 0 to 3 get the name format and the 6 - 4 - 1 = 1 character
  // after it the value format. A line that starts with '=' has no name and stays plain.
  void highlightBlock(const QString& iText) override {
    const QString trimmed = iText.trimmed();
    if (trimmed.startsWith(';') || trimmed.startsWith('#')) {
      setFormat(0, static_cast<int>(iText.size()), fComment);
    } else if (trimmed.startsWith('[')) {
      setFormat(0, static_cast<int>(iText.size()), fSection);
    } else if (const qsizetype eq = iText.indexOf('='); eq > 0) {
      setFormat(0, static_cast<int>(eq), fName);
      setFormat(static_cast<int>(eq + 1), static_cast<int>(iText.size() - eq - 1), fValue);
    }
  }

private:
  QTextCharFormat fSection, fName, fValue, fComment;
};

// The editor with the line numbers painted in its left margin.
class TIniEditor : public QPlainTextEdit {
public:
  // The gutter is a child of the editor, not of its viewport, so it can lie in the margin that
  // UpdateMargin reserves. It is a plain QWidget, and the event filter does its painting.
  explicit TIniEditor(QWidget* iParent) : QPlainTextEdit(iParent), fGutter(new QWidget(this)) {
    fGutter->setObjectName("gutter");
    fGutter->installEventFilter(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargin(); });
    // Scrolling moves the pixels already drawn and repaints just the strip that comes into view;
    // other updates repaint the band of lines that changed.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& iRect, int iDY) {
      if (iDY != 0)
        fGutter->scroll(0, iDY);
      else
        fGutter->update(0, iRect.y(), fGutter->width(), iRect.height());
    });
    UpdateMargin();
  }
  QWidget* Gutter() const { return fGutter; }
  QColor GutterColor, GutterTextColor;

protected:
  void resizeEvent(QResizeEvent* iEvent) override {
    QPlainTextEdit::resizeEvent(iEvent);
    const QRect area = contentsRect();
    // No layout manages the gutter, so each resize has to place it over the left margin again.
    fGutter->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
  }
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override {
    if (iWatched == fGutter && iEvent->type() == QEvent::Paint) {
      QPainter painter(fGutter);
      painter.fillRect(fGutter->rect(), GutterColor);
      painter.setPen(GutterTextColor);
      // Starts at the first visible block and stops below the bottom edge, so the cost depends on
      // the window's height and not on the length of the file. The content offset turns document
      // positions into viewport ones, which suit the gutter too because the top margin is 0.
      QTextBlock block = firstVisibleBlock();
      int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
      while (block.isValid() && top <= fGutter->height()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible())
          painter.drawText(0, top, fGutter->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter,
                           QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
      }
      // The event is used up here, so the plain widget's own painting does not follow.
      return true;
    }
    return QPlainTextEdit::eventFilter(iWatched, iEvent);
  }

private:
  // Room for the digits of the last line number plus 10 pixels. 120 lines need three digits; fewer
  // than 10 still get two, so the text does not shift when the tenth line is added.
  int GutterWidth() const {
    const int digits = static_cast<int>(QString::number(std::max(1, blockCount())).size());
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
  }
  void UpdateMargin() { setViewportMargins(GutterWidth(), 0, 0, 0); }
  QWidget* fGutter;
};

// The instance's skin manager; none without the GUI's core module.
ISkinManagerPtr SkinManagerOf(IInstanceData& iInstance) {
  // A failed lookup becomes null, so the window still opens: it then starts empty, uses default
  // colours and refuses to save.
  try {
    return GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool HasLayoutSkinModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  return modules && modules->Find(ILayoutSkinModule::IID, false) != nullptr;
}

void TLayoutSkinModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TSkinEditorHelperWindowForm>, 0);
}

TSkinEditorHelperWindowForm::TSkinEditorHelperWindowForm(IInstanceData& iInstance)
    : TBaseHelperWindowForm(iInstance), fSkinManager(SkinManagerOf(iInstance)) {
  setWindowTitle(EditorText("Skin Editor"));
  resize(768, 455);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fToolbar = new QToolBar(this);
  fToolbar->setObjectName("tbMain");
  fToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(fToolbar);
  fSave = fToolbar->addAction(EditorText("Save"), this, [this] { Save(); });
  fSave->setObjectName("actSave");
  fSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  fToolbar->addSeparator();
  fSelectColor = fToolbar->addAction(EditorText("Select Color..."), this, [this] { SelectColor(); });
  fSelectColor->setObjectName("actSelectColor");
  // The shortcuts work only while this window is the active one.
  for (QAction* action : {fSave, fSelectColor}) action->setShortcutContext(Qt::WindowShortcut);

  auto* editor = new TIniEditor(this);
  fEditor = editor;
  fGutter = editor->Gutter();
  fEditor->setObjectName("edtSkin");
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  fEditor->setFont(font);
  fEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The document becomes the highlighter's parent and deletes it.
  new TIniHighlighter(fEditor->document());
  layout->addWidget(fEditor, 1);
  fEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& iAt) {
    QMenu* menu = fEditor->createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(EditorText("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), this, [this] { Find(); });
    menu->exec(fEditor->viewport()->mapToGlobal(iAt));
    // The standard menu belongs to the caller. exec() returns only after it has closed, so it can
    // go at once.
    delete menu;
  });
  // The context menu exists only while it is open, so the shortcut needs an action that lives as
  // long as the window.
  auto* find = new QAction(this);
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  find->setShortcutContext(Qt::WindowShortcut);
  connect(find, &QAction::triggered, this, [this] { Find(); });
  addAction(find);

  // A file that cannot be read leaves the editor empty.
  std::string text;
  const std::string file = fSkinManager ? fSkinManager->GetFilename() : std::string();
  std::error_code missing;
  if (!file.empty() && std::filesystem::exists(file, missing)) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    if (stream) text = bytes.str();
  }
  fEditor->setPlainText(QString::fromStdString(text));
  fEditor->document()->setModified(false);
  // Connected after the text is loaded, so filling the editor does not run UpdateActions; the call
  // at the end sets the first state.
  connect(fEditor->document(), &QTextDocument::modificationChanged, this, [this] { UpdateActions(); });
  connect(fEditor, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateActions(); });
  connect(fEditor, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
  FollowSkinChanges(*this);
  LoadSkinColors();
  UpdateActions();
}

TSkinEditorHelperWindowForm::~TSkinEditorHelperWindowForm() = default;

bool TSkinEditorHelperWindowForm::Modified() const { return fEditor->document()->isModified(); }

// Splits at the first '=', so the value may contain more of them. An empty value still counts,
// which lets SelectColor fill in a line such as "Back=". The outputs may be set even when the
// result is false, so use them only after true.
bool TSkinEditorHelperWindowForm::CaretLineValue(std::string& oName, std::string& oValue) const {
  const std::string line = fEditor->textCursor().block().text().toStdString();
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  oName = Trim(line.substr(0, eq));
  oValue = Trim(line.substr(eq + 1));
  return !oName.empty() && oName.front() != ';' && oName.front() != '#' && oName.front() != '[';
}

void TSkinEditorHelperWindowForm::UpdateActions() {
  std::string name, value;
  fSave->setEnabled(Modified());
  fSelectColor->setEnabled(CaretLineValue(name, value));
}

void TSkinEditorHelperWindowForm::Save() {
  if (!fSkinManager) throw Exception("The skin cannot be saved: this program has no skin manager");
  // The order matters: if writing throws, the text stays marked as modified and can be saved
  // again, and the reload must find the new file in place.
  SaveBytesToFileAtomic(fSkinManager->GetFilename(), fEditor->toPlainText().toStdString());
  fEditor->document()->setModified(false);
  fSkinManager->Reload();
  UpdateActions();
}

void TSkinEditorHelperWindowForm::SelectColor() {
  std::string name, value;
  if (!CaretLineValue(name, value)) return;
  TColorConfig color;
  if (!value.empty()) color.FromString(value);
  const bool chosen = RunColorDialog ? RunColorDialog(color) : SelectColorConfig(this, color, fSkinManager);
  if (chosen) {
    // Replaces everything after the '=', including spaces, and leaves the name alone. For "Back=
    // 5" the '=' is at 4, so the selection starts at 5 and covers " 5". Inserting over a selection
    // is a single undo step.
    QTextCursor cursor = fEditor->textCursor();
    const QString line = cursor.block().text();
    const qsizetype eq = line.indexOf('=');
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, static_cast<int>(eq + 1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(color.ToString()));
  }
  // Counts as a change also after Cancel.
  fEditor->document()->setModified(true);
  UpdateActions();
}

void TSkinEditorHelperWindowForm::Find() {
  bool ok = false;
  const QString text = QInputDialog::getText(this, EditorText("Find"), EditorText("Text to find:"),
                                             QLineEdit::Normal, QString::fromStdString(fLastFind), &ok);
  if (!ok || text.isEmpty()) return;
  fLastFind = text.toStdString();
  // Searches from the caret down and, if nothing follows, once more from the top, so repeating a
  // search cycles through the matches.
  if (!fEditor->find(text)) {
    QTextCursor start = fEditor->textCursor();
    start.movePosition(QTextCursor::Start);
    fEditor->setTextCursor(start);
    fEditor->find(text);
  }
}

void TSkinEditorHelperWindowForm::hideEvent(QHideEvent* iEvent) {
  // Spontaneous hides come from the window system, such as minimising, and do not ask. After a No
  // the text keeps its modified flag.
  if (!iEvent->spontaneous() && Modified() && ConfirmYesNo(Translate("Save changes to skin.ini?"), true)) Save();
  TBaseHelperWindowForm::hideEvent(iEvent);
}

void TSkinEditorHelperWindowForm::LoadSkinColors() {
  // Without a skin manager a default palette supplies the colours.
  ISkinColorsPtr colors = fSkinManager;
  if (!colors) colors = std::make_shared<TSkinPalette>();
  auto qcolor = [&](TSystemColor iColor) { return ColorToQColor(colors->GetEffectiveColor(TColorConfig(iColor))); };
  QPalette palette = fEditor->palette();
  palette.setColor(QPalette::Base, qcolor(syscolWindow));
  palette.setColor(QPalette::Text, qcolor(syscolWindowText));
  fEditor->setPalette(palette);
  // The cast holds because the constructor puts nothing but a TIniEditor into fEditor.
  auto* editor = static_cast<TIniEditor*>(fEditor);
  editor->GutterColor = qcolor(syscolBtnFace);
  editor->GutterTextColor = qcolor(syscolWindowText);
  // The gutter reads its two colours only while painting, so new ones need a repaint to show.
  fGutter->update();
}

void TSkinEditorHelperWindowForm::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_SKIN_CHANGE) LoadSkinColors();
  TBaseHelperWindowForm::DoProcessMessage(iMessage);
}

}  // namespace skarvel
