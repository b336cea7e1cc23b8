#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pd {

// A Pd list: floats and symbols in order.
class List {
 public:
  void addFloat(float f) { atoms_.emplace_back(f); }
  void addSymbol(const std::string& s) { atoms_.emplace_back(s); }
  std::size_t len() const { return atoms_.size(); }
  bool isFloat(std::size_t i) const { return std::holds_alternative<float>(atoms_.at(i)); }
  bool isSymbol(std::size_t i) const { return std::holds_alternative<std::string>(atoms_.at(i)); }
  float getFloat(std::size_t i) const { return isFloat(i) ? std::get<float>(atoms_[i]) : 0.f; }
  std::string getSymbol(std::size_t i) const { return isSymbol(i) ? std::get<std::string>(atoms_[i]) : ""; }
  // Each element as text followed by a blank.
  std::string toString() const;
  // One type letter per element: 'f' or 's'.
  std::string types() const;
  void clear() { atoms_.clear(); }

 private:
  std::vector<std::variant<float, std::string>> atoms_;
};

struct Patch {
  void* handle = nullptr;
  int dollarZero = 0;
  std::string filename;
  std::string folder;
  bool isValid() const { return handle != nullptr; }
};

}  // namespace pd

// What the Pd engine tells its listeners: console lines and MIDI to every
// listener, the rest only for the sources the listener subscribed to.
class ofxPdListener {
 public:
  virtual ~ofxPdListener() = default;
  virtual void print(const std::string& message) {}
  virtual void receiveBang(const std::string& source) {}
  virtual void receiveFloat(const std::string& source, float value) {}
  virtual void receiveSymbol(const std::string& source, const std::string& symbol) {}
  virtual void receiveList(const std::string& source, const pd::List& list) {}
  virtual void receiveMessage(const std::string& source, const std::string& msg, const pd::List& list) {}
  virtual void receiveNoteOn(int channel, int pitch, int velocity) {}
  virtual void receiveControlChange(int channel, int controller, int value) {}
  virtual void receiveProgramChange(int channel, int value) {}
  virtual void receivePitchBend(int channel, int value) {}
  virtual void receiveAftertouch(int channel, int value) {}
  virtual void receivePolyAftertouch(int channel, int pitch, int value) {}
  virtual void receiveMidiByte(int port, int byte) {}
};

// The wrapper of the one embedded Pd engine. Every call takes one recursive
// mutex, so a listener notified inside Pd's processing may send back at once.
class ofxPd {
 public:
  ofxPd();
  ~ofxPd();
  ofxPd(const ofxPd&) = delete;
  ofxPd& operator=(const ofxPd&) = delete;

  static constexpr int blockSize() { return 64; }

  // libpd itself initialises once per process; later calls only reset the audio settings.
  bool init(int numOutChannels, int numInChannels, int sampleRate, int ticksPerBuffer = 8);

  pd::Patch openPatch(const std::string& path);
  void closePatch(pd::Patch& patch);

  void dspOn();

  void audioIn(float* input, int bufferSize, int nChannels);
  void audioOut(float* output, int bufferSize, int nChannels);

  void addListener(ofxPdListener& listener);
  void removeListener(ofxPdListener& listener);
  void addSource(const std::string& source);
  void subscribe(ofxPdListener& listener, const std::string& source);
  void unsubscribe(ofxPdListener& listener, const std::string& source);
  // Forgets the listener everywhere: the listener list and every source.
  void unsubscribeAll(ofxPdListener& listener);

  void sendBang(const std::string& dest);
  void sendFloat(const std::string& dest, float value);
  // Sends a whole list in one call, never sharing the list in progress.
  void sendList(const std::string& dest, const pd::List& list);
  void sendMessage(const std::string& dest, const std::string& msg, const pd::List& list = {});

  // One list in progress at a time.
  void startList(const std::string& dest);
  void addFloat(float value);
  void addSymbol(const std::string& symbol);
  void finish();
  bool isMessageInProgress();

  int arraySize(const std::string& name);
  bool readArray(const std::string& name, std::vector<float>& dest, int size = -1, int offset = 0);

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  friend struct ofxPdHooks;
  void dispatchPrint(const std::string& line);
  template <typename F>
  void dispatchTo(const std::string& source, F&& f);
  template <typename F>
  void dispatchAll(F&& f);

  std::recursive_mutex mutex_;
  std::vector<ofxPdListener*> listeners_;
  struct Source {
    void* binding = nullptr;
    std::vector<ofxPdListener*> subscribers;
  };
  std::map<std::string, Source> sources_;
  std::vector<float> inBuffer_;
  int numIn_ = 0;
  int numOut_ = 0;
  int ticksPerBuffer_ = 8;

  enum class Progress { none, list };
  Progress progress_ = Progress::none;
  std::string progressDest_;
  pd::List progressList_;
};
