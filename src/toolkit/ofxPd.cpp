/*
 * Wraps the single process-wide libpd engine. init installs libpd's C hooks once per process and
 * points activeWrapper at this object, so hook callbacks reach the most recently initialised
 * wrapper. Outgoing calls (sends, patches, arrays, audio) take the recursive mutex and call libpd.
 * libpd then answers through the hooks, which turn atoms into pd::List and fan out through
 * dispatchTo (the subscribers of one bound source) or dispatchAll (every listener). The
 * dispatchers take no lock themselves and rely on the hook running inside a locked call. audioIn
 * stores interleaved input that the next audioOut hands to libpd_process_float.
 */
#include "toolkit/ofxPd.h"

#include <algorithm>
#include <cstdio>

#include "toolkit/ofLog.h"

extern "C" {
#include "z_libpd.h"
#include "z_print_util.h"
}

namespace {
// Set by init and cleared only by the destructor of the wrapper it points at; every hook checks it
// for null before dispatching.
ofxPd* activeWrapper = nullptr;  // the one engine's hooks reach this wrapper
// Set only after libpd_init returns 0, so a failed first init installs the hooks and tries
// libpd_init again on the next call.
bool libpdInitialised = false;

// Atoms that are neither float nor symbol are skipped, so the list can be shorter than argc.
pd::List toList(int argc, t_atom* argv) {
  pd::List list;
  for (int i = 0; i < argc; ++i) {
    t_atom* a = &argv[i];
    if (libpd_is_float(a))
      list.addFloat(libpd_get_float(a));
    else if (libpd_is_symbol(a))
      list.addSymbol(libpd_get_symbol(a));
  }
  return list;
}

// Every element that is not a float is written as a symbol; the atoms live only as long as the
// vector returned to the caller.
std::vector<t_atom> toAtoms(const pd::List& list) {
  std::vector<t_atom> atoms(list.len());
  for (std::size_t i = 0; i < list.len(); ++i) {
    if (list.isFloat(i))
      libpd_set_float(&atoms[i], list.getFloat(i));
    else
      libpd_set_symbol(&atoms[i], list.getSymbol(i).c_str());
  }
  return atoms;
}
}  // namespace

// For example, a list of 1.5 and "foo" gives "1.5 foo ", with a trailing blank; %g keeps six
// significant digits, so 1234567 prints as 1.23457e+06.
std::string pd::List::toString() const {
  std::string out;
  char buf[64];
  for (std::size_t i = 0; i < len(); ++i) {
    if (isFloat(i)) {
      std::snprintf(buf, sizeof buf, "%g", double(getFloat(i)));
      out += buf;
    } else {
      out += getSymbol(i);
    }
    out += ' ';
  }
  return out;
}

// For example, a list of 1, "a" and 2 gives "fsf"; an empty list gives "".
std::string pd::List::types() const {
  std::string out;
  for (std::size_t i = 0; i < len(); ++i) out += isFloat(i) ? 'f' : 's';
  return out;
}

// libpd's C hooks, all called inside a libpd call made under the wrapper's lock.
struct ofxPdHooks {
  // Lines arrive whole here because init routes libpd's raw print hook through
  // libpd_print_concatenator.
  static void print(const char* s) {
    if (activeWrapper) activeWrapper->dispatchPrint(s);
  }
  static void bang(const char* src) {
    if (!activeWrapper) return;
    // The C strings are copied into std::string once, and the lambda captures that copy by
    // reference for every listener.
    std::string source(src);
    activeWrapper->dispatchTo(source, [&](ofxPdListener* l) { l->receiveBang(source); });
  }
  static void floatHook(const char* src, float x) {
    if (!activeWrapper) return;
    std::string source(src);
    activeWrapper->dispatchTo(source, [&](ofxPdListener* l) { l->receiveFloat(source, x); });
  }
  static void symbol(const char* src, const char* sym) {
    if (!activeWrapper) return;
    std::string source(src), s(sym);
    activeWrapper->dispatchTo(source, [&](ofxPdListener* l) { l->receiveSymbol(source, s); });
  }
  static void list(const char* src, int argc, t_atom* argv) {
    if (!activeWrapper) return;
    std::string source(src);
    // The list is built once and passed by reference to every subscriber of the source.
    pd::List l = toList(argc, argv);
    activeWrapper->dispatchTo(source, [&](ofxPdListener* x) { x->receiveList(source, l); });
  }
  static void message(const char* src, const char* msg, int argc, t_atom* argv) {
    if (!activeWrapper) return;
    std::string source(src), m(msg);
    pd::List l = toList(argc, argv);
    activeWrapper->dispatchTo(source, [&](ofxPdListener* x) { x->receiveMessage(source, m, l); });
  }
  // MIDI events carry no source, so they go to every listener regardless of subscriptions.
  static void noteOn(int ch, int pitch, int vel) {
    if (activeWrapper) activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receiveNoteOn(ch, pitch, vel); });
  }
  static void controlChange(int ch, int ctl, int val) {
    if (activeWrapper)
      activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receiveControlChange(ch, ctl, val); });
  }
  static void programChange(int ch, int val) {
    if (activeWrapper) activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receiveProgramChange(ch, val); });
  }
  static void pitchBend(int ch, int val) {
    if (activeWrapper) activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receivePitchBend(ch, val); });
  }
  static void aftertouch(int ch, int val) {
    if (activeWrapper) activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receiveAftertouch(ch, val); });
  }
  static void polyAftertouch(int ch, int pitch, int val) {
    if (activeWrapper)
      activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receivePolyAftertouch(ch, pitch, val); });
  }
  static void midiByte(int port, int byte) {
    if (activeWrapper) activeWrapper->dispatchAll([&](ofxPdListener* l) { l->receiveMidiByte(port, byte); });
  }
};

ofxPd::ofxPd() = default;

// Unbinds each source that was bound, and clears activeWrapper only if it still points here, so
// destroying an older wrapper does not cut off a newer one.
ofxPd::~ofxPd() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (auto& [name, source] : sources_)
    if (source.binding) libpd_unbind(source.binding);
  if (activeWrapper == this) activeWrapper = nullptr;
}

bool ofxPd::init(int numOutChannels, int numInChannels, int sampleRate, int ticksPerBuffer) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!libpdInitialised) {
    // The concatenator collects the pieces that libpd prints into whole lines and passes each line
    // to the concatenated hook, ofxPdHooks::print.
    libpd_set_printhook(libpd_print_concatenator);
    libpd_set_concatenated_printhook(&ofxPdHooks::print);
    libpd_set_banghook(&ofxPdHooks::bang);
    libpd_set_floathook(&ofxPdHooks::floatHook);
    libpd_set_symbolhook(&ofxPdHooks::symbol);
    libpd_set_listhook(&ofxPdHooks::list);
    libpd_set_messagehook(&ofxPdHooks::message);
    libpd_set_noteonhook(&ofxPdHooks::noteOn);
    libpd_set_controlchangehook(&ofxPdHooks::controlChange);
    libpd_set_programchangehook(&ofxPdHooks::programChange);
    libpd_set_pitchbendhook(&ofxPdHooks::pitchBend);
    libpd_set_aftertouchhook(&ofxPdHooks::aftertouch);
    libpd_set_polyaftertouchhook(&ofxPdHooks::polyAftertouch);
    libpd_set_midibytehook(&ofxPdHooks::midiByte);
    if (libpd_init() != 0) return false;
    libpdInitialised = true;
  }
  // This is set before the audio setup, so this wrapper receives the hooks even when
  // libpd_init_audio fails.
  activeWrapper = this;
  if (libpd_init_audio(numInChannels, numOutChannels, sampleRate) != 0) return false;
  numIn_ = numInChannels;
  numOut_ = numOutChannels;
  ticksPerBuffer_ = ticksPerBuffer;
  // Sized for ticksPerBuffer blocks of 64 frames on at least one channel; for example, 8 ticks and
  // 2 inputs give 8 * 64 * 2 = 1024 floats, and 0 inputs still give 512.
  inBuffer_.assign(static_cast<std::size_t>(ticksPerBuffer) * blockSize() * std::max(numInChannels, 1), 0.f);
  return true;
}

pd::Patch ofxPd::openPatch(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  pd::Patch patch;
  // The path is split at its last slash, so "patches/main.pd" gives folder "patches" and file
  // "main.pd", while a bare "main.pd" gets folder ".".
  auto slash = path.find_last_of('/');
  patch.folder = slash == std::string::npos ? "." : path.substr(0, slash);
  patch.filename = slash == std::string::npos ? path : path.substr(slash + 1);
  patch.handle = libpd_openfile(patch.filename.c_str(), patch.folder.c_str());
  // When opening fails, the handle stays null and dollarZero stays 0, and isValid reports false.
  if (patch.handle) patch.dollarZero = libpd_getdollarzero(patch.handle);
  return patch;
}

void ofxPd::closePatch(pd::Patch& patch) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (patch.handle) libpd_closefile(patch.handle);
  // The handle is nulled so that closing the same patch again does nothing.
  patch.handle = nullptr;
}

// Sends the message "dsp 1" to Pd's "pd" receiver, which turns on audio processing.
void ofxPd::dspOn() { sendMessage("pd", "dsp", [] { pd::List l; l.addFloat(1); return l; }()); }

void ofxPd::audioIn(float* input, int bufferSize, int nChannels) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // n counts interleaved samples, that is frames times channels; the buffer only grows, and the
  // copy overwrites its first n floats.
  std::size_t n = static_cast<std::size_t>(bufferSize) * nChannels;
  if (inBuffer_.size() < n) inBuffer_.resize(n);
  std::copy(input, input + n, inBuffer_.begin());
}

void ofxPd::audioOut(float* output, int bufferSize, int nChannels) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Whole 64-frame blocks only; for example, 512 frames give 8 ticks and 40 frames give 0.
  int ticks = bufferSize / blockSize();
  // Makes sure the input handed to libpd covers bufferSize frames even when audioIn never ran or
  // gave fewer samples; any added room is zero-filled.
  std::size_t needIn = static_cast<std::size_t>(bufferSize) * std::max(numIn_, 1);
  if (inBuffer_.size() < needIn) inBuffer_.resize(needIn, 0.f);
  // Processing needs at least one block and the channel count that init set; otherwise the whole
  // output buffer is silenced.
  if (ticks > 0 && nChannels == numOut_) {
    libpd_process_float(ticks, inBuffer_.data(), output);
  } else {
    std::fill(output, output + static_cast<std::size_t>(bufferSize) * nChannels, 0.f);
  }
}

void ofxPd::addListener(ofxPdListener& listener) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A listener is added only once, so it receives each event once.
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
    listeners_.push_back(&listener);
}

void ofxPd::removeListener(ofxPdListener& listener) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void ofxPd::addSource(const std::string& source) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A second bind of the same name is avoided, so the hooks are not called twice for one message.
  if (sources_.count(source)) {
    ofLogVerbose("ofxPd: addSource: ignoring duplicate source \"" + source + "\"");
    return;
  }
  // operator[] creates the entry, and the binding is kept for the destructor to release.
  sources_[source].binding = libpd_bind(source.c_str());
}

void ofxPd::subscribe(ofxPdListener& listener, const std::string& source) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = sources_.find(source);
  if (it == sources_.end()) {
    // A source must be added with addSource before anyone can subscribe to it.
    ofLogError("ofxPd: subscribe: unknown source \"" + source + "\"");
    return;
  }
  auto& subs = it->second.subscribers;
  if (std::find(subs.begin(), subs.end(), &listener) == subs.end()) subs.push_back(&listener);
}

void ofxPd::unsubscribe(ofxPdListener& listener, const std::string& source) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = sources_.find(source);
  if (it == sources_.end()) return;
  auto& subs = it->second.subscribers;
  subs.erase(std::remove(subs.begin(), subs.end(), &listener), subs.end());
}

void ofxPd::unsubscribeAll(ofxPdListener& listener) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (auto& [name, source] : sources_) {
    auto& subs = source.subscribers;
    subs.erase(std::remove(subs.begin(), subs.end(), &listener), subs.end());
  }
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

template <typename F>
void ofxPd::dispatchTo(const std::string& source, F&& f) {
  auto it = sources_.find(source);
  if (it == sources_.end()) return;
  // A copy: a listener may subscribe or unsubscribe while being notified.
  auto subs = it->second.subscribers;
  for (auto* l : subs) {
    // Skip a listener that an earlier one removed during this dispatch.
    auto now = sources_.find(source);
    if (now == sources_.end()) return;
    auto& current = now->second.subscribers;
    // A listener added during this dispatch is not in the copy, so it first hears the next event.
    if (std::find(current.begin(), current.end(), l) == current.end()) continue;
    f(l);
  }
}

template <typename F>
void ofxPd::dispatchAll(F&& f) {
  // The same copy-and-recheck scheme: listeners removed by an earlier listener are skipped, and
  // listeners that are added wait for the next event.
  auto all = listeners_;
  for (auto* l : all)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(l);
}

void ofxPd::dispatchPrint(const std::string& line) {
  // Before anyone listens (the main patch loads before any script object
  // exists) Pd's console lines still reach the user.
  if (listeners_.empty()) {
    std::fprintf(stderr, "pd: %s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  dispatchAll([&](ofxPdListener* l) { l->print(line); });
}

void ofxPd::sendBang(const std::string& dest) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Each send runs synchronously under the lock, so any hooks that Pd fires in answer reach
  // listeners before this returns.
  libpd_bang(dest.c_str());
}

void ofxPd::sendFloat(const std::string& dest, float value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  libpd_float(dest.c_str(), value);
}

void ofxPd::sendList(const std::string& dest, const pd::List& list) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto atoms = toAtoms(list);
  libpd_list(dest.c_str(), static_cast<int>(atoms.size()), atoms.data());
}

void ofxPd::sendMessage(const std::string& dest, const std::string& msg, const pd::List& list) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto atoms = toAtoms(list);
  libpd_message(dest.c_str(), msg.c_str(), static_cast<int>(atoms.size()), atoms.data());
}

void ofxPd::startList(const std::string& dest) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // While a list is in progress, a second start is refused and the first list is kept unchanged.
  if (progress_ != Progress::none) {
    ofLogError("ofxPd: Can not start list, message in progress");
    return;
  }
  progress_ = Progress::list;
  progressDest_ = dest;
  progressList_.clear();
}

void ofxPd::addFloat(float value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (progress_ == Progress::none) {
    ofLogError("ofxPd: Can not add float, message not in progress");
    return;
  }
  progressList_.addFloat(value);
}

void ofxPd::addSymbol(const std::string& symbol) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (progress_ == Progress::none) {
    ofLogError("ofxPd: Can not add symbol, message not in progress");
    return;
  }
  progressList_.addSymbol(symbol);
}

void ofxPd::finish() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (progress_ == Progress::none) {
    ofLogError("ofxPd: Can not finish message, message not in progress");
    return;
  }
  // Clear the progress before sending: the patch may answer inside the send.
  progress_ = Progress::none;
  // Moving the list and copying the destination out lets a listener that starts a new list inside
  // the send reuse progressList_ and progressDest_ without touching what is being sent.
  pd::List list = std::move(progressList_);
  progressList_.clear();
  const std::string dest = progressDest_;
  sendList(dest, list);
}

bool ofxPd::isMessageInProgress() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return progress_ != Progress::none;
}

int ofxPd::arraySize(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A negative result means there is no such array, which readArray checks for.
  return libpd_arraysize(name.c_str());
}

bool ofxPd::readArray(const std::string& name, std::vector<float>& dest, int size, int offset) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int n = libpd_arraysize(name.c_str());
  if (n < 0) return false;
  // A size of -1 reads to the end: for an array of 10 at offset 3, the size becomes 7, while
  // offset 8 with size 5 is refused because 13 > 10.
  if (size < 0) size = n - offset;
  if (offset < 0 || size < 0 || offset + size > n) return false;
  // dest is resized before the read, so it has the new size even when libpd_read_array fails.
  dest.resize(static_cast<std::size_t>(size));
  return libpd_read_array(dest.data(), name.c_str(), offset, size) == 0;
}
