#pragma once
// The backend client's object: one record of a named class with string keys.
// It keeps the values it knows and the changes not yet saved; the store
// (BackendStore) takes the changes when it saves and hands back what the save
// decided (identifier, dates, the stored sums of increments). Every member is
// safe to call from the main thread while the service thread saves.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FoundationValue.h"

class BackendObject {
 public:
  // A change of one key: a new value, or an increment by an amount.
  struct Op {
    bool increment = false;
    FValue value;       // a set's value
    double amount = 0;  // an increment's amount
  };
  // An edit of the relation under a key: an object added or removed.
  struct RelationEdit {
    std::string key;
    std::shared_ptr<BackendObject> member;
    bool add = true;
  };
  struct Changes {
    std::map<std::string, Op> ops;
    std::vector<RelationEdit> relations;
    bool empty() const { return ops.empty() && relations.empty(); }
  };

  explicit BackendObject(std::string className);
  ~BackendObject();
  BackendObject(const BackendObject&) = delete;
  BackendObject& operator=(const BackendObject&) = delete;

  // A reference to the stored object of that class and identifier, without
  // its data.
  static std::shared_ptr<BackendObject> withoutData(std::string className, std::string objectId);

  const std::string& className() const { return className_; }
  // Empty until the object is stored.
  std::string objectId() const;
  // The identifier the first eventual save through a server chose for the
  // object while it had none (it takes it as its own once that save is
  // sent); empty otherwise.
  std::string reservedId() const;
  void reserveId(const std::string& id);
  // The store's dates, seconds since 1970; 0 until stored.
  double createdAt() const;
  double updatedAt() const;

  // Values the store can hold: numbers, strings, booleans, dates and object
  // references. Anything else is refused (false).
  bool set(const std::string& key, FValue value);
  // Nil when the key has no value.
  FValue get(const std::string& key) const;
  std::vector<std::string> allKeys() const;
  // The local value moves by the amount at once; the store adds it to what
  // it holds when the object is saved, and the object takes that sum back.
  void increment(const std::string& key, double amount);

  // Relation edits, written at the next save. The relation remembers the
  // class of the first object added to it.
  void addToRelation(const std::string& key, std::shared_ptr<BackendObject> member);
  void removeFromRelation(const std::string& key, std::shared_ptr<BackendObject> member);
  std::string relationClass(const std::string& key) const;

  bool hasChanges() const;

  // The store's side. takeChanges moves the pending changes out; after a
  // failed save restoreChanges puts them back in front of any made since;
  // after a successful one saved records the outcome.
  Changes takeChanges();
  void restoreChanges(Changes failed);
  void saved(const std::string& objectId, double createdAt, double updatedAt, const Changes& written,
             const std::map<std::string, double>& sums);
  // Fills a fresh object from the store (find results).
  void loaded(const std::string& objectId, double createdAt, double updatedAt, std::map<std::string, FValue> values);

  // Native objects alive in the process (leak checks).
  static long liveCount();

 private:
  static void merge(Op& earlier, const Op& later);

  const std::string className_;
  mutable std::mutex mutex_;
  std::string objectId_;
  std::string reservedId_;
  double createdAt_ = 0, updatedAt_ = 0;
  std::map<std::string, FValue> values_;
  Changes pending_;
  std::map<std::string, std::string> relationClasses_;
  static std::atomic<long> live_;
};
