// The backend on a PostgreSQL server, where it differs from a file: a
// server that is stopped, frozen or restarted; the end of the program ending
// a request in flight; eventual saves kept in the outbox while the server is
// away and applied once; what the game's role may do; TLS; what the log
// never holds; analytics batches in the events table.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"
#include "PgServer.h"
#include "SqliteText.h"
#include "Watchdog.h"
#include "platform/AnalyticsClient.h"
#include "platform/BackendService.h"
#include "platform/Documents.h"
#include "platform/PgConnection.h"
#include "platform/PostgresBackendStore.h"

using tavotest::CaptureFd;
using tavotest::PgServer;
using tavotest::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// A fresh database, and the service's settings and documents folder for it.
class BackendServer : public ::testing::Test {
 protected:
  void SetUp() override {
    database = server().freshDatabase();
    setDocumentsDirectory(docs.path());
    setenv("TAVO_BACKEND_SERVER", server().gameText(database).c_str(), 1);
    setenv("TAVO_BACKEND_TIMEOUT_MS", "2000", 1);
  }
  void TearDown() override {
    server().thaw();
    if (stopped) server().start();
    unsetenv("TAVO_BACKEND_SERVER");
    unsetenv("TAVO_BACKEND_TIMEOUT_MS");
  }
  static PgServer& server() { return PgServer::shared(); }
  void stopServer() {
    server().stop();
    stopped = true;
  }
  void startServer() {
    server().start();
    stopped = false;
  }
  std::string value(const std::string& sql) const { return server().query(database, sql); }
  std::unique_ptr<PostgresBackendStore> connect(int timeoutMs = 2000, const StopSignal* stop = nullptr) const {
    return std::make_unique<PostgresBackendStore>(server().gameText(database), timeoutMs, stop);
  }
  std::string outboxText(const std::string& sql) const {
    return tavotest::sqliteText(docs.file("backend-outbox.sqlite"), sql);
  }

  TempDir docs;
  std::string database;
  bool stopped = false;
};

std::shared_ptr<BackendObject> scored(int n) {
  auto o = std::make_shared<BackendObject>("Score");
  o->set("n", FValue::number(n));
  return o;
}

TEST_F(BackendServer, AStoppedServerIsConnectionFailedAndARestartedOneWorksAgain) {
  auto store = connect();
  ASSERT_FALSE(store->save(*scored(1)));
  stopServer();
  auto o = scored(2);
  BackendError err = store->save(*o);
  EXPECT_EQ(err.code, BackendError::kConnectionFailed) << err.message;
  EXPECT_STREQ(backendReason(err.code), "Connection Failed");
  EXPECT_TRUE(o->hasChanges());
  std::vector<std::shared_ptr<BackendObject>> found;
  EXPECT_EQ(store->find(BackendQuery("Score"), found).code, BackendError::kConnectionFailed);
  long long n = -1;
  EXPECT_EQ(store->count(BackendQuery("Score"), n).code, BackendError::kConnectionFailed);
  // A new connection finds no server either.
  EXPECT_EQ(connect()->count(BackendQuery("Score"), n).code, BackendError::kConnectionFailed);

  startServer();
  ASSERT_FALSE(store->save(*o));
  ASSERT_FALSE(store->count(BackendQuery("Score"), n));
  EXPECT_EQ(n, 2);

  // Restarted between two requests: the connection it ended is not used.
  server().stop();
  server().start();
  ASSERT_FALSE(store->count(BackendQuery("Score"), n));
  EXPECT_EQ(n, 2);
}

// A server that stops answering (its processes stopped) is given up on at
// the deadline: on a connection it had, and when connecting.
TEST_F(BackendServer, AFrozenServerIsARequestTimeoutWithinTheDeadline) {
  tavotest::Watchdog dog("frozen server", std::chrono::seconds(60));
  auto store = connect(1000);
  ASSERT_FALSE(store->save(*scored(1)));
  server().freeze();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "connected" : "connecting");
    const auto start = Clock::now();
    long long n = -1;
    const BackendError err = store->count(BackendQuery("Score"), n);
    const auto took = Clock::now() - start;
    EXPECT_EQ(err.code, BackendError::kTimeout) << err.message;
    EXPECT_STREQ(backendReason(err.code), "Request Timeout");
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
  }
  server().thaw();
  long long n = -1;
  ASSERT_FALSE(store->count(BackendQuery("Score"), n));
  EXPECT_EQ(n, 1);
}

// The end of the program does not wait out a request's deadline.
TEST_F(BackendServer, TheStopSignalEndsARequestInFlight) {
  tavotest::Watchdog dog("stop signal", std::chrono::seconds(60));
  StopSignal stop;
  auto store = connect(30000, &stop);
  ASSERT_FALSE(store->save(*scored(1)));
  server().freeze();
  auto running = std::async(std::launch::async, [&] {
    long long n = -1;
    return store->count(BackendQuery("Score"), n);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  stop.raise();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(running.get().code, BackendError::kTimeout);
  // And later requests fail at once.
  auto o = scored(2);
  EXPECT_EQ(store->save(*o).code, BackendError::kTimeout);
  EXPECT_TRUE(o->hasChanges());
}

// The server's own statement timeout is a Request Timeout too.
TEST_F(BackendServer, TheServersStatementTimeoutIsARequestTimeout) {
  auto store = connect();
  ASSERT_FALSE(store->save(*scored(1)));
  // The owner holds the objects table while the game's statement waits.
  PGconn* owner = PQconnectdb(server().ownerText(database).c_str());
  ASSERT_EQ(PQstatus(owner), CONNECTION_OK);
  PQclear(PQexec(owner, "BEGIN; LOCK TABLE objects IN ACCESS EXCLUSIVE MODE"));
  value("ALTER ROLE tavo_game SET lock_timeout = '200ms'");
  auto fresh = connect();  // role settings apply to new sessions
  const BackendError err = fresh->save(*scored(2));
  EXPECT_EQ(err.code, BackendError::kTimeout) << err.message;
  PQclear(PQexec(owner, "ROLLBACK"));
  PQfinish(owner);
  value("ALTER ROLE tavo_game SET lock_timeout = '10s'");
}

TEST_F(BackendServer, TheGamesRoleCannotChangeTheTables) {
  PGconn* game = PQconnectdb(server().gameText(database).c_str());
  ASSERT_EQ(PQstatus(game), CONNECTION_OK) << PQerrorMessage(game);
  for (const char* sql : {"CREATE TABLE mine (a int)", "CREATE TEMPORARY TABLE mine (a int)", "DROP TABLE fields",
                          "ALTER TABLE objects ADD COLUMN b int", "TRUNCATE objects", "DELETE FROM events",
                          "CREATE SCHEMA mine"}) {
    PGresult* res = PQexec(game, sql);
    EXPECT_EQ(PQresultStatus(res), PGRES_FATAL_ERROR) << sql;
    PQclear(res);
  }
  PQfinish(game);
  EXPECT_EQ(value("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"), "6");
}

// The client runs no DDL: tables that are missing or of another version
// are a Connection Failed that names the setup file.
TEST_F(BackendServer, MissingTablesOrAnotherVersionAreConnectionFailed) {
  value("UPDATE schema_version SET version = 2");
  long long n = -1;
  BackendError err = connect()->count(BackendQuery("Score"), n);
  EXPECT_EQ(err.code, BackendError::kConnectionFailed);
  EXPECT_NE(err.message.find("scripts/backend-server.sql"), std::string::npos) << err.message;
  value("UPDATE schema_version SET version = 1");
  value("DROP TABLE relations");
  err = connect()->count(BackendQuery("Score"), n);
  EXPECT_FALSE(err) << err.message;  // a find that needs no relations works
  BackendQuery q("Score");
  q.relationOwner = BackendObject::withoutData("Team", "x");
  q.relationKey = "members";
  err = connect()->count(q, n);
  EXPECT_EQ(err.code, BackendError::kConnectionFailed);
  EXPECT_NE(err.message.find("scripts/backend-server.sql"), std::string::npos) << err.message;
  value("DROP TABLE schema_version");
  CaptureFd log(2);
  {
    BackendService service;
    std::promise<BackendError> counted;
    service.count(BackendQuery("Score"), nullptr, [&](long long, const BackendError& e) { counted.set_value(e); });
    EXPECT_EQ(counted.get_future().get().code, BackendError::kConnectionFailed);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("backend: cannot use the store server " + server().folder()), std::string::npos) << text;
  EXPECT_NE(text.find("scripts/backend-server.sql"), std::string::npos) << text;
}

// Weaker TLS than verify-full only where nothing crosses a network; decided
// from the text alone, nothing is connected to.
TEST(BackendServerText, WeakerTlsOnlyOverASocketOrToALoopbackHost) {
  unsetenv("PGHOST");
  unsetenv("PGHOSTADDR");
  unsetenv("PGSERVICE");
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"host=db.example.com dbname=game", false},
      {"host=db.example.com sslmode=verify-full", false},
      {"host=db.example.com sslmode=require", true},
      {"host=db.example.com sslmode=verify-ca sslrootcert=ca.pem", true},
      {"postgresql://player@db.example.com/game?sslmode=disable", true},
      {"postgresql://player@db.example.com/game", false},
      {"host=10.1.2.3 sslmode=prefer", true},
      {"host=127.0.0.1.example.com sslmode=disable", true},
      {"host=localhost,db.example.com sslmode=require", true},
      {"host=localhost hostaddr=192.0.2.7 sslmode=disable", true},  // libpq goes to hostaddr
      {"service=game sslmode=allow", true},
      {"host=/var/run/postgresql sslmode=disable", false},
      {"sslmode=disable dbname=game", false},  // the default Unix socket
      {"host=localhost sslmode=disable", false},
      {"host=127.0.0.1 sslmode=prefer", false},
      {"host=127.8.9.10 sslmode=require", false},
      {"host=::1 sslmode=allow", false},
      {"postgresql://[::1]:5432/game?sslmode=disable", false},
      {"postgresql:///game?host=/tmp&sslmode=disable", false},
      {"game", false},  // a database name
      {"host='unterminated password=secret", true},
  };
  for (const auto& c : cases) {
    const std::string why = PgConnection::refusal(c.text);
    EXPECT_EQ(!why.empty(), c.refused) << c.text << ": " << why;
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
  }
}

// A CA made here: verify-full with it passes; with another CA, or none, it
// is Connection Failed.
TEST_F(BackendServer, VerifyFullTrustsOnlyTheGivenCertificateAuthority) {
  TempDir certs;
  auto openssl = [&](const std::string& args) {
    const std::string cmd = "cd '" + certs.path() + "' && openssl " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  for (const char* ca : {"ca", "other"})
    openssl(std::string("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=") + ca + " -keyout " + ca +
            ".key -out " + ca + ".pem");
  openssl("req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr");
  certs.write("san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  openssl("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out "
          "server.crt");
  const int port = server().enableTls(certs.file("server.crt"), certs.file("server.key"));
  const std::string tcp = "host=localhost hostaddr=127.0.0.1 port=" + std::to_string(port) + " dbname=" + database +
                          " user=" + PgServer::kGameRole + " password=" + PgServer::kGamePassword;
  {
    PgConnection conn(tcp + " sslrootcert=" + certs.file("ca.pem"), nullptr);
    Sql sql(SqlDialect::postgres);
    sql << "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
    PgResult r;
    const BackendError err = conn.exec(sql, Clock::now() + std::chrono::seconds(5), r);
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(r.text(0, 0), "t");
  }
  for (const std::string& text : {tcp + " sslrootcert=" + certs.file("other.pem"), tcp}) {
    SCOPED_TRACE(text);
    long long n = -1;
    const BackendError err = PostgresBackendStore(text, 5000, nullptr).count(BackendQuery("Score"), n);
    EXPECT_EQ(err.code, BackendError::kConnectionFailed) << err.message;
    EXPECT_EQ(err.message.find(PgServer::kGamePassword), std::string::npos) << err.message;
  }
  // Plain text on loopback, when the text asks for it.
  long long n = -1;
  EXPECT_FALSE(PostgresBackendStore(tcp + " sslmode=disable", 5000, nullptr).count(BackendQuery("Score"), n));
}

// Failed logins, refused TLS and lost connections name host, port and
// database in the log, never the password.
TEST_F(BackendServer, NoLogLineHoldsThePassword) {
  const std::string secret = "Zq-very-secret-9";
  std::string base = server().gameText(database);
  base.erase(base.find(" password="));
  CaptureFd log(2);
  {
    BackendService service;
    for (const std::string& text : {base + " password=" + secret,                            // wrong password
                                    "postgresql://tavo_game:" + secret + "@db.example.com:5432/x?sslmode=disable",
                                    base + " password=" + secret + " sslmode=require port=1",  // no server there
                                    "host='" + secret}) {
      setenv("TAVO_BACKEND_SERVER", text.c_str(), 1);
      service.reopen();
      std::promise<BackendError> counted;
      service.count(BackendQuery("Score"), nullptr, [&](long long, const BackendError& e) { counted.set_value(e); });
      const BackendError err = counted.get_future().get();
      EXPECT_EQ(err.code, BackendError::kConnectionFailed) << err.message;
      EXPECT_EQ(err.message.find(secret), std::string::npos) << err.message;
    }
  }
  const std::string text = log.text();
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_NE(text.find("cannot use the store server " + server().folder()), std::string::npos) << text;
  EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
  EXPECT_NE(text.find("server db.example.com:5432/x"), std::string::npos) << text;
}

// The same entry sent again (its answer was lost after the commit) is
// applied once.
TEST_F(BackendServer, AnEntrySentTwiceAppliesOnce) {
  auto store = connect();
  auto counter = scored(0);
  ASSERT_FALSE(store->save(*counter));
  auto live = BackendObject::withoutData("Score", counter->objectId());
  live->increment("n", 5);
  live->set("label", FValue::string("five"));
  BackendWrite entry;
  ASSERT_FALSE(BackendWrite::of(*live, live->takeChanges(), true, entry));
  entry.key = "entry-key-1";
  for (int i = 0; i < 2; ++i) {
    BackendWritten written;
    ASSERT_FALSE(store->write(entry, written));
    EXPECT_EQ(written.applied, i == 0);
  }
  // A new object's entry too: made once, under its reserved identifier.
  auto fresh = scored(7);
  BackendWrite make;
  ASSERT_FALSE(BackendWrite::of(*fresh, fresh->takeChanges(), true, make));
  make.key = "entry-key-2";
  for (int i = 0; i < 2; ++i) {
    BackendWritten written;
    ASSERT_FALSE(store->write(make, written));
  }
  EXPECT_EQ(value("SELECT number FROM fields JOIN objects USING (object) WHERE id = '" + counter->objectId() +
                  "' AND key = 'n'"),
            "5");
  EXPECT_EQ(value("SELECT count(*) FROM objects WHERE id = '" + fresh->reservedId() + "'"), "1");
  EXPECT_EQ(value("SELECT count(*) FROM applied_entries"), "2");
}

// Eventual saves made while the server is away wait in the outbox, and
// arrive in order once it is back: with the next request, by themselves,
// and from a later run.
TEST_F(BackendServer, EventualSavesWaitOutTheServerInOrder) {
  tavotest::Watchdog dog("eventual saves across downtime", std::chrono::seconds(120));
  stopServer();
  CaptureFd log(2);
  auto a = scored(1), b = scored(2), counter = scored(0);
  {
    BackendService service;
    service.saveEventually(a);
    service.saveEventually(b);
    b->set("n", FValue::number(3));
    service.saveEventually(b);  // the same new object again
    service.saveEventually(counter);
    counter->increment("n", 4);
    service.saveEventually(counter);
    std::promise<BackendError> saved;
    const auto start = Clock::now();
    service.save(scored(9), [&](const BackendError& e) { saved.set_value(e); });
    EXPECT_EQ(saved.get_future().get().code, BackendError::kConnectionFailed);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));  // one attempt, not one per entry
    service.sync();
  }
  EXPECT_EQ(outboxText("SELECT count(*) FROM entries"), "5");
  EXPECT_TRUE(a->objectId().empty());

  // A later run sends them with its first request.
  startServer();
  {
    BackendService service;
    std::promise<long long> counted;
    service.count(BackendQuery("Score"), nullptr, [&](long long n, const BackendError&) { counted.set_value(n); });
    EXPECT_EQ(counted.get_future().get(), 3);
  }
  EXPECT_EQ(outboxText("SELECT count(*) FROM entries"), "0");
  EXPECT_EQ(value("SELECT string_agg(f.number::text, ' ' ORDER BY o.created_at, o.object) FROM objects o JOIN "
                  "fields f USING (object) WHERE f.key = 'n'"),
            "1 3 4");
  EXPECT_EQ(value("SELECT count(*) FROM objects WHERE id = '" + b->reservedId() + "'"), "1");

  // In this run: the live objects take their identifiers and sums when sent,
  // and the outbox is tried again by itself.
  BackendService service;
  stopServer();
  auto c = scored(5);
  service.saveEventually(c);
  service.sync();
  EXPECT_TRUE(c->objectId().empty());
  startServer();
  for (int i = 0; i < 100 && c->objectId().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(c->objectId(), c->reservedId());
  EXPECT_EQ(value("SELECT count(*) FROM objects"), "4");
  const std::string text = log.text();
  EXPECT_NE(text.find("backend: cannot use the store server"), std::string::npos) << text;
}

// An entry the server refuses for good is dropped with a line, and the
// entries behind it go on.
TEST_F(BackendServer, ARefusedEntryIsDroppedAndTheRestGoOn) {
  auto store = connect();
  auto text = std::make_shared<BackendObject>("Thing");
  text->set("k", FValue::string("words"));
  ASSERT_FALSE(store->save(*text));
  CaptureFd log(2);
  BackendService service;
  text->increment("k", 1);
  service.saveEventually(text);
  service.saveEventually(scored(1));
  service.sync();
  EXPECT_NE(log.text().find("saveEventually failed: 111"), std::string::npos);
  EXPECT_TRUE(text->hasChanges());  // kept on the object, as a failed save keeps them
  EXPECT_EQ(value("SELECT count(*) FROM objects"), "2");
  EXPECT_EQ(outboxText("SELECT count(*) FROM entries"), "0");
}

// Saves asked for one after another, while the service thread is busy,
// share one transaction (one wait for the server's disk) and each still has
// the outcome it would have alone: a refused one fails by itself, an object
// saved twice is stored once, a save naming an earlier one finds it stored.
// A server that is away fails them all, each keeping its changes.
TEST_F(BackendServer, SavesAskedForTogetherShareATransactionEachWithItsOwnOutcome) {
  tavotest::Watchdog dog("saves together", std::chrono::seconds(60));
  auto words = std::make_shared<BackendObject>("Thing");
  words->set("k", FValue::string("words"));
  ASSERT_FALSE(connect()->save(*words));

  BackendService service;
  std::mutex m;
  std::vector<int> codes;
  auto saveAll = [&](const std::vector<std::shared_ptr<BackendObject>>& objects) {
    // The service thread waits in a count's completion while they are asked for.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    service.count(BackendQuery("Thing"), nullptr, [released](long long, const BackendError&) { released.wait(); });
    for (const auto& o : objects)
      service.save(o, [&](const BackendError& e) {
        std::lock_guard<std::mutex> g(m);
        codes.push_back(e.code);
      });
    go.set_value();
    service.sync();
  };

  auto a = scored(1), b = scored(2), c = scored(3);
  saveAll({b, c});
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  EXPECT_EQ(b->createdAt(), c->createdAt());  // one transaction: the server's clock stands still in one

  codes.clear();
  auto best = std::make_shared<BackendObject>("Best");
  best->set("of", FValue::reference(b));
  words->increment("k", 1);  // not a number there: 111
  c->set("n", FValue::number(30));
  a->set("n", FValue::number(1));
  saveAll({a, words, c, a, best});
  a->set("n", FValue::number(10));  // too late for them: stays pending
  EXPECT_EQ(codes, (std::vector<int>{0, BackendError::kIncorrectType, 0, 0, 0}));
  EXPECT_TRUE(words->hasChanges());
  EXPECT_TRUE(a->hasChanges());
  EXPECT_FALSE(c->hasChanges());
  EXPECT_EQ(value("SELECT count(*) FROM objects"), "5");
  EXPECT_EQ(value("SELECT count(*) FROM fields f JOIN objects o USING (object) WHERE o.id = '" + a->objectId() + "'"),
            "1");
  EXPECT_EQ(value("SELECT string_agg(f.number::text, ' ' ORDER BY o.object) FROM fields f JOIN objects o "
                  "USING (object) WHERE o.class = 'Score'"),
            "2 30 1");
  EXPECT_EQ(value("SELECT f.text FROM fields f JOIN objects o USING (object) WHERE o.id = '" + words->objectId() +
                  "' AND f.key = 'k'"),
            "words");
  EXPECT_EQ(value("SELECT t.id FROM fields f JOIN objects o USING (object) JOIN objects t ON t.id = f.text WHERE "
                  "o.id = '" + best->objectId() + "' AND f.key = 'of'"),
            b->objectId());

  codes.clear();
  stopServer();
  auto d = scored(4), e = scored(5);
  c->set("n", FValue::number(31));
  CaptureFd quiet(2);
  saveAll({d, c, e});
  EXPECT_EQ(codes, (std::vector<int>(3, BackendError::kConnectionFailed)));
  EXPECT_TRUE(d->hasChanges() && c->hasChanges() && e->hasChanges());
  EXPECT_TRUE(d->objectId().empty());
  startServer();
  codes.clear();
  saveAll({d, c, e});
  EXPECT_EQ(codes, (std::vector<int>(3, 0)));
  EXPECT_EQ(value("SELECT count(*) FROM objects"), "7");
}

TEST_F(BackendServer, AnalyticsBatchesLandInTheEventsTableOrWaitOutAStoppedServer) {
  tavotest::Watchdog dog("analytics to the server");
  const std::string path = docs.file("analytics.sqlite");
  AnalyticsClient::Config config{path, "key", ""};
  config.server = server().gameText(database);
  config.retrySeconds = 0.2;
  {
    AnalyticsClient client(config);
    EXPECT_TRUE(client.sending());
    client.logEvent("start");
    client.logEvent("level", FValue::array({FValue::number(1)}));
    client.sync();
    EXPECT_EQ(value("SELECT string_agg(name || ' ' || coalesce(parameters::text, '-'), ', ' ORDER BY event) FROM "
                    "events WHERE session = '" + client.session() + "'"),
              "start -, level [1]");
    EXPECT_EQ(tavotest::sqliteText(path, "SELECT count(*) FROM events"), "0");
    stopServer();
    CaptureFd log(2);
    client.logEvent("offline");
    client.sync();
    EXPECT_EQ(tavotest::sqliteText(path, "SELECT count(*) FROM events"), "1");
    startServer();
    for (int i = 0; i < 100 && tavotest::sqliteText(path, "SELECT count(*) FROM events") != "0"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(value("SELECT count(*) FROM events"), "3");
    const std::string text = log.text();
    EXPECT_NE(text.find("analytics: events wait: cannot use the server"), std::string::npos) << text;
  }
  // With a URL the events go there instead.
  config.url = "http://127.0.0.1:1/e";
  AnalyticsClient viaUrl(config);
  viaUrl.logEvent("elsewhere");
  viaUrl.sync();
  EXPECT_EQ(value("SELECT count(*) FROM events"), "3");
}

}  // namespace
