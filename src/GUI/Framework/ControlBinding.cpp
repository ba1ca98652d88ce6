/*
 * Copies values between Qt widgets and named fields of an object, once on request or continuously
 * while a binding lives. A load turns the field into text first and then picks the setter by the
 * widget's class; a save reads the widget by the same class test and ends in SetField. The live
 * binding loads first, then connects the edit signals and lastly observes the object, so that
 * filling the controls writes nothing back. Afterwards an edit runs through ControlEdited to the
 * field, and the object's change message runs through the queue to Reload. The flag fLoading keeps
 * these two directions from feeding each other.
 */
#include "GUI/Framework/ControlBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

#include "Classes/messages/Messages.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/RadioGroup.h"

namespace skarvel {

namespace {

// Never returns, so the class tests that end here need no value for an unknown widget. In a save
// it raises before SetField is reached, and the field stays as it was.
[[noreturn]] void BindingUnsupported(QWidget* iControl) {
  throw Exception("Cannot use LinkTo with " + std::string(iControl->metaObject()->className()));
}

std::string BindingText(const QString& iText) { return iText.toStdString(); }

}  // namespace

void LoadLinkedControl(QWidget* iControl, const TLinkTo& iLink, ISerializable& iObject) {
  TVariant value = iObject.GetField(iLink.Field);
  std::string text = value.AsString();
  // The comparison is on the text form. With a default of "100", a field holding 100 loads as an
  // empty line edit, and saving that empty edit writes "100" again. An empty DefaultValue turns
  // this off.
  if (!iLink.DefaultValue.empty() && text == iLink.DefaultValue) {
    value = std::string();
    text.clear();
  }
  const QString qtext = QString::fromStdString(text);
  // An empty text is not converted to a number or boolean: it unticks a check box, leaves a radio
  // button off even when its EnumValue is 0, and gives 0 for an index or a spin box.
  if (auto* edit = qobject_cast<QLineEdit*>(iControl)) edit->setText(qtext);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(iControl)) memo->setPlainText(qtext);
  else if (auto* rich = qobject_cast<QTextEdit*>(iControl)) rich->setPlainText(qtext);
  else if (auto* check = qobject_cast<QCheckBox*>(iControl)) check->setChecked(!text.empty() && value.AsBoolean());
  else if (auto* radio = qobject_cast<QRadioButton*>(iControl))
    radio->setChecked(!text.empty() && value.AsInteger() == iLink.EnumValue);
  else if (auto* combo = qobject_cast<QComboBox*>(iControl)) {
    // An editable combo box is bound by its text, a fixed list by its index: a field of 2 selects
    // the third entry. SaveLinkedControl makes the same distinction, and the two must agree.
    if (combo->isEditable()) combo->setEditText(qtext);
    else combo->setCurrentIndex(text.empty() ? 0 : value.AsInteger());
  } else if (auto* group = qobject_cast<TRadioGroup*>(iControl)) group->SetItemIndex(text.empty() ? 0 : value.AsInteger());
  else if (auto* spin = qobject_cast<QSpinBox*>(iControl)) spin->setValue(text.empty() ? 0 : value.AsInteger());
  else BindingUnsupported(iControl);
}

void SaveLinkedControl(QWidget* iControl, const TLinkTo& iLink, ISerializable& iObject) {
  TVariant value;
  if (auto* edit = qobject_cast<QLineEdit*>(iControl)) {
    const std::string text = BindingText(edit->text());
    value = text.empty() ? iLink.DefaultValue : text;
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(iControl)) value = BindingText(memo->toPlainText());
  else if (auto* rich = qobject_cast<QTextEdit*>(iControl)) value = BindingText(rich->toPlainText());
  else if (auto* check = qobject_cast<QCheckBox*>(iControl)) value = check->isChecked();
  else if (auto* radio = qobject_cast<QRadioButton*>(iControl)) {
    if (!radio->isChecked()) return;  // the ticked button of the group writes
    value = int64_t(iLink.EnumValue);
  } else if (auto* combo = qobject_cast<QComboBox*>(iControl)) {
    if (combo->isEditable()) value = BindingText(combo->currentText());
    else value = int64_t(combo->currentIndex());
  } else if (auto* group = qobject_cast<TRadioGroup*>(iControl)) value = int64_t(group->ItemIndex());
  else if (auto* spin = qobject_cast<QSpinBox*>(iControl)) value = int64_t(spin->value());
  else BindingUnsupported(iControl);
  iObject.SetField(iLink.Field, value);
}

void LoadLinkedControls(const TLinkedControls& iLinks, ISerializable& iObject) {
  for (const auto& [control, link] : iLinks.Links()) LoadLinkedControl(control, link, iObject);
}

// Several radio buttons may link to one field: the unticked ones return without writing, so their
// place in the list does not matter. An exception ends the loop with the earlier fields already
// written.
void SaveLinkedControls(const TLinkedControls& iLinks, ISerializable& iObject) {
  for (const auto& [control, link] : iLinks.Links()) SaveLinkedControl(control, link, iObject);
}

TLiveControlBinding::TLiveControlBinding(IInstanceData& iInstance, TLinkedControls iLinks, ISerializablePtr iObject)
    : fLinks(std::move(iLinks)), fObject(std::move(iObject)) {
  // Loads before the signals are connected, so the first fill cannot come back as edits.
  Reload();
  for (const auto& [control, link] : fLinks.Links()) {
    QWidget* c = control;
    const TLinkTo l = link;
    auto edited = [this, c, l] { ControlEdited(c, l); };
    // A context object per link, so that the connections end with the binding.
    auto context = std::make_unique<QObject>();
    // A line edit reports on Enter or when it loses focus, so half-typed text stays out of the
    // object; a memo reports at each change of its text.
    if (auto* edit = qobject_cast<QLineEdit*>(c)) QObject::connect(edit, &QLineEdit::editingFinished, context.get(), edited);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(c))
      QObject::connect(memo, &QPlainTextEdit::textChanged, context.get(), edited);
    else if (auto* check = qobject_cast<QCheckBox*>(c)) QObject::connect(check, &QCheckBox::toggled, context.get(), edited);
    else if (auto* radio = qobject_cast<QRadioButton*>(c))
      QObject::connect(radio, &QRadioButton::toggled, context.get(), edited);
    else if (auto* combo = qobject_cast<QComboBox*>(c)) {
      // These change signals also fire when code sets the value, which is why Reload has to block
      // them.
      if (combo->isEditable()) QObject::connect(combo, &QComboBox::currentTextChanged, context.get(), edited);
      else QObject::connect(combo, &QComboBox::currentIndexChanged, context.get(), edited);
    } else if (auto* group = qobject_cast<TRadioGroup*>(c))
      QObject::connect(group, &TRadioGroup::ItemIndexChanged, context.get(), edited);
    else if (auto* spin = qobject_cast<QSpinBox*>(c))
      QObject::connect(spin, &QSpinBox::valueChanged, context.get(), edited);
    fConnections.push_back(std::move(context));
  }
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TLiveControlBinding", false);
  const TMessageType change = fObject->GetChangeMessage();
  fQueue->SetOnMessage([this, change](const TMessageRec& iMessage) {
    if (iMessage.MessageType == change) Reload();
  });
  // Observing starts once the handler is in place, so no change message meets a queue without one.
  fQueue->BeginObserve(fObject);
}

// The message source goes first: after EndObserve and the queue's end no Reload can be started
// from there. Clearing the contexts then disconnects the edit handlers, which hold a pointer to
// this binding.
TLiveControlBinding::~TLiveControlBinding() {
  fQueue->EndObserve(fObject);
  fQueue.reset();
  fConnections.clear();
}

void TLiveControlBinding::Reload() {
  if (fLoading) return;
  fLoading = true;
  try {
    for (const auto& [control, link] : fLinks.Links()) {
      // Blocking covers this control alone. Ticking one radio button can untick a sibling whose
      // signals are not blocked; fLoading stops that one in ControlEdited. The former blocking
      // state is put back on failure too, or the control would stay mute.
      const bool blocked = control->blockSignals(true);
      try {
        LoadLinkedControl(control, link, *fObject);
      } catch (...) {
        control->blockSignals(blocked);
        throw;
      }
      control->blockSignals(blocked);
    }
  } catch (...) {
    // Without this reset a failed load would leave the binding ignoring later edits and reloads.
    fLoading = false;
    throw;
  }
  fLoading = false;
}

void TLiveControlBinding::ControlEdited(QWidget* iControl, const TLinkTo& iLink) {
  if (fLoading) return;
  SaveLinkedControl(iControl, iLink, *fObject);
}

}  // namespace skarvel
