// OSC over real UDP on loopback: datagrams built by hand and sent from a plain
// socket to the receiver, the sender's datagrams read by a plain socket, and
// the receiver's thread and port across setup and destruction.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "OscTestSupport.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofxOscDatagram.h"
#include "toolkit/ofxOscReceiver.h"
#include "toolkit/ofxOscSender.h"

using namespace osctest;
using tavotest::CaptureFd;

namespace {

std::vector<std::string> described(const std::vector<ofxOscMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(describe(m));
  return out;
}

class OscReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver.setupAnyPort());
    port = receiver.getPort();
    ASSERT_GT(port, 0);
  }

  std::vector<std::string> sendAndCollect(const std::string& bytes, std::size_t n) {
    from.sendTo(port, bytes);
    return described(collect(receiver, n));
  }

  ofxOscReceiver receiver;
  PlainSocket from;
  int port = 0;
};

TEST_F(OscReceiverTest, ABundleOfThreeMessagesArrivesInBundleOrderWithItsSender) {
  const auto got = collect(receiver, 0);  // nothing yet
  EXPECT_TRUE(got.empty());
  from.sendTo(port, bundle({message("/a", "i", i32(1)), message("/b", "s", str4("x")), message("/c", "f", f32(2.5f))}));
  const auto messages = collect(receiver, 3);
  EXPECT_EQ(described(messages), (std::vector<std::string>{"/a i:1", "/b s:1:x", "/c f:0x1.4p+1"}));
  for (const auto& m : messages) {
    EXPECT_EQ(m.getRemoteIp(), "127.0.0.1");
    EXPECT_EQ(m.getRemotePort(), from.port());
  }
  EXPECT_FALSE(receiver.hasWaitingMessages());
}

TEST_F(OscReceiverTest, NestedBundlesAreTakenApartInOrderAtAnyDepth) {
  std::string deep = message("/deep", "");
  for (int i = 0; i < 50; ++i) deep = bundle({deep}, 12345);  // time tags are not looked at
  const std::string bytes =
      bundle({message("/1", ""), bundle({message("/2", ""), bundle({message("/3", "")}), message("/4", "")}),
              bundle({}), message("/5", ""), deep});
  EXPECT_EQ(sendAndCollect(bytes, 6), (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5", "/deep"}));
}

TEST_F(OscReceiverTest, OtherTypesAreLeftOutWithALineEachAndInt64IsKept) {
  CaptureFd out(1);
  const std::string args = i32(7) + f64(1.5) + str4("s") + i32(3) + "blob" + i64(-5000000000) + str4("end");
  EXPECT_EQ(sendAndCollect(message("/mix", "idsbThFNs", args), 1),
            std::vector<std::string>{"/mix i:7 s:1:s h:-5000000000 s:3:end"});
  const std::string lines = out.text();
  EXPECT_EQ(tavotest::occurrences(lines, "left out"), 5u) << lines;
  EXPECT_NE(lines.find("'d' in /mix"), std::string::npos) << lines;
  EXPECT_NE(lines.find("'b' in /mix"), std::string::npos) << lines;
  EXPECT_NE(lines.find("'T' in /mix"), std::string::npos) << lines;
}

// Each malformed datagram is dropped whole and counted; the good message sent
// after it is the next thing in the queue.
TEST_F(OscReceiverTest, MalformedDatagramsAreDroppedWholeAndListeningGoesOn) {
  const std::string good = message("/good", "isf", i32(7) + str4("hello") + f32(1.f));
  struct Case {
    std::string name, bytes;
  };
  std::vector<Case> cases = {
      {"unknown type tag", message("/x", "iz", i32(1) + i32(2))},
      {"no type tag comma", str4("/x") + str4("i") + i32(1)},
      {"unterminated array", message("/x", "[i", i32(1))},
      {"size not a multiple of 4", "/ab"},
      {"unterminated address", "/abc"},
      {"blob past the message", message("/b", "ib", i32(1) + i32(100) + "abcd")},
      {"blob of 2^32-1 bytes", message("/b", "bi", i32(-1) + i32(1))},
      {"blob size cut off", message("/b", "b")},
      {"blob before good arguments", message("/b", "bs", i32(8) + "abcd")},
      {"element size -4 (28 bytes)", str4("#bundle") + i64(1) + i32(-4) + "abcdefgh"},
      {"element size -4 nested", bundle({message("/ok", ""), str4("#bundle") + i64(1) + i32(-4) + "abcd"})},
      {"element size past the bundle", str4("#bundle") + i64(1) + i32(64) + message("/x", "")},
      {"element size past a nested bundle", bundle({bundle({message("/x", "")}) + "pad0"}).replace(20 + 16, 4, i32(16))},
      {"element size not a multiple of 4", str4("#bundle") + i64(1) + i32(5) + message("/x", "") + "abcd"},
      {"element size 0", str4("#bundle") + i64(1) + i32(0)},
      {"element size cut off", str4("#bundle") + i64(1) + "ab\0\0"},
      {"bad bundle header", str4("#bundlX") + i64(1)},
      {"short bundle", str4("#bundle")},
      {"over 4098 bytes", message("/long", "s", str4(std::string(5000, 'x')))},
  };
  for (std::size_t len = 1; len < good.size(); ++len)
    if (len != 8)  // "/good" and its padding: a message with no type tags, which is valid
      cases.push_back({"truncated to " + std::to_string(len), good.substr(0, len)});
  const std::string goodBundle = bundle({good, message("/two", "h", i64(1))});
  for (std::size_t len = 1; len < goodBundle.size(); ++len)
    if (len != 16 && len != 20 + good.size())  // cut between elements: a shorter bundle, which is valid
      cases.push_back({"bundle truncated to " + std::to_string(len), goodBundle.substr(0, len)});

  uint64_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    from.sendTo(port, c.bytes);
    ASSERT_EQ(sendAndCollect(message("/after", "i", i32(int32_t(refused))), 1),
              std::vector<std::string>{"/after i:" + std::to_string(refused)});
    EXPECT_EQ(receiver.getMalformedCount(), ++refused);
  }
  EXPECT_FALSE(receiver.hasWaitingMessages());
  EXPECT_EQ(receiver.getDroppedCount(), 0u);
}

// The parse function alone, on what the listening thread would hand it.
TEST(OscDatagram, ParsesAllOrNothingAndReencodesToTheSameMessages) {
  const std::string ok = bundle({message("/a", "ih", i32(-3) + i64(INT64_MIN)), message("", "f", f32(-0.f))});
  ofxOscDatagram d = ofxOscParseDatagram(ok.data(), ok.size());
  ASSERT_TRUE(d.ok()) << d.error;
  ASSERT_EQ(described(d.messages), (std::vector<std::string>{"/a i:-3 h:-9223372036854775808", " f:-0x0p+0"}));
  for (const auto& m : d.messages) {
    char buffer[kOscSendBufferSize];
    const std::size_t size = ofxOscEncodeBundle(m, buffer, sizeof buffer);
    ASSERT_GT(size, 0u);
    const ofxOscDatagram again = ofxOscParseDatagram(buffer, size);
    ASSERT_EQ(again.messages.size(), 1u);
    EXPECT_TRUE(again.messages[0].sameContent(m)) << describe(again.messages[0]);
  }

  // The second message is bad: the first one is not handed out either.
  const std::string half = bundle({message("/a", "i", i32(1)), message("/b", "q", i32(1))});
  d = ofxOscParseDatagram(half.data(), half.size());
  EXPECT_EQ(d.error, "unknown type tag");
  EXPECT_TRUE(d.messages.empty());
}

// Drops are told at error level, the level the host keeps: a flood past the
// bound loses only what the queue has no room for, every message dropped is
// counted in the lines, and the queue drains in order.
TEST(OscReceiver, AFloodStaysAtTheBoundToldInLinesAndDrainsInOrder) {
  const ofLogLevel level = ofGetLogLevel();
  ofSetLogLevel(OF_LOG_ERROR);
  CaptureFd err(2);
  const int total = 20000;
  {
    ofxOscReceiver receiver;
    ASSERT_TRUE(receiver.setupAnyPort());
    PlainSocket from;
    // Bursts small enough for the socket's buffer, so only the bound drops.
    for (int sent = 0; sent < total;) {
      for (int i = 0; i < 100; ++i, ++sent) from.sendTo(receiver.getPort(), message("/n", "i", i32(sent)));
      ASSERT_TRUE(waitUntil([&] { return receiver.getWaitingCount() + receiver.getDroppedCount() == std::size_t(sent); }))
          << "sent " << sent << ", waiting " << receiver.getWaitingCount() << ", dropped " << receiver.getDroppedCount();
    }
    EXPECT_EQ(receiver.getWaitingCount(), ofxOscReceiver::kMaxQueued);
    EXPECT_EQ(receiver.getDroppedCount(), uint64_t(total) - ofxOscReceiver::kMaxQueued);

    ofxOscMessage m;
    for (int i = 0; i < int(ofxOscReceiver::kMaxQueued); ++i) {
      ASSERT_TRUE(receiver.getNextMessage(&m));
      ASSERT_EQ(m.getArgAsInt32(0), i);
    }
    EXPECT_FALSE(receiver.getNextMessage(&m));
    from.sendTo(receiver.getPort(), message("/n", "i", i32(-1)));  // room again
    EXPECT_EQ(described(collect(receiver, 1)), std::vector<std::string>{"/n i:-1"});
  }  // stopping tells what is left untold
  ofSetLogLevel(level);
  const DropLines told = dropLines(err.text());
  EXPECT_GE(told.lines, 1u);
  EXPECT_EQ(told.count, uint64_t(total) - ofxOscReceiver::kMaxQueued);
  EXPECT_EQ(told.lastReason, "queue full at 10000 messages not collected");
}

// A thousand malformed datagrams, then over-long ones, at the host's level:
// lines show while the receiver listens, at most one a second, and together
// they count every datagram dropped.
TEST(OscReceiver, MalformedAndOverLongDatagramsAreToldAtTheHostsLevel) {
  const ofLogLevel level = ofGetLogLevel();
  ofSetLogLevel(OF_LOG_ERROR);
  CaptureFd err(2);
  const auto start = std::chrono::steady_clock::now();
  {
    ofxOscReceiver receiver;
    ASSERT_TRUE(receiver.setupAnyPort());
    PlainSocket from;
    for (int i = 0; i < 1000; ++i) {
      from.sendTo(receiver.getPort(), message("/x", "iz", i32(1) + i32(2)));
      if (i % 100 == 99) {
        ASSERT_TRUE(waitUntil([&] { return receiver.getMalformedCount() == uint64_t(i + 1); }));
      }
    }
    for (int i = 0; i < 3; ++i) from.sendTo(receiver.getPort(), message("/long", "s", str4(std::string(5000, 'x'))));
    ASSERT_TRUE(waitUntil([&] { return receiver.getMalformedCount() == 1003; }));
    // What the first line left untold follows within a second or so.
    EXPECT_TRUE(waitUntil([&] { return dropLines(err.written()).count == 1003; })) << err.written();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ofSetLogLevel(level);
  const std::string text = err.text();
  const DropLines told = dropLines(text);
  EXPECT_GE(told.lines, 2u) << text;
  EXPECT_LE(double(told.lines), seconds + 1) << text;
  EXPECT_EQ(told.count, 1003u) << text;
  EXPECT_EQ(told.lastReason.find("over-long datagram from 127.0.0.1:"), 0u) << told.lastReason;
  EXPECT_NE(text.find("last reason: malformed datagram of 16 bytes from 127.0.0.1:"), std::string::npos) << text;
}

// The report alone, on a clock of its own.
TEST(OscDropReport, AtMostOneLineASecondWithTheCountSinceTheLastAndTheLastReason) {
  enum Do { drop, due, stop };
  struct Step {
    int ms;
    Do what;
    uint64_t n;
    const char* reason;
    const char* line;  // the count and reason told, "" for no line
  };
  const Step steps[] = {
      {0, drop, 1, "a", "1 a"},  // the first drop is told at once
      {10, drop, 5, "b", ""},
      {500, due, 0, "", ""},
      {999, drop, 1, "c", ""},
      {1000, due, 0, "", "6 c"},  // a second after the last line
      {1500, due, 0, "", ""},     // nothing untold
      {1600, drop, 2, "d", ""},
      {2000, drop, 1, "e", "3 e"},
      {2100, drop, 4, "f", ""},
      {2200, stop, 0, "", "4 f"},  // stopping tells at once
      {2300, drop, 1, "g", ""},    // and counts as a line
      {3100, due, 0, "", ""},
      {3200, due, 0, "", "1 g"},
      {9000, stop, 0, "", ""},
  };
  ofxOscDropReport report;
  const auto t0 = ofxOscDropReport::Clock::now();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ms);
    const auto now = t0 + std::chrono::milliseconds(step.ms);
    const std::string line =
        step.what == drop ? report.dropped(step.n, step.reason, now) : report.due(now, step.what == stop);
    std::string expected;
    if (*step.line) {
      const std::string told = step.line;
      const auto space = told.find(' ');
      expected = told.substr(0, space) + " dropped since the last report; last reason: " + told.substr(space + 1);
    }
    EXPECT_EQ(line, expected);
  }
}

TEST(OscReceiver, SetupOnAnotherPortKeepsTheQueueAndFreesTheOldPort) {
  ofxOscReceiver receiver;
  PlainSocket from;
  ASSERT_TRUE(receiver.setupAnyPort());
  const int first = receiver.getPort();
  for (int i = 0; i < 3; ++i) from.sendTo(first, message("/first", "i", i32(i)));
  ASSERT_TRUE(waitUntil([&] { return receiver.getWaitingCount() == 3; }));

  ASSERT_TRUE(receiver.setupAnyPort());
  const int second = receiver.getPort();
  EXPECT_NE(second, first);
  EXPECT_TRUE(portIsFree(first));
  from.sendTo(second, message("/second", ""));
  EXPECT_EQ(described(collect(receiver, 4)),
            (std::vector<std::string>{"/first i:0", "/first i:1", "/first i:2", "/second"}));

  // The same port again by number.
  ASSERT_TRUE(receiver.setup(second));
  EXPECT_EQ(receiver.getPort(), second);
  from.sendTo(second, message("/again", ""));
  EXPECT_EQ(described(collect(receiver, 1)), std::vector<std::string>{"/again"});
}

TEST(OscReceiver, DestructionEndsTheThreadAndFreesThePortEvenRightAfterSetup) {
  for (int i = 0; i < 300; ++i) {  // stopping before the thread's loop has started, often
    auto receiver = std::make_unique<ofxOscReceiver>();
    ASSERT_TRUE(receiver->setupAnyPort());
    int port = receiver->getPort();
    if (i % 2) {
      ASSERT_TRUE(receiver->setupAnyPort());
    }
    port = receiver->getPort();
    receiver.reset();
    ASSERT_TRUE(portIsFree(port)) << port;
  }
}

TEST(OscReceiver, AFailedSetupStopsListeningAndKeepsTheQueue) {
  ofxOscReceiver busy, receiver;
  PlainSocket from;
  ASSERT_TRUE(busy.setupAnyPort());
  ASSERT_TRUE(receiver.setupAnyPort());
  const int port = receiver.getPort();
  from.sendTo(port, message("/kept", ""));
  ASSERT_TRUE(waitUntil([&] { return receiver.getWaitingCount() == 1; }));

  std::string error;
  EXPECT_FALSE(receiver.setup(busy.getPort(), &error));
  EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
  EXPECT_FALSE(receiver.isListening());
  EXPECT_EQ(receiver.getPort(), 0);
  EXPECT_TRUE(portIsFree(port));
  for (int bad : {0, -1, 65536, 70000, INT32_MIN}) {
    EXPECT_FALSE(receiver.setup(bad, &error)) << bad;
    EXPECT_EQ(error, "port " + std::to_string(bad) + " is outside 1 to 65535");
  }
  EXPECT_EQ(described(collect(receiver, 1)), std::vector<std::string>{"/kept"});
}

TEST(OscSender, SendsOneBundleWithTimeTag1PerMessage) {
  PlainSocket to;
  ofxOscSender sender;
  ASSERT_TRUE(sender.setup("localhost", to.port()));
  ofxOscMessage m;
  m.setAddress("/abc");
  m.addIntArg(-2);
  m.addStringArg("four");
  m.addFloatArg(0.25f);
  m.addInt64Arg(1);
  ASSERT_TRUE(sender.sendMessage(m));
  EXPECT_EQ(to.receive(), bundle({message("/abc", "isfh", i32(-2) + str4("four") + f32(0.25f) + i64(1))}, 1));
}

TEST(OscSender, RefusesWhatItCannotSendAndSaysWhy) {
  PlainSocket to;
  ofxOscSender sender;
  ofxOscMessage small;
  small.setAddress("/small");
  std::string error;
  EXPECT_FALSE(sender.sendMessage(small, &error));
  EXPECT_EQ(error, "no destination: setup has not succeeded");

  // Ports the library would cut to 16 bits or read as "any".
  for (int bad : {0, -1, 65536, 70000}) {
    EXPECT_FALSE(sender.setup("127.0.0.1", bad, &error)) << bad;
    EXPECT_EQ(error, "port " + std::to_string(bad) + " is outside 1 to 65535");
  }
  ASSERT_TRUE(sender.setup("127.0.0.1", to.port()));
  // An empty name resolves to nothing, without asking the network; the old
  // destination is gone too.
  EXPECT_FALSE(sender.setup("", to.port(), &error));
  EXPECT_EQ(error.rfind("could not resolve host '': ", 0), 0u) << error;
  EXPECT_FALSE(sender.hasDestination());
  EXPECT_FALSE(sender.sendMessage(small));
  EXPECT_FALSE(sender.setup("255.255.255.255", to.port()));

  ASSERT_TRUE(sender.setup("127.0.0.1", to.port()));
  ofxOscMessage big;
  big.setAddress("/big");
  big.addStringArg(std::string(16384, 'x'));
  EXPECT_FALSE(sender.sendMessage(big, &error));
  EXPECT_EQ(error, "message does not fit in 16384 bytes");
  ASSERT_TRUE(sender.sendMessage(small));
  EXPECT_EQ(to.receive(), bundle({message("/small", "")}));  // the big one never went
}

}  // namespace
