#pragma once
// Eventual saves and deletes on their way to the server, in a SQLite file
// (backend-outbox.sqlite in the documents folder): each is written here
// before it is sent and removed once the server has it, so none is lost
// while the server is away or when the program ends first. Entries go out
// oldest first. The file is made by the first entry.
#include <string>

#include "platform/PostgresBackendStore.h"
#include "platform/SqliteDb.h"

class BackendOutbox {
 public:
  explicit BackendOutbox(std::string path);
  BackendOutbox(const BackendOutbox&) = delete;
  BackendOutbox& operator=(const BackendOutbox&) = delete;

  const std::string& path() const { return path_; }
  // Appends an entry (its key included); seq says where it stands. A message
  // when the file cannot be written.
  bool add(const BackendWrite& entry, long long& seq, std::string& why);
  // The oldest entry: false when there is none (or the file cannot be read:
  // why says so).
  bool front(long long& seq, BackendWrite& entry, std::string& why);
  bool drop(long long seq, std::string& why);
  void close() { db_.close(); }

 private:
  bool open(bool create, std::string& why);

  std::string path_;
  SqliteDb db_;
};
