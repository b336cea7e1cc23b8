#pragma once
// A Lua state with the backend classes over a store of its own: a SQLite
// file in a temporary folder, or a fresh database of the program's throwaway
// PostgreSQL server; and a way to wait until every request has reported.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <string>

#include "Headless.h"
#include "LuaTestState.h"
#include "PgServer.h"
#include "SqliteText.h"
#include "platform/Documents.h"
#include "platform/BackendService.h"
#include "script/MainThreadQueue.h"
#include "services/tavoParseObject.h"
#include "services/tavoParseQuery.h"
#include "services/tavoParseRelation.h"

namespace tavotest {

// Ten letters and digits, as the store makes them.
inline bool isObjectId(const std::string& id) {
  if (id.size() != 10) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c)) return false;
  return true;
}

class BackendScript : public ::testing::Test {
 protected:
  explicit BackendScript(bool server = false) : server_(server) {}

  void SetUp() override {
    setDocumentsDirectory(dir.path());  // the server's outbox
    if (server_) {
      database_ = PgServer::shared().freshDatabase();
      setenv("TAVO_BACKEND_SERVER", PgServer::shared().gameText(database_).c_str(), 1);
    }
    useStore(dir.file("backend.sqlite"));
    ScriptBinding<tavoParseObject>::Register(L);
    ScriptBinding<tavoParseQuery>::Register(L);
    ScriptBinding<tavoParseRelation>::Register(L);
  }
  void TearDown() override {
    settle();
    MainThreadQueue::instance().discard();
    BackendService::shared().reopen();  // lets go of the file before the folder goes
    BackendService::shared().sync();
    unsetenv("TAVO_BACKEND_DATABASE");
    unsetenv("TAVO_BACKEND_TIMEOUT_MS");
    unsetenv("TAVO_BACKEND_SERVER");
  }

  // The shared service's store from the next request on (with a server: a
  // new connection to it).
  void useStore(const std::string& path, int timeoutMs = -1) {
    if (timeoutMs < 0) timeoutMs = server_ ? 5000 : 200;
    setenv("TAVO_BACKEND_DATABASE", path.c_str(), 1);
    setenv("TAVO_BACKEND_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
    BackendService::shared().reopen();
  }

  // Until every request has reported: callbacks may start new requests, so
  // the service and the main-thread queue take turns until both are idle.
  void settle() {
    for (;;) {
      BackendService::shared().sync();
      if (MainThreadQueue::instance().pending() == 0) return;
      MainThreadQueue::instance().drain(L);
    }
  }

  // Runs the chunk and settles; "" or the chunk's error.
  std::string runSettled(const std::string& code) {
    const std::string err = lua.run(code);
    settle();
    return err;
  }

  // One value of a plain second connection to the store.
  std::string storeText(const std::string& sql) {
    return server_ ? PgServer::shared().query(database_, sql) : sqliteText(dir.file("backend.sqlite"), sql);
  }

  const bool server_;
  std::string database_;  // with a server
  TempDir dir;
  LuaTestState lua;
  lua_State* L = lua.L;
};

}  // namespace tavotest
