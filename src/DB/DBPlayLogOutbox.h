#pragma once
// Play-log entries that wait for the database: every entry is kept in a
// file until the database has taken it, so that entries survive a database
// that is down and a program that ends before it comes back. Entries leave
// in the order they came, each once.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

struct TDBPlayLogEntry {
  std::string Request;  // the document path, "/playlistlog/start" or "/playlistlog/stop"
  std::string Station;
  IPersistentObjectPtr Body;
};

class TDBPlayLogOutbox {
 public:
  // Takes over the entries a file left by an earlier run holds; a file that
  // cannot be read is kept aside (".bad") instead of being overwritten.
  explicit TDBPlayLogOutbox(std::string iFilename);

  // Stored before it returns; raises when the file cannot be written.
  void Add(const TDBPlayLogEntry& iEntry);
  // Hands the entries to iSend in order; an entry leaves the file once
  // iSend returned, the first that raises stops the run and stays first.
  // Returns the number sent; oError holds the message of the failure.
  int Flush(const std::function<void(const TDBPlayLogEntry&)>& iSend, std::string& oError);
  size_t Count();
  const std::string& Filename() const { return fFilename; }

 private:
  void Save();

  std::mutex fLock;
  std::string fFilename;
  std::vector<TDBPlayLogEntry> fEntries;
};

}  // namespace skarvel
