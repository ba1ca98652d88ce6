/*
 * Finds line edits that hold a secret yet show it, and gives such edits a button that switches the
 * masking. The search takes an edit's caption from the labels around it, tests it against a
 * pattern of secret words and falls back to the object name. Button and edit are tied by a
 * property on the edit, through which MaskSecret finds the button again.
 */
#include "GUI/Framework/SecretFields.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

constexpr const char* kShowButton = "skarvelShowSecretButton";

QString LabelText(QWidget* iWidget) {
  auto* label = qobject_cast<QLabel*>(iWidget);
  return label ? label->text() : QString();
}

// Goes depth first through nested layouts, because the parent's top layout may hold the edit only
// through an inner one. An item without a layout passes null, which ends that branch.
QLayout* LayoutHolding(QLayout* iLayout, QWidget* iWidget) {
  if (!iLayout) return nullptr;
  for (int i = 0; i < iLayout->count(); ++i) {
    QLayoutItem* item = iLayout->itemAt(i);
    if (item->widget() == iWidget) return iLayout;
    if (QLayout* inner = LayoutHolding(item->layout(), iWidget)) return inner;
  }
  return nullptr;
}

}  // namespace

// A buddy label wins over position; only without one does the layout that directly holds the edit
// decide. The const_cast is there because the layout lookups take a non-const widget; nothing is
// changed through it.
std::string CaptionOfField(const QLineEdit& iEdit) {
  auto* edit = const_cast<QLineEdit*>(&iEdit);
  QWidget* parent = edit->parentWidget();
  if (!parent) return {};
  for (QLabel* label : parent->findChildren<QLabel*>())
    if (label->buddy() == edit) return label->text().toStdString();
  QLayout* layout = LayoutHolding(parent->layout(), edit);
  if (auto* form = qobject_cast<QFormLayout*>(layout)) return LabelText(form->labelForField(edit)).toStdString();
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(edit), &row, &column, &rowSpan, &columnSpan);
    // Empty cells are stepped over, and the first occupied one decides: if it holds no label, the
    // caption is empty.
    for (int c = column - 1; c >= 0; --c)
      if (QLayoutItem* item = grid->itemAtPosition(row, c)) return LabelText(item->widget()).toStdString();
    return {};
  }
  if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
    const int index = box->indexOf(edit);
    if (index > 0) return LabelText(box->itemAt(index - 1)->widget()).toStdString();
  }
  return {};
}

// Matches anywhere in the text and in any case: "Partner Key:" and "Token:" match, "Token
// lifetime" does not, and "Key" alone does not either.
bool NamesSecret(const std::string& iCaptionOrName) {
  static const QRegularExpression secret(
      R"(password|passwort|passphrase|token(?!\s*(lifetime|expir|validity))|secret|\b(api|partner|access|private|secret)\s*key\b|partnerkey|apikey)",
      QRegularExpression::CaseInsensitiveOption);
  return secret.match(QString::fromStdString(iCaptionOrName)).hasMatch();
}

QToolButton* MakeShowSecretButton(QLineEdit& iEdit, QWidget* iParent) {
  auto* button = new QToolButton(iParent);
  button->setText(QString::fromStdString(Translate("Show")));
  button->setCheckable(true);
  button->setChecked(false);
  button->setFocusPolicy(Qt::StrongFocus);
  iEdit.setEchoMode(QLineEdit::Password);
  iEdit.setProperty(kShowButton, QVariant::fromValue(static_cast<QObject*>(button)));
  QLineEdit* edit = &iEdit;
  QObject::connect(button, &QToolButton::toggled, edit, [edit](bool iShown) {
    edit->setEchoMode(iShown ? QLineEdit::Normal : QLineEdit::Password);
  });
  return button;
}

void MaskSecret(QLineEdit& iEdit) {
  if (auto* button = qobject_cast<QToolButton*>(iEdit.property(kShowButton).value<QObject*>())) button->setChecked(false);
  // Needed besides the button: an edit without one has no toggled handler, and a button already up
  // emits no signal.
  iEdit.setEchoMode(QLineEdit::Password);
}

std::vector<std::string> UnmaskedSecretFields(const QWidget& iRoot) {
  std::vector<std::string> result;
  for (QLineEdit* edit : iRoot.findChildren<QLineEdit*>()) {
    if (edit->echoMode() == QLineEdit::Password || edit->echoMode() == QLineEdit::NoEcho) continue;
    // A line edit inside a spin box or combo box holds a number or a choice.
    if (!qobject_cast<QWidget*>(edit->parent()) || edit->parentWidget()->inherits("QAbstractSpinBox") ||
        edit->parentWidget()->inherits("QComboBox"))
      continue;
    std::string caption = CaptionOfField(*edit);
    // The result carries the caption or name that matched, never the edit's text.
    if (NamesSecret(caption)) result.push_back(caption);
    else if (NamesSecret(edit->objectName().toStdString())) result.push_back(edit->objectName().toStdString());
  }
  return result;
}

}  // namespace skarvel
