#pragma once
#include <cstdint>
#include <string>

// Milliseconds since the run loop started (or since ofResetElapsedTimeCounter).
uint64_t ofGetElapsedTimeMillis();
float ofGetElapsedTimef();
void ofResetElapsedTimeCounter();

// The data folder: relative paths resolve against it.
void ofSetDataPathRoot(const std::string& root);
std::string ofGetDataPathRoot();
std::string ofToDataPath(const std::string& path, bool makeAbsolute = false);

int ofNextPow2(int a);

// printf-style formatting into a string.
std::string ofVAArgsToString(const char* format, ...) __attribute__((format(printf, 1, 2)));
