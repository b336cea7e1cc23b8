// Background workers driven from Lua: what a run's values become, the order of
// callback and completion, and workers' lifetimes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "WorkerTestState.h"
#include "script/LuaXML.h"
#include "toolkit/ofThread.h"

#include <tinyxml.h>

using tavotest::CaptureFd;
using tavotest::WorkerTest;

namespace {

using Workers = WorkerTest;

// A named pipe a worker's chunk blocks on (io.open(path):read()) until the
// test writes a line into it: holds a run in progress without sleeping.
class Gate {
 public:
  explicit Gate(const std::string& path) : path_(path) { mkfifo(path.c_str(), 0600); }
  const std::string& path() const { return path_; }
  // The chunk text that waits for the gate and returns the line written.
  std::string chunk() const { return "local f = io.open('" + path_ + "') local s = f:read('*l') f:close() return s"; }
  // Waits for the reader, then writes the line; false when no reader came.
  bool open(const std::string& line) {
    tavotest::Watchdog dog("opening " + path_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd;
    while ((fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string text = line + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
  }

 private:
  std::string path_;
};

struct RunCase {
  const char* what;
  std::string chunk;
  const char* callbackArg;  // null: nil
  const char* returnValue;  // null: nil
  const char* printed;      // the stdout line after "error in thread: ", null: nothing
};

TEST_F(Workers, WhatARunLeavesReachesTheCallbackAndGetReturnValue) {
  const RunCase cases[] = {
      {"a string", "return 'done'", "done", "done", nullptr},
      {"two numbers: first to the callback, topmost polled", "return 1, 2", "1", "2", nullptr},
      {"no value", "local x = 1", nullptr, nullptr, nullptr},
      {"a table", "return {}", nullptr, nullptr, nullptr},
      {"a number as text", "return 42", "42", "42", nullptr},
      {"one string as both values", "local s = 'same' return s, s", "same", "same", nullptr},
      {"a number and its text", "return 7, '7'", "7", "7", nullptr},
      {"a string then a table", "return 'first', {}", "first", nullptr, nullptr},
      {"text cut at its first zero byte", std::string("return 'cut'\0 error('never')", 28), "cut", "cut", nullptr},
      {"a syntax error", "return (", "[string \"return (\"]:1: unexpected symbol near '<eof>'",
       "[string \"return (\"]:1: unexpected symbol near '<eof>'",
       "[string \"return (\"]:1: unexpected symbol near '<eof>'"},
      {"a runtime error", "error('boom')", "[string \"error('boom')\"]:1: boom", "[string \"error('boom')\"]:1: boom",
       "[string \"error('boom')\"]:1: boom"},
      {"a script class: no such global", "return tavoAsycCurl()",
       "[string \"return tavoAsycCurl()\"]:1: attempt to call global 'tavoAsycCurl' (a nil value)",
       "[string \"return tavoAsycCurl()\"]:1: attempt to call global 'tavoAsycCurl' (a nil value)",
       "[string \"return tavoAsycCurl()\"]:1: attempt to call global 'tavoAsycCurl' (a nil value)"},
      {"an error that is not a string", "error({})", nullptr, nullptr, "(error object is not a string)"},
  };
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");  // one worker for all: nothing of a run stays for the next
  }
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    setString("chunk", c.chunk);
    CaptureFd out(1);
    run("calls, arg = 0, 'unset' "
        "started = w:process(chunk, function(v) calls = calls + 1 arg = v end)");
    ASSERT_TRUE(drainUntil("calls == 1"));
    const std::string printed = out.text();
    EXPECT_EQ(eval("started"), "true");
    EXPECT_EQ(eval("type(arg)"), c.callbackArg ? "string" : "nil");
    if (c.callbackArg) {
      EXPECT_EQ(eval("arg"), c.callbackArg);
    }
    EXPECT_EQ(eval("select('#', w:getReturnValue())"), "1");
    EXPECT_EQ(eval("type(w:getReturnValue())"), c.returnValue ? "string" : "nil");
    if (c.returnValue) {
      EXPECT_EQ(eval("w:getReturnValue()"), c.returnValue);
    }
    EXPECT_EQ(printed, c.printed ? std::string("error in thread: ") + c.printed + "\n" : "");
    EXPECT_EQ(eval("w:isComplete()"), "true");
  }
  EXPECT_EQ(eval("calls"), "1");
}

TEST_F(Workers, AReusedWorkerKeepsNothingOfEarlierRuns) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  for (int i = 0; i < 5; ++i) {
    run("w:process('return string.rep(\"x\", 32000000)', function(v) got = #v end)");
    ASSERT_TRUE(drainUntil("got == 32000000"));
    run("got = nil");
  }
  // Neither a reply nor the buffer LuaJIT built it in (as large as the
  // longest string built) stays with the idle worker.
  run("w:process('return collectgarbage(\"count\")', function(v) kb = tonumber(v) end)");
  ASSERT_TRUE(drainUntil("kb ~= nil"));
  EXPECT_LT(std::stod(eval("kb")), 4000.0);
}

TEST_F(Workers, CompleteTurnsTrueAfterTheCallbackAndAProcessDuringARunIsRefused) {
  tavotest::Watchdog dog("a gated run");
  Gate gate(docs.file("gate"));
  setString("gated", gate.chunk());
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  run("log = {} "
      "first = w:process(gated, function(v) log[#log + 1] = v inside = w:isComplete() end)");
  EXPECT_EQ(eval("first"), "true");
  // In progress: not complete, no value yet, and a second process changes nothing.
  EXPECT_EQ(eval("w:isComplete()"), "false");
  EXPECT_EQ(eval("select('#', w:getReturnValue())"), "0");
  run("second = w:process('secondRan = true return \"second\"', function(v) refused = v end)");
  EXPECT_EQ(eval("second"), "false");

  ASSERT_TRUE(gate.open("first"));
  ASSERT_TRUE(drainUntil("#log == 1"));
  EXPECT_EQ(eval("log[1]"), "first");
  EXPECT_EQ(eval("inside"), "false");  // the callback ran before complete
  EXPECT_EQ(eval("w:isComplete()"), "true");
  EXPECT_EQ(eval("w:getReturnValue()"), "first");

  // A later run: complete stays true; a non-function second argument keeps
  // the callback; nothing of the refused process was kept.
  EXPECT_EQ(eval("w:process('return tostring(secondRan)', 5)"), "true");
  EXPECT_EQ(eval("w:isComplete()"), "true");
  ASSERT_TRUE(drainUntil("#log == 2"));
  EXPECT_EQ(eval("log[2]"), "nil");
  EXPECT_EQ(eval("inside"), "true");
  EXPECT_EQ(eval("refused"), "nil");

  // A process from the run's own callback starts the next run.
  run("w:process('return \"one\"', function(v) log[#log + 1] = v "
      "  if v == 'one' then again = w:process('return \"two\"') end end)");
  ASSERT_TRUE(drainUntil("#log == 4"));
  EXPECT_EQ(eval("log[3] .. ',' .. log[4]"), "one,two");
  EXPECT_EQ(eval("again"), "true");
}

TEST_F(Workers, ARunWithoutACallbackCompletesOnItsOwnThread) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  run("w:process('return \"polled\"')");
  // Nothing is drained: the flag and the value come from the worker's thread.
  tavotest::Watchdog dog("polling isComplete");
  while (eval("w:isComplete()") != "true") std::this_thread::yield();
  EXPECT_EQ(eval("w:getReturnValue()"), "polled");
  // The run is over, so the next one starts before any drain.
  EXPECT_EQ(eval("w:process('return \"next\"')"), "true");
  ASSERT_TRUE(drainUntil("w:getReturnValue() == 'next'"));
}

TEST_F(Workers, CallbackErrorsAreLoggedAndLeaveTheStack) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  run("w:process('return 1', function(v) error('callback broke: ' .. v) end)");
  const int top = lua_gettop(L);
  CaptureFd err(2);
  ASSERT_TRUE(drainUntil("w:isComplete()"));
  EXPECT_EQ(err.text(), "[ error ] async callback error\n[ error ] t:1: callback broke: 1\n");
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(Workers, ProcessNeedsText) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  EXPECT_NE(lua->run("w:process({}, function() end)").find("(string expected, got table)"),
            std::string::npos);
  EXPECT_EQ(eval("w:isComplete()"), "false");
  EXPECT_EQ(MainThreadQueue::instance().pending(), 0u);
  CaptureFd out(1);
  EXPECT_EQ(eval("w:process(7)"), "true");  // a number is taken as its text
  ASSERT_TRUE(drainUntil("w:isComplete()"));
  EXPECT_EQ(out.text(), "error in thread: [string \"7\"]:1: unexpected symbol near '7'\n");
}

TEST_F(Workers, NoStateForTheWorkerIsAnErrorInTheScript) {
  struct Restore {
    lua_State* (*saved)() = tavoAsycCurl::newState;
    ~Restore() { tavoAsycCurl::newState = saved; }
  } restore;
  tavoAsycCurl::newState = [] { return static_cast<lua_State*>(nullptr); };
  CaptureFd err(2);
  EXPECT_EQ(lua->run("w = tavoAsycCurl()"), "t:1: Error Initializing lua");
  EXPECT_EQ(err.text(), "[ error ] Error Initializing lua\n");
  EXPECT_EQ(eval("w"), "nil");
}

TEST_F(Workers, StatesHaveLibrariesCurlTavoAndRootsButNoClasses) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl()");
  }
  run("w:process([[return table.concat({type(string.format), type(cURL), type(cURL.easy_init), "
      "type(tavo.update), type(LuaXML_ParseString), type(tavoAsycCurl)}, ',')]], function(v) got = v end)");
  ASSERT_TRUE(drainUntil("got ~= nil"));
  EXPECT_EQ(eval("got"), "function,table,function,function,nil,nil");
  run("got = nil "
      "w:process('return tavo.bundle_root .. \"|\" .. tavo.doc_root', function(v) got = v end)");
  ASSERT_TRUE(drainUntil("got ~= nil"));
  EXPECT_EQ(eval("got"), eval("tavo.bundle_root .. '|' .. tavo.doc_root"));
}

TEST_F(Workers, FireAndForgetWorkersDeliverOnceAndAreReleased) {
  tavotest::Watchdog dog("fifty workers");
  // Each run leaves a value in its worker's state that writes a line when
  // that state is closed.
  setString("closedLog", docs.file("closed.txt"));
  run("marker = [[\n"
      "  closing = newproxy(true)\n"
      "  getmetatable(closing).__gc = function() local f = io.open(LOG, 'a') f:write('closed\\n') f:close() end\n"
      "]]");
  const std::string refsBefore = eval("registryFunctions()");
  {
    CaptureFd quiet(1);
    run("calls = {} "
        "for i = 1, 50 do "
        "  tavoAsycCurl():process('LOG = ' .. string.format('%q', closedLog) .. marker .. 'return ' .. i, "
        "                        function(v) calls[v] = (calls[v] or 0) + 1 end) "
        "  collectgarbage() collectgarbage() "
        "end");
  }
  ASSERT_TRUE(drainUntil(
      "(function() for i = 1, 50 do if calls[tostring(i)] == nil then return false end end return true end)()"));
  for (int i = 0; i < 3; ++i) MainThreadQueue::instance().drain(L);
  EXPECT_EQ(eval("(function() for i = 1, 50 do if calls[tostring(i)] ~= 1 then return i end end return 'once' end)()"),
            "once");
  lua->collect();
  EXPECT_EQ(liveWorkers(), 0);  // every box collected, every thread joined
  std::string closed = tavotest::readFile(docs.file("closed.txt"));
  EXPECT_EQ(std::count(closed.begin(), closed.end(), '\n'), 50);  // every state closed
  EXPECT_EQ(eval("registryFunctions()"), refsBefore);              // every callback let go
}

TEST_F(Workers, CallbacksWaitForTheMainThreadsDrain) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl() w:process('return \"later\"', function(v) got = v end)");
  }
  tavotest::Watchdog dog("the run's completion");
  while (MainThreadQueue::instance().pending() == 0) std::this_thread::yield();
  EXPECT_EQ(eval("got"), "nil");  // the run is over; its callback waits for the main thread
  EXPECT_EQ(MainThreadQueue::instance().drain(L), 1u);
  EXPECT_EQ(eval("got"), "later");
}

TEST_F(Workers, AWorkerDroppedMidRunStillDeliversThenGoes) {
  tavotest::Watchdog dog("a worker dropped mid-run");
  Gate gate(docs.file("gate"));
  setString("gated", gate.chunk());
  {
    CaptureFd quiet(1);
    run("do tavoAsycCurl():process(gated, function(v) got = v end) end");
  }
  lua->collect();
  EXPECT_EQ(liveWorkers(), 1);  // held by its run
  ASSERT_TRUE(gate.open("delivered"));
  ASSERT_TRUE(drainUntil("got ~= nil"));
  EXPECT_EQ(eval("got"), "delivered");
  lua->collect();
  EXPECT_EQ(liveWorkers(), 0);
}

// Closing the main state releases a worker whose run is still going: the
// release waits for its thread, and the completion it posted finds nothing.
TEST_F(Workers, ClosingTheMainStateMidRunLeavesNoCompletionBehind) {
  {
    CaptureFd quiet(1);
    run("w = tavoAsycCurl() "
        "w:process('local t = os.clock() while os.clock() - t < 0.05 do end return 1', function() end)");
  }
  lua.reset();
  EXPECT_EQ(MainThreadQueue::instance().pending(), 1u);
  EXPECT_EQ(MainThreadQueue::instance().drain(nullptr), 1u);
}

// Worker threads have room for the deepest XML a script can parse: the
// parser recurses once per level.
TEST(WorkerThreads, ParseXmlThousandsOfLevelsDeep) {
  constexpr int kDepth = 4000;
  struct ParseThread : ofThread {
    int depth = 0;
    std::string error;
    void threadedFunction() override {
      lua_State* L = luaL_newstate();
      luaL_openlibs(L);
      lua_register(L, "LuaXML_ParseString", LuaXML_ParseString);
      std::string text;
      for (int i = 0; i < kDepth; ++i) text += "<a>";
      for (int i = 0; i < kDepth; ++i) text += "</a>";
      // The cap in front of the parser may be below this depth; the recursion
      // it guards is the same either way.
      int status;
      if (kLuaXMLMaxDepth >= kDepth) {
        lua_getglobal(L, "LuaXML_ParseString");
        lua_pushlstring(L, text.data(), text.size());
        status = lua_pcall(L, 1, 1, 0);
      } else {
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        lua_newtable(L);
        LuaXML_ParseNode(L, &doc);
        status = 0;
      }
      if (status == 0) {
        lua_setglobal(L, "doc");
        status = luaL_dostring(L, "local n, t = 0, doc[1] while type(t) == 'table' do n = n + 1 t = t[1] end return n");
      }
      if (status != 0)
        error = lua_tostring(L, -1);
      else
        depth = int(lua_tointeger(L, -1));
      lua_close(L);
    }
  } parse;
  ASSERT_TRUE(parse.startThread());
  parse.waitForThread(false);
  EXPECT_EQ(parse.error, "");
  EXPECT_EQ(parse.depth, kDepth);
}

}  // namespace
