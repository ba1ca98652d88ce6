/*
 * Gives a marker its own action list, which the instance's factory creates in the constructor and
 * which is stored together with the marker. The class is registered once per interface ID, so a
 * request for either interface can produce it.
 */
#include "Playlist/ActionsCueDataItem.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

IActionsCueDataItem::~IActionsCueDataItem() = default;

void TActionsCueDataItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Actions").Description("Action List");
  TFieldDeclarer<TActionsCueDataItem> f(d);
  f.Serializable("Actions", &TActionsCueDataItem::fActions, {.AlwaysDeepCopy = true, .OmitIfEmpty = true});
}

TActionsCueDataItem::TActionsCueDataItem(IInstanceData& iInstance, TTimeValue iPosition)
    : TBaseCueDataItem(iInstance, iPosition), fActions(iInstance.GetFactory().CreateActionList()) {}

// Without a list the parameters are an empty text.
std::string TActionsCueDataItem::DoGetParameters() { return fActions ? fActions->GetCaptions() : std::string(); }

void RegisterActionsCueDataItem(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TActionsCueDataItem>(ICueDataItem::IID);
  iFactory.RegisterClass<TActionsCueDataItem>(IAddableCueDataItem::IID);
}

}  // namespace skarvel
