#pragma once
// The backend's store, as its requests see it: objects, their fields and
// relations, kept in a SQLite file (SqliteBackendStore) or on a PostgreSQL
// server shared by every player (PostgresBackendStore). Class names, keys
// and values are always bound as parameters. A store is used by one thread
// at a time (the service thread, or a test).
#include <memory>
#include <string>
#include <vector>

#include "platform/BackendObject.h"
#include "platform/BackendQuery.h"

// A failure of a backend request: the service's numeric code and what went
// wrong. Code 0 is success.
struct BackendError {
  int code = 0;
  std::string message;
  explicit operator bool() const { return code != 0; }

  // The codes, one per cause.
  static constexpr int kInternal = 1;          // any other failure of the store
  static constexpr int kConnectionFailed = 100;  // the store cannot be opened, read or written, or reached
  static constexpr int kObjectNotFound = 101;  // saving an object that is no longer stored
  static constexpr int kMissingObjectId = 104;  // a referenced object or relation member was never saved
  static constexpr int kIncorrectType = 111;   // incrementing a key that holds no number
  static constexpr int kTimeout = 124;         // the store stayed busy or silent past the timeout

  // "{code = 124; error = "database is locked";}"
  std::string userInfo() const;
};

class BackendStore {
 public:
  virtual ~BackendStore() = default;

  // Opens the store when it is not open yet (also after an earlier failure).
  virtual BackendError open() = 0;
  virtual void close() = 0;
  // What log lines name: the file, or the server's host, port and database.
  virtual std::string where() const = 0;

  // Writes the object's pending changes in one transaction; the first save
  // gives it its identifier. On failure the changes stay pending.
  virtual BackendError save(BackendObject& object) = 0;
  // Saves of several different objects asked for one after another, in that
  // order: each its own outcome, as save gives it. A store may commit them
  // together (a server whose every commit waits for its disk).
  virtual void saveAll(const std::vector<BackendObject*>& objects, std::vector<BackendError>& errors);
  // Removes the object, its fields and its relations (nothing for an object
  // that was never stored or is already gone).
  virtual BackendError remove(BackendObject& object) = 0;
  virtual BackendError find(const BackendQuery& query, std::vector<std::shared_ptr<BackendObject>>& results) = 0;
  virtual BackendError count(const BackendQuery& query, long long& result) = 0;
};

// The reason a script is handed for a failure code: "Request Timeout",
// "Connection Failed", otherwise empty (the code itself is handed over).
const char* backendReason(int code);

// Ten random letters and digits: a new object's identifier. False when no
// random bytes could be had.
bool randomObjectId(std::string& id);
