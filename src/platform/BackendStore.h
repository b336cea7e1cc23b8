#pragma once
// The backend's store: objects, their fields and relations in one SQLite
// file. Class names, keys and values are always bound as parameters. One
// connection, used by one thread at a time (the service thread, or a test).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BackendObject.h"
#include "platform/BackendQuery.h"
#include "platform/SqliteDb.h"

// A failure of a backend request: the service's numeric code and what went
// wrong. Code 0 is success.
struct BackendError {
  int code = 0;
  std::string message;
  explicit operator bool() const { return code != 0; }

  // The codes, one per cause.
  static constexpr int kInternal = 1;          // any other failure of the store
  static constexpr int kConnectionFailed = 100;  // the store cannot be opened, read or written
  static constexpr int kObjectNotFound = 101;  // saving an object that is no longer stored
  static constexpr int kMissingObjectId = 104;  // a referenced object or relation member was never saved
  static constexpr int kIncorrectType = 111;   // incrementing a key that holds no number
  static constexpr int kTimeout = 124;         // the store stayed busy past the timeout

  // "{code = 124; error = "database is locked";}"
  std::string userInfo() const;
};

class BackendStore {
 public:
  BackendStore(std::string path, int busyTimeoutMs);
  ~BackendStore();
  BackendStore(const BackendStore&) = delete;
  BackendStore& operator=(const BackendStore&) = delete;

  // Opens the file when it is not open yet (also after an earlier failure).
  BackendError open();
  void close();
  const std::string& path() const { return path_; }

  // Writes the object's pending changes in one transaction; the first save
  // gives it its identifier. On failure the changes stay pending.
  BackendError save(BackendObject& object);
  // Removes the object, its fields and its relations (nothing for an object
  // that was never stored or is already gone).
  BackendError remove(BackendObject& object);
  BackendError find(const BackendQuery& query, std::vector<std::shared_ptr<BackendObject>>& results);
  BackendError count(const BackendQuery& query, long long& result);

 private:
  BackendError failure(int rc) const;
  BackendError check(int rc) const;  // nothing for SQLITE_OK
  BackendError saveIn(BackendObject& object, const BackendObject::Changes& changes, std::string& id,
                      double& created, double now, std::map<std::string, double>& sums);
  BackendError loadFields(long long row, std::map<std::string, FValue>& values);

  std::string path_;
  int busyTimeoutMs_;
  SqliteDb db_;
};

// The reason a script is handed for a failure code: "Request Timeout",
// "Connection Failed", otherwise empty (the code itself is handed over).
const char* backendReason(int code);
