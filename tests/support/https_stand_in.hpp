/*
 * The constructor writes a script and a key pair into a temporary folder, forks a child that runs
 * the script, and waits until the child has reported the port the system chose. From then on test
 * and server share nothing but that folder. The setters write small files there and the handler
 * looks them up again on each request, so a change takes effect without a restart. Posted bodies
 * travel back the same way, as files the test reads. `ready()` has to be true before the address
 * is of use, and the destructor stops the child.
 */
#pragma once

// A stand-in HTTPS server on 127.0.0.1 for the report and update tests: python3's http.server behind ssl, with a
// certificate for 127.0.0.1 made for the test by openssl, which the client trusts as its only certificate. GETs
// serve the files of `site()`; each POST is kept as a file in `posted()` and answered with the status written by
// `answer_posts_with` (200 until then); a GET of a name given to `moves` is sent on to another address.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::test {

// Binding to port 0 lets the system pick a free port, so parallel tests don't collide. The port is
// written to a `.partial` file and renamed once the socket is listening, so whoever sees the final
// name finds a whole number in it. A GET checks `busy` first, then `moved`, then `site`: a name
// given to both of the first two answers 503 until its count runs out, and only then redirects.
inline constexpr const char* kStandInServer = R"PY(
import http.server, os, ssl, sys
root, cert, key, port_file = sys.argv[1:5]
site = os.path.join(root, "site")
posted = os.path.join(root, "posted")

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.join(site, self.path.lstrip("/"))
        busy = os.path.join(root, "busy", self.path.lstrip("/"))
        if os.path.isfile(busy):
            left = int(open(busy).read().strip())
            if left <= 1:
                os.remove(busy)
            else:
                open(busy, "w").write(str(left - 1))
            self.send_response(503)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        moved = os.path.join(root, "moved", self.path.lstrip("/"))
        if os.path.isfile(moved):
            self.send_response(302)
            self.send_header("Location", open(moved).read().strip())
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        count = len(os.listdir(posted))
        name = "%03d%s.json" % (count, self.path.replace("/", "_"))
        with open(os.path.join(posted, name), "wb") as f:
            f.write(body)
        status = 200
        status_file = os.path.join(root, "status")
        if os.path.exists(status_file):
            status = int(open(status_file).read().strip())
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".partial", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".partial", port_file)
server.serve_forever()
)PY";

class HttpsStandIn {
 public:
  HttpsStandIn() {
    std::filesystem::create_directories(dir_ / "site");
    std::filesystem::create_directories(dir_ / "posted");
    dir_.write("server.py", kStandInServer);
    // `-nodes` leaves the key without a passphrase, so the server can load it unattended. The
    // address is also given as a subjectAltName because TLS clients match an IP host against that
    // entry.
    const std::string make_certificate =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir_ / "key.pem").string() + "' -out '" + (dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
    ready_ = std::system(make_certificate.c_str()) == 0;
    if (!ready_) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string script = (dir_ / "server.py").string();
      const std::string root = dir_.path().string();
      const std::string cert = (dir_ / "cert.pem").string();
      const std::string key = (dir_ / "key.pem").string();
      const std::string port = (dir_ / "port").string();
      ::execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(), port.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits at most 200 × 25 ms, about 5 seconds, for the port file.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::ifstream in(dir_ / "port");
    in >> port_;
    // If the file never came, the read fails and `port_` keeps its 0, so a server that didn't
    // start ends up as not ready.
    ready_ = port_ > 0;
  }
  ~HttpsStandIn() {
    // `pid_` is still -1 when no child was started, and kill(-1) would signal every process the
    // user may signal. Waiting reaps the child before `dir_` is destroyed, which happens after
    // this body.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  bool ready() const { return ready_; }
  // "https://127.0.0.1:PORT"
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
  std::filesystem::path site() const { return dir_ / "site"; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(site() / name, std::ios::binary);
    out << bytes;
  }
  // The temporary stream closes at the end of the statement, so the status is on disk before the
  // caller sends its next POST.
  void answer_posts_with(int status) const { std::ofstream(dir_ / "status") << status; }
  // The next `times` GETs of `name` are answered 503, as a busy server answers.
  void busy_for(const std::string& name, int times) const {
    std::filesystem::create_directories(dir_ / "busy");
    // The server counts this number down: with 2, the first GET leaves 1, the second removes the
    // file, and the third is answered normally.
    std::ofstream(dir_ / "busy" / name) << times;
  }
  // GETs of `name` are answered 302, sent on to `address`.
  void moves(const std::string& name, const std::string& address) const {
    // Unlike `busy_for`, this makes the parent folders of `name` too, so a name with slashes
    // works.
    std::filesystem::create_directories((dir_ / "moved" / name).parent_path());
    std::ofstream(dir_ / "moved" / name) << address;
  }

  // The bodies posted so far, in order, with the path each went to.
  std::vector<std::pair<std::string, std::string>> posted() const {
    // Directory order is unspecified. The set sorts the paths, and their zero-padded three-digit
    // counters make that the order of arrival for up to 1,000 posts.
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "posted")) names.insert(entry.path());
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& path : names) {
      std::ifstream in(path, std::ios::binary);
      // Undoes the server's naming: "000_api_report.json" loses its counter and its five-character
      // ".json", then "_api_report" becomes "/api/report".
      std::string name = path.filename().string().substr(3);
      name = name.substr(0, name.size() - 5);
      for (auto& c : name) c = c == '_' ? '/' : c;
      out.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace vorn::test
