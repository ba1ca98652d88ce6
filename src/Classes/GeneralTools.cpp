/*
 * Picks registered classes, either by asking a list in order for a class ID or by comparing the
 * priorities of an interface's classes.
 */
#include "Classes/GeneralTools.h"

#include "Classes/Exceptions.h"

namespace skarvel {

IInterfacePtr CreateObjectFromClassList(IInstanceData& iInstance, const std::vector<IFactoryClassPtr>& iClasses,
                                        const std::string& iClassID) {
  for (const auto& c : iClasses)
    if (c->SupportsClassID(iClassID)) return c->CreateInstance(iInstance);
  throw Exception("Unknown class: " + iClassID);
}

IFactoryClassPtr FindHighestPriorityClass(IInstanceData& iInstance, const TGUID& iGUID) {
  IFactoryClassPtr best;
  // Strictly greater keeps the earlier of equals: priorities 5, 9, 9 give the second class.
  for (const auto& c : iInstance.GetFactory().GetClasses(iGUID))
    if (!best || c->GetClassPriority() > best->GetClassPriority()) best = c;
  return best;
}

}  // namespace skarvel
