#include "DB/DBPlayLogOutbox.h"

#include <filesystem>

#include "Classes/text/Tools.h"

namespace skarvel {

TDBPlayLogOutbox::TDBPlayLogOutbox(std::string iFilename) : fFilename(std::move(iFilename)) {
  std::error_code ec;
  if (!std::filesystem::exists(fFilename, ec)) return;
  try {
    auto stored = JSONFileToPersistentStorage(fFilename)->AsArray();
    for (const auto& e : *stored) {
      auto entry = e->AsObject();
      fEntries.push_back({entry->FindString("Request", ""), entry->FindString("Station", ""),
                          entry->GetValue("Body")->AsObject()});
    }
  } catch (const std::exception&) {
    fEntries.clear();
    std::filesystem::rename(fFilename, fFilename + ".bad", ec);
  }
}

void TDBPlayLogOutbox::Save() {
  auto stored = CreatePersistentArray();
  for (const auto& e : fEntries) {
    auto entry = CreatePersistentObject();
    entry->SetString("Request", e.Request)->SetString("Station", e.Station)->SetObject("Body", e.Body);
    stored->Add(entry);
  }
  std::filesystem::create_directories(std::filesystem::path(fFilename).parent_path());
  SaveBytesToFileAtomic(fFilename, stored->AsJSon(false, true));
}

void TDBPlayLogOutbox::Add(const TDBPlayLogEntry& iEntry) {
  std::lock_guard guard(fLock);
  fEntries.push_back(iEntry);
  try {
    Save();
  } catch (...) {
    fEntries.pop_back();
    throw;
  }
}

int TDBPlayLogOutbox::Flush(const std::function<void(const TDBPlayLogEntry&)>& iSend, std::string& oError) {
  std::lock_guard guard(fLock);
  int sent = 0;
  oError.clear();
  while (!fEntries.empty()) {
    try {
      iSend(fEntries.front());
    } catch (const std::exception& e) {
      oError = e.what();
      break;
    }
    fEntries.erase(fEntries.begin());
    ++sent;
    // Sent entries that stay in the file would go again after a crash; the
    // database takes a repeated entry once, so that is harmless. A file that
    // cannot be written stops the run like a failed send: the entries not
    // sent stay, in memory and in the file, and nothing escapes the caller.
    try {
      Save();
    } catch (const std::exception& e) {
      oError = std::string("Cannot update the play-log outbox: ") + e.what();
      break;
    }
  }
  return sent;
}

size_t TDBPlayLogOutbox::Count() {
  std::lock_guard guard(fLock);
  return fEntries.size();
}

}  // namespace skarvel
