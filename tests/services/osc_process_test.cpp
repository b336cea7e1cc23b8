// OSC between two processes: the tavo executable, headless, running a script
// that answers every message, and the example game, driven from this test.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "Headless.h"
#include "OscTestSupport.h"
#include "TavoProcess.h"
#include "toolkit/ofxOscReceiver.h"
#include "toolkit/ofxOscSender.h"

using namespace osctest;
using tavotest::TavoProcess;
using tavotest::TempDir;

namespace {

// Listens where it is told and answers each message on the answer port: ints
// plus one, floats doubled, strings with a "!".
const char* kAnsweringScript = R"(
local r, s = tavoOscReceiver(), tavoOsc()
assert(s:setup("127.0.0.1", tonumber(os.getenv("OSC_ANSWER"))))
local hello = tavoOscMessage()
local ok, why = r:setup(tonumber(os.getenv("OSC_LISTEN")))
hello:setAddress(ok and "/ready" or "/failed")
if not ok then hello:addStringArg(why) end
s:sendMessage(hello)

local got = tavoOscMessage()
function tavo.update(ms)
  while r:getNextMessage(got) do
    local answer = tavoOscMessage()
    answer:setAddress("/answer" .. got:getAddress())
    for i = 0, got:getNumArgs() - 1 do
      local kind = got:getArgTypeName(i)
      if kind == "int32" then answer:addIntArg(got:getArgAsInt(i) + 1)
      elseif kind == "float" then answer:addFloatArg(got:getArgAsFloat(i) * 2)
      else answer:addStringArg(kind .. ":" .. got:getArgAsString(i) .. "!") end
    end
    assert(s:sendMessage(answer))
  end
end
)";

TEST(OscProcess, TavoAnswersEveryMessageFromAnotherProcessInOrder) {
  ofxOscReceiver answers;
  // The test's receiver takes a port the system chooses; the child sends its hello and every
  // answer there, learning the port from OSC_ANSWER.
  ASSERT_TRUE(answers.setupAnyPort());
  TempDir data, docs;
  // The answering script is written as core.lua in the data directory that is handed to the child
  // as its last argument.
  data.write("veldorin_/core.lua", kAnsweringScript);

  std::unique_ptr<TavoProcess> tavo;
  int port = 0;
  // A port that was found free can be taken again before the child binds it, so up to five
  // children are started; a child whose hello is "/failed" with an "in use" reason is dropped and
  // another port is tried, and any other failure ends the test.
  for (int attempt = 0; attempt < 5 && !tavo; ++attempt) {
    port = freePort();
    auto child = std::make_unique<TavoProcess>(
        std::vector<std::string>{"--headless", "--documents", docs.path(), data.path()},
        std::vector<std::pair<std::string, std::string>>{{"OSC_LISTEN", std::to_string(port)},
                                                         {"OSC_ANSWER", std::to_string(answers.getPort())}});
    // The first message from each child is its hello; the long timeout only covers a slow start.
    const auto hello = collect(answers, 1, std::chrono::seconds(120));
    ASSERT_EQ(hello.size(), 1u) << child->out() << child->err();
    if (hello[0].getAddress() == "/ready") tavo = std::move(child);
    else ASSERT_NE(hello[0].getArgAsString(0).find("in use"), std::string::npos) << describe(hello[0]);
  }
  ASSERT_TRUE(tavo) << "no free port";

  // A thousand datagrams that are no OSC go first, in bursts the socket's
  // buffer holds (each followed by a message whose answer says the burst is
  // through): they are dropped, and said so at the level the game keeps.
  PlainSocket junk;
  // Ten bursts of 100 make the thousand junk datagrams; waiting for each burst's "/through" answer
  // keeps at most 101 datagrams in the socket's buffer at once.
  for (int burst = 0; burst < 10; ++burst) {
    for (int i = 0; i < 100; ++i) junk.sendTo(port, message("/x", "iz", i32(1) + i32(2)));
    junk.sendTo(port, message("/through", ""));
    const auto through = collect(answers, 1, std::chrono::seconds(120));
    // An answer to "/through" shows that the child has read past the junk sent before it.
    ASSERT_EQ(through.size(), 1u) << tavo->err();
    ASSERT_EQ(through[0].getAddress(), "/answer/through");
  }

  ofxOscSender sender;
  ASSERT_TRUE(sender.setup("127.0.0.1", port));
  const int n = 200;
  for (int i = 0; i < n; ++i) {
    ofxOscMessage m;
    m.setAddress("/ping/" + std::to_string(i));
    m.addIntArg(i);
    m.addFloatArg(i / 4.f);
    m.addStringArg("m" + std::to_string(i));
    // The script has no branch for int64, so it answers with "int64:" plus what getArgAsString
    // makes of it, which the expected message below gives as empty.
    m.addInt64Arg(i);
    ASSERT_TRUE(sender.sendMessage(m));
  }
  const auto got = collect(answers, n, std::chrono::seconds(120));
  ASSERT_EQ(got.size(), std::size_t(n)) << tavo->err();
  for (int i = 0; i < n; ++i) {
    ofxOscMessage want;
    want.setAddress("/answer/ping/" + std::to_string(i));
    want.addIntArg(i + 1);
    // The float is doubled, so i / 4 comes back as i / 2: for i = 3, 0.75 becomes 1.5; the int
    // comes back plus one and the string with its type name in front.
    want.addFloatArg(i / 2.f);
    want.addStringArg("string:m" + std::to_string(i) + "!");
    want.addStringArg("int64:!");
    // Answer i must match message i, so the answers have to arrive in the order the messages were
    // sent.
    EXPECT_TRUE(got[std::size_t(i)].sameContent(want)) << describe(got[std::size_t(i)]);
    EXPECT_EQ(got[std::size_t(i)].getRemoteIp(), "127.0.0.1");
  }
  // The count is polled because the child's standard error may still be catching up; all 1000 junk
  // datagrams must each be reported.
  EXPECT_TRUE(waitUntil([&] { return dropLines(tavo->err()).count == 1000; })) << tavo->err();
  EXPECT_NE(tavo->err().find("[ error ] ofxOscReceiver on port " + std::to_string(port) + ": "), std::string::npos);

  tavo->signal(SIGTERM);
  // The child must end cleanly on SIGTERM, with exit status 0.
  EXPECT_EQ(tavo->wait(), 0) << tavo->err();
}

TEST(OscProcess, TheExampleGameRunsOnWhenItsPortIsTaken) {
  ofxOscReceiver holder;
  // holder keeps its port bound for the whole test, so the game's own bind on that port has to
  // fail.
  ASSERT_TRUE(holder.setupAnyPort());
  const std::string port = std::to_string(holder.getPort());
  TempDir docs;
  // VELDORIN_OSC_PORT tells the example game which port to listen on; --frames 30 makes it exit by
  // itself.
  TavoProcess game({"--headless", "--frames", "30", "--documents", docs.path(), tavotest::exampleDataPath()},
                   {{"VELDORIN_OSC_PORT", port}});
  EXPECT_EQ(game.wait(), 0) << game.err();
  const std::string out = game.out();
  // Standard output states the failure together with the socket's reason, and the game keeps
  // running until its 30 frames are done.
  EXPECT_NE(out.find("osc: not listening on port " + port + " (could not listen on port " + port +
                     ": unable to bind udp socket (Address already in use))\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("exit after 30 frames"), std::string::npos) << out;
  EXPECT_NE(game.err().find("[ error ] ofxOscReceiver: could not listen on port " + port), std::string::npos);
}

TEST(OscProcess, AnotherProgramMovesTheExampleGamesEcho) {
  TempDir docs;
  std::unique_ptr<TavoProcess> game;
  int port = 0;
  for (int attempt = 0; attempt < 5 && !game; ++attempt) {
    port = freePort();
    auto child = std::make_unique<TavoProcess>(
        std::vector<std::string>{"--headless", "--documents", docs.path(), tavotest::exampleDataPath()},
        std::vector<std::pair<std::string, std::string>>{{"VELDORIN_OSC_PORT", std::to_string(port)}});
    // The status line starts with "osc: "; waiting for the newline too makes sure the whole line
    // is in the output before it is checked.
    ASSERT_TRUE(child->waitForOutput("osc: ", std::chrono::seconds(120))) << child->err();
    ASSERT_TRUE(child->waitForOutput("\n"));
    // A child whose status names anything but listening on this port is dropped, and another port
    // is tried.
    if (child->out().find("osc: listening on port " + std::to_string(port) + "\n") != std::string::npos)
      game = std::move(child);
  }
  ASSERT_TRUE(game) << "no free port";

  ofxOscSender sender;
  ASSERT_TRUE(sender.setup("127.0.0.1", port));
  ofxOscMessage m;
  m.setAddress("/veldorin/echo");
  m.addIntArg(300);
  m.addIntArg(200);
  ASSERT_TRUE(sender.sendMessage(m));
  // The game prints the two ints it was sent as its echo target.
  EXPECT_TRUE(game->waitForOutput("osc: echo to 300,200\n")) << game->out();
  game->signal(SIGTERM);
  EXPECT_EQ(game->wait(), 0) << game->err();
}

}  // namespace
