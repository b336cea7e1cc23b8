/*
 * Wraps one libpq connection for statements run against a deadline. exec connects on demand
 * through connect, which vets the text with refusal, drives PQconnectPoll through waitFor and
 * checks the schema version with checkTables. Each statement is sent with PQsendQueryParams, and
 * answer gathers its results, waiting in waitFor rather than blocking inside libpq.
 * statementFailure maps server errors to BackendError codes. lost and close drop the connection so
 * that a later request outside a transaction reconnects. begin, commit and rollback keep
 * inTransaction_, which stops exec from reconnecting or retrying in the middle of a transaction.
 */
#include "platform/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/LoopbackHost.h"

namespace {

// OIDs of the parameter types (pg_type).
constexpr Oid kInt8 = 20, kText = 25, kFloat8 = 701;

void ignoreNotice(void*, const char*) {}

// The text's options as libpq reads them; false when it cannot. A text with
// no "=" and no address prefix is a database name.
bool parseText(const std::string& text, std::map<std::string, std::string>& options) {
  const bool isAddress = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
  // A bare word such as "game" becomes dbname=game, and an empty text adds no options at all.
  if (!isAddress && text.find('=') == std::string::npos) {
    if (!text.empty()) options["dbname"] = text;
    return true;
  }
  char* err = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(text.c_str(), &err);
  if (!parsed) {
    PQfreemem(err);
    return false;
  }
  // Only options with a non-empty value are kept, so an option given as empty counts as absent for
  // optionOr and its environment fallback.
  for (PQconninfoOption* o = parsed; o->keyword; ++o)
    if (o->val && *o->val) options[o->keyword] = o->val;
  PQconninfoFree(parsed);
  return true;
}

std::string optionOr(const std::map<std::string, std::string>& options, const char* key, const char* env) {
  auto it = options.find(key);
  if (it != options.end()) return it->second;
  const char* value = env ? std::getenv(env) : nullptr;
  return value ? value : "";
}

// The empty, "/" and "@" cases are treated as Unix sockets, so they count as local whatever
// sslmode is.
bool isLoopback(const std::string& host) {
  if (host.empty() || host[0] == '/' || host[0] == '@') return true;  // a Unix socket
  return isLoopbackHost(host);
}

// Splits on every comma and keeps empty pieces: "a,,b" gives {"a", "", "b"}, and an empty text
// gives {""}, which isLoopback accepts.
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string paramText(const Sql::Param& p) {
  switch (p.kind) {
    case Sql::Param::Text:
      return p.text;
    case Sql::Param::Int:
      return std::to_string(p.integer);
    case Sql::Param::Real: {
      if (std::isnan(p.real)) return "NaN";
      if (std::isinf(p.real)) return p.real > 0 ? "Infinity" : "-Infinity";
      char buf[32];
      // %.17g prints enough digits for the double to read back exactly. NaN and ±Infinity are
      // spelled the way PostgreSQL's float8 input accepts them.
      std::snprintf(buf, sizeof buf, "%.17g", p.real);
      return buf;
    }
  }
  return {};
}

Oid paramType(const Sql::Param& p) {
  switch (p.kind) {
    case Sql::Param::Text:
      return kText;
    case Sql::Param::Int:
      return kInt8;
    case Sql::Param::Real:
      return kFloat8;
  }
  return 0;
}

// Try the statement again (a deadlock or serialization failure).
constexpr int kTryAgain = PgConnection::kConflict;

BackendError statementFailure(const PGresult* res) {
  const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  const char* constraint = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME);
  const std::string code = state ? state : "";
  std::string message = primary ? primary : PQresultErrorMessage(res);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // The SQLSTATE tests run in order: 57014 and 55P03 are taken as timeouts before the class-57
  // test below could make them connection failures.
  if (code == "40P01" || code == "40001") return {kTryAgain, message};
  if (code == "57014" || code == "55P03") return {BackendError::kTimeout, message};
  // A check violation on the constraint named fields_type is reported as a type error; any other
  // check violation falls through to kInternal.
  if (code == "23514" && constraint && std::strcmp(constraint, "fields_type") == 0)
    return {BackendError::kIncorrectType, "cannot increment a key that holds no number"};
  if (code == "42P01" || code == "42501" || code == "42703" || code == "3F000")
    return {BackendError::kConnectionFailed,
            message + " (the tables of scripts/backend-server.sql are missing, of another version or not granted)"};
  const std::string cls = code.substr(0, 2);
  if (cls == "08" || cls == "28" || cls == "53" || cls == "57" || code == "3D000")
    return {BackendError::kConnectionFailed, message};
  return {BackendError::kInternal, message};
}

}  // namespace

PgResult::~PgResult() { reset(); }

PgResult::PgResult(PgResult&& other) noexcept : res_(other.res_) { other.res_ = nullptr; }

// reset frees this object's own result before taking the other's, and the source is left empty so
// its destructor frees nothing.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    reset(other.res_);
    other.res_ = nullptr;
  }
  return *this;
}

void PgResult::reset(PGresult* res) {
  if (res_) PQclear(res_);
  res_ = res;
}

int PgResult::rows() const { return res_ ? PQntuples(res_) : 0; }

bool PgResult::isNull(int row, int col) const { return PQgetisnull(res_, row, col) != 0; }

std::string PgResult::text(int row, int col) const {
  return std::string(PQgetvalue(res_, row, col), static_cast<std::size_t>(PQgetlength(res_, row, col)));
}

// PQgetvalue gives an empty string for a NULL column, so number and integer read it as 0.
double PgResult::number(int row, int col) const { return std::strtod(PQgetvalue(res_, row, col), nullptr); }

long long PgResult::integer(int row, int col) const { return std::strtoll(PQgetvalue(res_, row, col), nullptr, 10); }

std::string PgConnection::refusal(const std::string& text) {
  std::map<std::string, std::string> options;
  if (!parseText(text, options)) return "the setting TAVO_BACKEND_SERVER is not a connection text libpq reads";
  const std::string mode = optionOr(options, "sslmode", nullptr);
  if (mode.empty() || mode == "verify-full") return {};
  // A service name pulls settings from outside the text, so its hosts cannot be checked here, and
  // any weaker sslmode is refused.
  if (options.count("service") || std::getenv("PGSERVICE"))
    return "sslmode=" + mode + " is refused with a service name: the server's certificate must be checked";
  // libpq connects to hostaddr where given, else to host.
  std::string hosts = optionOr(options, "hostaddr", "PGHOSTADDR");
  if (hosts.empty()) hosts = optionOr(options, "host", "PGHOST");
  // Every host in a comma-separated list must be local; a single remote one refuses the whole
  // text.
  for (const std::string& host : commaList(hosts))
    if (!isLoopback(host))
      return "sslmode=" + mode + " is refused for " + host +
             ": over the network the server's certificate must be checked (sslmode=verify-full)";
  return {};
}

PgConnection::PgConnection(std::string text, const StopSignal* stop) : text_(std::move(text)), stop_(stop) {
  std::map<std::string, std::string> options;
  // A text libpq cannot parse leaves the options empty here; connect reports it later through
  // refusal.
  parseText(text_, options);
  password_ = optionOr(options, "password", nullptr);
  std::string host = optionOr(options, "host", "PGHOST");
  if (host.empty()) host = optionOr(options, "hostaddr", "PGHOSTADDR");
  std::string port = optionOr(options, "port", "PGPORT");
  std::string db = optionOr(options, "dbname", "PGDATABASE");
  where_ = "server " + (host.empty() ? std::string("(local socket)") : host) + ":" + (port.empty() ? "5432" : port) +
           "/" + (db.empty() ? std::string("(the user's database)") : db);
}

PgConnection::~PgConnection() { close(); }

void PgConnection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

std::string PgConnection::scrubbed(std::string message) const {
  if (password_.empty()) return message;
  // Every occurrence is replaced, searching again from the start after each replacement.
  for (std::size_t at; (at = message.find(password_)) != std::string::npos;) message.replace(at, password_.size(), "***");
  return message;
}

PgConnection::Wait PgConnection::waitFor(int events, Clock::time_point deadline) {
  for (;;) {
    if (stop_ && stop_->raised()) return Wait::Stopped;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return Wait::TimedOut;
    pollfd fds[2] = {{PQsocket(conn_), static_cast<short>(events), 0}, {stop_ ? stop_->fd() : -1, POLLIN, 0}};
    // duration_cast truncates, so the +1 keeps poll from waking just short of the deadline (0.4 ms
    // left gives left = 0 and a 1 ms wait). The 60 s cap only sets how often the loop checks the
    // deadline and the stop flag again; the stop descriptor is polled alongside.
    const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left + 1, 60000)));
    if (n < 0 && errno != EINTR) return Wait::Ready;  // let libpq find out what is wrong
    if (n > 0 && fds[1].revents) return Wait::Stopped;
    if (n > 0) return Wait::Ready;
  }
}

BackendError PgConnection::lost(const char* what) {
  // The error text is read before close, because PQfinish frees the connection it belongs to.
  std::string message = conn_ ? PQerrorMessage(conn_) : "";
  while (!message.empty() && message.back() == '\n') message.pop_back();
  close();
  return {BackendError::kConnectionFailed, scrubbed(std::string(what) + (message.empty() ? "" : ": " + message))};
}

BackendError PgConnection::connect(Clock::time_point deadline) {
  if (conn_) return {};
  if (stop_ && stop_->raised()) return {BackendError::kTimeout, "the program is ending"};
  if (const std::string why = refusal(text_); !why.empty()) return {BackendError::kConnectionFailed, why};
  // verify-full first: the text may override it (refusal() said where).
  const char* keys[] = {"sslmode", "dbname", "fallback_application_name", nullptr};
  const char* values[] = {"verify-full", text_.c_str(), "tavo", nullptr};
  // With expand_dbname set to 1, the text passed as dbname is parsed as a full connection string
  // and its keywords override the earlier ones. So verify-full and the application name are only
  // defaults, and refusal has already vetted any sslmode the text sets.
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) return {BackendError::kConnectionFailed, "no memory for a connection"};
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  if (PQstatus(conn_) == CONNECTION_BAD) return lost("cannot connect");
  // Polling starts by waiting for the socket to become writable, as libpq's asynchronous connect
  // requires. Each PQconnectPoll result says whether to wait for reading or writing next.
  for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
    if (state == PGRES_POLLING_FAILED) return lost("cannot connect");
    const Wait w = waitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
    if (w != Wait::Ready) {
      close();
      return {BackendError::kTimeout, w == Wait::Stopped ? "the program is ending" : "no answer while connecting"};
    }
    state = PQconnectPoll(conn_);
  }
  // Non-blocking mode lets answer push the query out with PQflush instead of blocking in the send.
  if (PQsetnonblocking(conn_, 1) != 0) return lost("cannot connect");
  return checkTables(deadline);
}

BackendError PgConnection::checkTables(Clock::time_point deadline) {
  Sql sql(SqlDialect::postgres);
  sql << "SELECT version FROM schema_version";
  PgResult result;
  BackendError err = exec(sql, deadline, result);
  // Missing or unreadable version data means the connection cannot be used, so kInternal becomes
  // kConnectionFailed.
  if (err.code == BackendError::kInternal) err.code = BackendError::kConnectionFailed;
  if (!err && (result.rows() != 1 || result.integer(0, 0) != kSchemaVersion))
    err = {BackendError::kConnectionFailed, "the server's tables are of version " +
                                                (result.rows() ? result.text(0, 0) : std::string("(none)")) +
                                                ", this game needs version " + std::to_string(kSchemaVersion) +
                                                " of scripts/backend-server.sql"};
  // Closing on any failure means the next connect checks the tables again.
  if (err) close();
  return err;
}

BackendError PgConnection::exec(const Sql& sql, Clock::time_point deadline, PgResult& result) {
  const std::string text = sql.text();
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<Oid> types;
  texts.reserve(sql.params().size());
  for (const auto& p : sql.params()) {
    texts.push_back(paramText(p));
    types.push_back(paramType(p));
  }
  // The pointers are taken only after every string is in place, so no later push_back can move a
  // buffer they point into.
  for (const auto& t : texts) values.push_back(t.c_str());
  for (;;) {
    result.reset();
    if (inTransaction_) {
      if (!conn_) return {BackendError::kConnectionFailed, "connection lost during the transaction"};
    } else {
      // An idle connection hears nothing from the server unless the server
      // ended it (a restart): then it is let go before anything is sent on
      // it, and this request connects anew.
      if (conn_) {
        pollfd idle{PQsocket(conn_), POLLIN | POLLRDHUP, 0};
        // Any readiness on an idle socket (data, hangup or error) can only come from the server
        // ending the session, so the connection is dropped and connect opens a new one.
        if (poll(&idle, 1, 0) != 0) close();
      }
      if (BackendError err = connect(deadline)) return err;
    }
    if (!PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), types.data(), values.data(), nullptr,
                           nullptr, 0))
      return lost("connection lost");
    BackendError err = answer(deadline, result);
    if (err.code == kTryAgain && !inTransaction_) {
      // Outside a transaction a deadlock or serialization failure loops to resend the whole
      // statement until the deadline. Inside one, kConflict goes back to the caller.
      if (Clock::now() < deadline) continue;
      err.code = BackendError::kTimeout;
    }
    // After a timeout the statement may still be in flight on the socket, so the connection is
    // closed and the next request connects afresh.
    if (err.code == BackendError::kConnectionFailed || err.code == BackendError::kTimeout) close();
    return err;
  }
}

BackendError PgConnection::bare(const char* statement, Clock::time_point deadline) {
  Sql sql(SqlDialect::postgres);
  sql << statement;
  PgResult result;
  return exec(sql, deadline, result);
}

BackendError PgConnection::begin(Clock::time_point deadline) {
  BackendError err = bare("BEGIN", deadline);
  // inTransaction_ is set only if BEGIN succeeded, so a failed begin leaves exec free to
  // reconnect.
  inTransaction_ = !err;
  return err;
}

BackendError PgConnection::commit(Clock::time_point deadline) {
  BackendError err = bare("COMMIT", deadline);
  inTransaction_ = false;
  return err;
}

void PgConnection::rollback(Clock::time_point deadline) {
  // If ROLLBACK itself fails, the session's state is unknown, so the connection is closed rather
  // than reused.
  if (inTransaction_ && conn_ && bare("ROLLBACK", deadline)) close();
  inTransaction_ = false;
}

BackendError PgConnection::answer(Clock::time_point deadline, PgResult& result) {
  auto unanswered = [this](Wait w) {
    close();
    return BackendError{BackendError::kTimeout,
                        w == Wait::Stopped ? "the program is ending" : "no answer from the server in time"};
  };
  for (;;) {
    // PQflush returns 1 while queued data remains. The loop waits for either direction and
    // consumes input meanwhile, so a server that is sending cannot stall the send.
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) return lost("connection lost");
    if (const Wait w = waitFor(POLLIN | POLLOUT, deadline); w != Wait::Ready) return unanswered(w);
    if (!PQconsumeInput(conn_)) return lost("connection lost");
  }
  BackendError err;
  bool first = true;
  for (;;) {
    while (PQisBusy(conn_)) {
      if (const Wait w = waitFor(POLLIN, deadline); w != Wait::Ready) return unanswered(w);
      if (!PQconsumeInput(conn_)) return lost("connection lost");
    }
    PGresult* res = PQgetResult(conn_);
    if (!res) break;
    const ExecStatusType status = PQresultStatus(res);
    // Only the first result is kept, and only if it succeeded. Later results are freed, and the
    // first error among them fills err.
    if (first && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)) {
      result.reset(res);
    } else {
      if (first || !err) {
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR)
          err = statementFailure(res);
        else if (first)
          err = {BackendError::kInternal, std::string("unexpected answer: ") + PQresStatus(status)};
      }
      PQclear(res);
    }
    first = false;
  }
  if (PQstatus(conn_) == CONNECTION_BAD) return lost("connection lost");
  if (err) {
    // On error, any rows already taken are dropped, so the caller never sees a partial result
    // beside a failure.
    result.reset();
    err.message = scrubbed(err.message);
  }
  return err;
}
