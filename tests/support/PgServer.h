#pragma once
// A throwaway PostgreSQL server for one test program (or benchmark run),
// started on first use in a temporary folder: initdb and pg_ctl from
// `pg_config --bindir`, a Unix socket in that folder and no TCP (loopback
// TCP only when a test asks for it). As root the server runs as `nobody`,
// since initdb refuses root. It ends with the program, even one that
// crashes. Without PostgreSQL's programs, first use throws an error naming
// the package: a test fails, never skips.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavotest {

class PgServer {
 public:
  // The game's login role made by scripts/backend-server.sql in every database.
  static constexpr const char* kGameRole = "tavo_game";
  static constexpr const char* kGamePassword = "pw-Kq3!x9";

  // This program's server, with fsync off; durable: a second one with the
  // server's defaults (benchmarks).
  static PgServer& shared();
  static PgServer& durable();

  // A new database made from a template set up by scripts/backend-server.sql.
  std::string freshDatabase();
  // Connection texts over the Unix socket: the game role's, the owner's.
  std::string gameText(const std::string& db) const;
  std::string ownerText(const std::string& db) const;
  // The first column of the first row of the owner's query ("" for none);
  // "error: ..." when it fails.
  std::string query(const std::string& db, const std::string& sql) const;

  // Stops the server (fast shutdown), and starts it again as it was.
  void stop();
  void start();
  // Stops and continues every process of the server (SIGSTOP, SIGCONT):
  // it accepts connections into the backlog and answers nothing.
  void freeze();
  void thaw();
  // Restarts it listening on 127.0.0.1 as well; the TCP port.
  int listenOnLoopback();
  // The same, with TLS from these PEM files (copied into its folder).
  int enableTls(const std::string& certFile, const std::string& keyFile);
  int tcpPort() const { return tcpPort_; }

  const std::string& folder() const { return dir_; }

 private:
  explicit PgServer(bool durable);
  void run(const std::string& what, const std::vector<std::string>& argv, bool asServerUser) const;
  long postmasterPid() const;
  std::vector<pid_t> processes() const;

  bool durable_;
  std::string bin_, dir_, data_;
  int port_ = 5432;
  int tcpPort_ = 0;
  int databases_ = 0;
  int reaperFd_ = -1;
};

}  // namespace tavotest
