#include "platform/ServiceClients.h"

#include <algorithm>
#include <mutex>

#include "platform/AnalyticsClient.h"
#include "platform/BackendService.h"
#include "platform/PlayerService.h"
#include "platform/Settings.h"

namespace {
std::mutex keysMutex;
std::string backendAppId, backendClientKey, betaToken, analyticsKey;
}  // namespace

void ServiceClients::startBackend(const std::string& applicationId, const std::string& clientKey) {
  std::lock_guard<std::mutex> g(keysMutex);
  backendAppId = applicationId;
  backendClientKey = clientKey;
}

void ServiceClients::startBetaTesting(const std::string& teamToken) {
  std::lock_guard<std::mutex> g(keysMutex);
  betaToken = teamToken;
}

void ServiceClients::startAnalytics(const std::string& apiKey) {
  std::lock_guard<std::mutex> g(keysMutex);
  analyticsKey = apiKey;
}

std::string ServiceClients::analyticsApiKey() {
  std::lock_guard<std::mutex> g(keysMutex);
  return analyticsKey;
}

void startServiceClients() {
  ServiceClients::startBackend(settingValue("TAVO_BACKEND_APP_ID"), settingValue("TAVO_BACKEND_CLIENT_KEY"));
  ServiceClients::startBetaTesting(settingValue("TAVO_BETA_TEAM_TOKEN"));
  ServiceClients::startAnalytics(settingValue("TAVO_ANALYTICS_KEY"));
  BackendService::startShared();
}

void finishServiceClients(std::chrono::milliseconds limit) {
  // One limit for all three, so the end waits at most that long.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto until = [](std::chrono::steady_clock::time_point end) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  };
  // The stores close after their last job, both threads at once.
  BackendService::closeSharedWhenIdle();
  AnalyticsClient::closeSharedWhenIdle();
  // A request still waiting on a server near the end is ended then, so the
  // threads are out of the client library (and OpenSSL) before the process's
  // clean-up, with time left to keep what is queued.
  const auto stopAt = deadline - std::min(limit / 4, std::chrono::milliseconds(500));
  BackendService::finishShared(until(stopAt));
  AnalyticsClient::finishShared(until(stopAt));
  BackendService::stopShared();
  AnalyticsClient::stopShared();
  BackendService::finishShared(until(deadline));
  AnalyticsClient::finishShared(until(deadline));
  PlayerService::instance().finish(until(deadline));
}