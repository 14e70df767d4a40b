// MPRIS2 over sd-bus. sd-bus rather than GDBus: it hands out its socket and
// its next timeout, so the host serves it from its own wait, with no second
// main loop and no thread.
#include "platform/desktop/media_player_service.h"

#include <iconv.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::desktop {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.kestrel";
// MPRIS reserves this path for "no current track". GetMetadata adds nothing after it, and
// OnSetPosition refuses it even when the caller names it.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// A startup that waits on a bus which does not answer gives up soon.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;
// How far the panel's position may drift from what the controls work out
// from the last report before they are told of a jump.
constexpr std::int64_t kSeekToleranceUs = 1'000'000;

// Titles go out as UTF-8, which the bus requires: a title that is not UTF-8
// is taken as the PC code page, as the panel takes it.
class BusText {
 public:
  // Converting UTF-8 to UTF-8 alters nothing but fails on malformed input, so `check_` serves as a
  // validity test.
  BusText() : check_(iconv_open("UTF-8", "UTF-8")), from437_(iconv_open("UTF-8", "CP437")) {}
  ~BusText() {
    // iconv_open reports failure as -1, not as null, and such a value must not reach iconv_close.
    if (check_ != kNone) iconv_close(check_);
    if (from437_ != kNone) iconv_close(from437_);
  }
  BusText(const BusText&) = delete;
  BusText& operator=(const BusText&) = delete;

  // The order matters: CP437 gives nearly every byte a meaning, so tried first it would accept
  // valid UTF-8 and garble it, turning the two bytes of "é" into two characters. An empty result
  // makes GetMetadata leave the entry out, or for the title use the track number.
  std::string operator()(const std::string& text) const {
    std::string out;
    if (Convert(check_, text, out)) return out;
    if (Convert(from437_, text, out)) return out;
    return "";
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  static bool Convert(iconv_t cd, const std::string& text, std::string& out) {
    if (cd == kNone) return false;
    // The descriptors are reused for every text, so each conversion starts from the initial state,
    // whatever a failed one left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text.c_str());  // the bus carries no NUL
    // A CP437 character takes at most three bytes in UTF-8, so the output cannot run out of room.
    // The extra byte keeps the buffer from being empty for an empty text.
    out.assign(in.size() * 3 + 1, '\0');
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
    // Cuts off the unused tail. The CP437 byte 0x82 ("é") gets a buffer of 4, fills 2 and leaves
    // `dst_left` at 2, so 2 bytes remain.
    out.resize(out.size() - dst_left);
    return true;
  }

  iconv_t check_;
  iconv_t from437_;
};

// Microseconds on the clock that sd-bus uses for its deadlines, so timeoutMs() can subtract one
// from the other.
std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// A missing disc overrides the status. Show compares these names rather than the enum, so a status
// change with no disc in is not signalled.
const char* StatusName(const PanelView& view) {
  if (!view.hasDisc) return "Stopped";
  switch (view.status) {
    case PlaybackStatus::kPlaying:
      return "Playing";
    case PlaybackStatus::kPaused:
      return "Paused";
    case PlaybackStatus::kStopped:
      break;
  }
  return "Stopped";
}

std::string TrackId(const PanelView& view) {
  if (!view.hasDisc || view.track <= 0) return kNoTrack;
  return "/org/kestrel/track/" + std::to_string(view.track);
}

// Repeat repeats one track, the panel's only loop.
const char* LoopName(const PanelView& view) { return view.repeat ? "Track" : "None"; }

// The panel's buttons take requests: a disc is in and no dialog covers them.
bool ControlsLive(const PanelView& view) { return view.hasDisc && !view.controlsCovered; }

// Covers the fields GetMetadata reads. A field added there must be added here too, or its change
// goes out unannounced.
bool SameMetadata(const PanelView& a, const PanelView& b) {
  return a.hasDisc == b.hasDisc && a.track == b.track && a.trackLengthUs == b.trackLengthUs &&
         a.discTitle == b.discTitle && a.trackTitle == b.trackTitle && a.artist == b.artist;
}

}  // namespace

// What the bus callbacks and the service share. sd-bus holds a raw pointer to it as userdata, so
// it must stay at one address for as long as the slots live.
struct MediaPlayerService::State {
  MediaPlayerSink* sink = nullptr;
  ServiceOptions options;
  sd_bus* bus = nullptr;
  // One registration per interface; releasing a slot removes its interface from the bus object.
  std::vector<sd_bus_slot*> slots;
  std::string name;
  BusText busText;
  // The last view given to Show. Property reads are answered from it, without asking the player.
  PanelView view;
  // Filled by the callbacks in order of arrival and emptied by Process.
  std::vector<Intent> pending;
  // Set when the bus fails in Show or Process and not cleared again; from then on the service does
  // nothing and offers no descriptor to wait on.
  bool lost = false;
  bool more = false;  // Process stopped with messages left
  // Where the controls believe the position is: at `anchorUs` it was
  // `anchorPositionUs`, moving on in real time while playing.
  std::int64_t anchorUs = 0;
  std::int64_t anchorPositionUs = 0;

  // The registrations go before the connection they belong to; closing then flushes messages still
  // queued.
  ~State() {
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // With an anchor of 10 s taken at clock 5 s, clock 7 s gives 12 s while playing and still 10 s
  // while paused.
  std::int64_t ExpectedPositionUs(std::int64_t nowUs) const {
    const bool playing = view.hasDisc && view.status == PlaybackStatus::kPlaying;
    return anchorPositionUs + (playing ? nowUs - anchorUs : 0);
  }
};

namespace {

using State = MediaPlayerService::State;

State& StateOf(void* userdata) { return *static_cast<State*>(userdata); }

// Replies at once with an empty success, so the caller does not wait for the player to act. The
// sink is not called here but from Process, outside sd-bus.
int Queue(sd_bus_message* m, void* userdata, Intent intent) {
  StateOf(userdata).pending.push_back(intent);
  return sd_bus_reply_method_return(m, nullptr);
}

int OnRaise(sd_bus_message* m, void* userdata, sd_bus_error*) {
  // Without a window the call still succeeds, but nothing is queued.
  if (!StateOf(userdata).options.canRaise) return sd_bus_reply_method_return(m, nullptr);
  return Queue(m, userdata, {Intent::Kind::kRaise});
}
int OnQuit(sd_bus_message* m, void* userdata, sd_bus_error*) { return Queue(m, userdata, {Intent::Kind::kQuit}); }
int OnPlay(sd_bus_message* m, void* userdata, sd_bus_error*) { return Queue(m, userdata, {Intent::Kind::kPlay}); }
int OnPause(sd_bus_message* m, void* userdata, sd_bus_error*) { return Queue(m, userdata, {Intent::Kind::kPause}); }
int OnPlayPause(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return Queue(m, userdata, {Intent::Kind::kPlayPause});
}
int OnStop(sd_bus_message* m, void* userdata, sd_bus_error*) { return Queue(m, userdata, {Intent::Kind::kStop}); }
int OnNext(sd_bus_message* m, void* userdata, sd_bus_error*) { return Queue(m, userdata, {Intent::Kind::kNext}); }
int OnPrevious(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return Queue(m, userdata, {Intent::Kind::kPrevious});
}

int OnSeek(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::int64_t offset = 0;
  // A negative return goes back to sd-bus, which answers the caller with an error.
  if (const int r = sd_bus_message_read(m, "x", &offset); r < 0) return r;
  // Nothing to move, yet the caller still needs its reply.
  if (offset == 0) return sd_bus_reply_method_return(m, nullptr);
  return Queue(m, userdata, {Intent::Kind::kSeek, offset});
}

// A position within the current track, as a seek from where it is; ignored
// for another track or a position outside this one, as MPRIS asks.
int OnSetPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* track_id = nullptr;
  std::int64_t position = 0;
  if (const int r = sd_bus_message_read(m, "ox", &track_id, &position); r < 0) return r;
  const State& state = StateOf(userdata);
  const PanelView& view = state.view;
  // Both ends of the track are allowed. A refused request gets an ordinary empty reply, not an
  // error.
  if (TrackId(view) != track_id || track_id == std::string_view(kNoTrack) || position < 0 ||
      position > view.trackLengthUs || position == view.positionUs) {
    return sd_bus_reply_method_return(m, nullptr);
  }
  // The offset counts from the position last shown: at 50 s, a request for 60 s becomes a seek of
  // +10,000,000.
  return Queue(m, userdata, {Intent::Kind::kSeek, position - view.positionUs});
}

int OnOpenUri(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_NOT_SUPPORTED, "Kestrel plays the disc in its drive");
}

// An empty array still has to be opened with its element type, or the reply would not match the
// declared "as".
int AppendNoStrings(sd_bus_message* reply) {
  if (const int r = sd_bus_message_open_container(reply, 'a', "s"); r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// One getter for the whole interface, told apart by name. The last line takes whatever is left as
// a string array, so a new property of another type needs a branch of its own before it.
int GetRootProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                    sd_bus_error*) {
  const std::string_view name = property;
  if (name == "CanQuit") return sd_bus_message_append(reply, "b", 1);
  if (name == "CanRaise") return sd_bus_message_append(reply, "b", StateOf(userdata).options.canRaise ? 1 : 0);
  if (name == "HasTrackList") return sd_bus_message_append(reply, "b", 0);
  if (name == "Identity") return sd_bus_message_append(reply, "s", "Kestrel");
  if (name == "DesktopEntry") return sd_bus_message_append(reply, "s", "kestrel");
  return AppendNoStrings(reply);  // SupportedUriSchemes, SupportedMimeTypes
}

// As with the root getter, names not matched fall through, here to a boolean; a new property of
// another type must be matched earlier.
int GetPlayerProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                      sd_bus_error*) {
  const PanelView& view = StateOf(userdata).view;
  const std::string_view name = property;
  if (name == "PlaybackStatus") return sd_bus_message_append(reply, "s", StatusName(view));
  // Both arms come out as 64-bit, which "x" needs: a bare 0 would go through the variable
  // arguments as a plain int.
  if (name == "Position") return sd_bus_message_append(reply, "x", view.hasDisc ? view.positionUs : 0);
  if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return sd_bus_message_append(reply, "d", 1.0);
  if (name == "CanControl") return sd_bus_message_append(reply, "b", 1);
  if (name == "LoopStatus") return sd_bus_message_append(reply, "s", LoopName(view));
  // CanPlay, CanPause, CanSeek, CanGoNext, CanGoPrevious.
  return sd_bus_message_append(reply, "b", ControlsLive(view) ? 1 : 0);
}

// Setting the loop presses Repeat when the panel's differs; a loop over the
// whole disc the panel does not have.
int SetLoopStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
                  sd_bus_error* error) {
  const char* loop = nullptr;
  if (const int r = sd_bus_message_read(value, "s", &loop); r < 0) return r;
  const std::string_view wanted = loop;
  if (wanted != "Track" && wanted != "None") {
    // sd_bus_error_setf returns a negative errno, so this both fills in the error and refuses the
    // write. "Playlist" ends here.
    return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED, "Kestrel repeats one track, not the disc");
  }
  // Carries the state wanted, not a toggle. The view is left alone, so LoopStatus reads as before
  // until Show brings a view with the new setting.
  StateOf(userdata).pending.push_back({Intent::Kind::kRepeat, 0, wanted == "Track"});
  return 0;
}

// Builds the a{sv} map. `r` carries the first failure past the remaining appends, so one check
// before closing is enough.
int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  const State& state = StateOf(userdata);
  const PanelView& view = state.view;
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  const std::string track_id = TrackId(view);
  r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", track_id.c_str());
  // With no track the map holds just the track id.
  if (r >= 0 && track_id != kNoTrack) {
    std::string title = state.busText(view.trackTitle);
    if (title.empty()) title = "Track " + std::to_string(view.track);
    r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", view.trackLengthUs);
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", title.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", view.track);
    const std::string album = state.busText(view.discTitle);
    if (r >= 0 && !album.empty()) r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", album.c_str());
    const std::string artist = state.busText(view.artist);
    if (r >= 0 && !artist.empty()) {
      // The artist is declared as a list, so the 1 gives the number of strings that follow.
      r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, artist.c_str());
    }
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// Constant properties are promised not to change while the object exists; CanRaise qualifies
// because the options are fixed at Connect. Those marked `kChanges` must be named by Show whenever
// their value moves.
constexpr std::uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr std::uint64_t kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// The 0 after each getter is an offset that sd-bus adds to userdata, so the callbacks get the
// State pointer itself.
const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", OnRaise, 0),
    SD_BUS_METHOD("Quit", "", "", OnQuit, 0),
    SD_BUS_PROPERTY("CanQuit", "b", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetRootProperty, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetRootProperty, 0, kConst),
    SD_BUS_VTABLE_END,
};

// Position changes all the time and is never signalled as a change (MPRIS
// says so); a jump is signalled by Seeked.
const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", OnNext, 0),
    SD_BUS_METHOD("Previous", "", "", OnPrevious, 0),
    SD_BUS_METHOD("Pause", "", "", OnPause, 0),
    SD_BUS_METHOD("PlayPause", "", "", OnPlayPause, 0),
    SD_BUS_METHOD("Stop", "", "", OnStop, 0),
    SD_BUS_METHOD("Play", "", "", OnPlay, 0),
    SD_BUS_METHOD_WITH_NAMES("Seek", "x", SD_BUS_PARAM(Offset), "", , OnSeek, 0),
    SD_BUS_METHOD_WITH_NAMES("SetPosition", "ox", SD_BUS_PARAM(TrackId) SD_BUS_PARAM(Position), "", , OnSetPosition, 0),
    SD_BUS_METHOD_WITH_NAMES("OpenUri", "s", SD_BUS_PARAM(Uri), "", , OnOpenUri, 0),
    SD_BUS_SIGNAL_WITH_NAMES("Seeked", "x", SD_BUS_PARAM(Position), 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", GetPlayerProperty, 0, kConst),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", GetPlayerProperty, SetLoopStatus, 0, kChanges),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, kChanges),
    SD_BUS_PROPERTY("Position", "x", GetPlayerProperty, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", GetPlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", GetPlayerProperty, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanPlay", "b", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", GetPlayerProperty, 0, kChanges),
    SD_BUS_PROPERTY("CanControl", "b", GetPlayerProperty, 0, kConst),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The objects are registered before the name is requested, so whoever sees the name appear finds
// them answering. On an early return the State's destructor undoes what was set up so far.
std::unique_ptr<MediaPlayerService> MediaPlayerService::Connect(MediaPlayerSink& sink, const ServiceOptions& options) {
  auto state = std::make_unique<State>();
  state->sink = &sink;
  state->options = options;
  if (sd_bus_open_user(&state->bus) < 0) {
    state->bus = nullptr;
    return nullptr;
  }
  sd_bus_set_method_call_timeout(state->bus, kCallTimeoutUs);
  for (const auto& [interface, vtable] :
       {std::pair{kRootInterface, kRootVtable}, std::pair{kPlayerInterface, kPlayerVtable}}) {
    sd_bus_slot* slot = nullptr;
    // The pointer stays good after the move into the service, since moving a unique_ptr leaves the
    // State where it is.
    if (sd_bus_add_object_vtable(state->bus, &slot, kObjectPath, interface, vtable, state.get()) < 0) return nullptr;
    state->slots.push_back(slot);
  }
  // A second player on the same desktop takes a name of its own.
  state->name = kBusName;
  int r = sd_bus_request_name(state->bus, state->name.c_str(), 0);
  // The name has another owner, and flags of 0 neither queue for it nor replace that owner.
  // Process 4242 becomes "org.mpris.MediaPlayer2.kestrel.instance4242".
  if (r == -EEXIST) {
    state->name += ".instance" + std::to_string(getpid());
    r = sd_bus_request_name(state->bus, state->name.c_str(), 0);
  }
  if (r < 0) return nullptr;
  state->anchorUs = MonotonicUs();
  return std::unique_ptr<MediaPlayerService>(new MediaPlayerService(std::move(state)));
}

MediaPlayerService::MediaPlayerService(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because deleting the State needs its full definition, which the header lacks.
MediaPlayerService::~MediaPlayerService() = default;

const char* MediaPlayerService::busName() const { return state_->name.c_str(); }

void MediaPlayerService::Show(const PanelView& view, std::int64_t nowUs) {
  State& s = *state_;
  if (s.lost) return;
  const PanelView before = s.view;
  // Must come before the view is replaced: the estimate depends on whether the old view was
  // playing.
  const std::int64_t expected = s.ExpectedPositionUs(nowUs);
  // Also before any signal, because sd-bus calls the getters to put the new values into
  // PropertiesChanged.
  s.view = view;

  std::vector<const char*> changed;
  if (std::strcmp(StatusName(before), StatusName(view)) != 0) changed.push_back("PlaybackStatus");
  if (!SameMetadata(before, view)) changed.push_back("Metadata");
  if (std::strcmp(LoopName(before), LoopName(view)) != 0) changed.push_back("LoopStatus");
  if (ControlsLive(before) != ControlsLive(view)) {
    // These five share one getter result and so change together.
    for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"}) changed.push_back(name);
  }
  // Just within one track, as a track change is told through Metadata. If 12 s is expected, 12.5 s
  // passes as drift and 40 s is a jump.
  const bool jumped = view.hasDisc && before.hasDisc && before.track == view.track &&
                      std::llabs(view.positionUs - expected) > kSeekToleranceUs;
  // While playing, the anchor moves only with a report. Moving it on every call would hide a slow
  // drift, which now adds up until it passes the tolerance.
  if (!changed.empty() || jumped) {
    s.anchorUs = nowUs;
    s.anchorPositionUs = view.positionUs;
  } else if (std::strcmp(StatusName(view), "Playing") != 0) {
    // Paused or stopped the controls hold the position where it is.
    s.anchorUs = nowUs;
  }
  int r = 0;
  if (!changed.empty()) {
    // sd-bus reads the names up to a null pointer.
    changed.push_back(nullptr);
    r = sd_bus_emit_properties_changed_strv(s.bus, kObjectPath, kPlayerInterface, const_cast<char**>(changed.data()));
  }
  if (r >= 0 && jumped) {
    r = sd_bus_emit_signal(s.bus, kObjectPath, kPlayerInterface, "Seeked", "x", view.positionUs);
  }
  // Running out of memory loses a signal but not the connection; other failures end the service,
  // and the next Process tells the host.
  if (r < 0 && r != -ENOMEM) s.lost = true;
}

// poll(2) skips an entry whose descriptor is -1.
int MediaPlayerService::fd() const { return state_->lost ? -1 : sd_bus_get_fd(state_->bus); }

short MediaPlayerService::events() const {
  if (state_->lost) return 0;
  const int e = sd_bus_get_events(state_->bus);
  return e < 0 ? 0 : static_cast<short>(e);
}

int MediaPlayerService::timeoutMs() const {
  std::uint64_t due = 0;
  if (state_->lost) return -1;
  // The messages left may already sit in sd-bus's own queue, where the socket would not wake the
  // host for them.
  if (state_->more) return 0;
  // The deadline is an absolute time, and UINT64_MAX means there is none.
  if (sd_bus_get_timeout(state_->bus, &due) < 0 || due == UINT64_MAX) return -1;
  const auto now = static_cast<std::uint64_t>(MonotonicUs());
  if (due <= now) return 0;
  // Rounds up: 1,500 µs left gives 2 ms. Rounding down would wake the host before the deadline and
  // have it spin with a timeout of 0.
  return static_cast<int>((due - now + 999) / 1000);
}

bool MediaPlayerService::Process() {
  State& s = *state_;
  if (s.lost) return false;
  // Bounded, so that a flood of calls cannot hold up the player's turn;
  // what is left is served on the next turn, which then does not wait.
  s.more = false;
  for (int i = 0; i < 64; ++i) {
    // Positive when some work was done, so the loop goes on; 0 when nothing is left to do.
    const int r = sd_bus_process(s.bus, nullptr);
    if (r < 0) {
      s.lost = true;
      break;
    }
    if (r == 0) break;
    // True just when the 64th pass still found work, which may leave more behind.
    s.more = i == 63;
  }
  std::vector<Intent> intents;
  // Taken out before delivery, so the list being walked stays unchanged whatever the sink does.
  // Intents queued before a lost connection are still delivered.
  intents.swap(s.pending);
  for (const Intent& intent : intents) s.sink->Receive(intent);
  return !s.lost;
}

}  // namespace kestrel::platform::desktop
