#pragma once
// The backend's store on a PostgreSQL server shared by every player (the
// setting TAVO_BACKEND_SERVER), in the tables scripts/backend-server.sql makes.
// Each request is one statement, so one round trip: a save writes the object,
// its fields, increments (added on the server, which says what they came to)
// and relation edits together; a find reads its page and the page's fields
// together. Saves asked for one after another share a transaction (saveAll).
// Dates are the server's clock. TAVO_BACKEND_TIMEOUT_MS is each statement's
// deadline, connecting included.
#include <map>
#include <string>
#include <vector>

#include "platform/BackendStore.h"
#include "platform/PgConnection.h"

// What one save or delete writes, with every referenced object already its
// identifier: the form an eventual one waits in.
struct BackendWrite {
  std::string key;      // an eventual one's random key: it applies once (empty: a request a script waits for)
  bool remove = false;  // a delete
  std::string className;
  std::string objectId;
  // The object had no identifier: it is made under objectId. A reserved
  // identifier (an eventual save's) may already be there, made by an
  // earlier entry, and is written to; a fresh one is never taken over.
  bool creates = false;
  bool reserved = false;
  BackendObject::Changes changes;

  // A save of the object's changes: references and relation members by
  // identifier (the object's own, when it refers to itself, included). 104
  // when one has none. reserve: a new object's identifier is reserved on it.
  static BackendError of(BackendObject& object, BackendObject::Changes changes, bool reserve, BackendWrite& out);
};

// What the server made of a write.
struct BackendWritten {
  bool applied = true;  // false: an entry with this key was applied before
  double createdAt = 0, updatedAt = 0;
  std::map<std::string, double> sums;  // the stored values of incremented keys
};

class PostgresBackendStore : public BackendStore {
 public:
  PostgresBackendStore(std::string connectionText, int timeoutMs, const StopSignal* stop);

  BackendError open() override;
  void close() override { connection_.close(); }
  std::string where() const override { return connection_.where(); }

  BackendError save(BackendObject& object) override;
  // The saves in as few transactions as there can be, so one wait for the
  // server's disk serves them all. When one of them is refused, the others
  // go alone after all; a save that names another object goes alone after
  // the ones before it are stored.
  void saveAll(const std::vector<BackendObject*>& objects, std::vector<BackendError>& errors) override;
  BackendError remove(BackendObject& object) override;
  BackendError find(const BackendQuery& query, std::vector<std::shared_ptr<BackendObject>>& results) override;
  BackendError count(const BackendQuery& query, long long& result) override;

  // One save or delete, by its key at most once.
  BackendError write(const BackendWrite& w, BackendWritten& out);

 private:
  struct Pending;
  PgConnection::Clock::time_point deadline() const;
  static Pending take(BackendObject& object);
  void writeTaken(Pending& p);
  void saveGroup(Pending* saves, std::size_t n);

  const int timeoutMs_;
  PgConnection connection_;
};
