#pragma once
// The backend's store in one SQLite file (the default): one connection.
#include <map>
#include <string>

#include "platform/BackendStore.h"
#include "platform/SqliteDb.h"

class SqliteBackendStore : public BackendStore {
 public:
  SqliteBackendStore(std::string path, int busyTimeoutMs);
  ~SqliteBackendStore() override;
  SqliteBackendStore(const SqliteBackendStore&) = delete;
  SqliteBackendStore& operator=(const SqliteBackendStore&) = delete;

  BackendError open() override;
  void close() override;
  std::string where() const override { return path_; }
  const std::string& path() const { return path_; }

  BackendError save(BackendObject& object) override;
  BackendError remove(BackendObject& object) override;
  BackendError find(const BackendQuery& query, std::vector<std::shared_ptr<BackendObject>>& results) override;
  BackendError count(const BackendQuery& query, long long& result) override;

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

// A field's value from a row's type code (n, b, s, d, p) at col and its
// value and ref_class after it; nothing for any other code.
FValue storedFieldValue(const SqliteStatement& row, int col);
