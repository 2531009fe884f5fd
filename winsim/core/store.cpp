// winsim: SQLite-backed machine state.
#include "winsim/store.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace winsim {

namespace {
// Prefixes SQLite's message for the connection's most recent failed call, so it must be called
// right after that failure, before any other call on db.
[[noreturn]] void Throw(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string("winsim store: ") + what + ": " + sqlite3_errmsg(db));
}

// Prepared statements of the Stores' connections that no Stmt uses, by connection and text.
// Statements built with a varying text would fill it: past kMaxTexts texts per connection,
// and kMaxFree free statements of one text, a statement is finalized instead.
class StmtPool {
public:
    // Function-local static initialization runs once even when threads race on the first call, so
    // every caller shares one pool.
    static StmtPool& Get() {
        static StmtPool* pool = new StmtPool;  // outlives every Store, whatever the exit order
        return *pool;
    }
    // Registers db with an empty text map; Take and Give pool statements only for registered
    // connections, so statements of any other connection are finalized by their Stmt. Calling it
    // twice keeps the existing entry.
    void Open(sqlite3* db) {
        std::lock_guard<std::mutex> g(mu_);
        free_[db];
    }
    // The statements are moved out under the lock and finalized after it is released. It must run
    // before sqlite3_close, which returns SQLITE_BUSY and keeps the connection open while
    // statements remain. Statements handed to Give afterwards find no entry and are finalized.
    void Close(sqlite3* db) {
        std::unordered_map<std::string, std::vector<sqlite3_stmt*>> texts;
        {
            std::lock_guard<std::mutex> g(mu_);
            auto it = free_.find(db);
            if (it == free_.end()) return;
            texts.swap(it->second);
            free_.erase(it);
        }
        for (auto& [sql, list] : texts)
            for (sqlite3_stmt* st : list) sqlite3_finalize(st);
    }
    // A free statement of that text (nullptr: none); *pooled says whether db is a Store's.
    sqlite3_stmt* Take(sqlite3* db, const char* sql, bool* pooled) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = free_.find(db);
        *pooled = it != free_.end();
        if (!*pooled) return nullptr;
        // The key is the exact statement text, so two texts that differ only in spacing or case
        // are pooled apart.
        auto t = it->second.find(sql);
        if (t == it->second.end() || t->second.empty()) return nullptr;
        // Reuse is last-in, first-out.
        sqlite3_stmt* st = t->second.back();
        t->second.pop_back();
        return st;
    }
    void Give(sqlite3* db, sqlite3_stmt* st) {
        // Resetting and clearing here means the next Take gets a statement with no pending row and
        // no old parameter values. Both calls run before the lock is taken.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        {
            std::lock_guard<std::mutex> g(mu_);
            auto it = free_.find(db);
            if (it != free_.end()) {
                auto& texts = it->second;
                const char* sql = sqlite3_sql(st);
                auto t = texts.find(sql);
                // A text gets a new slot only while fewer than 1024 texts exist. Each table passed
                // to KeepLast or ClearLog yields its own text.
                if (t == texts.end() && texts.size() < kMaxTexts)
                    t = texts.emplace(sql, std::vector<sqlite3_stmt*>()).first;
                // At most 8 idle statements are kept per text. A ninth one returned while eight
                // sit idle is finalized.
                if (t != texts.end() && t->second.size() < kMaxFree) {
                    t->second.push_back(st);
                    return;
                }
            }
        }
        // Reached when the connection was closed or either limit is full.
        sqlite3_finalize(st);
    }

private:
    static constexpr size_t kMaxTexts = 1024;
    static constexpr size_t kMaxFree = 8;
    std::mutex mu_;
    std::unordered_map<sqlite3*, std::unordered_map<std::string, std::vector<sqlite3_stmt*>>> free_;
};
// Transaction numbers, unique across every Store of the host process.
uint64_t NextSnapshot() {
    static std::atomic<uint64_t> last{0};
    // Numbering starts at 1, so a snapshot_ of 0 can mean "no transaction open", as EndRead and
    // ~TxLevel set it.
    return ++last;
}
}  // namespace

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db) {
    // Take sets pooled_ even when it returns nullptr, so a statement prepared below for a Store's
    // connection still goes back to the pool on destruction.
    st_ = StmtPool::Get().Take(db, sql, &pooled_);
    if (st_) return;
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
        // On failure st_ may be null; finalizing a null statement does nothing. Throwing from the
        // constructor means the destructor never runs, so the statement is finalized here.
        sqlite3_finalize(st_);
        Throw(db, sql);
    }
}

Stmt::~Stmt() {
    // sqlite3_prepare_v2 yields a null statement for text that holds no SQL statement; there is
    // nothing to return or finalize then.
    if (!st_) return;
    if (pooled_)
        StmtPool::Get().Give(db_, st_);
    else
        sqlite3_finalize(st_);
}

Stmt& Stmt::Bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}

Stmt& Stmt::Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may go away before Step. The explicit
    // byte length keeps any embedded NULs.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::Bind(int i, const std::vector<uint8_t>& v) {
    // An empty vector's data() may be null, and binding a null blob pointer stores SQL NULL; ""
    // keeps the value a zero-length blob.
    sqlite3_bind_blob(st_, i, v.empty() ? "" : static_cast<const void*>(v.data()), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::BindNull(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}

bool Stmt::Step() {
    // Errors throw without resetting the statement; the next Reset or Give clears it.
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(db_, "step");
}

void Stmt::Run() {
    // Runs to completion and discards any rows.
    while (Step()) {}
}

// Lets one Stmt run again with new bindings.
void Stmt::Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(st_, col); }

std::string Stmt::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    // The length is read after the text, as SQLite requires, and embedded NULs survive. SQL NULL
    // and empty text both give an empty string; IsNull tells them apart.
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, col)) : std::string();
}

std::vector<uint8_t> Stmt::Blob(int col) const {
    const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, col));
    // A zero-length blob also comes back as a null pointer, so both cases give an empty vector.
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Store::Store(const std::string& path) {
    // FULLMUTEX serializes use of the connection inside SQLite. The busy timeout of 10000 ms waits
    // out locks held by other connections before SQLITE_BUSY.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // Only a failed allocation leaves db_ null; otherwise the half-opened handle must still be
        // closed.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("winsim store: cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    // Registered before the first Exec so that even the schema check's statements are pooled.
    StmtPool::Get().Open(db_);
    Exec("PRAGMA foreign_keys=ON");
    // WAL and the synchronous setting are skipped only for the exact name ":memory:".
    if (path != ":memory:") {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
    }
    // value has no declared type, so integers and text keep whatever type was last stored.
    Exec(
        "CREATE TABLE IF NOT EXISTS settings (ns TEXT NOT NULL, key TEXT NOT NULL, value, "
        "PRIMARY KEY (ns, key))");
}

Store::~Store() {
    // Pooled statements must be finalized first, or sqlite3_close would fail with SQLITE_BUSY.
    StmtPool::Get().Close(db_);
    sqlite3_close(db_);
}

void Store::Flush() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // A checkpoint is skipped inside a write transaction.
    if (depth_ > 0) return;
    // A checkpoint cannot pass the connection's own open read.
    if (reading_) EndRead();
    Exec("PRAGMA wal_checkpoint(FULL)");
    // EndRead zeroed snapshot_, so the restarted read gets a new number and sees the checkpointed
    // state.
    if (reading_) BeginRead();
}

std::string Store::Image() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    sqlite3_int64 size = 0;
    // Flag 0 makes SQLite allocate a fresh copy, which is freed once the string holds its bytes.
    unsigned char* bytes = sqlite3_serialize(db_, "main", &size, 0);
    if (!bytes) Throw(db_, "serialize");
    std::string image(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
    return image;
}

std::unique_ptr<Store> Store::FromImage(const std::string& image) {
    // The new Store first creates settings in an empty in-memory database; the image then replaces
    // that database entirely.
    auto s = std::make_unique<Store>(":memory:");
    // sqlite3_malloc64(0) returns null, which would be mistaken for out of memory, so at least one
    // byte is requested. RESIZEABLE lets the database grow past the image's size.
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size() ? image.size() : 1));
    if (!bytes) throw std::runtime_error("winsim store: out of memory");
    std::memcpy(bytes, image.data(), image.size());
    // SQLite owns the copy from here, also when the call fails.
    if (sqlite3_deserialize(s->db_, "main", bytes, static_cast<sqlite3_int64>(image.size()),
                            static_cast<sqlite3_int64>(image.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
        Throw(s->db_, "deserialize");
    return s;
}

namespace {
// The object that sql creates when it is "CREATE [UNIQUE] TABLE|INDEX IF NOT EXISTS name ...":
// its type ("table", "index") and name; false for any other statement.
bool CreatesIfMissing(const char* sql, std::string* type, std::string* name) {
    static const struct {
        const char* prefix;
        const char* type;
    } kForms[] = {
        {"CREATE TABLE IF NOT EXISTS ", "table"},
        {"CREATE INDEX IF NOT EXISTS ", "index"},
        {"CREATE UNIQUE INDEX IF NOT EXISTS ", "index"},
    };
    for (const auto& f : kForms) {
        size_t n = std::strlen(f.prefix);
        // Matching is exact in case and spacing: "create table if not exists x" or a double space
        // falls through to a plain sqlite3_exec.
        if (std::strncmp(sql, f.prefix, n) != 0) continue;
        const char* p = sql + n;
        const char* e = p;
        while ((*e >= 'a' && *e <= 'z') || (*e >= 'A' && *e <= 'Z') || (*e >= '0' && *e <= '9') || *e == '_') ++e;
        // Names are ASCII letters, digits and underscores followed by a space or "("; quoted or
        // schema-qualified names return false. E.g. "CREATE TABLE IF NOT EXISTS log(seq ...)"
        // gives "table" and "log".
        if (e == p || (*e != ' ' && *e != '(')) return false;
        *type = f.type;
        name->assign(p, e);
        return true;
    }
    return false;
}
}  // namespace

void Store::Exec(const char* sql) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // A schema statement for an object that exists does nothing, but SQLite parses all of it
    // first; a machine opened again (or restored) runs every one of them.
    std::string type, name;
    if (CreatesIfMissing(sql, &type, &name)) {
        // NOCASE, because SQLite compares object names without regard to ASCII case. Only
        // existence is checked, never whether the stored definition matches sql.
        Stmt s(db_, "SELECT 1 FROM sqlite_master WHERE type=? AND name=? COLLATE NOCASE");
        if (s.Bind(1, type).Bind(2, name).Step()) return;
    }
    char* err = nullptr;
    // Every statement in sql runs. The exception carries the whole text, with "?" when SQLite gave
    // no message.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(std::string("winsim store: ") + msg + " in: " + sql);
    }
}

// Holds the recursive mutex for its lifetime. Only the outermost level (depth_ 0 to 1) begins a
// transaction; a nested level (1 to 2) just counts.
Store::TxLevel::TxLevel(Store& s) : s_(s), lock_(s.mu_) {
    if (s_.depth_ == 0) {
        // A read transaction cannot safely become a write one (another connection may have
        // committed since its snapshot): end it, and write on the newest state.
        if (s_.reading_) s_.EndRead();
        Stmt(s_.db_, "BEGIN IMMEDIATE").Run();  // on failure lock_ lets go, depth_ unchanged
        // Each outermost write transaction gets its own number.
        s_.snapshot_ = NextSnapshot();
    }
    ++s_.depth_;
}

void Store::TxLevel::Commit() {
    // A nested Commit only marks the level; nothing is written until the outermost level commits.
    // If COMMIT throws, committed_ stays false.
    if (s_.depth_ == 1) Stmt(s_.db_, "COMMIT").Run();
    committed_ = true;
}

Store::TxLevel::~TxLevel() {
    // A failed COMMIT (busy, a deferred constraint) leaves the transaction open: end it.
    if (s_.depth_ == 1 && !committed_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // When a ReadLevel encloses this transaction, reading_ is still set, so a new read begins and
    // the reader continues on a snapshot that includes the write.
    if (--s_.depth_ == 0) {
        s_.snapshot_ = 0;
        if (s_.reading_) s_.BeginRead();
    }
}

void Store::BeginRead() {
    // Failures are ignored; snapshot_ then stays 0.
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) snapshot_ = NextSnapshot();
}

void Store::EndRead() {
    snapshot_ = 0;
    // COMMIT is issued only when a transaction is actually open, e.g. not after a failed
    // BeginRead.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

Store::ReadLevel::ReadLevel(Store& s) : s_(s), lock_(s.mu_) {
    // Inside a write transaction or another ReadLevel this level does nothing, and only the outer
    // level ends the read.
    if (s_.depth_ > 0 || s_.reading_) return;
    // Unlike BeginRead, a failed BEGIN here throws.
    Stmt(s_.db_, "BEGIN").Run();
    s_.snapshot_ = NextSnapshot();
    s_.reading_ = outer_ = true;
}

Store::ReadLevel::~ReadLevel() {
    if (!outer_) return;
    // Cleared first, so an enclosing ~TxLevel would not begin the read again.
    s_.reading_ = false;
    s_.EndRead();
}

std::optional<int64_t> Store::GetInt(const std::string& ns, const std::string& key) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    Stmt s(db_, "SELECT value FROM settings WHERE ns=? AND key=?");
    s.Bind(1, ns).Bind(2, key);
    // A missing row and a SQL NULL value both give nullopt. A text value is converted by SQLite's
    // integer rules, e.g. "abc" reads as 0.
    if (!s.Step() || s.IsNull(0)) return std::nullopt;
    return s.Int(0);
}

int64_t Store::GetInt(const std::string& ns, const std::string& key, int64_t def) {
    auto v = GetInt(ns, key);
    return v ? *v : def;
}

void Store::SetInt(const std::string& ns, const std::string& key, int64_t v) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    Stmt s(db_,
           "INSERT INTO settings (ns, key, value) VALUES (?, ?, ?) "
           "ON CONFLICT (ns, key) DO UPDATE SET value=excluded.value");
    s.Bind(1, ns).Bind(2, key).Bind(3, v).Run();
}

std::optional<std::string> Store::GetText(const std::string& ns, const std::string& key) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    Stmt s(db_, "SELECT value FROM settings WHERE ns=? AND key=?");
    s.Bind(1, ns).Bind(2, key);
    if (!s.Step() || s.IsNull(0)) return std::nullopt;
    // An integer stored by SetInt comes back as its decimal text.
    return s.Text(0);
}

void Store::SetText(const std::string& ns, const std::string& key, const std::string& v) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    Stmt s(db_,
           "INSERT INTO settings (ns, key, value) VALUES (?, ?, ?) "
           "ON CONFLICT (ns, key) DO UPDATE SET value=excluded.value");
    s.Bind(1, ns).Bind(2, key).Bind(3, v).Run();
}

void Store::DeleteSetting(const std::string& ns, const std::string& key) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    Stmt s(db_, "DELETE FROM settings WHERE ns=? AND key=?");
    // A missing key is not an error.
    s.Bind(1, ns).Bind(2, key).Run();
}

void Store::KeepLast(const std::string& table, int64_t seq) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    int64_t limit = LogLimit(table);
    // Keeps rows with seq above seq - limit: with limit 1000 and seq 1500, rows 1 to 500 go. When
    // seq is at most limit, nothing can be old enough.
    if (seq <= limit) return;
    Stmt s(db_, ("DELETE FROM " + table + " WHERE seq <= ?").c_str());
    s.Bind(1, seq - limit).Run();
    // sqlite3_changes counts the rows this DELETE removed; they are added to "<table>.dropped".
    if (int n = sqlite3_changes(db_)) SetInt("log", table + ".dropped", LogDropped(table) + n);
}

// kDefaultLogLimit applies while "<table>.limit" is unset.
int64_t Store::LogLimit(const std::string& table) { return GetInt("log", table + ".limit", kDefaultLogLimit); }

void Store::SetLogLimit(const std::string& table, int64_t rows) {
    // Limits below 1 are stored as 1, e.g. 0 or -5 becomes 1.
    SetInt("log", table + ".limit", rows < 1 ? 1 : rows);
}

int64_t Store::LogDropped(const std::string& table) { return GetInt("log", table + ".dropped", 0); }

void Store::ClearLog(const std::string& table) {
    // Both steps run inside one Transaction call; the limit setting is kept.
    Transaction([&] {
        Exec(("DELETE FROM " + table).c_str());
        DeleteSetting("log", table + ".dropped");
    });
}

std::vector<std::pair<std::string, std::string>> Store::ListSettings(const std::string& ns) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::vector<std::pair<std::string, std::string>> out;
    Stmt s(db_, "SELECT key, value FROM settings WHERE ns=? ORDER BY key");
    s.Bind(1, ns);
    while (s.Step()) out.emplace_back(s.Text(0), s.Text(1));
    return out;
}

}  // namespace winsim
