#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One OSC message: an address and typed arguments (int32, int64, float,
// string), and for a received one the sender's address and port.
class ofxOscMessage {
 public:
  using Arg = std::variant<int32_t, int64_t, float, std::string>;

  void clear();  // address, arguments and sender

  void setAddress(const std::string& address) { address_ = address; }
  const std::string& getAddress() const { return address_; }

  void setRemoteEndpoint(const std::string& host, int port);
  const std::string& getRemoteIp() const { return remoteHost_; }
  int getRemotePort() const { return remotePort_; }

  void addIntArg(int32_t value) { args_.emplace_back(value); }
  void addInt64Arg(int64_t value) { args_.emplace_back(value); }
  void addFloatArg(float value) { args_.emplace_back(value); }
  void addStringArg(const std::string& value) { args_.emplace_back(value); }

  int getNumArgs() const { return static_cast<int>(args_.size()); }
  const std::vector<Arg>& getArgs() const { return args_; }

  // "int32", "int64", "float", "string", or "INDEX OUT OF BOUNDS".
  std::string getArgTypeName(int index) const;

  // Read as another type: int32 and float convert each way (with a warning
  // line); anything else, or an index out of bounds, gives 0 or "" (with an
  // error line).
  int32_t getArgAsInt32(int index) const;
  float getArgAsFloat(int index) const;
  std::string getArgAsString(int index) const;

  // Same address and arguments; floats compare by their bits, so NaN equals
  // itself. The sender is not compared.
  bool sameContent(const ofxOscMessage& other) const;

 private:
  const Arg* argAt(int index, const char* readAs) const;

  std::string address_;
  std::vector<Arg> args_;
  std::string remoteHost_;
  int remotePort_ = 0;
};
