#pragma once
// The analytics client: named events with optional parameters. Events are
// stored in analytics.sqlite in the documents folder by a service thread, so
// logging never waits for the disk or the network. Only when both an API key
// (TAVO_ANALYTICS_KEY) and a URL (TAVO_ANALYTICS_URL) are set does the thread
// send them, in batches, as a JSON POST with the key in an Authorization
// header (never in the URL or a log); a batch is deleted once the server
// answers 2xx and kept for a later try otherwise. Plain http is used only
// for a loopback host. With a key, no URL and a backend server
// (TAVO_BACKEND_SERVER), batches go to that server's events table instead,
// deleted here once committed. At most kMaxUnsent events wait to be sent: beyond
// that the oldest go, and the log says so once a run.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include <memory>

#include "platform/FoundationValue.h"
#include "platform/PgConnection.h"
#include "platform/ServiceThread.h"
#include "platform/SqliteDb.h"

class AnalyticsClient {
 public:
  struct Config {
    std::string databasePath;
    std::string key;
    std::string url;
    std::string server = {};  // a backend server's connection text: used without a URL
    int serverTimeoutMs = 10000;
    double retrySeconds = 30;  // after a failed send, wait this long unless a new event comes
    int batchSize = 100;
  };

  // The process's client: documents folder, the key the application started
  // it with, the URL setting. Started on first use, never destroyed.
  static AnalyticsClient& shared();
  // Stores what the current one holds, then gives the process a client
  // with this configuration (tests).
  static void replaceShared(Config config);
  // Stores what the current one holds and stops it; the next shared() starts
  // one from the settings again (tests).
  static void resetShared();

  static constexpr long long kMaxUnsent = 10000;

  explicit AnalyticsClient(Config config);
  ~AnalyticsClient();  // stores what is queued, then stops
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  void logEvent(std::string name);
  void logEvent(std::string name, FValue parameters);

  // Returns once every event logged so far is stored and, when sending is
  // on, one send has been tried after it (tests).
  void sync();
  // From now on nothing more is sent, and the store is closed whenever the
  // last queued event is stored, so its file alone holds them (SQLite moves
  // its write-ahead log into it when no other program has the file open).
  // An event logged later opens it again.
  void closeWhenIdle();
  // At the end of the program, for the shared client (nothing when it was
  // never started): closeWhenIdle; then up to `limit` for it to store what
  // is queued. A store still busy when that ends is left as it is.
  static void closeSharedWhenIdle();
  static void finishShared(std::chrono::milliseconds limit);
  // Ends a batch waiting on a server at once (the end of the program).
  static void stopShared();

  const std::string& session() const { return session_; }
  // Whether events leave the machine (key and an acceptable URL, or key and
  // a server).
  bool sending() const { return sending_; }

  // http(s) URLs whose plain-http form goes only to a loopback host.
  static bool acceptableUrl(const std::string& url);

 private:
  struct Event {
    double time;
    std::string name;
    std::optional<std::string> parameters;  // JSON text
  };
  // Stores the event, if any; then, unless more jobs wait (the last of them
  // sends), sends what is stored, and tries again later when that fails.
  void post(std::optional<Event> event);
  bool openStore();
  void store(const Event& e);
  // Sends stored events batch by batch; false when a send failed.
  bool sendStored();
  // One batch to the URL, or to the server's events table; true once it is
  // taken.
  bool postBatch(const std::string& body);
  bool insertBatch(const Sql& rows);

  const Config config_;
  const std::string session_;
  const bool sending_;
  std::atomic<bool> closeWhenIdle_{false};
  SqliteDb db_;  // service thread only
  bool dropSaid_ = false;  // service thread only: the oldest were dropped, and the log said so
  std::unique_ptr<PgConnection> server_;  // service thread only
  std::string serverLine_;                // service thread only: the last failure said
  StopSignal stop_;
  ServiceThread thread_;  // last: it goes first, storing what is queued while the store is still open
};
