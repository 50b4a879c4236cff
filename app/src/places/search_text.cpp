/*
 * Folds UTF-8 text for comparison in one pass over its bytes. ASCII is folded inline; anything
 * else is decoded and handed to wide(), which tries the spelling table first and then folds the
 * canonical decomposition part by part. Both routes end in letter() or separator() on one Folder,
 * which owns the output and the pending-space flag, so spacing follows one rule whichever route a
 * character took.
 */
#include "places/search_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvane::app {
namespace {

// Latin letters that NFD leaves whole, as a keyboard without them spells them.
std::string_view spelt_out(UChar32 c) {
  switch (c) {
    case 0x00DF:
      return "ss";  // ß
    case 0x1E9E:
      return "ss";  // ẞ
    case 0x00E6:
    case 0x00C6:
      return "ae";
    case 0x0153:
    case 0x0152:
      return "oe";
    case 0x00F8:
    case 0x00D8:
      return "o";
    case 0x0142:
    case 0x0141:
      return "l";
    case 0x0111:
    case 0x0110:
      return "d";
    case 0x00F0:
    case 0x00D0:
      return "d";
    case 0x00FE:
    case 0x00DE:
      return "th";
    case 0x0131:
      return "i";
    case 0x0127:
    case 0x0126:
      return "h";
    case 0x0140:
    case 0x013F:
      return "l";
    case 0x0167:
    case 0x0166:
      return "t";
    default:
      return {};
  }
}

bool is_apostrophe(UChar32 c) {
  return c == '\'' || c == '`' || c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0x02BB ||
         c == 0x00B4;
}

class Folder {
 public:
  explicit Folder(std::size_t size_hint) { out_.reserve(size_hint); }

  // A separator only sets a flag; the space is written when the next letter arrives and something
  // already precedes it. So " - a, b " gives "a b", with no space at either end.
  void letter(std::string_view lower) {
    if (pending_space_ && !out_.empty()) out_.push_back(' ');
    pending_space_ = false;
    out_.append(lower);
  }
  void letter(char c) { letter(std::string_view(&c, 1)); }
  void separator() { pending_space_ = true; }

  // A code point beyond ASCII: decomposed, its marks dropped, the rest lower-cased.
  void wide(UChar32 c) {
    if (is_apostrophe(c)) return;
    if (const std::string_view s = spelt_out(c); !s.empty()) return letter(s);
    icu::UnicodeString parts;
    const icu::Normalizer2* nfd = nfd_instance();
    // A false result means the code point has no decomposition, so it is folded as it is. "É" has
    // one: E, which becomes "e", and U+0301, which one() drops.
    if (nfd == nullptr || !nfd->getDecomposition(c, parts)) {
      one(c);
      return;
    }
    for (int32_t i = 0; i < parts.length();) {
      const UChar32 part = parts.char32At(i);
      one(part);
      i += U16_LENGTH(part);
    }
  }

  std::string take() { return std::move(out_); }

 private:
  static const icu::Normalizer2* nfd_instance() {
    static const icu::Normalizer2* instance = [] {
      UErrorCode status = U_ZERO_ERROR;
      const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
      return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
  }

  void one(UChar32 c) {
    if (c < 0x80) {
      const char a = static_cast<char>(c);
      if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9')) return letter(a);
      if (a >= 'A' && a <= 'Z') return letter(static_cast<char>(a - 'A' + 'a'));
      if (is_apostrophe(c)) return;
      return separator();
    }
    // Marks return without calling separator(), so a dropped accent does not split the word it
    // stands in.
    const int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK)
      return;
    if (is_apostrophe(c)) return;
    if (!u_isalnum(c)) return separator();
    // Needed again for the parts of a decomposition: "ǿ" (U+01FF) is not in the table but
    // decomposes to "ø" and an acute, and that "ø" must still become "o".
    if (const std::string_view s = spelt_out(c); !s.empty()) return letter(s);
    const UChar32 lower = u_tolower(c);
    char bytes[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(bytes, n, 4, lower, error);
    if (error) return separator();
    letter(std::string_view(bytes, static_cast<std::size_t>(n)));
  }

  std::string out_;
  bool pending_space_ = false;
};

}  // namespace

std::string search_fold(std::string_view text) {
  Folder f(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      // The common case, names already in ASCII, without a call into ICU.
      ++i;
      if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
        f.letter(static_cast<char>(b));
      } else if (b >= 'A' && b <= 'Z') {
        f.letter(static_cast<char>(b - 'A' + 'a'));
      } else if (b != '\'' && b != '`') {
        f.separator();
      }
      continue;
    }
    UChar32 c;
    // U8_NEXT moves i past the whole sequence and gives a negative c when it is ill-formed.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      f.separator();
    } else {
      f.wide(c);
    }
  }
  return f.take();
}

}  // namespace orvane::app
