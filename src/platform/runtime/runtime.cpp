#include "platform/runtime/runtime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/os/process_end.h"

namespace kestrel::platform {
namespace {

constexpr int kBiosColumns = 80;
constexpr int kBiosRows = Vga::kHeight / 16;
constexpr int kCellHeight = 16;
// Slices of a wait, so host events (a quit request) are taken in while waiting.
constexpr int kDelaySliceMs = 10;

// DOS colour order (blue before red) to ANSI colour order.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::string AnsiColour(int colour) {
  colour &= 0x0F;
  if (colour == 7) return "\x1b[39m";  // the terminal's own text colour
  const int base = colour < 8 ? 30 : 90;
  return "\x1b[" + std::to_string(base + kAnsiColour[static_cast<std::size_t>(colour & 7)]) + "m";
}

}  // namespace

Runtime::Runtime(Options options, Clock& clock, Keyboard& keyboard, Vga& vga, EventPump* pump)
    : options_(std::move(options)), clock_(clock), keyboard_(keyboard), vga_(vga), pump_(pump) {
  vga_.SetCursorListener([this](bool visible) { SetTerminalCursorVisible(visible); });
}

std::optional<DiscTitles> Runtime::LoadedDiscTitles() const {
  return options_.disc_titles ? options_.disc_titles() : std::nullopt;
}

Runtime::~Runtime() {
  vga_.SetCursorListener(nullptr);
  if (cursor_hidden_) SetTerminalCursorVisible(true);
  Flush();
  NoteTerminalNeedsRestore(false);
}

// What an abrupt end must put right on the terminal.
void Runtime::NoteTerminalState() {
  NoteTerminalNeedsRestore(options_.stdout_is_terminal && options_.output != nullptr &&
                           (cursor_hidden_ || text_colour_ != 7));
}

void Runtime::Report(std::string_view note) {
  if (options_.diagnostics == nullptr) return;
  std::fprintf(options_.diagnostics, "kstp: %.*s\n", static_cast<int>(note.size()), note.data());
  std::fflush(options_.diagnostics);
}

void Runtime::Emit(std::string_view bytes, bool text) {
  if (bytes.empty()) return;
  console_log_.append(bytes);
  if (options_.output != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), options_.output);
  if (text) stream_at_line_start_ = bytes.back() == '\n';
}

void Runtime::Write(std::string_view text) {
  if (bios_output_) {
    WriteBios(text);
  } else {
    WriteText(text);
  }
}

void Runtime::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

// The terminal gets the bytes as written, DOS line ends included; the column
// and row are tracked so cursor placement can be mapped onto the stream.
void Runtime::WriteText(std::string_view text) {
  for (const char c : text) {
    if (c == '\r') {
      column_ = 1;
    } else if (c == '\n') {
      ++row_;
    } else {
      ++column_;
    }
  }
  Emit(text);
}

void Runtime::BiosNextRow() {
  if (row_ < kBiosRows) {
    ++row_;
    return;
  }
  // The BIOS scrolls the whole screen up one text row, the new row blank.
  auto& fb = vga_.WritableFramebuffer();
  const auto row_bytes = static_cast<std::ptrdiff_t>(Vga::kWidth) * kCellHeight;
  std::copy(fb.begin() + row_bytes, fb.end(), fb.begin());
  std::fill(fb.end() - row_bytes, fb.end(), std::uint8_t{0});
}

void Runtime::WriteBios(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case '\r':
        column_ = 1;
        break;
      case '\n':
        BiosNextRow();
        break;
      case '\b':
        if (column_ > 1) --column_;
        break;
      case '\a':
        break;
      default:
        vga_.WriteCell(column_, row_, c, static_cast<std::uint8_t>(text_colour_ & 0x0F));
        if (++column_ > kBiosColumns) {
          column_ = 1;
          BiosNextRow();
        }
    }
  }
}

void Runtime::GotoXY(int column, int row) {
  if (bios_output_) {
    column_ = std::clamp(column, 1, kBiosColumns);
    row_ = std::clamp(row, 1, kBiosRows);
    return;
  }
  // The terminal is a stream: going back or to another row starts a new line
  // (never jumping to the top of the user's terminal); going right pads.
  column = std::max(column, 1);
  if ((row != row_ || column < column_) && !stream_at_line_start_) {
    Emit("\r\n");
    column_ = 1;
  }
  row_ = row;
  if (column > column_) WriteText(std::string(static_cast<std::size_t>(column - column_), ' '));
}

void Runtime::ClrEol() {
  if (bios_output_) {
    for (int c = column_; c <= kBiosColumns; ++c) {
      vga_.WriteCell(c, row_, ' ', static_cast<std::uint8_t>(text_colour_ & 0x0F));
    }
    return;
  }
  if (!options_.stdout_is_terminal) return;
  Emit("\x1b[K", false);
}

void Runtime::TextColor(int colour) {
  text_colour_ = colour;
  NoteTerminalState();
  if (bios_output_ || !options_.stdout_is_terminal) return;
  Emit(AnsiColour(colour), false);
}

void Runtime::RouteConsoleToBios(bool on) { bios_output_ = on; }

void Runtime::SetTerminalCursorVisible(bool visible) {
  cursor_hidden_ = !visible;
  NoteTerminalState();
  if (!options_.stdout_is_terminal) return;
  if (options_.output == nullptr) return;
  // Not part of the text: kept out of the console log.
  std::fputs(visible ? "\x1b[?25h" : "\x1b[?25l", options_.output);
}

void Runtime::Flush() {
  if (options_.output != nullptr) std::fflush(options_.output);
}

void Runtime::Delay(int ms) {
  Flush();
  int remaining = ms;
  do {
    if (pump_ != nullptr) pump_->Drain();
    const int slice = std::min(remaining, kDelaySliceMs);
    if (slice > 0) clock_.Delay(slice);
    remaining -= slice;
  } while (remaining > 0);
  if (pump_ != nullptr && ms > 0) pump_->Drain();
}

bool Runtime::KeyPressed() {
  if (pump_ != nullptr) pump_->Drain();
  if (keyboard_.HasKey()) return true;
  clock_.PollStep();
  return false;
}

std::uint8_t Runtime::ReadKey() {
  // Without a host nothing can arrive; the empty buffer reads 0.
  while (pump_ != nullptr && !keyboard_.HasKey()) {
    pump_->Poll();
    clock_.PollStep();
  }
  return keyboard_.Read();
}

int Runtime::ParamCount() const { return options_.args.empty() ? 0 : static_cast<int>(options_.args.size()) - 1; }

std::string Runtime::ParamStr(int n) const {
  if (n < 0 || static_cast<std::size_t>(n) >= options_.args.size()) return {};
  return options_.args[static_cast<std::size_t>(n)];
}

std::optional<std::string> Runtime::GetEnv(std::string_view name) const {
  const auto it = options_.env.find(name);
  if (it == options_.env.end()) return std::nullopt;
  return it->second;
}

void Runtime::Halt(int exit_code) {
  Flush();
  throw ProgramExit{exit_code};
}

void Runtime::RunError(int error, std::uint32_t location) {
  // Straight to the terminal, whatever the screen shows, on a line of its own.
  if (!stream_at_line_start_) Emit("\r\n");
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error, (location >> 16) & 0xFFFFU,
                location & 0xFFFFU);
  Emit(text);
  if (!bios_output_) {
    column_ = 1;
    ++row_;
  }
  Halt(error);
}

}  // namespace kestrel::platform
