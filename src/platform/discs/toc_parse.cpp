/*
 * Reads .toc text in two passes: the text is first cut into words, quoted strings and braces, each
 * with its line number, and a parser then takes one statement at a time from that list. Statements
 * build the caller's track list directly: a TRACK appends an entry, and the files, silences and
 * marks that follow apply to the last one. Times become stereo frames on the way in. The first
 * error ends the parse with a message, usually carrying the line, and nothing here opens a file.
 */
#include "platform/discs/toc_parse.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {
namespace {

constexpr int kFramesPerSector = 588;
// Far beyond any disc; keeps every sum of lengths inside 64 bits.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 40;

struct Token {
  enum Kind { kWord, kString, kOpen, kClose } kind = kWord;
  std::string text;
  int line = 0;
};

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// Comments and white space leave no token, while line is counted across them so later errors name
// the right place. The text of a string token excludes its quotes, and strings may not span lines.
bool Tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error) {
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      tokens.push_back(Token{c == '{' ? Token::kOpen : Token::kClose, std::string(1, c), line});
      ++i;
    } else if (c == '"') {
      Token token{Token::kString, "", line};
      ++i;
      for (;;) {
        if (i >= text.size() || text[i] == '\n') {
          error = At(line) + "a string has no closing quote";
          return false;
        }
        if (text[i] == '"') break;
        // A backslash is dropped and the character after it kept as it is, so \" puts a quote in
        // the name and does not end the string. One before a newline is not skipped, and the
        // newline then reports the missing quote.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        token.text += text[i++];
      }
      ++i;
      tokens.push_back(std::move(token));
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The cast matters where char is signed: bytes from 0x80 up would be negative and land here,
      // and file names or words in UTF-8 would be refused.
      error = At(line) + "a control character; this is not a .toc file";
      return false;
    } else {
      Token token{Token::kWord, "", line};
      // The branches above have ruled out every character that stops this loop, so a word has at
      // least one character and the outer loop moves on. A comment may touch a word: 0//x gives
      // the word 0.
      while (i < text.size()) {
        const char d = text[i];
        if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '\f' || d == '\v' || d == '"' || d == '{' ||
            d == '}' || (d == '/' && i + 1 < text.size() && text[i + 1] == '/'))
          break;
        token.text += d;
        ++i;
      }
      tokens.push_back(std::move(token));
    }
  }
  return true;
}

// A length or position: "mm:ss:ff" (sectors) or a plain count of samples.
std::optional<std::int64_t> Frames(const std::string& word) {
  // Sixteen characters keep the arithmetic below inside 64 bits, even with twelve digits of
  // minutes, so the kMaxFrames test can wait until the end.
  if (word.empty() || word.size() > 16) return std::nullopt;
  std::array<std::int64_t, 3> parts{};
  int part = 0;
  bool digit = false;
  for (char c : word) {
    if (c == ':') {
      // Each colon needs a digit before it and the last part needs one too, so "1::2" and "1:2:"
      // fail.
      if (!digit || ++part > 2) return std::nullopt;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      parts[static_cast<std::size_t>(part)] = parts[static_cast<std::size_t>(part)] * 10 + (c - '0');
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  std::int64_t frames = 0;
  if (part == 0) {
    frames = parts[0];
  } else if (part == 2) {
    if (parts[1] > 59 || parts[2] > 74) return std::nullopt;
    // 75 sectors make a second: 00:02:00 is 150 sectors, or 88200 frames, and 01:02:03 is 4653
    // sectors, or 2735964 frames. Minutes have no limit of their own; "mm:ss" alone is refused.
    frames = ((parts[0] * 60 + parts[1]) * 75 + parts[2]) * kFramesPerSector;
  } else {
    return std::nullopt;
  }
  if (frames > kMaxFrames) return std::nullopt;
  return frames;
}

struct Mode {
  const char* name;
  bool audio;
  // Divides a data file's byte count into sectors; sub-channel data adds to it in TrackStatement.
  int sector_bytes;
};
constexpr Mode kModes[] = {
    {"AUDIO", true, 2352},        {"MODE0", false, 2336},       {"MODE1", false, 2048},
    {"MODE1_RAW", false, 2352},   {"MODE2", false, 2336},       {"MODE2_RAW", false, 2352},
    {"MODE2_FORM1", false, 2048}, {"MODE2_FORM2", false, 2324}, {"MODE2_FORM_MIX", false, 2336},
};

// Words that stand alone or take one word or string after them, and mean
// nothing for what is played.
bool IsFlag(const std::string& word) {
  return word == "CD_DA" || word == "CD_ROM" || word == "CD_ROM_XA" || word == "CD_I" || word == "COPY" ||
         word == "PRE_EMPHASIS" || word == "TWO_CHANNEL_AUDIO" || word == "FOUR_CHANNEL_AUDIO";
}

// Looks one token ahead and never steps back. Tokens stay unchanged during the parse, so
// references and pointers to them hold across the calls. The track list and error text belong to
// the caller and must outlive the parser; after a failure the list can hold the tracks read so
// far.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::vector<TocTextTrack>& tracks, std::string& error)
      : tokens_(std::move(tokens)), tracks_(tracks), error_(error) {}

  bool Run() {
    while (at_ < tokens_.size()) {
      // Each statement takes at least its keyword, so the loop ends.
      if (!Statement()) return false;
    }
    return true;
  }

 private:
  // The result is false every time, so a caller can report and leave in one return.
  bool Fail(int line, const std::string& what) {
    error_ = At(line) + what;
    return false;
  }
  const Token* Peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
  bool PeekWord(const char* word) const {
    const Token* t = Peek();
    return t != nullptr && t->kind == Token::kWord && t->text == word;
  }
  // Does not advance: the caller steps past the token once it accepts the value. This lets an
  // optional length be tested without losing the keyword that may stand there instead.
  std::optional<std::int64_t> PeekFrames() const {
    const Token* t = Peek();
    if (t == nullptr || t->kind != Token::kWord) return std::nullopt;
    return Frames(t->text);
  }
  // The pointer is good only until the next TRACK, whose push_back may move the tracks.
  TocTextTrack* Track(int line, const std::string& keyword) {
    if (tracks_.empty()) {
      Fail(line, keyword + " before the first TRACK");
      return nullptr;
    }
    return &tracks_.back();
  }

  bool SkipBlock(int line) {
    if (Peek() == nullptr || Peek()->kind != Token::kOpen) return Fail(line, "CD_TEXT without its { block }");
    // The first pass takes the opening brace already checked, raising depth to 1, and the matching
    // close brings it back to 0. Braces inside quotes are part of string tokens and do not count.
    // Sixteen levels are accepted; the seventeenth fails.
    int depth = 0;
    do {
      const Token& t = tokens_[at_++];
      if (t.kind == Token::kOpen && ++depth > 16) return Fail(t.line, "blocks nested too deep");
      if (t.kind == Token::kClose) --depth;
    } while (depth > 0 && at_ < tokens_.size());
    if (depth > 0) return Fail(line, "the CD_TEXT block has no closing }");
    return true;
  }

  bool Statement() {
    // The keyword is consumed here, so the handlers below start at its first argument. Keywords
    // match exactly, capitals included.
    const Token& token = tokens_[at_++];
    if (token.kind != Token::kWord) return Fail(token.line, "'" + token.text + "' where a keyword belongs");
    const std::string& word = token.text;
    const int line = token.line;
    if (IsFlag(word)) return true;
    if (word == "NO") {
      if (PeekWord("COPY") || PeekWord("PRE_EMPHASIS")) {
        ++at_;
        return true;
      }
      return Fail(line, "NO without COPY or PRE_EMPHASIS");
    }
    if (word == "CATALOG" || word == "ISRC") {
      // The text is required but its content is not checked.
      if (Peek() == nullptr || Peek()->kind != Token::kString) return Fail(line, word + " without its \"text\"");
      ++at_;
      return true;
    }
    if (word == "CD_TEXT") return SkipBlock(line);
    if (word == "TRACK") return TrackStatement(line);
    if (word == "FILE" || word == "AUDIOFILE" || word == "DATAFILE") return FileStatement(line, word);
    if (word == "SILENCE" || word == "ZERO" || word == "PREGAP") return SilenceStatement(line, word);
    if (word == "START" || word == "INDEX") return MarkStatement(line, word);
    if (word == "FIFO") return Fail(line, "FIFO: a disc image's audio must come from a file");
    return Fail(line, "'" + word.substr(0, 40) + "' is not a .toc keyword");
  }

  bool TrackStatement(int line) {
    const Token* mode = Peek();
    if (mode == nullptr || mode->kind != Token::kWord) return Fail(line, "TRACK without its mode (AUDIO, MODE1 ...)");
    TocTextTrack track;
    track.line = line;
    bool known = false;
    for (const Mode& m : kModes) {
      if (mode->text == m.name) {
        track.audio = m.audio;
        track.sector_bytes = m.sector_bytes;
        known = true;
      }
    }
    if (!known) {
      std::string message = "'";
      message += std::string_view(mode->text).substr(0, 40);
      message += "' is not a track mode";
      return Fail(line, message);
    }
    ++at_;
    if (PeekWord("RW") || PeekWord("RW_RAW")) {
      if (track.audio) return Fail(line, "audio with sub-channel data in its file is not supported");
      // Sub-channel bytes follow each sector in the file, so MODE1_RAW with RW takes 2352 + 96 =
      // 2448 bytes a sector.
      track.sector_bytes += 96;
      ++at_;
    }
    // Bounds the list while parsing; BuildTocLayout applies the real CD limit.
    if (tracks_.size() >= 1000) return Fail(line, "far more tracks than a CD holds");
    tracks_.push_back(std::move(track));
    return true;
  }

  bool FileStatement(int line, const std::string& keyword) {
    TocTextTrack* track = Track(line, keyword);
    if (track == nullptr) return false;
    const bool data_file = keyword == "DATAFILE";
    // Equal values are the two wrong pairings: DATAFILE in an audio track, or FILE and AUDIOFILE
    // in a data track.
    if (data_file == track->audio) {
      return Fail(line, data_file ? "DATAFILE in an AUDIO track" : keyword + " in a data track (use DATAFILE)");
    }
    if (Peek() == nullptr || Peek()->kind != Token::kString || Peek()->text.empty()) {
      return Fail(line, keyword + " without its \"file name\"");
    }
    TocPiece piece;
    piece.line = line;
    piece.file = tokens_[at_++].text;
    // SWAP is accepted here and again after the times, with the same effect.
    if (PeekWord("SWAP")) {
      piece.swap = true;
      ++at_;
    }
    if (const Token* t = Peek(); t != nullptr && t->kind == Token::kWord && t->text.starts_with("#")) {
      const std::string digits = t->text.substr(1);
      const auto offset = Frames(digits);
      // Frames supplies the digit and range checks, but would also read #00:02:00 as a time, so a
      // colon is refused. #2048 gives an offset of 2048 bytes.
      if (!offset || digits.find(':') != std::string::npos) return Fail(line, "'" + t->text + "' is not a byte offset");
      piece.byte_offset = *offset;
      ++at_;
    }
    if (data_file) {
      // A data file's length, when given, is a time or a count of bytes.
      if (const Token* t = Peek(); t != nullptr && t->kind == Token::kWord && Frames(t->text)) {
        // The colon decides the unit: 00:02:00 sets frames to 88200, while 4096 sets bytes and
        // leaves frames at -1 for the layout to work out.
        if (t->text.find(':') != std::string::npos) {
          piece.frames = *Frames(t->text);
        } else {
          piece.bytes = *Frames(t->text);
        }
        ++at_;
      }
    } else {
      const auto start = PeekFrames();
      if (!start) return Fail(line, keyword + " without its start (0 or mm:ss:ff)");
      piece.start_frames = *start;
      ++at_;
      // Without a length, frames stays -1 and the piece runs to the end of its file.
      if (const auto length = PeekFrames()) {
        piece.frames = *length;
        ++at_;
      }
    }
    if (PeekWord("SWAP")) {
      piece.swap = true;
      ++at_;
    }
    track->pieces.push_back(std::move(piece));
    return true;
  }

  bool SilenceStatement(int line, const std::string& keyword) {
    TocTextTrack* track = Track(line, keyword);
    if (track == nullptr) return false;
    if (keyword == "ZERO") {  // ZERO [data mode] [sub-channel mode] length
      // At most two words that are not lengths are passed over, so ZERO MODE1 RW 00:02:00 reaches
      // its time. Their spelling is not checked.
      for (int skipped = 0; skipped < 2 && Peek() != nullptr && Peek()->kind == Token::kWord && !PeekFrames();
           ++skipped)
        ++at_;
    }
    const auto length = PeekFrames();
    if (!length) return Fail(line, keyword + " without its length (mm:ss:ff)");
    ++at_;
    if (keyword == "PREGAP") {
      // The pregap must come first because its length also becomes the track's start, which is
      // counted from the track's beginning.
      if (!track->pieces.empty()) return Fail(line, "PREGAP after the track's audio has begun");
      track->start_frames = *length;
    }
    TocPiece piece;
    piece.line = line;
    piece.silence = true;
    piece.frames = *length;
    track->pieces.push_back(std::move(piece));
    return true;
  }

  bool MarkStatement(int line, const std::string& keyword) {
    TocTextTrack* track = Track(line, keyword);
    if (track == nullptr) return false;
    const auto at = PeekFrames();
    if (at) ++at_;
    // The time is checked for form and then dropped.
    if (keyword == "INDEX") return at ? true : Fail(line, "INDEX without its time");
    if (at) {
      track->start_frames = *at;
    } else {
      // START alone: index 1 is where the track has got to so far.
      std::int64_t so_far = 0;
      for (const TocPiece& p : track->pieces) {
        // A piece with unknown length leaves the position unknown, and adding its -1 would shift
        // the start. A data file given in bytes counts as unknown here too.
        if (p.frames < 0) return Fail(line, "START without a time after a FILE without a length");
        so_far += p.frames;
      }
      track->start_frames = so_far;
    }
    return true;
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  std::vector<TocTextTrack>& tracks_;
  std::string& error_;
};

}  // namespace

// Old tracks are cleared first, so even a failure in the tokenizer leaves none from an earlier
// call.
bool ParseTocText(std::string_view text, std::vector<TocTextTrack>& tracks, std::string& error) {
  tracks.clear();
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens, error)) return false;
  if (!Parser(std::move(tokens), tracks, error).Run()) return false;
  if (tracks.empty()) {
    error = "no TRACK";
    return false;
  }
  return true;
}

}  // namespace kestrel::platform
