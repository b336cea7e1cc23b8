// The backend store, as a SQLite file and on a PostgreSQL server: what a
// save writes and what a second connection (or a second program) reads back,
// failures and their codes, increments that race, and a program killed in
// the middle of saving.
#include "platform/PostgresBackendStore.h"
#include "platform/SqliteBackendStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"
#include "PgServer.h"
#include "SqliteText.h"
#include "Watchdog.h"

using tavotest::PgServer;
using tavotest::TempDir;

namespace {

// A plain second connection to the same file, for reading back and for
// holding locks.
struct RawDb {
  explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  std::string text(const std::string& sql) { return tavotest::sqliteText(db, sql); }
  sqlite3* db = nullptr;
};

std::vector<std::string> ids(const std::vector<std::shared_ptr<BackendObject>>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(o->objectId());
  return out;
}

BackendQuery::Constraint equals(const std::string& key, FValue v) {
  BackendQuery::Constraint c;
  c.key = key;
  c.value = std::move(v);
  return c;
}

// A store of either form from what startChild hands a child: a file's
// path, or a server's connection text.
std::unique_ptr<BackendStore> storeAt(const std::string& where, int timeoutMs) {
  if (where.rfind("host=", 0) == 0) return std::make_unique<PostgresBackendStore>(where, timeoutMs, nullptr);
  return std::make_unique<SqliteBackendStore>(where, timeoutMs);
}

// Each test against the file (false) and a fresh database of the server (true).
class BackendStores : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) database = PgServer::shared().freshDatabase();
  }
  // Where a new connection goes: the file or the server.
  std::string where() const { return GetParam() ? PgServer::shared().gameText(database) : path; }
  std::unique_ptr<BackendStore> connect(int timeoutMs = 10000) const { return storeAt(where(), timeoutMs); }
  // One value a query of the store's tables gives (as the owner, on the server).
  std::string value(const std::string& sql) const {
    return GetParam() ? PgServer::shared().query(database, sql) : tavotest::sqliteText(path, sql);
  }
  // The number under key of the object with that identifier, as stored.
  FValue stored(const std::string& cls, const std::string& id, const std::string& key) const {
    BackendQuery q(cls);
    BackendQuery::Constraint c = equals("objectId", FValue::string(id));
    q.add(c);
    std::vector<std::shared_ptr<BackendObject>> found;
    if (connect()->find(q, found) || found.size() != 1) return {};
    return found[0]->get(key);
  }

  TempDir dir;
  const std::string path = dir.file("b.sqlite");
  std::string database;
};
std::string storeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "server" : "file"; }
INSTANTIATE_TEST_SUITE_P(Stores, BackendStores, ::testing::Bool(), storeName);

TEST_P(BackendStores, SaveGivesAnIdentifierAndASecondConnectionReadsItBack) {
  auto owned = connect();
  BackendStore& store = *owned;
  auto other = std::make_shared<BackendObject>("Level");
  ASSERT_FALSE(store.save(*other));
  auto o = std::make_shared<BackendObject>("Score");
  o->set("points", FValue::number(42.5));
  o->set("name", FValue::string("Zoë"));
  o->set("won", FValue::boolean(true));
  o->set("at", FValue::date(1.5e9));
  o->set("level", FValue::reference(other));
  EXPECT_FALSE(o->set("list", FValue::array()));  // not a value the store holds
  EXPECT_TRUE(o->objectId().empty());
  ASSERT_FALSE(store.save(*o));
  const std::string id = o->objectId();
  EXPECT_TRUE(id.size() == 10 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); }))
      << id;
  EXPECT_GT(o->createdAt(), 1.6e9);
  EXPECT_EQ(o->createdAt(), o->updatedAt());
  EXPECT_FALSE(o->hasChanges());

  std::vector<std::shared_ptr<BackendObject>> found;
  ASSERT_FALSE(connect()->find(BackendQuery("Score"), found));
  ASSERT_EQ(found.size(), 1u);
  const auto& r = found[0];
  EXPECT_EQ(r->objectId(), o->objectId());
  EXPECT_EQ(r->className(), "Score");
  EXPECT_EQ(r->allKeys(), (std::vector<std::string>{"at", "level", "name", "points", "won"}));
  EXPECT_EQ(r->get("points"), FValue::number(42.5));
  EXPECT_EQ(r->get("name"), FValue::string("Zoë"));
  EXPECT_EQ(r->get("won").kind(), FValue::Kind::Bool);
  EXPECT_EQ(r->get("at").kind(), FValue::Kind::Date);
  ASSERT_EQ(r->get("level").kind(), FValue::Kind::ObjectRef);
  EXPECT_EQ(r->get("level").asObject()->objectId(), other->objectId());
  EXPECT_EQ(r->get("level").asObject()->className(), "Level");
  EXPECT_TRUE(r->get("createdAt").isNil());
  EXPECT_DOUBLE_EQ(r->createdAt(), o->createdAt());

  if (!GetParam()) {
    EXPECT_EQ(tavotest::sqliteText(path, "PRAGMA journal_mode"), "wal");
  }
  EXPECT_EQ(value("SELECT type FROM fields WHERE key = 'name'"), "s");

  // A later save writes only what changed and moves updatedAt on.
  o->set("points", FValue::number(7));
  ASSERT_FALSE(store.save(*o));
  EXPECT_GE(o->updatedAt(), o->createdAt());
  EXPECT_EQ(value("SELECT count(*) FROM objects"), "2");
  EXPECT_EQ(value("SELECT count(*) FROM fields"), "5");
  EXPECT_EQ(stored("Score", id, "points"), FValue::number(7));
}

TEST_P(BackendStores, IncrementsAddToTheStoredNumberAndTheObjectTakesTheSumBack) {
  auto first = connect(), second = connect();
  BackendStore &a = *first, &b = *second;
  auto o = std::make_shared<BackendObject>("Counter");
  o->set("n", FValue::number(5));
  ASSERT_FALSE(a.save(*o));

  auto elsewhere = BackendObject::withoutData("Counter", o->objectId());
  elsewhere->increment("n", 3);
  ASSERT_FALSE(b.save(*elsewhere));
  EXPECT_EQ(elsewhere->get("n"), FValue::number(8));  // the store's sum, not the local 3

  o->increment("n", 2);
  o->increment("n", 1);
  EXPECT_EQ(o->get("n"), FValue::number(8));  // local estimate
  o->increment("fresh", -4);
  ASSERT_FALSE(a.save(*o));
  EXPECT_EQ(o->get("n"), FValue::number(11));
  EXPECT_EQ(o->get("fresh"), FValue::number(-4));

  // A key that holds text is not incremented; the save fails whole and the
  // change stays pending.
  o->set("label", FValue::string("x"));
  ASSERT_FALSE(a.save(*o));
  o->increment("n", 1);
  elsewhere->increment("label", 1);
  const BackendError err = b.save(*elsewhere);
  EXPECT_EQ(err.code, BackendError::kIncorrectType);
  EXPECT_TRUE(elsewhere->hasChanges());
  ASSERT_FALSE(a.save(*o));
  EXPECT_EQ(o->get("n"), FValue::number(12));
}

// A save that cannot be done leaves the store as it was and the object's
// changes pending, with the code of its cause.
TEST(BackendStore, AFileThatCannotBeUsedFailsWithConnectionFailed) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    int code;
  };
  dir.write("not-a-db", std::string(4096, 'x'));
  std::filesystem::create_directories(dir.file("a-folder"));
  for (const Case& c : {Case{"folder", dir.file("a-folder"), BackendError::kConnectionFailed},
                        Case{"missing folder", dir.file("none/b.sqlite"), BackendError::kConnectionFailed},
                        Case{"not a database", dir.file("not-a-db"), BackendError::kConnectionFailed}}) {
    SCOPED_TRACE(c.name);
    SqliteBackendStore store(c.path, 100);
    auto o = std::make_shared<BackendObject>("Score");
    o->set("points", FValue::number(1));
    const BackendError err = store.save(*o);
    EXPECT_EQ(err.code, c.code) << err.message;
    EXPECT_STREQ(backendReason(err.code), "Connection Failed");
    EXPECT_TRUE(o->objectId().empty());
    EXPECT_TRUE(o->hasChanges());
    std::vector<std::shared_ptr<BackendObject>> found;
    EXPECT_EQ(store.find(BackendQuery("Score"), found).code, c.code);
  }
}

TEST_P(BackendStores, FailuresKeepTheChangesAndSayWhy) {
  auto owned = connect();
  BackendStore& store = *owned;
  auto unsaved = std::make_shared<BackendObject>("Level");
  auto o = std::make_shared<BackendObject>("Score");
  o->set("level", FValue::reference(unsaved));
  EXPECT_EQ(store.save(*o).code, BackendError::kMissingObjectId);
  EXPECT_TRUE(o->objectId().empty());
  ASSERT_FALSE(store.save(*unsaved));
  ASSERT_FALSE(store.save(*o));  // the reference has its identifier now

  auto member = std::make_shared<BackendObject>("Level");
  o->addToRelation("levels", member);
  EXPECT_EQ(store.save(*o).code, BackendError::kMissingObjectId);
  ASSERT_FALSE(store.save(*member));
  ASSERT_FALSE(store.save(*o));

  // Saving an object another program deleted.
  auto gone = BackendObject::withoutData("Score", o->objectId());
  ASSERT_FALSE(store.remove(*gone));
  o->set("points", FValue::number(3));
  EXPECT_EQ(store.save(*o).code, BackendError::kObjectNotFound);
  EXPECT_TRUE(o->hasChanges());
  EXPECT_EQ(value("SELECT count(*) FROM fields WHERE object NOT IN (SELECT object FROM objects)"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM relations"), "0");
  if (!GetParam()) {
    EXPECT_EQ(tavotest::sqliteText(path, "PRAGMA integrity_check"), "ok");
  }
}

TEST(BackendStore, AStoreBusyPastTheTimeoutIsARequestTimeout) {
  TempDir dir;
  const std::string path = dir.file("b.sqlite");
  SqliteBackendStore store(path, 100);
  auto o = std::make_shared<BackendObject>("Score");
  ASSERT_FALSE(store.save(*o));
  RawDb holder(path);
  ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  auto fresh = std::make_shared<BackendObject>("Score");
  fresh->set("points", FValue::number(1));
  const BackendError err = store.save(*fresh);
  EXPECT_EQ(err.code, BackendError::kTimeout) << err.message;
  EXPECT_STREQ(backendReason(err.code), "Request Timeout");
  EXPECT_TRUE(fresh->objectId().empty());
  // Readers do not wait for the writer.
  long long n = 0;
  EXPECT_FALSE(store.count(BackendQuery("Score"), n));
  EXPECT_EQ(n, 1);
  ASSERT_EQ(holder.exec("COMMIT"), SQLITE_OK);
  ASSERT_FALSE(store.save(*fresh));
  EXPECT_EQ(fresh->get("points"), FValue::number(1));
}

// Names and values are data: SQL in a key, a class name or a value is stored
// and matched as the text it is.
TEST_P(BackendStores, NamesAndValuesAreTakenLiterally) {
  auto owned = connect();
  BackendStore& store = *owned;
  const std::vector<std::string> names = {"'; DROP TABLE fields;--", "%", "\"", "a'b", "_", "x\" OR 1=1 --"};
  for (const auto& name : names) {
    auto o = std::make_shared<BackendObject>(name);
    o->set(name, FValue::string(name));
    ASSERT_FALSE(store.save(*o)) << name;
  }
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    BackendQuery q = BackendQuery(name);
    q.add(equals(name, FValue::string(name)));
    std::vector<std::shared_ptr<BackendObject>> found;
    ASSERT_FALSE(store.find(q, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->className(), name);
    EXPECT_EQ(found[0]->get(name), FValue::string(name));
    q.orders.push_back({name, true});
    ASSERT_FALSE(store.find(q, found));
    EXPECT_EQ(found.size(), 1u);
  }
  EXPECT_EQ(value("SELECT count(*) FROM fields"), std::to_string(names.size()));
}

// Without a limit a find hands over at most 100 objects; a count counts all.
TEST_P(BackendStores, FindsStopAtTheirLimitAndCountsCountAll) {
  auto owned = connect();
  BackendStore& store = *owned;
  for (int i = 0; i < 150; ++i) {
    BackendObject o("Many");
    o.set("i", FValue::number(i));
    ASSERT_FALSE(store.save(o));
  }
  BackendQuery q("Many");
  q.skip = 3;  // counts ignore skip and limit as well
  std::vector<std::shared_ptr<BackendObject>> found;
  ASSERT_FALSE(store.find(q, found));
  ASSERT_EQ(found.size(), 100u);
  EXPECT_EQ(found.front()->get("i"), FValue::number(3));
  q.limit = 120;
  ASSERT_FALSE(store.find(q, found));
  EXPECT_EQ(found.size(), 120u);
  long long n = 0;
  ASSERT_FALSE(store.count(q, n));
  EXPECT_EQ(n, 150);
}

TEST_P(BackendStores, IncrementsFromTwoConnectionsAddUp) {
  tavotest::Watchdog dog("increments from two connections");
  std::string id;
  {
    auto o = std::make_shared<BackendObject>("Counter");
    ASSERT_FALSE(connect()->save(*o));
    id = o->objectId();
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      auto store = connect();
      auto o = BackendObject::withoutData("Counter", id);
      for (int i = 0; i < 200; ++i) {
        o->increment("n", 1);
        if (store->save(*o)) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(stored("Counter", id, "n"), FValue::number(400));
}

// ---- other programs: this test program run again as a child, with a role.

// Runs one of the BackendChild roles below in a new process; its reports
// come back through a pipe. Returns the pid; reads go through `fd`.
pid_t startChild(const std::string& role, const std::string& where, const std::string& id, int& fd) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    setenv("TAVO_CHILD_DB", where.c_str(), 1);
    setenv("TAVO_CHILD_ID", id.c_str(), 1);
    setenv("TAVO_CHILD_FD", std::to_string(pipefd[1]).c_str(), 1);
    const std::string filter = "--gtest_filter=BackendChild.DISABLED_" + role;
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  fd = pipefd[0];
  return pid;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

void report(const std::string& line) {
  const int fd = std::atoi(std::getenv("TAVO_CHILD_FD"));
  const std::string text = line + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Adds 1 to "n" of the given object 300 times, one save each.
TEST(BackendChild, DISABLED_Increment) {
  auto store = storeAt(std::getenv("TAVO_CHILD_DB"), 10000);
  auto o = BackendObject::withoutData("Counter", std::getenv("TAVO_CHILD_ID"));
  for (int i = 0; i < 300; ++i) {
    o->increment("n", 1);
    ASSERT_FALSE(store->save(*o));
  }
  report("done");
}

// Saves objects for as long as it lives, reporting each identifier once
// its save has returned.
TEST(BackendChild, DISABLED_SaveForever) {
  auto owned = storeAt(std::getenv("TAVO_CHILD_DB"), 10000);
  BackendStore& store = *owned;
  for (int i = 0;; ++i) {
    auto o = std::make_shared<BackendObject>("Crash");
    o->set("i", FValue::number(i));
    o->set("text", FValue::string(std::string(200 + i % 300, 'a' + i % 26)));
    ASSERT_FALSE(store.save(*o));
    report(o->objectId() + " " + std::to_string(i));
  }
}

TEST_P(BackendStores, IncrementsFromTwoProgramsAddUp) {
  tavotest::Watchdog dog("increments from two programs", std::chrono::seconds(120));
  std::string id;
  {
    auto o = std::make_shared<BackendObject>("Counter");
    o->set("n", FValue::number(0));
    ASSERT_FALSE(connect()->save(*o));
    id = o->objectId();
  }
  int fds[2];
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) pids[i] = startChild("Increment", where(), id, fds[i]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(readAll(fds[i]), "done\n");
    close(fds[i]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(stored("Counter", id, "n"), FValue::number(600));
}

TEST_P(BackendStores, AProgramKilledWhileSavingLeavesEveryReportedSave) {
  tavotest::Watchdog dog("killed while saving", std::chrono::seconds(120));
  {
    auto o = std::make_shared<BackendObject>("Crash");  // the file's schema exists before the child starts
    ASSERT_FALSE(connect()->save(*o));
  }
  int fd = -1;
  const pid_t pid = startChild("SaveForever", where(), "", fd);
  ASSERT_GT(pid, 0);
  // Read reports until a good number came, then kill it mid-flight.
  std::string text;
  char buf[4096];
  while (std::count(text.begin(), text.end(), '\n') < 300) {
    const ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0) << "the child ended early";
    text.append(buf, static_cast<std::size_t>(n));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  text += readAll(fd);
  close(fd);

  if (!GetParam()) {
    EXPECT_EQ(tavotest::sqliteText(path, "PRAGMA integrity_check"), "ok");
  }
  // Every save the child reported is there, whole.
  std::istringstream lines(text);
  std::string line;
  int checked = 0;
  auto owned = connect();
  BackendStore& store = *owned;
  while (std::getline(lines, line)) {
    const std::string id = line.substr(0, 10);
    const int i = std::stoi(line.substr(11));
    BackendQuery q = BackendQuery("Crash");
    q.add(equals("i", FValue::number(i)));
    std::vector<std::shared_ptr<BackendObject>> found;
    ASSERT_FALSE(store.find(q, found));
    ASSERT_EQ(ids(found), std::vector<std::string>{id});
    EXPECT_EQ(found[0]->get("text"), FValue::string(std::string(200 + i % 300, 'a' + i % 26)));
    ++checked;
  }
  EXPECT_GE(checked, 300);
  // No object was half saved: every stored one has both its fields.
  EXPECT_EQ(value("SELECT count(*) FROM objects WHERE class = 'Crash' AND object NOT IN "
                  "(SELECT object FROM fields GROUP BY object HAVING count(*) = 2)"),
            "1");  // the empty one made first
}

}  // namespace
