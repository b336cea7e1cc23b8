/*
 * Gives scripts a two-player match. createMatch builds a Delegate holding a MatchSession and its
 * matchmaker screen, and turns the session's network-thread events into posts on the main-thread
 * queue. Each post carries the shared link and a weak delegate pointer, and does nothing once
 * either is gone. found and searchEnded settle the match callback through callMatch. postDelivery
 * feeds waiting messages to the data callback in bounded batches, and sendData writes only to the
 * started match.
 */
#include "services/tavoGKMatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/MatchSession.h"
#include "platform/PlayerScreens.h"
#include "platform/PlayerService.h"
#include "platform/Screens.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"
#include "script/MainThreadQueue.h"

const char tavoGKMatch::className[] = "tavoGKMatch";

const ScriptBinding<tavoGKMatch>::MemberEntry tavoGKMatch::methods[] = {
    {"createMatch", &tavoGKMatch::createMatch},
    {"sendData", &tavoGKMatch::sendData},
    {"setDataCallback", &tavoGKMatch::setDataCallback},
    {nullptr, nullptr},
};

namespace {

// Seconds of searching; none (0) when unset or not a positive number.
double matchTimeout() {
  const std::string text = settingValue("TAVO_MATCH_TIMEOUT");
  if (text.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must parse: "30" gives 30, while "30s" leaves end on the "s", and "-5", "0" or
  // "inf" fail the later tests, each giving 0.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v <= 0) {
    NSLog("TAVO_MATCH_TIMEOUT: not a number of seconds (%s): no limit", text.c_str());
    return 0;
  }
  return v;
}

}  // namespace

// Queued completions copy link and can outlive the object, so the destructor nulls the pointer
// inside it rather than freeing it.
tavoGKMatch::tavoGKMatch(lua_State*) : link(std::make_shared<tavoGKMatch*>(this)) {}

// The link is nulled before the sessions are released, so a completion queued before or during
// their shutdown finds no object and returns.
tavoGKMatch::~tavoGKMatch() {
  *link = nullptr;
  // Ends every search and connection; their screens see their sessions gone.
  delegate.reset();
  match.reset();
  delegates.clear();
}

int tavoGKMatch::createMatch(lua_State* L) {
  // Each call replaces the match callback, so the outcomes of earlier searches that are still
  // running also go to the newest callback.
  matchRef.set(L, 2);
  auto d = std::make_shared<Delegate>();
  delegate = d;
  const auto player = PlayerService::instance().localPlayer();
  // Even this failure is posted, so the script hears every outcome from the queue, after
  // createMatch has returned.
  if (!player) {
    NSLog("matchmaker: no signed-in player");
    MainThreadQueue::instance().post([link = link](lua_State*) {
      if (tavoGKMatch* self = *link) self->callMatch(false);
    });
    return 0;
  }
  std::string address = settingValue("TAVO_MATCH_ADDRESS");
  if (address.empty()) address = kDefaultAddress;

  // Events hold the delegate only weakly, so once nothing else holds it, its late events fail
  // weak.lock() and are dropped.
  std::weak_ptr<Delegate> weak = d;
  MatchSession::Events events;
  events.found = [link = link, weak](const matchwire::Hello&) {
    MainThreadQueue::instance().post([link, weak](lua_State*) {
      auto d = weak.lock();
      if (tavoGKMatch* self = *link; self && d) self->found(d);
    });
  };
  events.searchEnded = [link = link, weak](MatchSession::SearchEnd end, const std::string& why) {
    if (end != MatchSession::SearchEnd::cancelled) NSLog("matchmaker failed: %s", why.c_str());
    MainThreadQueue::instance().post([link, weak](lua_State*) {
      auto d = weak.lock();
      if (tavoGKMatch* self = *link; self && d) self->searchEnded(d);
    });
  };
  events.candidateDropped = [](const std::string& player, const std::string& why) {
    NSLog("couldn't connect with player: %s, %s", player.empty() ? "(unknown)" : player.c_str(), why.c_str());
  };
  events.failed = [](const std::string& why) { NSLog("failed with error: %s", why.c_str()); };
  events.messagesWaiting = [link = link, weak] { postDelivery(link, weak); };

  d->session = std::make_shared<MatchSession>(address, matchTimeout(),
                                              matchwire::Hello{player->playerId, player->alias}, std::move(events));
  d->screen = std::make_shared<MatchmakerScreen>(address, d->session);
  delegates.push_back(d);
  screens::present(d->screen);
  // start comes last, after the delegate is stored and its screen shown, because from here events
  // can arrive on the network thread.
  d->session->start();
  return 0;
}

void tavoGKMatch::postDelivery(std::shared_ptr<tavoGKMatch*> link, std::weak_ptr<Delegate> weak) {
  MainThreadQueue::instance().post([link = std::move(link), weak = std::move(weak)](lua_State*) {
    auto d = weak.lock();  // kept while the callbacks run, even if the object goes
    if (!d || !*link) return;
    // A frame's share: a peer that sends faster than the game takes waits
    // in the session, which then stops reading from it.
    const auto until = std::chrono::steady_clock::now() + kDeliveryBudget;
    // Each pass takes a single message, so the limits count messages: a backlog of 2500 quick ones
    // arrives as 1000, 1000 and 500 over three frames.
    for (std::size_t delivered = 0;;) {
      bool more = false;
      for (const auto& text : d->session->takeMessages(1, &more)) {
        // The link is read again for each message, since the previous callback may have collected
        // the object.
        tavoGKMatch* self = *link;
        if (!self) return;
        const ScriptCallback callback = self->dataRef;  // a copy: the callback may collect the object
        callback.call(
            [&](lua_State* S) {
              if (text)
                lua_pushlstring(S, text->data(), text->size());
              else
                lua_pushnil(S);
              return 1;
            },
            "data callback error", false);
      }
      if (!more) return;  // the session asks again when the next message comes
      if (++delivered == kMaxMessagesPerFrame || std::chrono::steady_clock::now() >= until) {
        postDelivery(link, weak);  // the rest, in order, from the next frame
        return;
      }
    }
  });
}

void tavoGKMatch::found(const std::shared_ptr<Delegate>& d) {
  if (d->screen) screens::dismiss(d->screen.get());
  // The start test: every match found here expects no further player.
  if (d->matchStarted) return;
  d->matchStarted = true;
  // sendData now writes to this session; a later match replaces it.
  match = d->session;
  callMatch(true);
}

void tavoGKMatch::searchEnded(const std::shared_ptr<Delegate>& d) {
  if (d->screen) screens::dismiss(d->screen.get());
  // Its thread has ended; nothing more comes from it.
  delegates.erase(std::remove(delegates.begin(), delegates.end(), d), delegates.end());
  callMatch(false);
}

void tavoGKMatch::callMatch(bool started) {
  const ScriptCallback callback = matchRef;
  callback.call(
      [started](lua_State* S) {
        lua_pushboolean(S, started);
        return 1;
      },
      "match callback error", false);
}

int tavoGKMatch::sendData(lua_State* L) {
  std::size_t len = 0;
  const char* text = checkString(L, 2, &len);
  std::printf("sending data: %s\n", text);
  std::fflush(stdout);
  if (!match) return 0;
  std::string why;
  if (!match->send(std::string_view(text, len), why)) NSLog("error=%s", why.c_str());
  return 0;
}

int tavoGKMatch::setDataCallback(lua_State* L) {
  // dataRef is read at each message, so a new callback applies from the next message delivered.
  dataRef.set(L, 2);
  return 0;
}
