#pragma once
// One connection to a PostgreSQL server through libpq, as the backend's
// stores use it from their service thread. Everything waits in poll() until
// a deadline, beside a stop signal: a server that stops answering is given up
// on, and the end of the program can end a request in flight. Statements are
// unnamed and their parameters always bound (a transaction pooler works).
// Failures come back as the backend's codes: 100 for no connection, a lost
// one, a refused login or TLS, missing or ungranted tables; 124 past the
// deadline or the server's statement or lock timeout; after either the next
// request connects again. The connection text and its password are never
// in a message: they name host, port and database.
#include <chrono>
#include <string>

#include "platform/BackendSql.h"
#include "platform/BackendStore.h"
#include "platform/StopSignal.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// A statement's rows, their columns as text.
class PgResult {
 public:
  PgResult() = default;
  ~PgResult();
  PgResult(PgResult&& other) noexcept;
  PgResult& operator=(PgResult&& other) noexcept;

  int rows() const;
  bool isNull(int row, int col) const;
  std::string text(int row, int col) const;
  double number(int row, int col) const;
  long long integer(int row, int col) const;

 private:
  friend class PgConnection;
  void reset(PGresult* res = nullptr);
  PGresult* res_ = nullptr;
};

class PgConnection {
 public:
  using Clock = std::chrono::steady_clock;
  // The version of scripts/backend-server.sql's tables this client uses.
  static constexpr int kSchemaVersion = 1;

  // text: the setting's connection text (a postgresql:// address or key=value
  // words). stop, when raised, ends every wait at once.
  PgConnection(std::string text, const StopSignal* stop);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects unless connected, before the deadline; then checks the tables'
  // version (once per connection).
  BackendError connect(Clock::time_point deadline);
  bool connected() const { return conn_ != nullptr; }
  void close();
  // One statement and its whole answer before the deadline; a deadlock or a
  // serialization failure is tried again while there is time, except inside
  // a transaction, where it comes back as kConflict (the transaction is then
  // spoilt and only its rollback is of use).
  BackendError exec(const Sql& sql, Clock::time_point deadline, PgResult& result);
  static constexpr int kConflict = -1;

  // A transaction around several statements. While it is open a statement
  // never connects anew (what went before it would be lost unseen): a lost
  // connection fails every statement up to the rollback. commit's failure
  // leaves it ended too.
  BackendError begin(Clock::time_point deadline);
  BackendError commit(Clock::time_point deadline);
  void rollback(Clock::time_point deadline);

  // "server HOST:PORT/DATABASE", as the text gives them.
  const std::string& where() const { return where_; }

  // Why a connection text may not be used, empty when it may: TLS with the
  // server's certificate checked against its name (verify-full) is the
  // default; the text may ask for less only over a Unix socket or to a
  // loopback host. Nothing is connected to.
  static std::string refusal(const std::string& text);
  // The message with the text's password (when it has one) taken out.
  std::string scrubbed(std::string message) const;

 private:
  enum class Wait { Ready, TimedOut, Stopped };
  Wait waitFor(int events, Clock::time_point deadline);
  BackendError answer(Clock::time_point deadline, PgResult& result);
  BackendError lost(const char* what);
  BackendError checkTables(Clock::time_point deadline);

  const std::string text_;
  const StopSignal* stop_;
  std::string where_;
  std::string password_;
  PGconn* conn_ = nullptr;
  bool inTransaction_ = false;
};
