/*
 * Turns engine values into CSV field text and reads CSV records back as text fields. Both
 * directions keep Null apart from a zero-length text: the first is written as nothing, the second
 * as a pair of quotes, and the reader reports the quotes in Field::quoted. Reading is a state
 * machine over single bytes from a buffered get(), with one byte of lookahead held in a local
 * variable. Line counting happens as bytes are consumed, so error messages can name the place.
 */
#include "csv/csv.h"

#include <charconv>
#include <cstring>
#include <sys/stat.h>

#include "engine/error.h"

namespace csv {

// Text holding say "hi" comes out as "say ""hi""", while plain text is copied untouched.
void appendField(std::string& out, std::string_view text, bool quote) {
    if (!quote && text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string hexText(const std::vector<std::uint8_t>& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string s = "0x";
    s.reserve(2 + 2 * bytes.size());
    for (auto b : bytes) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

namespace {

template <typename T>
void appendNumber(std::string& out, T v) {
    // to_chars ignores the locale, so the decimal mark is a full stop everywhere; 64 characters
    // hold the shortest form of any double.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// Writes exactly two digits after the separator: 7 with '-' gives -07.
void appendTwo(std::string& out, int v, char before) {
    out += before;
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

}  // namespace

void appendValue(std::string& out, const engine::Value& value) {
    using K = engine::Value::Kind;
    switch (value.kind()) {
    case K::Null: return;
    case K::Boolean: out += value.asBool() ? "True" : "False"; return;
    case K::Byte: case K::Integer: case K::Long: appendNumber(out, value.asInt64()); return;
    case K::Currency: out += engine::Currency{value.asInt64()}.text(); return;
    // The shortest text that reads back as the same number: a Single's own digits, not a double's.
    case K::Single: appendNumber(out, static_cast<float>(value.asDouble())); return;
    case K::Double: appendNumber(out, value.asDouble()); return;
    case K::Date: {
        const engine::DateTime& d = value.asDate();
        appendNumber(out, d.year);
        appendTwo(out, d.month, '-');
        appendTwo(out, d.day, '-');
        if (d.hasTime()) {
            appendTwo(out, d.hour, 'T');
            appendTwo(out, d.minute, ':');
            appendTwo(out, d.second, ':');
        }
        return;
    }
    case K::Text: {
        const std::string text = value.asText();
        // An empty text is forced into quotes, since without them it would look like the Null
        // above.
        appendField(out, text, text.empty());
        return;
    }
    case K::Binary: out += hexText(value.asBinary()); return;
    }
}

std::string place(const std::string& path, long long line, int column, const std::string& name) {
    std::string s = path + " line " + std::to_string(line);
    if (column > 0) s += ", column " + std::to_string(column);
    if (!name.empty()) s += " (" + name + ")";
    return s + ": ";
}

Reader::Reader(const std::string& path) : path_(path), buffer_(1 << 18) {
    struct stat st {};
    // The open comes last in the chain, so when this throws there is no open file to close; the
    // destructor does not run for a half-built Reader.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(file_ = std::fopen(path.c_str(), "rb")))
        throw engine::Error(engine::err::FileNotFound, "The file '" + path + "' cannot be read: " +
                                                           (errno ? std::strerror(errno) : "it is not a file") + ".");
    size_ = st.st_size;
}

Reader::~Reader() {
    if (file_) std::fclose(file_);
}

// Bytes are returned as 0 to 255, so a 0xFF byte is never mistaken for the -1 that marks the end.
// consumed_ counts bytes handed out, not those read ahead into the buffer.
int Reader::get() {
    if (pos_ == end_) {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        pos_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_)) fail(lineNo_, 0, std::string("the file cannot be read: ") + std::strerror(errno));
            return -1;
        }
    }
    ++consumed_;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

void Reader::fail(long long line, int column, const std::string& why) const {
    throw engine::Error(engine::err::ConversionError, place(path_, line, column) + why);
}

bool Reader::next(std::vector<Field>& fields) {
    size_t count = 0;
    // Reuses the caller's Field objects from the previous record, so each must be cleared before
    // it is filled.
    auto field = [&]() -> Field& {
        if (count == fields.size()) fields.emplace_back();
        Field& f = fields[count++];
        f.text.clear();
        f.quoted = false;
        return f;
    };
    int c = get();
    if (atStart_) {
        atStart_ = false;
        // A UTF-8 byte-order mark, as some spreadsheets write.
        if (c == 0xEF) {
            if (get() != 0xBB || get() != 0xBF) fail(1, 1, "the file begins with bytes that are not UTF-8 text.");
            c = get();
        }
    }
    // Wholly empty lines between records are no records.
    while (c == '\n' || c == '\r') {
        if (c == '\n') ++lineNo_;
        c = get();
    }
    if (c < 0) {
        fields.clear();
        return false;
    }
    // Taken after the empty lines are skipped, so line() names the line where the record's own
    // text starts.
    recordLine_ = lineNo_;
    Field* f = &field();
    int column = 1;
    while (true) {
        if (c == '"' && f->text.empty() && !f->quoted) {
            f->quoted = true;
            // Kept because lineNo_ will have reached the end of the file by the time an unclosed
            // quote is noticed.
            const long long openedLine = lineNo_;
            while (true) {
                c = get();
                if (c < 0) fail(openedLine, column, "a quoted field is not closed before the end of the file.");
                if (c == '"') {
                    // A second quote stands for one literal quote and falls through to be
                    // appended. Anything else means the field has closed, and c already holds the
                    // byte after it: "a""b", yields a"b with c at the comma.
                    c = get();
                    if (c != '"') break;
                } else if (c == '\n') {
                    ++lineNo_;
                }
                f->text += static_cast<char>(c);
            }
            if (c >= 0 && c != ',' && c != '\n' && c != '\r')
                fail(lineNo_, column, "text follows the closing quote of a quoted field.");
        }
        if (c < 0 || c == '\n' || c == '\r') {
            if (c == '\r') {
                // A carriage return as the very last byte of the file is accepted as a line end.
                c = get();
                if (c != '\n' && c >= 0) fail(lineNo_, column, "a carriage return without a line feed ends the line.");
            }
            if (c == '\n') ++lineNo_;
            break;
        }
        if (c == ',') {
            // The pointer is taken anew because adding a field may move the vector's elements. A
            // comma just before the line end leaves a last empty field, so "a," reads as two
            // fields.
            f = &field();
            ++column;
        } else if (c == '"') {
            fail(lineNo_, column, "a quote inside a field that does not begin with one.");
        } else {
            f->text += static_cast<char>(c);
        }
        c = get();
    }
    // Drops fields left over from a longer earlier record.
    fields.resize(count);
    return true;
}

}  // namespace csv
