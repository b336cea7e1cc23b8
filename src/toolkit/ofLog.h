#pragma once
#include <string>

enum ofLogLevel {
  OF_LOG_VERBOSE = 0,
  OF_LOG_NOTICE,
  OF_LOG_WARNING,
  OF_LOG_ERROR,
  OF_LOG_FATAL_ERROR,
  OF_LOG_SILENT
};

void ofSetLogLevel(ofLogLevel level);
// The scripts' renderer passes raw numbers (0 = verbose, 3 = error).
inline void ofSetLogLevel(int level) { ofSetLogLevel(static_cast<ofLogLevel>(level)); }
ofLogLevel ofGetLogLevel();

// Writes "[ level ] message" to standard error when level passes the threshold.
void ofLog(ofLogLevel level, const std::string& message);
void ofLogError(const std::string& message);
void ofLogWarning(const std::string& message);
void ofLogNotice(const std::string& message);
void ofLogVerbose(const std::string& message);
