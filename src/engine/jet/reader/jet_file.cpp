#include "engine/jet/reader/jet_file.h"

// mdbtools.h includes glib.h and iconv.h inside its extern "C" block; C++ needs them first.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>

#include "engine/engine.h"
#include "engine/jet/reader_protocol.h"
#include "engine/jet/stored_text.h"
#include "engine/value.h"

namespace engine::jet {

namespace {

constexpr int kOffsetMask = 0x1fff;    // row offsets on a page carry flags in their top bits
constexpr long kJetMaxText = 255;
constexpr double kFirstSerial = -657434.0;  // 100-01-01
constexpr double kPastLastSerial = 2958466.0;  // 10000-01-01

[[noreturn]] void damaged(const std::string& why) { throw Failure(kReaderDamaged, why); }

std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool propIsTrue(const MdbColumn* c, const char* key) {
    const char* v = mdb_col_get_prop(c, key);
    return v && (std::strcmp(v, "yes") == 0 || std::strcmp(v, "1") == 0 || std::strcmp(v, "True") == 0 || std::strcmp(v, "true") == 0);
}

std::string guidText(const unsigned char* b) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", u32(b), u16(b + 4), u16(b + 6), b[8], b[9], b[10],
                  b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

}  // namespace

struct JetFile::Impl {
    char* bytes = nullptr;  // the whole file, which libmdb reads from; it outlives the handle
    size_t size = 0;
    bool mapped = false;
    std::string copy;  // the file read whole, where it cannot be mapped (an empty one cannot)
    MdbHandle* mdb = nullptr;
    int version = 0;
    TextDecoding decoding = TextDecoding::Own;
    std::vector<MdbCatalogEntry*> tableEntries;
    std::vector<Entry> entries;

    // Here rather than in ~JetFile, so that the handle is closed also when the constructor stops
    // on a damaged or encrypted file.
    ~Impl() {
        if (mdb) mdb_close(mdb);
        if (mapped) ::munmap(bytes, size);
    }
};

JetFile::JetFile(const std::string& path, TextDecoding decoding) : p_(std::make_unique<Impl>()) {
    p_->decoding = decoding;
    // libmdb reads its pages from memory, and the file is mapped rather than read: reading it
    // whole would zero and copy every page (half a millisecond for a file of 300 KB), mapped only
    // the pages libmdb reads are touched. A file cut short while it is mapped ends this process
    // on SIGBUS, which the program reports as a damaged file.
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            damaged("it cannot be read");
        }
        const size_t size = static_cast<size_t>(st.st_size);
        // Private and writable: libmdb never writes to its buffer, but should it, the file stays as it was.
        void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            p_->bytes = static_cast<char*>(m);
            p_->size = size;
            p_->mapped = true;
        } else {
            // Some file systems cannot map files: those are read whole. A file that shrank
            // while it was read is cut short; what was read is judged below.
            p_->copy.resize(size);
            size_t got = 0;
            while (got < size) {
                const ssize_t n = ::read(fd, p_->copy.data() + got, size - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            p_->copy.resize(got);
            p_->bytes = p_->copy.data();
            p_->size = got;
        }
        ::close(fd);
    }
    // libmdb takes a short file as readable with no rows; a cut file must not pass as an empty one.
    if (p_->size < 0x80) damaged("it is too short to be a Jet file");
    const auto* head = reinterpret_cast<const unsigned char*>(p_->bytes);
    p_->version = head[0x14];
    const size_t page = p_->version == 0 ? 2048 : 4096;
    if (p_->size < 3 * page || p_->size % page != 0) damaged("its length is not a whole number of pages");

    p_->mdb = mdb_open_buffer(p_->bytes, p_->size, MDB_NOFLAGS);
    if (!p_->mdb) damaged("its header cannot be read");
    if (p_->version >= MDB_VER_ACCDB_2007 && p_->mdb->f->db_key != 0)
        throw Failure(kReaderEncrypted, "it is encrypted");
    GPtrArray* catalog = mdb_read_catalog(p_->mdb, MDB_ANY);
    if (!catalog || catalog->len == 0) {
        if (p_->mdb->f->db_key != 0) throw Failure(kReaderEncrypted, "it is encrypted");
        damaged("its list of tables cannot be read");
    }
    for (guint i = 0; i < catalog->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (e->object_type != MDB_TABLE) continue;
        p_->tableEntries.push_back(e);
        p_->entries.push_back({e->object_name, mdb_is_system_table(e) != 0});
    }
    if (p_->entries.empty()) damaged("it lists no tables");
}

JetFile::~JetFile() = default;

int JetFile::version() const { return p_->version; }

std::vector<JetFile::Entry> JetFile::tables() const { return p_->entries; }

struct JetTable::Impl {
    MdbHandle* mdb = nullptr;
    MdbTableDef* def = nullptr;
    std::string name;
    int version = 0;
    TextDecoding decoding = TextDecoding::Own;
    std::vector<JetColumn> columns;
    std::vector<int> jetTypes;
    std::vector<JetIndex> indexes;
    MdbField fields[MDB_MAX_COLS];
    std::vector<char> textBuf;

    ~Impl() {
        if (def) mdb_free_tabledef(def);
    }

    const unsigned char* page() const { return mdb->pg_buf; }
    long pageSize() const { return static_cast<long>(mdb->fmt->pg_size); }

    // A value's bytes must lie inside the page it was read from.
    void checkSpan(const void* p, long n) const {
        const auto* b = static_cast<const unsigned char*>(p);
        if (n < 0 || b < page() || b + n > page() + pageSize()) damaged("a row of table '" + name + "' points outside its page");
    }

    // Jet 3 keeps text in the file's code page, which libmdb converts; later versions keep
    // UTF-16LE, which libmdb would read as UCS-2.
    std::string text(const char* src, size_t n) {
        if (n == 0) return std::string();
        if (version != 0 && decoding == TextDecoding::Own) return decodeStoredText(std::string_view(src, n));
        textBuf.resize(n * 3 + 16);
        const int got = mdb_unicode2ascii(mdb, src, n, textBuf.data(), textBuf.size());
        if (got < 0) damaged("a text of table '" + name + "' cannot be decoded");
        return std::string(textBuf.data(), static_cast<size_t>(got));
    }

    // Memo and OLE values live in "long value" rows, inline or on other pages, chained for long ones.
    std::string longValue(const unsigned char* head, long n) {
        if (n < MDB_MEMO_OVERHEAD) damaged("a Memo or OLE value of table '" + name + "' is cut short");
        const std::uint32_t word = u32(head);
        const std::uint32_t total = word & 0x3fffffffU;
        if (word & 0x80000000U) {
            const long inl = n - MDB_MEMO_OVERHEAD;
            if (static_cast<std::uint32_t>(inl) < total) damaged("a Memo or OLE value of table '" + name + "' is cut short");
            return std::string(reinterpret_cast<const char*>(head) + MDB_MEMO_OVERHEAD, total);
        }
        const bool single = (word & 0x40000000U) != 0;
        if ((word & 0xc0000000U) == 0xc0000000U) damaged("a Memo or OLE value of table '" + name + "' has a bad header");
        std::string out;
        out.reserve(total);
        std::uint32_t pgRow = u32(head + 4);
        // Each page gives at least one byte, so a chain longer than the value loops.
        for (std::uint32_t pages = 0; out.size() < total; ++pages) {
            if (pgRow == 0 || pages > total) damaged("a Memo or OLE value of table '" + name + "' has a broken page chain");
            void* buf = nullptr;
            int off = 0;
            size_t len = 0;
            if (mdb_find_pg_row(mdb, static_cast<int>(pgRow), &buf, &off, &len) != 0) damaged("a Memo or OLE value of table '" + name + "' is missing");
            off &= kOffsetMask;
            const auto* b = static_cast<const unsigned char*>(buf);
            if (static_cast<long>(off) + static_cast<long>(len) > pageSize()) damaged("a Memo or OLE value of table '" + name + "' points outside its page");
            if (single) {
                out.assign(reinterpret_cast<const char*>(b + off), std::min<size_t>(len, total));
                break;
            }
            if (len < 4) damaged("a Memo or OLE value of table '" + name + "' has a broken page chain");
            pgRow = u32(b + off);
            out.append(reinterpret_cast<const char*>(b + off + 4), std::min<size_t>(len - 4, total - out.size()));
        }
        if (out.size() != total) damaged("a Memo or OLE value of table '" + name + "' is cut short");
        return out;
    }

    void decode(size_t i, Cell& c) {
        const MdbField& f = fields[i];
        const int jt = jetTypes[i];
        c.bytes.clear();
        if (jt == MDB_BOOL) {
            // Jet keeps Yes/No values in the row's null mask alone.
            c.kind = Cell::Kind::Integer;
            c.integer = f.is_null ? 0 : -1;
            return;
        }
        if (f.is_null) {
            c.kind = Cell::Kind::Null;
            return;
        }
        const auto* v = static_cast<const unsigned char*>(f.value);
        const long n = f.siz;
        checkSpan(v, n);
        auto need = [&](long k) {
            if (n < k) damaged("a value of table '" + name + "' is cut short");
        };
        switch (jt) {
        case MDB_BYTE: need(1); c.kind = Cell::Kind::Integer; c.integer = v[0]; return;
        case MDB_INT: need(2); c.kind = Cell::Kind::Integer; c.integer = static_cast<std::int16_t>(u16(v)); return;
        case MDB_LONGINT: case MDB_COMPLEX:
            need(4); c.kind = Cell::Kind::Integer; c.integer = static_cast<std::int32_t>(u32(v)); return;
        case MDB_MONEY: {
            need(8);
            const auto scaled = static_cast<std::int64_t>(std::uint64_t(u32(v)) | std::uint64_t(u32(v + 4)) << 32);
            // Kept in ten-thousandths, as the file holds it and as a Currency column stores it.
            c.kind = Cell::Kind::Integer;
            c.integer = scaled;
            return;
        }
        case MDB_FLOAT: {
            need(4);
            float x;
            std::memcpy(&x, v, 4);
            if (!std::isfinite(x)) damaged("a Single value of table '" + name + "' is not a number");
            c.kind = Cell::Kind::Real;
            c.real = x;
            return;
        }
        case MDB_DOUBLE: case MDB_DATETIME: {
            need(8);
            double x;
            std::memcpy(&x, v, 8);
            if (!std::isfinite(x)) damaged("a number of table '" + name + "' is not finite");
            if (jt == MDB_DOUBLE) {
                c.kind = Cell::Kind::Real;
                c.real = x;
                return;
            }
            if (x < kFirstSerial || x >= kPastLastSerial) damaged("a date of table '" + name + "' is out of Jet's range");
            c.kind = Cell::Kind::Text;
            c.bytes = DateTime::fromSerial(x).iso();
            return;
        }
        case MDB_REPID:
            need(16);
            c.kind = Cell::Kind::Text;
            c.bytes = guidText(v);
            return;
        case MDB_NUMERIC: {
            need(17);
            char* s = mdb_numeric_to_string(mdb, f.start, columns[i].size, 0);
            c.kind = Cell::Kind::Real;
            c.real = s ? std::strtod(s, nullptr) : 0;
            g_free(s);
            return;
        }
        case MDB_TEXT:
            c.kind = Cell::Kind::Text;
            c.bytes = text(reinterpret_cast<const char*>(v), static_cast<size_t>(n));
            return;
        case MDB_BINARY:
            c.kind = Cell::Kind::Blob;
            c.bytes.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(n));
            return;
        case MDB_MEMO: {
            const std::string raw = longValue(v, n);
            c.kind = Cell::Kind::Text;
            c.bytes = text(raw.data(), raw.size());
            return;
        }
        case MDB_OLE:
            c.kind = Cell::Kind::Blob;
            c.bytes = longValue(v, n);
            return;
        default:
            c.kind = Cell::Kind::Blob;
            c.bytes.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(n));
            return;
        }
    }
};

std::unique_ptr<JetTable> JetFile::open(const std::string& name) {
    MdbCatalogEntry* entry = nullptr;
    for (auto* e : p_->tableEntries)
        if (name == e->object_name) entry = e;
    if (!entry) damaged("its table '" + name + "' is missing");
    auto t = std::make_unique<JetTable::Impl>();
    t->mdb = p_->mdb;
    t->name = name;
    t->version = p_->version;
    t->decoding = p_->decoding;
    t->def = mdb_read_table(entry);
    if (!t->def) damaged("the definition of its table '" + name + "' cannot be read");
    if (!mdb_read_columns(t->def) || t->def->num_cols == 0 || t->def->num_cols > MDB_MAX_COLS)
        damaged("the fields of its table '" + name + "' cannot be read");
    mdb_read_indices(t->def);  // fills def->indices (its return value is always NULL)

    for (guint i = 0; i < t->def->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->def->columns, i));
        JetColumn c;
        c.name = col->name;
        t->jetTypes.push_back(col->col_type);
        switch (col->col_type) {
        case MDB_BOOL: c.type = dbBoolean; break;
        case MDB_BYTE: c.type = dbByte; break;
        case MDB_INT: c.type = dbInteger; break;
        case MDB_LONGINT: case MDB_COMPLEX: c.type = dbLong; break;
        case MDB_MONEY: c.type = dbCurrency; break;
        case MDB_FLOAT: c.type = dbSingle; break;
        case MDB_DOUBLE: case MDB_NUMERIC: c.type = dbDouble; break;
        case MDB_DATETIME: c.type = dbDate; break;
        case MDB_TEXT:
            c.type = dbText;
            // Jet 3 counts Text sizes in characters, later versions in bytes of UCS-2.
            c.size = std::clamp<long>(p_->version == 0 ? col->col_size : col->col_size / 2, 1, kJetMaxText);
            break;
        case MDB_BINARY:
            c.type = col->col_size > kJetMaxText ? dbLongBinary : dbBinary;
            c.size = c.type == dbBinary ? std::max(1, col->col_size) : 0;
            break;
        case MDB_OLE: c.type = dbLongBinary; break;
        case MDB_MEMO: c.type = dbMemo; break;
        case MDB_REPID: c.type = dbGUID; break;
        default: c.type = dbLongBinary; break;
        }
        if (col->col_type == MDB_NUMERIC) c.size = col->col_scale;  // used when decoding only
        c.autoNumber = col->col_type == MDB_LONGINT && col->is_long_auto;
        c.required = propIsTrue(col, "Required");
        c.allowZeroLength = (c.type == dbText || c.type == dbMemo) && propIsTrue(col, "AllowZeroLength");
        for (auto [key, into] : {std::pair{"DefaultValue", &c.defaultValue}, {"ValidationRule", &c.validationRule}, {"ValidationText", &c.validationText}})
            if (const char* v = mdb_col_get_prop(col, key)) *into = v;
        t->columns.push_back(c);
    }
    if (t->def->indices) {
        for (guint i = 0; i < t->def->indices->len; ++i) {
            auto* x = static_cast<MdbIndex*>(g_ptr_array_index(t->def->indices, i));
            if (x->index_type == 2 || x->num_keys == 0) continue;  // relationship entries have no key columns
            if (x->num_keys > MDB_MAX_IDX_COLS) damaged("an index of its table '" + name + "' cannot be read");
            JetIndex idx;
            idx.name = x->name;
            idx.primary = x->index_type == 1;
            idx.unique = (x->flags & MDB_IDX_UNIQUE) != 0 || idx.primary;
            idx.ignoreNulls = (x->flags & MDB_IDX_IGNORENULLS) != 0;
            idx.required = (x->flags & MDB_IDX_REQUIRED) != 0;
            for (unsigned k = 0; k < x->num_keys; ++k) {
                const int colNo = x->key_col_num[k];
                if (colNo < 1 || colNo > static_cast<int>(t->columns.size())) damaged("an index of its table '" + name + "' names no field");
                idx.fields.push_back({t->columns[static_cast<size_t>(colNo - 1)].name, x->key_col_order[k] == MDB_DESC});
            }
            t->indexes.push_back(std::move(idx));
        }
    }
    if (t->columns.size() > 0 && t->def->num_cols != t->columns.size()) damaged("the fields of its table '" + name + "' cannot be read");
    mdb_rewind_table(t->def);
    return std::unique_ptr<JetTable>(new JetTable(std::move(t)));
}

JetTable::JetTable(std::unique_ptr<Impl> p) : p_(std::move(p)) {}
JetTable::~JetTable() = default;
const std::vector<JetColumn>& JetTable::columns() const { return p_->columns; }
const std::vector<JetIndex>& JetTable::indexes() const { return p_->indexes; }

bool JetTable::next(std::vector<Cell>& row) {
    Impl& t = *p_;
    if (!mdb_fetch_row(t.def)) return false;
    int start = 0;
    size_t len = 0;
    if (t.def->cur_row == 0 || mdb_find_row(t.mdb, static_cast<int>(t.def->cur_row) - 1, &start, &len) != 0)
        damaged("a row of table '" + t.name + "' cannot be found on its page");
    start &= kOffsetMask;
    if (start + static_cast<long>(len) > t.pageSize()) damaged("a row of table '" + t.name + "' points outside its page");
    const int n = mdb_crack_row(t.def, start, len, t.fields);
    if (n < 0) damaged("a row of table '" + t.name + "' cannot be read");
    row.resize(t.columns.size());
    for (size_t i = 0; i < t.columns.size(); ++i) t.decode(i, row[i]);
    return true;
}

}  // namespace engine::jet
