#pragma once
// How the remote modules' script functions find "the iIndex-th remote of a
// kind": the controller's list counts only remotes with the interface.
#include <string>

#include "Instance/remotes/BaseRemote.h"

namespace skarvel {

// The iIndex-th remote (from 0) with interface I; raises "Unable to locate
// remote: <reason>" when there is none.
template <class I>
std::shared_ptr<I> FindScriptRemote(IInstanceData& iInstance, int iIndex) {
  try {
    return TBaseRemoteAction::FindRemoteOf<I>(iInstance, iIndex);
  } catch (const std::exception& e) {
    throw Exception(std::string("Unable to locate remote: ") + e.what());
  }
}

}  // namespace skarvel
