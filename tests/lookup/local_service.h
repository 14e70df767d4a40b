// The test suite's stand-in web service (ws2_server.py) in a process of its
// own: started on a free port, killed and reaped when the value goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace kestrel::platform {

class LocalService {
 public:
  // `mode`: a fixture's file name under fixtures/ or an answer's absolute
  // path, "404", "503" or "silent".
  explicit LocalService(const std::string& mode) : log_(folder_ / "requests.log") {
    const std::string dir = KESTREL_LOOKUP_TESTS;
    const bool named = mode.find(".xml") != std::string::npos && mode.front() != '/';
    const std::string answer = named ? dir + "/fixtures/" + mode : mode;
    const std::string script = dir + "/ws2_server.py";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", script.c_str(), answer.c_str(), log_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // The server prints its port once it listens; no wait on the clock.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ <= 0) throw std::runtime_error("the stand-in service did not start");
  }
  ~LocalService() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // One line a request: its path, a tab, "User-Agent: " and the agent.
  std::string requests() const {
    return std::filesystem::exists(log_) ? testing_support::ReadBytes(log_) : std::string();
  }

 private:
  testing_support::TempFolder folder_{"ws2"};
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kestrel::platform
