/*
 * Runs a private PostgreSQL server for one test program. The constructor finds the server programs
 * through pg_config, makes a temporary folder, runs initdb, and writes the access and
 * configuration files. It then forks a shell that stops the server and deletes the folder once a
 * pipe closes, starts the server, and builds a template database from the setup script. Every
 * command goes through run, which forks, logs to commands.log in the folder, and switches to
 * nobody when running as root. freshDatabase clones the template, query opens one owner connection
 * per call, and listenOnLoopback and enableTls change postgresql.conf only while the server is
 * stopped.
 */
#include "PgServer.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoopbackTcp.h"

namespace tavotest {

namespace {

const char kMissing[] =
    "the PostgreSQL server programs are missing: install Debian's postgresql package (scripts/install-deps.sh)";

// Reads the command's whole output with trailing newlines and spaces removed; "" when popen fails.
std::string commandOutput(const char* command) {
  FILE* p = popen(command, "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Appending means later settings in postgresql.conf override earlier ones with the same name.
void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text;
}

// The server's files belong to the user it runs as.
void giveToServerUser(const std::string& path) {
  // Only as root, where the server runs as nobody; without a nobody user the chown is skipped.
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  if (nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
    throw std::runtime_error("cannot give " + path + " to nobody");
}

}  // namespace

PgServer& PgServer::shared() {
  // Created on first call and never destroyed; stopping the server and removing its folder are
  // left to the reaper shell.
  static PgServer* server = new PgServer(false);
  return *server;
}

PgServer& PgServer::durable() {
  static PgServer* server = new PgServer(true);
  return *server;
}

PgServer::PgServer(bool durable) : durable_(durable) {
  bin_ = commandOutput("pg_config --bindir 2>/dev/null");
  // A missing pg_config, initdb or pg_ctl throws the kMissing text.
  if (bin_.empty() || access((bin_ + "/initdb").c_str(), X_OK) != 0 || access((bin_ + "/pg_ctl").c_str(), X_OK) != 0)
    throw std::runtime_error(kMissing);
  // The server's user must reach its folder: a temporary folder only root
  // may enter (TMPDIR) is passed over for /tmp.
  std::filesystem::path tmp = std::filesystem::temp_directory_path();
  struct stat st {};
  // Only as root: without the others-execute bit, nobody could not enter folders under it.
  if (geteuid() == 0 && (stat(tmp.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))) tmp = "/tmp";
  std::string tmpl = (tmp / "tavo-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  data_ = dir_ + "/data";
  // The Unix socket lives in this folder, so it is closed to others and handed to the server user.
  chmod(dir_.c_str(), 0700);
  giveToServerUser(dir_);

  // Trust authentication for setup, superuser postgres, UTF8 and the C locale, so results do not
  // depend on the host; --no-sync skips flushing the new files.
  run("initdb", {bin_ + "/initdb", "-D", data_, "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8",
                 "--locale=C"},
      true);
  // The owner by the socket without a password; the game's roles by password.
  std::ofstream(data_ + "/pg_hba.conf") << "local all postgres trust\n"
                                           "local all all scram-sha-256\n"
                                           "host all postgres 127.0.0.1/32 trust\n"
                                           "host all all 127.0.0.1/32 scram-sha-256\n";
  // No TCP, with the socket in the temporary folder; port_ (5432 at first) only names the socket
  // file. The non-durable server also turns off fsync and synchronous commit.
  append(data_ + "/postgresql.conf", "listen_addresses = ''\nunix_socket_directories = '" + dir_ +
                                         "'\nport = " + std::to_string(port_) + "\nmax_connections = 60\n" +
                                         (durable_ ? "" : "fsync = off\nsynchronous_commit = off\n"));

  // When this program ends, however it ends, the pipe closes and the shell
  // ends the server and removes its folder.
  int fds[2];
  // O_CLOEXEC keeps the write end out of other exec'd children, so this process's exit, however it
  // happens, gives the reader end-of-file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string asServer = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  // A frozen server is let go on first: SIGQUIT waits for SIGCONT.
  const std::string script = "cat >/dev/null; pid=$(head -1 '" + data_ +
                             "/postmaster.pid' 2>/dev/null) && kill -CONT $pid $(pgrep -P $pid) 2>/dev/null; " +
                             asServer + "'" +
                             bin_ + "/pg_ctl' -D '" + data_ + "' -m immediate stop >/dev/null 2>&1; rm -rf '" + dir_ +
                             "'";
  // The shell's cat blocks until the write end closes; it then continues a frozen postmaster and
  // its children, stops the server at once as the server user, and removes the folder.
  const pid_t reaper = fork();
  if (reaper == 0) {
    dup2(fds[0], 0);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // Also closes the inherited write end, so the reaper does not keep its own pipe open.
    close_range(3, ~0U, 0);
    setsid();  // not in the test program's process group: a signal to it is not one to this
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  // The write end is never closed here, so the pipe lasts exactly as long as this process.
  reaperFd_ = fds[1];

  start();
  query("postgres", "CREATE DATABASE tavo_template");
  // psql -X skips any psqlrc; the game role's name and password reach the setup file as psql
  // variables.
  run("the setup file", {bin_ + "/psql", "-X", "-q", "-h", dir_, "-p", std::to_string(port_), "-U", "postgres", "-d",
                         "tavo_template", "-v", std::string("game=") + kGameRole, "-v",
                         std::string("password=") + kGamePassword, "-f",
                         std::string(TAVO_SOURCE_DIR) + "/scripts/backend-server.sql"},
      false);
}

// The child sends output to commands.log and works in the folder; 126 means chdir failed and 127
// that exec failed. A signal or a nonzero exit throws with `what` and the whole log.
void PgServer::run(const std::string& what, const std::vector<std::string>& argv, bool asServerUser) const {
  std::vector<std::string> args;
  if (asServerUser && geteuid() == 0)
    args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  const std::string log = dir_ + "/commands.log";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    dup2(out, 1);
    dup2(out, 2);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    close_range(3, ~0U, 0);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The child creates the log as the current user; as root it is then handed to nobody like the
  // server's other files.
  giveToServerUser(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error(what + " failed (status " + std::to_string(status) + "): " + text);
  }
}

void PgServer::start() {
  // -w waits up to 60 seconds until the server accepts connections, so queries made right after do
  // not race it.
  run("pg_ctl start", {bin_ + "/pg_ctl", "-D", data_, "-l", dir_ + "/server.log", "-w", "-t", "60", "start"}, true);
}

// -w returns only once the server is down, so the configuration can then be changed safely.
void PgServer::stop() { run("pg_ctl stop", {bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"}, true); }

long PgServer::postmasterPid() const {
  // The file's first line is the postmaster's pid; 0 when the file is missing, as when the server
  // is stopped.
  std::ifstream in(data_ + "/postmaster.pid");
  long pid = 0;
  in >> pid;
  return pid;
}

// The server's processes: the postmaster and its children (each in a
// process group of its own, so they are found by their parent).
std::vector<pid_t> PgServer::processes() const {
  const pid_t postmaster = static_cast<pid_t>(postmasterPid());
  std::vector<pid_t> out;
  if (postmaster <= 0) return out;
  out.push_back(postmaster);
  std::error_code ec;
  // Entries that are not processes, or that end during the scan, fail to read and are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // Example: "123 (postgres: x) S 100 ..." with postmaster 100 gives state S and ppid 100, and
    // atol reads 123 from the start of the line.
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == postmaster)
      out.push_back(static_cast<pid_t>(std::atol(text.c_str())));
  }
  return out;
}

// The postmaster first, so it starts no process in the meantime.
void PgServer::freeze() {
  // processes() lists the postmaster first.
  for (pid_t pid : processes()) kill(pid, SIGSTOP);
}

void PgServer::thaw() {
  auto all = processes();
  // Reverse order continues the children before the postmaster.
  for (auto it = all.rbegin(); it != all.rend(); ++it) kill(*it, SIGCONT);
}

int PgServer::listenOnLoopback() {
  // A second call returns the same port without restarting.
  if (tcpPort_ != 0) return tcpPort_;
  stop();
  tcpPort_ = freeTcpPort();
  // Later lines win: the same port for the socket, TCP on loopback only.
  append(data_ + "/postgresql.conf", "listen_addresses = '127.0.0.1'\nport = " + std::to_string(tcpPort_) + "\n");
  // port_ also names the socket file, so the connection texts follow the new port.
  port_ = tcpPort_;
  start();
  return tcpPort_;
}

int PgServer::enableTls(const std::string& certFile, const std::string& keyFile) {
  // TCP must be on before TLS; the server is then stopped again so the files can be copied.
  listenOnLoopback();
  stop();
  std::filesystem::copy_file(certFile, dir_ + "/server.crt", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(keyFile, dir_ + "/server.key", std::filesystem::copy_options::overwrite_existing);
  // The server refuses a private key that others can read.
  chmod((dir_ + "/server.key").c_str(), 0600);
  giveToServerUser(dir_ + "/server.crt");
  giveToServerUser(dir_ + "/server.key");
  append(data_ + "/postgresql.conf", "ssl = on\nssl_cert_file = '" + dir_ + "/server.crt'\nssl_key_file = '" + dir_ +
                                         "/server.key'\n");
  start();
  return tcpPort_;
}

std::string PgServer::freshDatabase() {
  // Names count up per server: t1, t2, and so on.
  const std::string name = "t" + std::to_string(++databases_);
  query("postgres", "CREATE DATABASE " + name + " TEMPLATE tavo_template");
  // What the setup file does for its own database.
  query(name, "REVOKE ALL ON DATABASE " + name + " FROM PUBLIC");
  query(name, std::string("GRANT CONNECT ON DATABASE ") + name + " TO " + kGameRole);
  return name;
}

std::string PgServer::gameText(const std::string& db) const {
  return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + db + " user=" + kGameRole +
         " password=" + kGamePassword;
}

std::string PgServer::ownerText(const std::string& db) const {
  return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + db + " user=postgres";
}

std::string PgServer::query(const std::string& db, const std::string& sql) const {
  // Each call opens its own owner connection over the Unix socket and closes it before returning.
  PGconn* conn = PQconnectdb(ownerText(db).c_str());
  std::string out;
  if (PQstatus(conn) != CONNECTION_OK) {
    out = std::string("error: ") + PQerrorMessage(conn);
  } else {
    PGresult* res = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK && PQntuples(res) > 0)
      out = PQgetvalue(res, 0, 0);
    else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
      out = std::string("error: ") + PQresultErrorMessage(res);
    PQclear(res);
  }
  PQfinish(conn);
  // Failures to create a database or change grants throw; any other failure returns the "error:
  // ..." text for the test to check.
  if (out.rfind("error: ", 0) == 0 && (sql.rfind("CREATE DATABASE", 0) == 0 || sql.rfind("GRANT", 0) == 0 ||
                                       sql.rfind("REVOKE", 0) == 0))
    throw std::runtime_error(sql + ": " + out);
  return out;
}

}  // namespace tavotest
