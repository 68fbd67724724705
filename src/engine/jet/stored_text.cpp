/*
 * Cuts the stored bytes into UTF-16 units in one pass and writes them as UTF-8. The loop keeps the
 * one-byte or two-byte mode, Units the surrogate state. A high half waits inside Units, so end()
 * must follow the last unit.
 */
#include "engine/jet/stored_text.h"

#include <cstdint>

#include "engine/utf8.h"

namespace engine::jet {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Pairs UTF-16 units into characters. The units come from both kinds of run, so a pair is joined
// whatever switches lie between its halves.
class Units {
public:
    explicit Units(std::string& out) : out_(out) {}
    void add(std::uint16_t u) {
        if (high_ != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                appendUtf8(out_, 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
                high_ = 0;
                return;
            }
            // The waiting half found no partner; u is still judged below, as it may open a pair
            // itself.
            appendUtf8(out_, kReplacement);
            high_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) high_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) appendUtf8(out_, kReplacement);
        else appendUtf8(out_, u);
    }
    void lone() {
        end();
        appendUtf8(out_, kReplacement);
    }
    void end() {
        if (high_ != 0) appendUtf8(out_, kReplacement);
        high_ = 0;
    }

private:
    std::string& out_;
    std::uint16_t high_ = 0;
};

}  // namespace

std::string decodeStoredText(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n + n / 2);
    Units units(out);
    const bool marked = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    bool oneByte = marked;
    for (size_t i = marked ? 2 : 0; i < n;) {
        // FF FE 41 00 42 04 00 43 gives U+0041, U+0442, U+0043: a zero switches only where a unit
        // starts.
        if (marked && b[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            units.add(b[i]);
            ++i;
        } else if (i + 1 < n) {
            units.add(static_cast<std::uint16_t>(b[i] | b[i + 1] << 8));
            i += 2;
        } else {
            units.lone();
            ++i;
        }
    }
    units.end();
    return out;
}

}  // namespace engine::jet
