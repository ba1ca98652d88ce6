#pragma once
// Secrets (passwords, tokens, keys) are never shown in clear: the fields that
// hold one are found by the caption beside them or their binding name, and a
// window walk reports those that show their text.
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;
class QWidget;

namespace skarvel {

// The caption of an edit: its form layout's label, a label whose buddy it is,
// or the label left of it in a grid or box layout; empty when it has none.
std::string CaptionOfField(const QLineEdit& iEdit);
// Whether a caption or binding name names a secret ("Password:", "Token:", "Partner Key:").
bool NamesSecret(const std::string& iCaptionOrName);
// A "Show" button for a secret field: the secret stays masked until the user
// presses it (to note a generated password, say) and is masked again when the
// button is released or MaskSecret is called. The caller places the button.
QToolButton* MakeShowSecretButton(QLineEdit& iEdit, QWidget* iParent);
void MaskSecret(QLineEdit& iEdit);
// The captions (or names) of the line edits below iRoot that hold a secret but
// do not mask it.
std::vector<std::string> UnmaskedSecretFields(const QWidget& iRoot);

}  // namespace skarvel
