#pragma once
// OSC datagrams in and out: one plain function turns a received datagram into
// messages (the listening thread, the tests and the fuzzer share it), and one
// encodes a message as the bundle a sender puts in one datagram.
#include <cstddef>
#include <string>
#include <vector>

#include "toolkit/ofxOscMessage.h"

// What the listening socket reads of one datagram; a longer one is cut there.
constexpr std::size_t kOscReceiveBufferSize = 4098;
// Room for one encoded bundle on the sending side.
constexpr std::size_t kOscSendBufferSize = 16384;

struct ofxOscDatagram {
  std::vector<ofxOscMessage> messages;  // in datagram order, bundles taken apart at any depth
  std::vector<std::string> leftOut;     // one line per argument of a type that is not kept
  std::string error;                    // why the whole datagram was refused; empty when it parsed
  bool ok() const { return error.empty(); }
};

// Parses one datagram as an OSC packet: all of it or nothing. Arguments of
// types i, h, f and s are kept, others left out. Bundle time tags are ignored.
// Never throws; any layout the OSC library could loop on or read past is
// refused before the library sees it.
ofxOscDatagram ofxOscParseDatagram(const char* data, std::size_t size);

// Encodes the message into buffer as one bundle with time tag 1 (immediate)
// holding it. Returns the encoded size, or 0 with the reason when it does not
// fit the capacity.
std::size_t ofxOscEncodeBundle(const ofxOscMessage& message, char* buffer, std::size_t capacity,
                               std::string* error = nullptr);
