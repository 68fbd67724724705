#pragma once

// Comma-separated values as the files of other programs hold them (RFC 4180): the text of one
// field, and a reader of records that keeps count of lines for its messages. No widget here.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace csv {

/// Says how far a long export or import has come, and whether to go on.
class Progress {
public:
    virtual ~Progress() = default;
    /// Called now and then with the work `done` of `total` (rows, or bytes of a file read; `total`
    /// -1 when unknown). Returning false cancels: nothing of the work is kept.
    virtual bool step(long long done, long long total) = 0;
};

/// What an export or import did.
struct Outcome {
    long long rows = 0;      ///< rows written or appended
    bool cancelled = false;  ///< the operator cancelled: no file was written, no row appended
};

/// Appends `text` as one field: quoted (with quotes doubled) when it holds a comma, a quote or a
/// line break, or when `quote` is set.
void appendField(std::string& out, std::string_view text, bool quote = false);

/// Appends a value as a field: Null empty, a zero-length text as "", numbers with a full stop in
/// their shortest exact form, dates as ISO 8601 (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS with a time of
/// day), Boolean True/False, binary as 0x and hex digits.
void appendValue(std::string& out, const engine::Value& value);

/// "0x" and two hex digits a byte.
std::string hexText(const std::vector<std::uint8_t>& bytes);

/// One field of a record as read.
struct Field {
    std::string text;
    bool quoted = false;  ///< the field was in quotes (so "" is a zero-length text, not an empty field)
};

/// Reads the records of a CSV file one by one: fields apart at commas, quoted fields with doubled
/// quotes and line breaks inside, lines ending in CR LF or LF, a UTF-8 byte-order mark skipped,
/// wholly empty lines skipped. A malformed record raises engine::Error naming the file, its line
/// and column.
class Reader {
public:
    /// Opens `path` (3024 when it cannot be read).
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// Reads the next record into `fields` (resized to its field count); false at the end.
    bool next(std::vector<Field>& fields);
    /// The line on which the record last read begins (1 for the first).
    long long line() const { return recordLine_; }
    /// Bytes read so far, and the file's size.
    long long bytesRead() const { return consumed_; }
    long long size() const { return size_; }
    /// The path as given, for messages.
    const std::string& path() const { return path_; }

private:
    int get();
    [[noreturn]] void fail(long long line, int column, const std::string& why) const;

    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;
    long long consumed_ = 0, size_ = 0;
    long long lineNo_ = 1, recordLine_ = 0;
    bool atStart_ = true;
};

/// The message prefix for a place in a file: "FILE line L, column C (NAME): ".
std::string place(const std::string& path, long long line, int column = 0, const std::string& name = "");

}  // namespace csv
