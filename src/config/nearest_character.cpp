// The nearest characters of the PC code page for code points it lacks.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "config/code_page.h"

namespace kestrel::config {

namespace {

// One replacement rule. The text in `to` can be longer than one character, as € gives "EUR", or
// empty, in which case the code point vanishes from the output. The views point at string
// literals, so they stay valid for the whole run and can be handed to callers without copying.
struct Nearest {
  char32_t from;
  // Holds code points, not code page bytes, so the caller still has to convert each one. A target
  // need not be ASCII: Ő gives Ö, and • gives ∙.
  std::u32string_view to;
};

// Letters lose the accent the code page has no form for (the Hungarian double
// acute becomes the umlaut the code page has); ligatures and thorn are spelt
// out; dashes, quotes and spaces become their plain forms; marks that show
// nothing (soft hyphen, zero-width and direction marks) become nothing.
// Sorted by code point.
constexpr Nearest kNearest[] = {
    {U'¦', U"|"},      {U'¨', U"\""},     {U'©', U"C"},      {U'\u00AD', U""},       {U'®', U"R"},
    {U'¯', U"-"},      {U'\u00B3', U"3"}, {U'´', U"'"},      {U'¸', U","},           {U'\u00B9', U"1"},
    {U'À', U"A"},      {U'Á', U"A"},      {U'Â', U"A"},      {U'Ã', U"A"},           {U'È', U"E"},
    {U'Ê', U"E"},      {U'Ë', U"E"},      {U'Ì', U"I"},      {U'Í', U"I"},           {U'Î', U"I"},
    {U'Ï', U"I"},      {U'Ð', U"D"},      {U'Ò', U"O"},      {U'Ó', U"O"},           {U'Ô', U"O"},
    {U'Õ', U"O"},      {U'×', U"x"},      {U'Ø', U"O"},      {U'Ù', U"U"},           {U'Ú', U"U"},
    {U'Û', U"U"},      {U'Ý', U"Y"},      {U'Þ', U"Th"},     {U'ã', U"a"},           {U'ð', U"d"},
    {U'õ', U"o"},      {U'ø', U"o"},      {U'ý', U"y"},      {U'þ', U"th"},          {U'Ā', U"A"},
    {U'ā', U"a"},      {U'Ă', U"A"},      {U'ă', U"a"},      {U'Ą', U"A"},           {U'ą', U"a"},
    {U'Ć', U"C"},      {U'ć', U"c"},      {U'Ĉ', U"C"},      {U'ĉ', U"c"},           {U'Ċ', U"C"},
    {U'ċ', U"c"},      {U'Č', U"C"},      {U'č', U"c"},      {U'Ď', U"D"},           {U'ď', U"d"},
    {U'Đ', U"D"},      {U'đ', U"d"},      {U'Ē', U"E"},      {U'ē', U"e"},           {U'Ĕ', U"E"},
    {U'ĕ', U"e"},      {U'Ė', U"E"},      {U'ė', U"e"},      {U'Ę', U"E"},           {U'ę', U"e"},
    {U'Ě', U"E"},      {U'ě', U"e"},      {U'Ĝ', U"G"},      {U'ĝ', U"g"},           {U'Ğ', U"G"},
    {U'ğ', U"g"},      {U'Ġ', U"G"},      {U'ġ', U"g"},      {U'Ģ', U"G"},           {U'ģ', U"g"},
    {U'Ĥ', U"H"},      {U'ĥ', U"h"},      {U'Ħ', U"H"},      {U'ħ', U"h"},           {U'Ĩ', U"I"},
    {U'ĩ', U"i"},      {U'Ī', U"I"},      {U'ī', U"i"},      {U'Ĭ', U"I"},           {U'ĭ', U"i"},
    {U'Į', U"I"},      {U'į', U"i"},      {U'İ', U"I"},      {U'ı', U"i"},           {U'Ĳ', U"IJ"},
    {U'ĳ', U"ij"},     {U'Ĵ', U"J"},      {U'ĵ', U"j"},      {U'Ķ', U"K"},           {U'ķ', U"k"},
    {U'ĸ', U"k"},      {U'Ĺ', U"L"},      {U'ĺ', U"l"},      {U'Ļ', U"L"},           {U'ļ', U"l"},
    {U'Ľ', U"L"},      {U'ľ', U"l"},      {U'Ŀ', U"L"},      {U'ŀ', U"l"},           {U'Ł', U"L"},
    {U'ł', U"l"},      {U'Ń', U"N"},      {U'ń', U"n"},      {U'Ņ', U"N"},           {U'ņ', U"n"},
    {U'Ň', U"N"},      {U'ň', U"n"},      {U'ŉ', U"'n"},     {U'Ŋ', U"N"},           {U'ŋ', U"n"},
    {U'Ō', U"O"},      {U'ō', U"o"},      {U'Ŏ', U"O"},      {U'ŏ', U"o"},           {U'Ő', U"Ö"},
    {U'ő', U"ö"},      {U'Œ', U"OE"},     {U'œ', U"oe"},     {U'Ŕ', U"R"},           {U'ŕ', U"r"},
    {U'Ŗ', U"R"},      {U'ŗ', U"r"},      {U'Ř', U"R"},      {U'ř', U"r"},           {U'Ś', U"S"},
    {U'ś', U"s"},      {U'Ŝ', U"S"},      {U'ŝ', U"s"},      {U'Ş', U"S"},           {U'ş', U"s"},
    {U'Š', U"S"},      {U'š', U"s"},      {U'Ţ', U"T"},      {U'ţ', U"t"},           {U'Ť', U"T"},
    {U'ť', U"t"},      {U'Ŧ', U"T"},      {U'ŧ', U"t"},      {U'Ũ', U"U"},           {U'ũ', U"u"},
    {U'Ū', U"U"},      {U'ū', U"u"},      {U'Ŭ', U"U"},      {U'ŭ', U"u"},           {U'Ů', U"U"},
    {U'ů', U"u"},      {U'Ű', U"Ü"},      {U'ű', U"ü"},      {U'Ų', U"U"},           {U'ų', U"u"},
    {U'Ŵ', U"W"},      {U'ŵ', U"w"},      {U'Ŷ', U"Y"},      {U'ŷ', U"y"},           {U'Ÿ', U"Y"},
    {U'Ź', U"Z"},      {U'ź', U"z"},      {U'Ż', U"Z"},      {U'ż', U"z"},           {U'Ž', U"Z"},
    {U'ž', U"z"},      {U'ſ', U"s"},      {U'\u2000', U" "}, {U'\u2001', U" "},      {U'\u2002', U" "},
    {U'\u2003', U" "}, {U'\u2004', U" "}, {U'\u2005', U" "}, {U'\u2006', U" "},      {U'\u2007', U" "},
    {U'\u2008', U" "}, {U'\u2009', U" "}, {U'\u200A', U" "}, {U'\u200B', U""},       {U'\u200C', U""},
    {U'\u200D', U""},  {U'\u200E', U""},  {U'\u200F', U""},  {U'‐', U"-"},           {U'‑', U"-"},
    {U'‒', U"-"},      {U'–', U"-"},      {U'—', U"-"},      {U'―', U"-"},           {U'‖', U"|"},
    {U'‗', U"_"},      {U'‘', U"'"},      {U'’', U"'"},      {U'‚', U","},           {U'‛', U"'"},
    {U'“', U"\""},     {U'”', U"\""},     {U'„', U"\""},     {U'‟', U"\""},          {U'†', U"+"},
    {U'•', U"∙"},      {U'‣', U">"},      {U'․', U"."},      {U'‥', U".."},          {U'…', U"..."},
    {U'‧', U"·"},      {U'\u2028', U" "}, {U'\u2029', U" "}, {U'\u202A', U""},       {U'\u202B', U""},
    {U'\u202C', U""},  {U'\u202D', U""},  {U'\u202E', U""},  {U'\u202F', U"\u00A0"}, {U'‰', U"%"},
    {U'‱', U"%"},      {U'′', U"'"},      {U'″', U"\""},     {U'‴', U"\""},          {U'‵', U"`"},
    {U'‶', U"\""},     {U'‸', U"^"},      {U'‹', U"<"},      {U'›', U">"},           {U'‼', U"!!"},
    {U'‾', U"-"},      {U'⁃', U"-"},      {U'⁄', U"/"},      {U'⁇', U"??"},          {U'⁈', U"?!"},
    {U'⁉', U"!?"},     {U'⁊', U"&"},      {U'⁎', U"*"},      {U'⁒', U"%"},           {U'⁓', U"~"},
    {U'\u205F', U" "}, {U'\u2060', U""},  {U'\u2061', U""},  {U'\u2062', U""},       {U'\u2063', U""},
    {U'\u2064', U""},  {U'\u2066', U""},  {U'\u2067', U""},  {U'\u2068', U""},       {U'\u2069', U""},
    {U'€', U"EUR"},    {U'™', U"TM"},     {U'−', U"-"},      {U'\uFEFF', U""},
};

// Checks the order that the binary search in NearestInCodePage437 depends on. An entry out of
// place could be stepped past, and its character would be reported as having no replacement
// although the table lists it. Equal neighbours pass this test; of two entries for one code point,
// the search would find the first and the second would have no effect.
constexpr bool Sorted() {
  return std::is_sorted(std::begin(kNearest), std::end(kNearest),
                        [](const Nearest& a, const Nearest& b) { return a.from < b.from; });
}

// Every entry is for a code point the code page lacks, and names only
// characters it has.
constexpr bool OnlyCodePageTargets() {
  for (const Nearest& n : kNearest) {
    // DecodeTitle asks CodePage437Byte before it asks for a nearest character, so an entry for a
    // character the code page has would have no effect there.
    if (CodePage437Byte(n.from)) return false;
    for (const char32_t c : n.to) {
      // DecodeTitle dereferences CodePage437Byte for these characters without testing it, so a
      // target outside the code page would make it read an empty optional. An empty target has
      // nothing to test and passes.
      if (!CodePage437Byte(c)) return false;
    }
  }
  return true;
}

// Both checks run while compiling, so a table edit that breaks either rule stops the build and
// costs nothing at run time. A new entry goes where its code point falls, not where its letter
// stands in the alphabet.
static_assert(Sorted());
static_assert(OnlyCodePageTargets());

// Each code point is looked up alone, so an e followed by 0301h comes out as a plain e, even
// though the code page has é.
bool IsCombiningMark(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

}  // namespace

// The result has three cases: text to write, an empty view for a character to be left out, and
// nullopt for one with no replacement, which DecodeTitle turns into a question mark. Callers must
// test the optional and not the view's length, or dropped marks and unknown characters would look
// alike.
std::optional<std::u32string_view> NearestInCodePage437(char32_t code_point) {
  // A decomposed accent follows its letter, which stands for the two.
  if (IsCombiningMark(code_point)) return std::u32string_view{};
  const auto* found = std::lower_bound(std::begin(kNearest), std::end(kNearest), code_point,
                                       [](const Nearest& n, char32_t c) { return n.from < c; });
  // The search gives the first entry not below the code point, which need not be a match: 4E2Dh
  // stops at the entry for FEFFh. A code point above FEFFh reaches the end, which is tested first
  // because there is no entry there to read.
  if (found == std::end(kNearest) || found->from != code_point) return std::nullopt;
  return found->to;
}

}  // namespace kestrel::config
