#pragma once
// Secrets (passwords, tokens, keys) are never shown in clear: the fields that
// hold one are found by the caption beside them or their binding name, and a
// window walk reports those that show their text.
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace skarvel {

// The caption of an edit: its form layout's label, a label whose buddy it is,
// or the label left of it in a grid or box layout; empty when it has none.
std::string CaptionOfField(const QLineEdit& iEdit);
// Whether a caption or binding name names a secret ("Password:", "Token:", "Partner Key:").
bool NamesSecret(const std::string& iCaptionOrName);
// A secret the program generated is shown so that it can be noted, until the
// user edits it; MaskSecret masks it again.
void ShowGeneratedSecret(QLineEdit& iEdit);
void MaskSecret(QLineEdit& iEdit);
// The captions (or names) of the line edits below iRoot that hold a secret but
// do not mask it (a generated one shown until edited aside).
std::vector<std::string> UnmaskedSecretFields(const QWidget& iRoot);

}  // namespace skarvel
