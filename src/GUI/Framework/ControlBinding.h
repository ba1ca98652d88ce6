#pragma once
// Controls linked to fields of an edited object by name: a form lists its
// links (the control and the field, with an optional default text and the
// value a radio button stands for) and two routines copy between the controls
// and the object's GetField/SetField. TLiveControlBinding keeps the links
// alive: an edit writes the field at once, and a change of the object, made
// on any thread, reloads the controls on the GUI thread.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/objects/SerializableObject.h"

class QObject;
class QWidget;

namespace skarvel {

struct TLinkTo {
  std::string Field;
  std::string DefaultValue;  // shown as an empty text, written back for an empty edit
  int EnumValue = 0;         // the value a radio button stands for
};

class TLinkedControls {
public:
  void Link(QWidget* iControl, std::string iField, std::string iDefaultValue = "", int iEnumValue = 0) {
    fLinks.push_back({iControl, TLinkTo{std::move(iField), std::move(iDefaultValue), iEnumValue}});
  }
  const std::vector<std::pair<QWidget*, TLinkTo>>& Links() const { return fLinks; }

private:
  std::vector<std::pair<QWidget*, TLinkTo>> fLinks;
};

// Copies the object's fields into the controls, in link order. Raises
// "Cannot use LinkTo with %s" for a control of an unsupported kind and the
// object's "Unknown field: %s"; links handled before keep their values.
void LoadLinkedControls(const TLinkedControls& iLinks, ISerializable& iObject);
// Copies the controls into the object's fields, in link order.
void SaveLinkedControls(const TLinkedControls& iLinks, ISerializable& iObject);
void LoadLinkedControl(QWidget* iControl, const TLinkTo& iLink, ISerializable& iObject);
void SaveLinkedControl(QWidget* iControl, const TLinkTo& iLink, ISerializable& iObject);

class TVCLMessageQueue;

class TLiveControlBinding {
public:
  // iObject must be observable (an update object) for changes to come back.
  TLiveControlBinding(IInstanceData& iInstance, TLinkedControls iLinks, ISerializablePtr iObject);
  ~TLiveControlBinding();  // out of line: QObject is complete there
  TLiveControlBinding(const TLiveControlBinding&) = delete;
  TLiveControlBinding& operator=(const TLiveControlBinding&) = delete;

  void Reload();

private:
  void ControlEdited(QWidget* iControl, const TLinkTo& iLink);

  TLinkedControls fLinks;
  ISerializablePtr fObject;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  bool fLoading = false;
  std::vector<std::unique_ptr<QObject>> fConnections;
};

}  // namespace skarvel
