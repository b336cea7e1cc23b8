#pragma once
// The platform's object model for structured values: what scripts hand to the
// analytics and backend clients, and what the backend hands back. A value is
// nil (no object), null, a boolean number, a number (double), a string
// (UTF-8), an array, a dictionary (ordered pairs, one per distinct key), a
// date or a reference to a backend object.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class BackendObject;

class FValue {
 public:
  struct Null {};
  struct Date {
    double secondsSince1970 = 0;
  };
  // A backend object by reference: the object itself, whose identifier may
  // still be unknown when it is referenced.
  struct ObjectRef {
    std::shared_ptr<BackendObject> object;
  };
  using Array = std::vector<FValue>;
  using Dictionary = std::vector<std::pair<FValue, FValue>>;

  enum class Kind { Nil, Null, Bool, Number, String, Array, Dictionary, Date, ObjectRef };

  FValue() = default;
  static FValue null() { return FValue(Null{}); }
  static FValue boolean(bool b) { return FValue(b); }
  static FValue number(double d) { return FValue(d); }
  static FValue string(std::string s) { return FValue(std::move(s)); }
  static FValue array(Array a = {}) { return FValue(std::move(a)); }
  static FValue dictionary(Dictionary d = {}) { return FValue(std::move(d)); }
  static FValue date(double secondsSince1970) { return FValue(Date{secondsSince1970}); }
  static FValue reference(std::shared_ptr<BackendObject> o) { return FValue(ObjectRef{std::move(o)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }

  bool asBool() const { return std::get<bool>(v_); }
  double asNumber() const { return std::get<double>(v_); }
  // A boolean number reads as 1 or 0, any other number as itself.
  double numberValue() const { return kind() == Kind::Bool ? (asBool() ? 1.0 : 0.0) : asNumber(); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Dictionary& asDictionary() const { return std::get<Dictionary>(v_); }
  double asDate() const { return std::get<Date>(v_).secondsSince1970; }
  const std::shared_ptr<BackendObject>& asObject() const { return std::get<ObjectRef>(v_).object; }

  // Adds a pair to a dictionary; a key equal to one already there replaces
  // that pair's value (the later entry wins) and keeps its place.
  void setPair(FValue key, FValue value);

  // Equality as the object model sees it: numbers and boolean numbers compare
  // by value, strings by their text, collections element by element, object
  // references by identity.
  friend bool operator==(const FValue& a, const FValue& b);

  // The text a log line shows for the value ("(null)" for nil, "<null>" for
  // null, strings as they are, arrays and dictionaries in parentheses and
  // braces).
  std::string description() const;

 private:
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, FValue>)
  explicit FValue(T v) : v_(std::move(v)) {}

  std::variant<std::monostate, Null, bool, double, std::string, Array, Dictionary, Date, ObjectRef> v_;
};

// The shortest decimal text that reads back as the same double ("3", "2.5",
// "1e+300"); "nan", "inf" and "-inf" for the rest.
std::string numberText(double d);
