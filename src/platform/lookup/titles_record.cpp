/*
 * Writes a lookup's answer as a flat run of length-prefixed fields and reads it back strictly. The
 * order is fixed: error, title, performer, track count, then number, title and performer for each
 * track. Encoder and decoder must change together, since fields carry no names.
 */
#include "platform/lookup/titles_record.h"

#include <charconv>

namespace kestrel::platform {

namespace {

constexpr std::size_t kMaxTracks = 99;

// "Abbey" becomes "5:Abbey" and an empty field "0:". As the length says where a field ends, titles
// may contain ':' or line breaks without escaping.
void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  std::optional<std::string> Field() {
    const auto colon = rest_.find(':');
    // Only the form EncodeAnswer writes: no leading zeros.
    if (colon == std::string_view::npos || colon == 0 || (rest_[0] == '0' && colon > 1)) return std::nullopt;
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + colon, size);
    // The size is compared with the bytes left after the colon, not added to an offset, so a huge
    // length cannot wrap round. "5:Abb" has only 3 bytes left and fails.
    if (error != std::errc{} || end != rest_.data() + colon || size > rest_.size() - colon - 1) return std::nullopt;
    std::string field(rest_.substr(colon + 1, size));
    // Bytes are consumed only on success; after a failure every later Field stops at the same
    // place and fails too.
    rest_.remove_prefix(colon + 1 + size);
    return field;
  }

  std::optional<int> Number(int lowest, int highest) {
    const auto text = Field();
    int value = 0;
    if (!text) return std::nullopt;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Comparing with std::to_string admits one spelling for each number, so "07" and "-0" are
    // refused.
    if (error != std::errc{} || end != text->data() + text->size() || value < lowest || value > highest ||
        *text != std::to_string(value))
      return std::nullopt;
    return value;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string EncodeAnswer(const LookupAnswer& answer) {
  std::string out;
  Put(out, answer.error);
  Put(out, answer.titles.title);
  Put(out, answer.titles.performer);
  Put(out, std::to_string(answer.titles.tracks.size()));
  for (const TrackTitles& t : answer.titles.tracks) {
    Put(out, std::to_string(t.number));
    Put(out, t.title);
    Put(out, t.performer);
  }
  return out;
}

std::optional<LookupAnswer> DecodeAnswer(std::string_view bytes) {
  Reader in(bytes);
  LookupAnswer answer;
  auto error = in.Field();
  auto title = in.Field();
  auto performer = in.Field();
  // The upper limit also bounds the loop below, whatever the bytes claim.
  const auto count = in.Number(0, kMaxTracks);
  // One check after four reads is enough, because a failed read leaves an empty optional and the
  // reads after it fail as well.
  if (!error || !title || !performer || !count) return std::nullopt;
  answer.error = std::move(*error);
  answer.titles.title = std::move(*title);
  answer.titles.performer = std::move(*performer);
  for (int i = 0; i < *count; ++i) {
    const auto number = in.Number(1, 99);
    auto track_title = in.Field();
    auto track_performer = in.Field();
    if (!number || !track_title || !track_performer) return std::nullopt;
    answer.titles.tracks.push_back({*number, std::move(*track_title), std::move(*track_performer)});
  }
  // Bytes left over mean the count and the content disagree, so the whole answer is refused.
  if (!in.AtEnd()) return std::nullopt;
  return answer;
}

}  // namespace kestrel::platform
