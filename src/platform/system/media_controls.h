// The desktop's media controls and the window's place on the desktop, served
// from the host: MPRIS2 on the session bus (when there is one) and the media
// keys become clicks on the panel's own buttons, given as a user gives them,
// and the panel's state (what the drive plays, the disc's titles) goes out to
// the bus and into the window's title. The program never learns of it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/media_player_service.h"
#include "platform/desktop/panel_view.h"
#include "platform/discs/disc_titles.h"
#include "platform/mscdex/drive.h"
#include "platform/presenter/host.h"
#include "platform/vga/vga.h"

namespace kestrel::platform {

// What the panel shows, as the drive reports it: status, the current track
// (the one holding the position), its length and the time into it, and the
// titles the disc carries.
desktop::PanelView PanelViewOf(const Drive* drive);
// "Kestrel: 03 Song title", "Kestrel: 03", "Kestrel: No disk".
std::string WindowTitleFor(const desktop::PanelView& view);

// The panel's button a request presses, and whether it is on screen
// uncovered (no dialog over it). Screen pixels.
struct PanelButton {
  int x, y, width, height;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};
std::optional<PanelButton> ButtonFor(const desktop::Intent& intent, const desktop::PanelView& view);
bool ButtonUncovered(const Vga& vga, const PanelButton& button);
// The panel's "Repeat" label is lit.
bool RepeatLit(const Vga& vga);

class MediaControls final : public WaitSource, private desktop::MediaPlayerSink {
 public:
  struct Options {
    bool connect = true;           // false: no bus service, only keys and the title
    bool can_raise = true;         // a window to raise
    bool serve_each_turn = false;  // the virtual clock never waits on descriptors
  };
  MediaControls(Host& host, const Vga& vga, std::function<desktop::PanelView()> view, const Clock& clock,
                const Options& options);
  ~MediaControls() override;

  int fd() const override;
  short events() const override;
  std::optional<std::int64_t> deadline_ms(std::int64_t now_ms) const override;
  void Dispatch() override;
  void BeforeWait() override;

 private:
  void Receive(const desktop::Intent& intent) override;
  // Presses the buttons of the requests that wait, one click at a time, as
  // the panel is then: never while the user holds a button.
  void PressWaiting();
  desktop::PanelView View();
  void Serve();
  void ConnectOnce();

  Host& host_;
  const Vga& vga_;
  bool connect_;
  bool can_raise_;
  std::function<desktop::PanelView()> view_;
  const Clock& clock_;
  bool serve_each_turn_;
  std::unique_ptr<desktop::MediaPlayerService> service_;
  std::deque<desktop::Intent> waiting_;
  bool repeat_ = false;
};

}  // namespace kestrel::platform
