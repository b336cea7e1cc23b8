// The analytics client: events stored on its own thread, sent in batches to
// a loopback server only with a key and a URL, kept when the server fails.
#include "platform/AnalyticsClient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Headless.h"
#include "LoopbackHttpServer.h"
#include "Watchdog.h"
#include "platform/JsonText.h"

using tavotest::CaptureFd;
using tavotest::LoopbackHttpServer;
using tavotest::TempDir;

namespace {

// Reads the file on its own connection and returns each event as "name parameters" in id order,
// with '-' for NULL parameters. If the query cannot be prepared, the list is empty.
std::vector<std::string> storedEvents(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> out;
  if (sqlite3_prepare_v2(db, "SELECT name, coalesce(parameters, '-') FROM events ORDER BY id", -1, &st, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + " " +
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(JsonText, WritesWhatJsonCanHold) {
  using A = FValue::Array;
  FValue keys = FValue::dictionary();
  keys.setPair(FValue::number(1), FValue::string("one"));
  keys.setPair(FValue::boolean(false), FValue::null());
  keys.setPair(FValue::number(2.5), FValue::number(0.1));
  keys.setPair(FValue::string("2.5"), FValue::string("later wins"));
  keys.setPair(FValue::array(A{FValue::number(1)}), FValue::boolean(true));
  const struct {
    FValue value;
    const char* json;
  } cases[] = {
      {FValue(), "null"},
      {FValue::null(), "null"},
      {FValue::number(3), "3"},
      {FValue::number(-0.5), "-0.5"},
      {FValue::number(1e300), "1e+300"},
      {FValue::number(std::nan("")), "null"},
      {FValue::number(-HUGE_VAL), "null"},
      {FValue::boolean(true), "true"},
      {FValue::string("a\"b\\c\n\x01 é"), "\"a\\\"b\\\\c\\n\\u0001 é\""},
      {FValue::array(A{FValue::number(1), FValue::array(), FValue::dictionary()}), "[1,[],{}]"},
      {keys, "{\"1\":\"one\",\"false\":null,\"2.5\":\"later wins\",\"[1]\":true}"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonText(c.value), c.json) << c.value.description();
}

// https is accepted for any host, but plain http only for a loopback host (127.x.y.z, localhost,
// [::1]). 127.0.0.1.example.com is refused because its host is the whole name.
TEST(AnalyticsClient, OnlyHttpsOrLoopbackHttpIsAcceptable) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://stats.example.com/v1/events", true}, {"http://127.0.0.1:8080/e", true},
      {"http://127.8.9.10/e", true},                 {"http://localhost:1/e", true},
      {"http://[::1]:99/e", true},                   {"http://stats.example.com/e", false},
      {"http://127.0.0.1.example.com/e", false},     {"http://10.0.0.1/e", false},
      {"ftp://127.0.0.1/e", false},                  {"file:///etc/passwd", false},
      {"not a url", false},                          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalyticsClient::acceptableUrl(c.url), c.ok) << c.url;
}

TEST(AnalyticsClient, EventsAreStoredAndStayWithoutKeyOrUrl) {
  tavotest::Watchdog dog("analytics without a key");
  LoopbackHttpServer server;
  server.route("/e", 200, "ok");
  TempDir dir;
  const struct {
    const char* key;
    std::string url;
  } cases[] = {{"", server.url("/e")}, {"KEY", ""}, {"KEY", "http://192.0.2.1/e"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The name joins the key and the URL's length, so the three cases write three separate files.
    const std::string path = dir.file(std::string("a") + c.key + std::to_string(c.url.size()) + ".sqlite");
    {
      CaptureFd quiet(2);
      AnalyticsClient client({path, c.key, c.url});
      EXPECT_FALSE(client.sending());
      client.logEvent("start");
      client.logEvent("level", FValue::array({FValue::number(1)}));
      // sync waits for the client's thread to store both events; the block then destroys the
      // client before the file is read.
      client.sync();
    }
    EXPECT_EQ(storedEvents(path), (std::vector<std::string>{"start -", "level [1]"}));
  }
  EXPECT_EQ(server.requests("/e"), 0);
}

// Unsent events are kept up to 10,000, the oldest going first; each run
// says once that it dropped some.
TEST(AnalyticsClient, AtMostTenThousandUnsentEventsAreKept) {
  tavotest::Watchdog dog("analytics cap");
  TempDir dir;
  const std::string path = dir.file("analytics.sqlite");
  // Counts the stderr lines that carry the drop message, to check that it appears once per run
  // however many events are dropped.
  auto droppedLines = [](const std::string& log) {
    const auto all = tavotest::lines(log);
    return std::count_if(all.begin(), all.end(), [](const std::string& line) {
      return line.find("analytics: more than 10000 events wait to be sent; the oldest are dropped") !=
             std::string::npos;
    });
  };
  const struct {
    int first, last;      // events e<first> to e<last>, in one run
    const char* oldest;   // the oldest kept afterwards
    long dropLines;
  } runs[] = {{1, 10000, "e1 -", 0}, {10001, 10005, "e6 -", 1}, {10006, 10006, "e7 -", 1}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.first);
    CaptureFd err(2);
    {
      AnalyticsClient client({path, "", ""});
      for (int i = run.first; i <= run.last; ++i) client.logEvent("e" + std::to_string(i));
      client.sync();
    }
    EXPECT_EQ(droppedLines(err.text()), run.dropLines);
    const auto stored = storedEvents(path);
    ASSERT_EQ(stored.size(), 10000u);
    EXPECT_EQ(stored.front(), run.oldest);
    EXPECT_EQ(stored.back(), "e" + std::to_string(run.last) + " -");
  }
}

TEST(AnalyticsClient, BatchesGoOutWithTheKeyAndAreDeletedOnlyAfterSuccess) {
  tavotest::Watchdog dog("analytics sending");
  LoopbackHttpServer server;
  TempDir dir;
  const std::string path = dir.file("analytics.sqlite");
  const std::string key = "K3Y0123456789ABCDEFG";
  CaptureFd err(2);
  {
    server.route("/e", 500, "down");
    AnalyticsClient::Config config{path, key, server.url("/e")};
    config.retrySeconds = 3600;  // only new events bring a retry
    // With batches of two, the resend after the 200 route is first and second in one request and
    // third in another: three requests, counting the failed one.
    config.batchSize = 2;
    AnalyticsClient client(config);
    ASSERT_TRUE(client.sending());
    client.logEvent("first", FValue::array({FValue::string("x")}));
    client.sync();
    EXPECT_EQ(server.requests("/e"), 1);
    EXPECT_EQ(storedEvents(path), (std::vector<std::string>{"first [\"x\"]"}));  // kept

    server.route("/e", 200, "ok");
    client.logEvent("second");
    client.logEvent("third");
    client.sync();
    // All three again, two to a batch, each batch deleted after its 2xx.
    EXPECT_EQ(server.requests("/e"), 3);
    EXPECT_TRUE(storedEvents(path).empty());

    const auto requests = server.received("/e");
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
      // Every request, the failed one included, is a POST carrying the key as a bearer token and a
      // JSON body.
      EXPECT_EQ(r.rfind("POST /e HTTP/1.1\r\n", 0), 0u) << r;
      EXPECT_NE(r.find("\r\nAuthorization: Bearer " + key + "\r\n"), std::string::npos) << r;
      EXPECT_NE(r.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << r;
    }
    const std::string session = "\"session\":\"" + client.session() + "\"";
    // The body starts after the blank line that ends the headers. requests[1] is the first
    // successful batch, so it holds first, with its parameters, then second, each tagged with this
    // client's session.
    const std::string body = requests[1].substr(requests[1].find("\r\n\r\n") + 4);
    EXPECT_EQ(body.rfind("{\"events\":[{\"time\":", 0), 0u) << body;
    EXPECT_NE(body.find(session + ",\"name\":\"first\",\"parameters\":[\"x\"]},{\"time\":"), std::string::npos)
        << body;
    EXPECT_NE(body.find(session + ",\"name\":\"second\"}]}"), std::string::npos) << body;
    EXPECT_NE(requests[2].find("\"name\":\"third\""), std::string::npos);
  }
  // Events from an earlier run go out when the client starts.
  {
    // A client with neither key nor URL only stores offline in the shared file.
    AnalyticsClient offline({path, "", ""});
    offline.logEvent("offline");
    offline.sync();
  }
  {
    AnalyticsClient client({path, key, server.url("/e")});
    // The new sending client posts the stored event at start, before it logs anything, and this
    // makes the fourth request.
    ASSERT_TRUE(server.waitForRequests("/e", 4));
    client.sync();
  }
  EXPECT_NE(server.received("/e").back().find("\"name\":\"offline\""), std::string::npos);
  EXPECT_EQ(err.text().find(key), std::string::npos);  // never in a log line
}

// A sending client stopped while its thread stores a batch: the stop is seen
// safely (the thread reads it outside its lock) and every event is kept.
TEST(AnalyticsClient, StoppingWhileStoringKeepsEveryEvent) {
  tavotest::Watchdog dog("analytics stopping");
  LoopbackHttpServer server;
  server.route("/e", 500, "down");
  TempDir dir;
  const std::string path = dir.file("analytics.sqlite");
  CaptureFd quiet(2);
  // Five rounds repeat the race. Each client is destroyed right after logging 200 events, and
  // since the server answers 500 nothing is deleted, so the file holds 200, 400, up to 1000
  // events.
  for (int round = 1; round <= 5; ++round) {
    {
      AnalyticsClient::Config config{path, "key", server.url("/e")};
      config.retrySeconds = 3600;
      AnalyticsClient client(config);
      for (int i = 0; i < 200; ++i) client.logEvent("e");
    }
    EXPECT_EQ(storedEvents(path).size(), 200u * round);
  }
}

}  // namespace
