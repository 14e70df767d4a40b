// The players the bench puts side by side, each on the same image and the
// same sound server: kstp in a window on an Xvfb of its own (Play and Stop
// clicked), mpv without video (unpaused and paused through its IPC socket),
// mpd with a private configuration (play and stop through its socket).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "presenter/xvfb_server.h"
#include "side_by_side/process.h"

namespace kestrel::bench {

namespace fs = std::filesystem;

class Player {
 public:
  virtual ~Player() = default;
  virtual const char* name() const = 0;
  // Waits until the player takes commands; false when it never does.
  virtual bool Ready() = 0;
  // Starts the sound; the moment the command was given.
  virtual double Play() = 0;
  virtual void Stop() = 0;
  virtual pid_t pid() const = 0;
  // Another process that works for the player (kstp's X server), or 0.
  virtual pid_t helper() const { return 0; }
};

// KESTREL_BENCH_KSTP runs another build (an older one, to compare).
inline std::string KstpPath() {
  const char* other = std::getenv("KESTREL_BENCH_KSTP");
  return other != nullptr && *other != '\0' ? other : KESTREL_KSTP_PATH;
}

class KstpPlayer : public Player {
 public:
  // `audio`: how its SDL reaches the sound server.
  KstpPlayer(const fs::path& folder, const std::string& name, int scale, const fs::path& cue,
             std::map<std::string, std::string> audio)
      : x_(std::make_unique<platform::testing_support::XvfbServer>(1280, 1024)), scale_(scale) {
    const fs::path home = folder / name;
    fs::create_directories(home);
    audio.merge(std::map<std::string, std::string>{{"DISPLAY", x_->display()},
                                                   {"KESTREL_HOME", home.string()},
                                                   {"XDG_CONFIG_HOME", home.string()},
                                                   {"KESTREL_VIDEO", "window"},
                                                   {"KESTREL_SCALE", std::to_string(scale)},
                                                   {"KESTREL_FRAME", "screen"},
                                                   {"KESTREL_CD", cue.string()},
                                                   {"KESTREL_SB", "none"}});
    process_ = std::make_unique<Process>(std::vector<std::string>{KstpPath()}, audio);
    display_ = XOpenDisplay(x_->display().c_str());
  }
  ~KstpPlayer() override {
    process_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  const char* name() const override { return "kstp"; }
  bool Ready() override {
    if (display_ == nullptr) return false;
    const std::string find = "DISPLAY=" + x_->display() + " timeout 30 xdotool search --sync --name Kestrel >/dev/null";
    if (std::system(find.c_str()) != 0) return false;
    Sleep(3.5);  // the console start's pauses and the fade-in
    return true;
  }
  double Play() override { return Click(34, 190); }
  void Stop() override { Click(90, 190); }
  pid_t pid() const override { return process_->pid(); }
  pid_t helper() const override { return x_->pid(); }

 private:
  // Clicks at a screen pixel of the panel; the time just before the release was sent.
  double Click(int x_screen, int y_screen) const {
    const int wx = (1280 - 640 * scale_) / 2 + x_screen * scale_ + scale_ / 2;
    const int wy = (1024 - 480 * scale_) / 2 + y_screen * scale_ + scale_ / 2;
    XTestFakeMotionEvent(display_, 0, wx, wy, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XSync(display_, False);
    Sleep(0.03);
    const double released = Now();
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
    return released;
  }

  std::unique_ptr<platform::testing_support::XvfbServer> x_;
  int scale_;
  std::unique_ptr<Process> process_;
  Display* display_ = nullptr;
};

// One request on a Unix socket and its answer up to `end` (an empty one:
// up to the socket's close); the moment the request was sent, 0 when nothing answered.
inline double Ask(const fs::path& socket, const std::string& request, const std::string& end, std::string* answer) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  double sent = 0;
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    sent = Now();
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) sent = 0;
    char buffer[4096];
    for (ssize_t n = 0; sent != 0 && (end.empty() || got.find(end) == std::string::npos) &&
                        (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (answer != nullptr) *answer = got;
  return sent;
}

class MpvPlayer : public Player {
 public:
  MpvPlayer(const fs::path& folder, const fs::path& image, std::map<std::string, std::string> env)
      : socket_(folder / "mpv.sock") {
    process_ =
        std::make_unique<Process>(std::vector<std::string>{"mpv", "--no-config", "--no-video", "--no-terminal",
                                                           "--ao=pulse", "--input-ipc-server=" + socket_.string(),
                                                           "--loop-file=inf", "--pause", image.string()},
                                  env, (folder / "mpv.log").string());
  }
  const char* name() const override { return "mpv"; }
  bool Ready() override {
    for (int i = 0; i < 300; ++i) {
      std::string answer;
      if (Ask(socket_, "{\"command\":[\"get_property\",\"duration\"]}\n", "\n", &answer) != 0 &&
          answer.find("\"data\"") != std::string::npos) {
        Sleep(1.0);
        return true;
      }
      Sleep(0.1);
    }
    return false;
  }
  double Play() override {
    return Ask(socket_,
               R"({"command":["set_property","pause",false]})"
               "\n",
               "\n", nullptr);
  }
  void Stop() override {
    Ask(socket_,
        R"({"command":["set_property","pause",true]})"
        "\n",
        "\n", nullptr);
  }
  pid_t pid() const override { return process_->pid(); }

 private:
  fs::path socket_;
  std::unique_ptr<Process> process_;
};

class MpdPlayer : public Player {
 public:
  // `server`: the PulseAudio address its output plays to.
  MpdPlayer(const fs::path& folder, const fs::path& image, const std::string& server)
      : socket_(folder / "mpd.sock"), image_(image) {
    const fs::path config = folder / "mpd.conf";
    std::ofstream(config) << "bind_to_address \"" << socket_.string() << "\"\n"
                          << "log_file \"" << (folder / "mpd.log").string() << "\"\n"
                          << "audio_output {\n  type \"pulse\"\n  name \"bench\"\n  server \"" << server << "\"\n}\n";
    process_ = std::make_unique<Process>(std::vector<std::string>{"mpd", "--no-daemon", config.string()},
                                         std::map<std::string, std::string>{{"HOME", folder.string()}},
                                         (folder / "mpd.out").string());
  }
  const char* name() const override { return "mpd"; }
  bool Ready() override {
    for (int i = 0; i < 300; ++i) {
      std::string answer;
      if (Command("clear\nadd \"file://" + image_.string() + "\"\nrepeat 1\n", &answer) != 0 &&
          answer.find("OK\n") != std::string::npos && answer.find("ACK") == std::string::npos) {
        Sleep(1.0);
        return true;
      }
      Sleep(0.1);
    }
    return false;
  }
  double Play() override { return Command("play\n", nullptr); }
  void Stop() override { Command("stop\n", nullptr); }
  pid_t pid() const override { return process_->pid(); }

 private:
  // A command list, answered once.
  double Command(const std::string& commands, std::string* answer) const {
    return Ask(socket_, "command_list_begin\n" + commands + "command_list_end\nclose\n", "", answer);
  }

  fs::path socket_;
  fs::path image_;
  std::unique_ptr<Process> process_;
};

}  // namespace kestrel::bench
