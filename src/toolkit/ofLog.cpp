/*
 * Keeps one process-wide threshold and writes each message that reaches it as a single line on
 * standard error. A mutex keeps lines from concurrent callers whole. The threshold is atomic, so
 * it can change while other threads are logging.
 */
#include "toolkit/ofLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<int> currentLevel{OF_LOG_NOTICE};
std::mutex writeMutex;

const char* levelName(ofLogLevel level) {
  switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return "error";
    case OF_LOG_FATAL_ERROR: return "fatal";
    default: return "silent";
  }
}
}  // namespace

void ofSetLogLevel(ofLogLevel level) { currentLevel = level; }
ofLogLevel ofGetLogLevel() { return static_cast<ofLogLevel>(currentLevel.load()); }

void ofLog(ofLogLevel level, const std::string& message) {
  // A level below the threshold is dropped, and so is OF_LOG_SILENT or anything above it, so
  // setting the threshold to silent mutes all output.
  if (level < currentLevel.load() || level >= OF_LOG_SILENT) return;
  std::lock_guard<std::mutex> guard(writeMutex);
  std::fprintf(stderr, "[ %s ] %s\n", levelName(level), message.c_str());
  std::fflush(stderr);
}

void ofLogError(const std::string& message) { ofLog(OF_LOG_ERROR, message); }
void ofLogWarning(const std::string& message) { ofLog(OF_LOG_WARNING, message); }
void ofLogNotice(const std::string& message) { ofLog(OF_LOG_NOTICE, message); }
void ofLogVerbose(const std::string& message) { ofLog(OF_LOG_VERBOSE, message); }
