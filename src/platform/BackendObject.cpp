/*
 * Keeps one record's known values beside the changes not yet saved, all behind one mutex so the
 * service thread can save while the main thread edits. set and increment change the local value at
 * once and record one Op per key in pending_, folding repeats with merge, while relation edits
 * queue in order. A save takes the pending changes with takeChanges, then either hands them back
 * through restoreChanges after a failure or reports the outcome through saved, which reconciles
 * stored sums and references with edits made in between.
 */
#include "platform/BackendObject.h"

std::atomic<long> BackendObject::live_{0};

BackendObject::BackendObject(std::string className) : className_(std::move(className)) { ++live_; }
BackendObject::~BackendObject() { --live_; }
long BackendObject::liveCount() { return live_.load(); }

std::shared_ptr<BackendObject> BackendObject::withoutData(std::string className, std::string objectId) {
  auto o = std::make_shared<BackendObject>(std::move(className));
  o->objectId_ = std::move(objectId);
  return o;
}

std::string BackendObject::objectId() const {
  std::lock_guard<std::mutex> g(mutex_);
  return objectId_;
}

std::string BackendObject::reservedId() const {
  std::lock_guard<std::mutex> g(mutex_);
  return reservedId_;
}

void BackendObject::reserveId(const std::string& id) {
  std::lock_guard<std::mutex> g(mutex_);
  reservedId_ = id;
}

double BackendObject::createdAt() const {
  std::lock_guard<std::mutex> g(mutex_);
  return createdAt_;
}

double BackendObject::updatedAt() const {
  std::lock_guard<std::mutex> g(mutex_);
  return updatedAt_;
}

// Only these kinds, and a reference to an actual object, are kept; anything else returns false
// with nothing changed.
bool BackendObject::set(const std::string& key, FValue value) {
  using K = FValue::Kind;
  switch (value.kind()) {
    case K::Bool:
    case K::Number:
    case K::String:
    case K::Date:
      break;
    case K::ObjectRef:
      if (value.asObject()) break;
      return false;
    default:
      return false;
  }
  std::lock_guard<std::mutex> g(mutex_);
  values_[key] = value;
  // A set replaces any pending op for the key, a pending increment included.
  pending_.ops[key] = Op{false, std::move(value), 0};
  return true;
}

FValue BackendObject::get(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? FValue() : it->second;
}

std::vector<std::string> BackendObject::allKeys() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& kv : values_) keys.push_back(kv.first);
  return keys;
}

void BackendObject::increment(const std::string& key, double amount) {
  std::lock_guard<std::mutex> g(mutex_);
  FValue& v = values_[key];
  // 3 incremented by 2 reads 5 at once; a missing or non-number value restarts from the amount, so
  // "x" incremented by 2 reads 2.
  v = FValue::number(v.kind() == FValue::Kind::Number ? v.asNumber() + amount : amount);
  const Op op{true, FValue(), amount};
  auto it = pending_.ops.find(key);
  if (it == pending_.ops.end())
    pending_.ops.emplace(key, op);
  else
    merge(it->second, op);
}

// What `earlier` followed by `later` amounts to, left in `earlier`.
void BackendObject::merge(Op& earlier, const Op& later) {
  // Set 5 then increment 2 becomes set 7; increments of 2 and 3 become one increment of 5; a later
  // set always wins.
  if (!later.increment) {
    earlier = later;
  } else if (earlier.increment) {
    earlier.amount += later.amount;
  } else if (earlier.value.kind() == FValue::Kind::Number) {
    earlier.value = FValue::number(earlier.value.asNumber() + later.amount);
  } else {
    earlier = later;  // an increment of what was not a number starts from it
  }
}

void BackendObject::addToRelation(const std::string& key, std::shared_ptr<BackendObject> member) {
  if (!member) return;
  std::lock_guard<std::mutex> g(mutex_);
  // emplace keeps an existing entry, so only the first added member's class is recorded.
  relationClasses_.emplace(key, member->className());
  pending_.relations.push_back({key, std::move(member), true});
}

void BackendObject::removeFromRelation(const std::string& key, std::shared_ptr<BackendObject> member) {
  if (!member) return;
  std::lock_guard<std::mutex> g(mutex_);
  pending_.relations.push_back({key, std::move(member), false});
}

std::string BackendObject::relationClass(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = relationClasses_.find(key);
  return it == relationClasses_.end() ? std::string() : it->second;
}

bool BackendObject::hasChanges() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !pending_.empty();
}

BackendObject::Changes BackendObject::takeChanges() {
  std::lock_guard<std::mutex> g(mutex_);
  Changes out = std::move(pending_);
  pending_ = Changes();
  return out;
}

void BackendObject::restoreChanges(Changes failed) {
  std::lock_guard<std::mutex> g(mutex_);
  // Changes made since the take are newer, so they merge on top of the failed ones: a failed
  // increment of 2 and a new increment of 3 come back as one increment of 5.
  for (auto& [key, newer] : pending_.ops) {
    auto it = failed.ops.find(key);
    if (it == failed.ops.end())
      failed.ops.emplace(key, std::move(newer));
    else
      merge(it->second, newer);
  }
  failed.relations.insert(failed.relations.end(), std::make_move_iterator(pending_.relations.begin()),
                          std::make_move_iterator(pending_.relations.end()));
  pending_ = std::move(failed);
}

void BackendObject::saved(const std::string& objectId, double createdAt, double updatedAt, const Changes& written,
                          const std::map<std::string, double>& sums) {
  std::lock_guard<std::mutex> g(mutex_);
  objectId_ = objectId;
  createdAt_ = createdAt;
  updatedAt_ = updatedAt;
  for (const auto& [key, op] : written.ops) {
    auto newer = pending_.ops.find(key);
    // An increment takes the store's sum, plus a newer pending increment: a sum of 15 with 1
    // pending reads 16. A newer pending set keeps the local value, and a missing sum leaves the
    // value alone.
    if (op.increment) {
      auto sum = sums.find(key);
      if (sum == sums.end()) continue;
      if (newer == pending_.ops.end())
        values_[key] = FValue::number(sum->second);
      else if (newer->second.increment)
        values_[key] = FValue::number(sum->second + newer->second.amount);
    } else if (op.value.kind() == FValue::Kind::ObjectRef && newer == pending_.ops.end()) {
      // Keep a plain reference, not the live object: objects that point at
      // each other must not keep each other alive.
      const auto& target = op.value.asObject();
      // A self-reference reads objectId_ directly because objectId() would lock mutex_, which this
      // thread already holds.
      const std::string targetId = target.get() == this ? objectId_ : target->objectId();
      values_[key] = FValue::reference(withoutData(target->className(), targetId));
    }
  }
}

void BackendObject::loaded(const std::string& objectId, double createdAt, double updatedAt,
                           std::map<std::string, FValue> values) {
  std::lock_guard<std::mutex> g(mutex_);
  objectId_ = objectId;
  createdAt_ = createdAt;
  updatedAt_ = updatedAt;
  // Replaces every known value; pending changes and relation classes stay as they are.
  values_ = std::move(values);
}
