// HTTP through cURL in worker states, against a server thread on loopback.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "WorkerTestState.h"

using tavotest::CaptureFd;
using tavotest::LoopbackHttpServer;

namespace {

struct WorkersHttp : tavotest::WorkerTest {
  LoopbackHttpServer server;

  void SetUp() override {
    WorkerTest::SetUp();
    // fetch(url) is the chunk text a worker runs: the body, or "error <code>:
    // <message>" from cURL. Loopback only: never through a proxy.
    run(R"(function fetch(url)
      return string.format([[
        local c = cURL.easy_init()
        local body = {}
        c:setopt(cURL.OPT_URL, %q)
        c:setopt(cURL.OPT_PROXY, "")
        c:setopt(cURL.OPT_FAILONERROR, 1)
        c:setopt(cURL.OPT_WRITEFUNCTION, function(s, len) body[#body + 1] = s return len, nil end)
        local code, message = c:perform()
        if code ~= 0 then return "error " .. code .. ": " .. tostring(message) end
        return table.concat(body)
      ]], url)
    end)");
  }

  // Starts a new worker named global on the URL; its callback stores the reply in reply_<global>.
  void start(const std::string& global, const std::string& url) {
    CaptureFd quiet(1);
    run(global + " = tavoAsycCurl() " + global + ":process(fetch('" + url + "'), function(v) reply_" + global +
        " = v end)");
  }
};

TEST_F(WorkersHttp, ABodyReachesTheCallback) {
  server.route("/hello", 200, "hello from loopback");
  start("w", server.url("/hello"));
  ASSERT_TRUE(drainUntil("reply_w ~= nil"));
  EXPECT_EQ(eval("reply_w"), "hello from loopback");
  EXPECT_EQ(eval("w:getReturnValue()"), "hello from loopback");
}

TEST_F(WorkersHttp, ASlowReplyLeavesTheFramesRunning) {
  server.route("/slow", 200, "worth the wait", 1000);  // held until released
  start("w", server.url("/slow"));
  ASSERT_TRUE(server.waitForRequests("/slow", 1));
  // The request is out and unanswered; the main thread goes on draining frames.
  for (int frame = 0; frame < 10; ++frame) MainThreadQueue::instance().drain(L);
  EXPECT_EQ(eval("w:isComplete()"), "false");
  server.release("/slow");
  ASSERT_TRUE(drainUntil("reply_w ~= nil"));
  EXPECT_EQ(eval("reply_w"), "worth the wait");
}

TEST_F(WorkersHttp, FailuresReachTheCallbackAsCurlsCodeAndMessage) {
  start("missing", server.url("/missing"));
  start("closed", "http://127.0.0.1:" + std::to_string(tavotest::closedLoopbackPort()) + "/");
  ASSERT_TRUE(drainUntil("reply_missing ~= nil and reply_closed ~= nil"));
  EXPECT_EQ(eval("reply_missing"), "error 22: The requested URL returned error: 404");
  const std::string closed = eval("reply_closed");
  EXPECT_EQ(closed.rfind("error 7: ", 0), 0u) << closed;  // could not connect
  EXPECT_GT(closed.size(), std::string("error 7: ").size()) << closed;
}

TEST_F(WorkersHttp, TwoWorkersFetchAtOnce) {
  // Neither reply goes out before both requests have arrived.
  server.route("/pair", 200, "together", 2);
  start("a", server.url("/pair"));
  start("b", server.url("/pair"));
  const bool both = server.waitForRequests("/pair", 2);
  if (!both) server.release("/pair");
  EXPECT_TRUE(both) << "the second request did not arrive while the first was waiting";
  ASSERT_TRUE(drainUntil("reply_a ~= nil and reply_b ~= nil"));
  EXPECT_EQ(eval("reply_a .. ',' .. reply_b"), "together,together");
}

}  // namespace
