/*
 * Queues analytics events onto a service thread. That thread writes them into a local SQLite table
 * and, when sending is enabled, drains the table oldest first in batches, either as a JSON POST
 * through libcurl or as one Postgres insert. Each job stores its event, then sends unless later
 * jobs wait, so a burst of events ends in one send. Rows leave the table only after their batch is
 * accepted, or when the cap on unsent rows drops the oldest. One shared client lives behind a
 * mutex.
 */
#include "platform/AnalyticsClient.h"

#include <curl/curl.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/BackendService.h"
#include "platform/Documents.h"
#include "platform/JsonText.h"
#include "platform/LoopbackHost.h"
#include "platform/ServiceClients.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"
#include "platform/Utf8.h"

namespace {

// Wall-clock seconds, with fraction, stored as each event's time.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Eight random bytes, written as 16 hex digits, mark this client's events. If OpenSSL cannot
// supply them, the bytes of the steady clock's count are used instead.
std::string newSession() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * i));
  }
  char hex[17];
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

void initCurl() {
  // A function-local static runs curl_global_init once, even when several threads call this.
  static const bool once = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)once;
}

// Reports every byte as taken, so curl keeps reading and the answer is dropped.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

bool AnalyticsClient::acceptableUrl(const std::string& url) {
  initCurl();
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  char* scheme = nullptr;
  char* host = nullptr;
  // Any parse failure, or a URL without a scheme or host, leaves ok false.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string s = scheme;
    std::string h = host;  // an IPv6 address comes in brackets
    // For example, "[::1]" becomes "::1" before the loopback test.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // Any https host passes, while http passes only for a loopback host.
    ok = s == "https" || (s == "http" && isLoopbackHost(h));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

namespace {
std::mutex sharedMutex;
AnalyticsClient* sharedClient = nullptr;
}  // namespace

AnalyticsClient& AnalyticsClient::shared() {
  std::lock_guard<std::mutex> g(sharedMutex);
  // Built once under the mutex. Without a URL setting, the backend server text is read so events
  // can go to its database instead.
  if (!sharedClient) {
    Config c;
    c.databasePath = documentsDirectory() + "/analytics.sqlite";
    c.key = ServiceClients::analyticsApiKey();
    c.url = settingValue("TAVO_ANALYTICS_URL");
    if (c.url.empty()) c.server = backendServerText();
    c.serverTimeoutMs = backendTimeoutMs();
    sharedClient = new AnalyticsClient(c);
  }
  return *sharedClient;
}

void AnalyticsClient::replaceShared(Config config) {
  std::lock_guard<std::mutex> g(sharedMutex);
  delete sharedClient;
  sharedClient = new AnalyticsClient(std::move(config));
}

void AnalyticsClient::closeSharedWhenIdle() {
  std::lock_guard<std::mutex> g(sharedMutex);
  if (sharedClient) sharedClient->closeWhenIdle();
}

void AnalyticsClient::finishShared(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> g(sharedMutex);
  if (sharedClient) sharedClient->thread_.finish(limit);
}

void AnalyticsClient::stopShared() {
  std::lock_guard<std::mutex> g(sharedMutex);
  if (sharedClient) sharedClient->stop_.raise();
}

void AnalyticsClient::resetShared() {
  std::lock_guard<std::mutex> g(sharedMutex);
  delete sharedClient;
  sharedClient = nullptr;
}

AnalyticsClient::AnalyticsClient(Config config)
    : config_(std::move(config)),
      session_(newSession()),
      sending_(!config_.key.empty() &&
               (config_.url.empty() ? !config_.server.empty() : acceptableUrl(config_.url))) {
  // Logged only when a key and a URL were both given and the URL was rejected.
  if (!config_.key.empty() && !config_.url.empty() && !sending_)
    NSLog("analytics: events stay on this device: the URL must use https, or http to a loopback host");
  // Events left from earlier runs go out at start.
  if (sending_) post(std::nullopt);
}

AnalyticsClient::~AnalyticsClient() = default;

// The name is made valid UTF-8 and the time is taken on the caller's thread.
void AnalyticsClient::logEvent(std::string name) { post(Event{now(), validUtf8(name), std::nullopt}); }

void AnalyticsClient::logEvent(std::string name, FValue parameters) {
  post(Event{now(), validUtf8(name), jsonText(parameters)});
}

void AnalyticsClient::sync() { thread_.finish(); }

void AnalyticsClient::post(std::optional<Event> event) {
  // The lambda owns the event, and mutable lets it clear the event once it is stored.
  thread_.runUntilDone([this, event = std::move(event)]() mutable {
    if (event) {
      store(*event);
      event.reset();  // a retry only sends
    }
    // Nothing here resets the flag, so this client never sends again. Only a job that finds the
    // queue empty closes the store.
    if (closeWhenIdle_) {
      // What is stored goes out in a later run.
      if (!thread_.jobsWaiting()) {
        db_.close();
        server_.reset();
      }
      return ServiceThread::Answer::done();
    }
    // Only when nothing above ends the job does sendStored run, and its false is the one case that
    // schedules a retry.
    if (!sending_ || thread_.stopping() || thread_.jobsWaiting() || sendStored()) return ServiceThread::Answer::done();
    // After a failed send, wait this long unless a new event comes.
    return ServiceThread::Answer::retryUnlessNewer(std::chrono::duration_cast<ServiceThread::Clock::duration>(
        std::chrono::duration<double>(config_.retrySeconds)));
  });
}

void AnalyticsClient::closeWhenIdle() {
  closeWhenIdle_ = true;
  post(std::nullopt);  // closes it now when nothing is queued
}

bool AnalyticsClient::openStore() {
  if (db_.isOpen()) return true;
  int rc = db_.open(config_.databasePath, 5000);
  // The table is created on first open. AUTOINCREMENT stops ids from being reused after deletes,
  // which the trim in store relies on.
  if (rc == SQLITE_OK)
    rc = db_.exec(
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, time REAL NOT NULL,"
        " session TEXT NOT NULL, name TEXT NOT NULL, parameters TEXT)");
  if (rc == SQLITE_OK) return true;
  NSLog("analytics: cannot open the event store: %s", db_.message(rc).c_str());
  db_.close();
  return false;
}

void AnalyticsClient::store(const Event& e) {
  if (!openStore()) return;
  {
    SqliteStatement insert;
    int rc = db_.prepareCached("INSERT INTO events (time, session, name, parameters) VALUES (?, ?, ?, ?)", insert);
    if (rc == SQLITE_OK) {
      insert.bindReal(1, e.time).bindText(2, session_).bindText(3, e.name);
      if (e.parameters)
        insert.bindText(4, *e.parameters);
      else
        insert.bindNull(4);
      rc = insert.step();
    }
    if (rc != SQLITE_DONE) {
      NSLog("analytics: event not stored: %s", db_.message(rc).c_str());
      return;
    }
  }
  // Identifiers only grow and events leave oldest first (sent or dropped),
  // so the newest kMaxUnsent are those above this one's minus kMaxUnsent.
  SqliteStatement trim;
  int rc = db_.prepareCached("DELETE FROM events WHERE id <= ?", trim);
  // Example: the insert got id 10500, so ids up to 500 go and 501 to 10500 remain, 10000 rows. An
  // insert id of 10000 or less deletes nothing.
  if (rc == SQLITE_OK) rc = trim.bindInt(1, db_.lastInsertRowid() - kMaxUnsent).step();
  if (rc != SQLITE_DONE) {
    NSLog("analytics: old events not dropped: %s", db_.message(rc).c_str());
  } else if (db_.changes() > 0 && !dropSaid_) {
    dropSaid_ = true;
    NSLog("analytics: more than %lld events wait to be sent; the oldest are dropped", kMaxUnsent);
  }
}

bool AnalyticsClient::sendStored() {
  if (!openStore()) return false;
  // Without a URL, sending_ was set only when a server was given, so this means the database.
  const bool toServer = config_.url.empty();
  for (;;) {
    // The oldest events, as one JSON body or the rows of one insert.
    std::string body = "{\"events\":[";
    Sql rows(SqlDialect::postgres);
    long long first = 0, last = 0;
    int n = 0;
    {
      SqliteStatement select;
      if (db_.prepare("SELECT id, time, session, name, parameters FROM events ORDER BY id LIMIT ?", select) !=
          SQLITE_OK)
        return false;
      select.bindInt(1, config_.batchSize);
      while (select.step() == SQLITE_ROW) {
        const long long id = select.integer(0);
        if (n == 0) first = id;
        last = id;
        if (toServer) {
          // Each row lists session, id, time, name and parameters, the order of the insert's
          // column list, so the local id fills the server's event column.
          rows << (n ? ", (" : "(");
          rows.bindText(select.text(2));
          rows << ", ";
          rows.bindInt(id);
          rows << ", ";
          rows.bindReal(select.real(1));
          rows << ", ";
          rows.bindText(select.text(3));
          rows << ", ";
          if (select.isNull(4))
            rows << "NULL";
          else
            rows.bindText(select.text(4));
          rows << "::json)";
        } else {
          body += n ? ",{" : "{";
          body += "\"time\":" + numberText(select.real(1));
          body += ",\"session\":" + jsonString(select.text(2));
          body += ",\"name\":" + jsonString(select.text(3));
          // Parameters are already stored as JSON text, so they are copied in unquoted.
          if (!select.isNull(4)) body += ",\"parameters\":" + select.text(4);
          body += "}";
        }
        ++n;
      }
    }
    if (n == 0) return true;
    body += "]}";
    // A failed send returns with the batch still stored, for post to retry.
    if (!(toServer ? insertBatch(rows) : postBatch(body))) return false;

    SqliteStatement del;
    // The range covers exactly this batch: only this thread inserts, and new ids are always higher
    // than last.
    if (db_.prepare("DELETE FROM events WHERE id BETWEEN ? AND ?", del) != SQLITE_OK) return false;
    if (del.bindInt(1, first).bindInt(2, last).step() != SQLITE_DONE) return false;
  }
}

bool AnalyticsClient::insertBatch(const Sql& rows) {
  // Made on first use and kept. stop_ lets stopShared end a batch waiting on it.
  if (!server_) server_ = std::make_unique<PgConnection>(config_.server, &stop_);
  // An event sent again (the answer to its batch was lost) is there once.
  Sql sql(SqlDialect::postgres);
  sql << "INSERT INTO events (session, event, time, name, parameters) VALUES ";
  sql.append(rows);
  sql << " ON CONFLICT DO NOTHING";
  PgResult result;
  const BackendError err =
      server_->exec(sql, PgConnection::Clock::now() + std::chrono::milliseconds(config_.serverTimeoutMs), result);
  std::string line;
  if (err) line = "analytics: events wait: cannot use the " + server_->where() + ": " + err.message;
  // Repeated identical failures are logged once, and a success clears serverLine_ so the next
  // failure is logged again.
  if (!line.empty() && line != serverLine_) NSLog("%s", line.c_str());
  serverLine_ = std::move(line);
  return !err;
}

bool AnalyticsClient::postBatch(const std::string& body) {
  initCurl();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string auth = "Authorization: Bearer " + config_.key;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Expect:");  // no waiting for "100 Continue" before the body
  curl_easy_setopt(curl, CURLOPT_URL, config_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // the key goes nowhere else
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl reads body in place, so it must outlive curl_easy_perform, which it does here.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  // A 204 counts as taken. A 3xx is not followed, so the batch stays for a later try.
  return rc == CURLE_OK && status >= 200 && status <= 299;
}
