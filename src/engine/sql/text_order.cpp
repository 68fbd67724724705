#include "engine/sql/text_order.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>

namespace engine::sql {

namespace {

// Primary weights, in the order Jet's general sort gives the classes: control characters, then
// blanks and punctuation, then digits, then letters; characters outside the code page last.
constexpr std::uint32_t kControl = 0x1, kPunctuation = 0x100, kSymbol = 0x200, kDigit = 0x1000, kLetter = 0x1100,
                        kOther = 0x10000;

// Secondary weights: what sets a letter apart from its plain form. Only their order among each
// other matters, and only between texts whose letters are otherwise the same.
enum Mark : std::uint8_t { Plain, Acute, Grave, Circumflex, Diaeresis, Tilde, Ring, Stroke, Cedilla, Caron, Ordinal, Ligature, Other };

// The upper-case letters of the code page beyond ASCII whose lower-case forms differ, as pairs.
constexpr std::array<std::pair<char32_t, char32_t>, 4> kExtraCase{{{0x160, 0x161}, {0x152, 0x153}, {0x17D, 0x17E}, {0x178, 0xFF}}};

constexpr std::array<std::uint32_t, 128> asciiWeights() {
    std::array<std::uint32_t, 128> w{};
    for (unsigned c = 0; c < 128; ++c) {
        if (c < 0x20) w[c] = kControl + c;
        else if (c == 0x7F) w[c] = kControl + 0x20;
        else if (c >= '0' && c <= '9') w[c] = kDigit + (c - '0');
        else if (c >= 'a' && c <= 'z') w[c] = kLetter + (c - 'a');
        else if (c >= 'A' && c <= 'Z') w[c] = kLetter + (c - 'A');
        else w[c] = kPunctuation + c;
    }
    return w;
}
constexpr std::array<std::uint32_t, 128> kAscii = asciiWeights();

constexpr std::uint32_t letter(char l) { return kLetter + static_cast<std::uint32_t>(l - 'a'); }

/// One character's weights: one or two primaries (æ sorts as "ae") and its mark.
struct CharKey {
    std::uint32_t primary[2];
    int count;
    Mark mark;
};

// The weights of a character already in lower case.
CharKey computeKey(char32_t c) {
    if (c < 0x80) return {{kAscii[c], 0}, 1, Plain};
    struct Entry {
        char32_t c;
        char base[2];
        Mark mark;
    };
    static constexpr Entry kLetters[] = {
        {0xAA, "a", Ordinal},     {0xBA, "o", Ordinal},   {0xDF, "s", Ligature},   {0xE0, "a", Grave},
        {0xE1, "a", Acute},       {0xE2, "a", Circumflex}, {0xE3, "a", Tilde},     {0xE4, "a", Diaeresis},
        {0xE5, "a", Ring},        {0xE6, "a", Ligature},  {0xE7, "c", Cedilla},    {0xE8, "e", Grave},
        {0xE9, "e", Acute},       {0xEA, "e", Circumflex}, {0xEB, "e", Diaeresis}, {0xEC, "i", Grave},
        {0xED, "i", Acute},       {0xEE, "i", Circumflex}, {0xEF, "i", Diaeresis}, {0xF0, "d", Other},
        {0xF1, "n", Tilde},       {0xF2, "o", Grave},     {0xF3, "o", Acute},      {0xF4, "o", Circumflex},
        {0xF5, "o", Tilde},       {0xF6, "o", Diaeresis}, {0xF8, "o", Stroke},     {0xF9, "u", Grave},
        {0xFA, "u", Acute},       {0xFB, "u", Circumflex}, {0xFC, "u", Diaeresis}, {0xFD, "y", Acute},
        {0xFE, "t", Ligature},    {0xFF, "y", Diaeresis}, {0x153, "o", Ligature},  {0x161, "s", Caron},
        {0x17E, "z", Caron},      {0x192, "f", Other},
    };
    for (const Entry& e : kLetters) {
        if (e.c != c) continue;
        CharKey k{{letter(e.base[0]), 0}, 1, e.mark};
        // The ligatures and ß sort as their two letters.
        if (c == 0xDF) k = {{letter('s'), letter('s')}, 2, Ligature};
        if (c == 0xE6) k = {{letter('a'), letter('e')}, 2, Ligature};
        if (c == 0xFE) k = {{letter('t'), letter('h')}, 2, Ligature};
        if (c == 0x153) k = {{letter('o'), letter('e')}, 2, Ligature};
        return k;
    }
    // Superscript digits sort with their digits.
    if (c == 0xB9) return {{kDigit + 1, 0}, 1, Other};
    if (c == 0xB2 || c == 0xB3) return {{kDigit + static_cast<std::uint32_t>(c - 0xB0), 0}, 1, Other};
    // The code page's other signs sort with punctuation, after ASCII's.
    if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return {{kSymbol + (c - 0xA0), 0}, 1, Plain};
    if (c == 0x2C6 || c == 0x2DC) return {{kSymbol + 0x60 + (c == 0x2DC), 0}, 1, Plain};
    if (c >= 0x2000 && c < 0x2200) return {{kSymbol + 0x100 + (c - 0x2000), 0}, 1, Plain};
    return {{kOther + c, 0}, 1, Plain};
}

// The code page's characters come from a table made once; others are worked out.
CharKey keyOf(char32_t c) {
    static const std::array<CharKey, 0x180> table = [] {
        std::array<CharKey, 0x180> t{};
        for (char32_t k = 0; k < t.size(); ++k) t[k] = computeKey(k);
        return t;
    }();
    return c < table.size() ? table[c] : computeKey(c);
}

constexpr char32_t kBadByte = 0x110000;  // past Unicode: a byte that starts no valid character

// Reads one character at `i`. An invalid byte reads as kBadByte + the byte, so that different
// byte strings never read as the same characters.
char32_t readChar(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return s[i++];
    const int n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        ++i;
        return kBadByte + b;
    }
    char32_t cp = b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return kBadByte + b;
        }
        cp = (cp << 6) | (cb & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return kBadByte + b;
    }
    i += static_cast<size_t>(n);
    return cp;
}

// The weights of a text one at a time: its primaries in order, each with its character's mark
// (an expanded character's second weight has none).
class Weights {
public:
    explicit Weights(std::string_view s) : s_(s) {}
    bool next(std::uint32_t& primary, std::uint8_t& mark) {
        if (pending_) {
            primary = pending_;
            mark = Plain;
            pending_ = 0;
            return true;
        }
        if (i_ >= s_.size()) return false;
        const CharKey k = keyOf(lowerCase(readChar(s_, i_)));
        primary = k.primary[0];
        mark = k.mark;
        if (k.count == 2) pending_ = k.primary[1];
        return true;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
    std::uint32_t pending_ = 0;
};

// The rule in full: primaries first; at equal primaries the first mark that differs; at equal
// marks the case-folded characters, so that only texts the same after lowerCase compare equal.
int compareFull(std::string_view a, std::string_view b) {
    Weights x(a), y(b);
    int marks = 0;
    for (;;) {
        std::uint32_t pa = 0, pb = 0;
        std::uint8_t ma = 0, mb = 0;
        const bool ha = x.next(pa, ma), hb = y.next(pb, mb);
        if (!ha || !hb) {
            if (ha != hb) return ha ? 1 : -1;
            break;
        }
        if (pa != pb) return pa < pb ? -1 : 1;
        if (marks == 0 && ma != mb) marks = ma < mb ? -1 : 1;
    }
    if (marks) return marks;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = lowerCase(readChar(a, i)), cb = lowerCase(readChar(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

int collate(void*, int na, const void* pa, int nb, const void* pb) {
    return compareText({static_cast<const char*>(pa), static_cast<size_t>(na)}, {static_cast<const char*>(pb), static_cast<size_t>(nb)});
}

}  // namespace

char32_t lowerCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    for (const auto& [up, low] : kExtraCase)
        if (c == up) return low;
    return c;
}

char32_t upperCase(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    for (const auto& [up, low] : kExtraCase)
        if (c == low) return up;
    return c;
}

std::string lowerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t from = i;
        const char32_t c = readChar(text, i);
        const char32_t low = lowerCase(c);
        if (c >= kBadByte || low == c) {
            out.append(text.substr(from, i - from));
        } else if (low < 0x80) {
            out += static_cast<char>(low);
        } else {
            out += static_cast<char>(0xC0 | (low >> 6));
            out += static_cast<char>(0x80 | (low & 0x3F));
        }
    }
    return out;
}

bool sameText(std::string_view a, std::string_view b) {
    // Letters and their other case have UTF-8 forms of one length here.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | y) & 0x80) return lowerText(a.substr(i)) == lowerText(b.substr(i));
        if (x != y && kAscii[x] != kAscii[y]) return false;
    }
    return true;
}

int compareText(std::string_view a, std::string_view b) {
    // Plain ASCII compares at the first level alone; the full rule takes over from the first
    // character beyond it, the text before being the same at every level.
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | y) & 0x80) break;
        if (kAscii[x] != kAscii[y]) return kAscii[x] < kAscii[y] ? -1 : 1;
    }
    if (i == n) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return compareFull(a.substr(i), b.substr(i));
}

std::string foldCaseSql(const std::string& sqlExpr) {
    auto utf8 = [](char32_t c) {
        std::string s;
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
        return s;
    };
    // SQLite's parser takes about 29 calls nested in each other, one replace() per letter, and
    // the test that spares plain ASCII text the calls (most keys, and 3 times faster to write)
    // takes two more: so NOCASE folds ASCII, and the letters left out are the Icelandic Ð, Þ and
    // Ý, the Italian Ì and the code page's Š Œ Ž Ÿ, whose case an index still tells apart.
    std::string sql = sqlExpr;
    for (char32_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7 && c != 0xD0 && c != 0xDE && c != 0xDD && c != 0xCC)
            sql = "replace(" + sql + ",'" + utf8(c) + "','" + utf8(lowerCase(c)) + "')";
    return "CASE WHEN " + sqlExpr + " GLOB '*[^ -~]*' THEN " + sql + " ELSE " + sqlExpr + " END COLLATE NOCASE";
}

bool foldedInFull(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const char32_t c = lowerCase(readChar(text, i));
        const bool leftOut = c == 0xF0 || c == 0xFE || c == 0xFD || c == 0xEC || c == 0xFF || (c >= 0x100 && upperCase(c) != c);
        if (leftOut) return false;
    }
    return true;
}

void registerTextCollation(sqlite3* db) {
    sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

}  // namespace engine::sql
