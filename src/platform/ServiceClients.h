#pragma once
#include <chrono>
#include <string>

// The three service clients started with the application. Each takes its key
// from the settings; with no key it stays local and says nothing.
struct ServiceClients {
  static void startBackend(const std::string& applicationId, const std::string& clientKey);
  static void startBetaTesting(const std::string& teamToken);
  static void startAnalytics(const std::string& apiKey);

  // The key the analytics client was started with (empty: events stay local).
  static std::string analyticsApiKey();
};

// Starts all three with the keys the settings hold; with a backend server,
// what an earlier run left in the backend's outbox goes out.
void startServiceClients();
// At the end of the program: the backend, analytics and player threads get
// up to `limit` together to write what scripts handed them last (a score saved
// or an event logged in tavo.exit, a sign-in) and to be out of the libraries
// before the process's clean-up tears them down. Their completions are not
// delivered any more. Then the backend and analytics stores are closed, so
// each file alone holds its data; one still busy when the time is up is left
// as it is. A request waiting on a server is ended a little before the limit
// (the backend's eventual saves stay in its outbox for the next run). The
// player store is closed after each request anyway.
void finishServiceClients(std::chrono::milliseconds limit);
