/*
 * Reads rows by number and puts them into the order asked for, whatever order the answer has, and
 * keeps the short queue of wanted pages, newest last.
 */
#include "DB/DBItemRows.h"

#include <algorithm>
#include <unordered_map>

#include "Classes/text/Tools.h"

namespace skarvel {

std::vector<IPersistentObjectPtr> ReadDBItemRows(const TDBItemRowsRequest& iRequest, const std::vector<int>& iKeys) {
  std::string ids;
  for (int key : iKeys) ids += (ids.empty() ? "" : ",") + std::to_string(key);
  auto answer = std::dynamic_pointer_cast<IPersistentArray>(iRequest({"ids=" + ids, "sorted=false"}));
  std::unordered_map<int, IPersistentObjectPtr> byKey;
  for (int i = 0; answer && i < answer->GetCount(); ++i) {
    auto object = std::dynamic_pointer_cast<IPersistentObject>(answer->GetItem(i));
    int32_t number = 0;
    if (object && TryStrToInt32(object->FindString("DatabaseID", ""), number)) byKey[number] = object;
  }
  std::vector<IPersistentObjectPtr> rows(iKeys.size());
  for (size_t i = 0; i < iKeys.size(); ++i) {
    auto it = byKey.find(iKeys[i]);
    // Every key gets an entry, so rows[i] belongs to iKeys[i] throughout.
    rows[i] = it != byKey.end() ? it->second : CreatePersistentObject();
  }
  return rows;
}

bool WantDBItemPage(std::vector<int>& ioWanted, int iPage, int iMaxPages) {
  auto wanted = std::find(ioWanted.begin(), ioWanted.end(), iPage);
  // Already the newest: the queue stays as it is and the reader need not wake.
  if (wanted != ioWanted.end() && wanted + 1 == ioWanted.end()) return false;
  if (wanted != ioWanted.end()) ioWanted.erase(wanted);
  ioWanted.push_back(iPage);
  // Trims from the oldest end: with a limit of 3, page 4 turns 1, 2, 3 into 2, 3, 4.
  if (ioWanted.size() > static_cast<size_t>(iMaxPages)) ioWanted.erase(ioWanted.begin(), ioWanted.end() - iMaxPages);
  return true;
}

}  // namespace skarvel
