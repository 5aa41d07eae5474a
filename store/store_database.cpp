#include "store_database.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "store_file.h"

namespace korvane_pc::store_detail {

namespace {

// Each step brings the schema from the version before it to its own; a
// later release adds a step (ALTER TABLE ... ADD COLUMN ... DEFAULT ...) and
// never changes one already shipped.
struct Migration {
    int version;
    const char* sql;
};
constexpr std::array kMigrations = {
    // A row's texts but its password are one value, `texts`: a count, then
    // each text's length (a varint), then the texts back to back (as
    // RowBatch lays them out); a later release that keeps more texts
    // appends them, and rows written before read them as empty. Its numbers are columns of their own (a new one is
    // a step with ADD COLUMN ... DEFAULT). One value rather than fifteen
    // columns halves the time to write and read 100,000 rows.
    Migration{1,
              "CREATE TABLE meta(name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;"
              "CREATE TABLE rows("
              "  id INTEGER PRIMARY KEY,"
              "  pos INTEGER NOT NULL,"
              "  cell_count INTEGER NOT NULL,"
              "  texts BLOB NOT NULL,"
              // Plain text, or a sealed value as a BLOB.
              "  pwd BLOB NOT NULL,"
              "  tags INTEGER NOT NULL, ping_ms INTEGER NOT NULL, checked_at_ms INTEGER NOT NULL,"
              "  origin INTEGER NOT NULL, paste_id INTEGER NOT NULL);"
              "CREATE TABLE keys(name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;"},
};
constexpr int kSchemaVersion = kMigrations.back().version;

constexpr const char* kRowColumns = "id, cell_count, texts, pwd, tags, ping_ms, checked_at_ms, origin, paste_id";
constexpr std::size_t kPwd = static_cast<std::size_t>(RowText::Pwd);

// The values an upsert binds for each row.
constexpr int kUpsertValues = 10;

std::string upsert_sql(std::size_t rows) {
    std::string sql =
        "INSERT INTO rows(id, pos, cell_count, texts, pwd, tags, ping_ms, checked_at_ms, origin,"
        " paste_id) VALUES(?,?,?,?,?,?,?,?,?,?)";
    for (std::size_t i = 1; i < rows; ++i) sql += ",(?,?,?,?,?,?,?,?,?,?)";
    sql +=
        " ON CONFLICT(id) DO UPDATE SET cell_count=excluded.cell_count, texts=excluded.texts,"
        " pwd=excluded.pwd, tags=excluded.tags, ping_ms=excluded.ping_ms,"
        " checked_at_ms=excluded.checked_at_ms, origin=excluded.origin, paste_id=excluded.paste_id";
    return sql;
}

// Views into `packed`; false when it does not add up (a damaged value).
bool unpack_texts(std::string_view packed, StoredRow& row) {
    if (packed.empty()) return false;
    const std::size_t count = static_cast<unsigned char>(packed[0]);
    std::size_t at = 1;
    std::array<std::size_t, 256> lengths{};
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            if (at >= packed.size() || shift > 28) return false;
            const auto byte = static_cast<unsigned char>(packed[at++]);
            length |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) break;
        }
        lengths[i] = length;
    }
    std::size_t text = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (lengths[i] > packed.size() - at) return false;
        if (text == kPwd) ++text;
        if (text < kRowTextCount) row.texts[text++] = packed.substr(at, lengths[i]);
        at += lengths[i];
    }
    return at == packed.size();
}

constexpr const char* kDataKey = "data_key";

// SQLite's own threshold for a checkpoint, in pages of the log.
constexpr int kCheckpointPages = 1000;

class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::int64_t query_int(const Connection& db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.column_int(0) : 0;
}

std::string query_text(const Connection& db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? std::string(statement.column_text(0)) : std::string();
}

Connection open_connection(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    db.check(code, "không mở được " + name);
    // Another copy of the program in the same folder holds the file for a
    // moment at most.
    sqlite3_busy_timeout(db.get(), 2000);
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

// Whether the file is ours to read, asked before anything is written to
// it: a file of another program or of a later version stays as it was.
std::int64_t readable_version(const Connection& db) {
    const std::int64_t version = query_int(db, "PRAGMA user_version");
    if (version > kSchemaVersion) {
        throw Unreadable("do bản mới hơn của chương trình ghi (schema " + std::to_string(version) + ")");
    }
    if (version == 0 && query_int(db, "SELECT count(*) FROM sqlite_schema") != 0) {
        throw Unreadable("cơ sở dữ liệu của chương trình khác");
    }
    return version;
}

// The schema brought to this build's version.
void migrate(const Connection& db, std::int64_t version) {
    if (version == kSchemaVersion) return;
    db.exec("BEGIN IMMEDIATE");
    try {
        for (const Migration& step : kMigrations) {
            if (step.version > version) db.exec(step.sql);
        }
        // A number of our own, not a value from the file: PRAGMA takes no bound values.
        db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        db.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The file and its -wal go aside as korvane_pc.db.bak (and .bak-wal, so that
// a tool opening the copy sees what the log held); an older copy is replaced.
std::filesystem::path keep_aside(const std::filesystem::path& file) {
    // Suffixes added to the native name: path::string() would pass a
    // non-ASCII folder through the narrow code page on Windows.
    const auto with = [](std::filesystem::path path, const char* suffix) { return path += suffix; };
    std::filesystem::path backup = with(file, ".bak");
    const std::filesystem::path wal = with(file, "-wal");
    const std::filesystem::path backup_wal = with(backup, "-wal");
    std::error_code ignored;
    std::filesystem::remove(backup_wal, ignored);
    std::filesystem::remove(with(backup, "-shm"), ignored);
    std::filesystem::rename(file, backup);
    if (std::filesystem::exists(wal, ignored)) std::filesystem::rename(wal, backup_wal, ignored);
    std::filesystem::remove(with(file, "-shm"), ignored);
    return backup;
}

}  // namespace

int StoreDatabase::schema_version() { return kSchemaVersion; }

StoreDatabase::StoreDatabase(Connection db, bool has_file) : db_(std::move(db)), has_file_(has_file) {
    // In place of SQLite's checkpoint inside the commit: a commit of 100,000
    // rows would wait for the log to be copied into the file and both to be
    // synced. The commit is as safe without it: it is in the log.
    sqlite3_wal_hook(
        db_.get(),
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<StoreDatabase*>(self)->log_pages_ = pages;
            return SQLITE_OK;
        },
        this);
}

std::unique_ptr<StoreDatabase> StoreDatabase::open(const std::filesystem::path& folder,
                                                   const std::filesystem::path& fallback_folder,
                                                   StoredTable& table) {
    StoreStatus& status = table.status;
    // One try of a file: the database, or why not (unreadable: kept aside).
    const auto attempt = [&](const std::filesystem::path& file) -> std::unique_ptr<StoreDatabase> {
        make_owner_only_file(file);
        Connection db =
            open_connection(korvane::path_to_utf8(file), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                             SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE);
        const std::int64_t version = readable_version(db);
        // WAL: a commit appends to the log, so a process killed at any moment
        // leaves the last commit whole. NORMAL syncs the log at checkpoints
        // only: a killed process loses nothing committed (the operating system
        // holds the writes); only a power cut may lose the last commits.
        if (query_text(db, "PRAGMA journal_mode=WAL") != "wal") throw Unreadable("cannot use a write-ahead log");
        db.exec("PRAGMA synchronous=NORMAL");
        // The file mapped and a larger page cache: 100,000 rows are read
        // and written whole at start and on every load.
        db.exec("PRAGMA mmap_size=268435456");
        db.exec("PRAGMA cache_size=-32768");
        migrate(db, version);
        const std::string check = query_text(db, "PRAGMA quick_check");
        if (check != "ok") throw Unreadable("bị hỏng (" + check + ")");
        std::unique_ptr<StoreDatabase> store(new StoreDatabase(std::move(db), true));
        store->prepare();
        store->open_secrets(status);
        store->read(table);
        return store;
    };

    std::string refused;
    for (int place = 0; place < 2; ++place) {
        const std::filesystem::path& dir = place == 0 ? folder : fallback_folder;
        if (dir.empty()) continue;
        std::string why;
        try {
            if (place == 1) make_private_folder(dir);
        } catch (const std::exception& error) {
            why = error.what();
        }
        if (!why.empty() || !folder_accepts_files(dir, why)) {
            if (refused.empty()) refused = korvane::path_to_utf8(dir) + ": " + why;
            continue;
        }
        status.file = dir / TableStore::kFileName;
        status.in_fallback_folder = place == 1;
        try {
            try {
                return attempt(status.file);
            } catch (const SqliteError& error) {
                if (!error.unreadable()) throw;
                status.reason = error.what();
            } catch (const Unreadable& error) {
                status.reason = error.what();
            }
            table.rows = RowBatch();
            table.keys.clear();
            status.passwords_lost = 0;
            status.backup = keep_aside(status.file);
            status.kind = StoreStatus::Kind::KeptUnreadable;
            return attempt(status.file);
        } catch (const std::exception& error) {
            // Held by another program, a disk error: the file stays as it is.
            status.kind = StoreStatus::Kind::Unavailable;
            status.reason = error.what();
            break;
        }
    }
    if (status.kind != StoreStatus::Kind::Unavailable) {
        status.kind = StoreStatus::Kind::Unavailable;
        status.reason = refused.empty() ? "không có thư mục cho file" : refused;
        if (!folder.empty()) status.file = folder / TableStore::kFileName;
    }
    table.rows = RowBatch();
    table.keys.clear();
    try {
        Connection memory =
            open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX);
        migrate(memory, 0);
        std::unique_ptr<StoreDatabase> store(new StoreDatabase(std::move(memory), false));
        store->prepare();
        StoreStatus ignored;
        store->open_secrets(ignored);
        return store;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void StoreDatabase::prepare() {
    begin_ = Statement(db_, "BEGIN IMMEDIATE");
    commit_ = Statement(db_, "COMMIT");
    rollback_ = Statement(db_, "ROLLBACK");
    upsert_ = Statement(db_, upsert_sql(1).c_str());
    upsert_many_ = Statement(db_, upsert_sql(kRowsPerUpsert).c_str());
    remove_ = Statement(db_, "DELETE FROM rows WHERE id = ?");
    remove_all_ = Statement(db_, "DELETE FROM rows");
    set_pos_ = Statement(db_, "UPDATE rows SET pos = ? WHERE id = ?");
    set_key_ = Statement(
        db_, "INSERT INTO keys(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET value=excluded.value");
    erase_key_ = Statement(db_, "DELETE FROM keys WHERE name = ?");
    next_pos_ = query_int(db_, "SELECT coalesce(max(pos) + 1, 0) FROM rows");
    first_pos_ = query_int(db_, "SELECT coalesce(min(pos), 0) FROM rows");
}

void StoreDatabase::open_secrets(StoreStatus& status) {
    std::string stored;
    {
        Statement get(db_, "SELECT value FROM meta WHERE name = ?");
        get.bind_text(1, kDataKey);
        if (get.step()) stored = std::string(get.column_bytes(0));
    }
    OpenedBox opened = open_secret_box(stored);
    if (opened.key_lost) status.reason = "mật khẩu đã lưu được khoá cho tài khoản Windows hoặc máy khác";
    if (!opened.key_to_store.empty()) {
        Statement put(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)");
        put.bind_text(1, kDataKey);
        put.bind_blob(2, opened.key_to_store);
        put.run();
    }
    box_ = std::move(opened.box);
}

void StoreDatabase::read(StoredTable& table) {
    const std::int64_t count = query_int(db_, "SELECT count(*) FROM rows");
    table.rows = RowBatch();
    table.rows.reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(count) * 96);
    // Read in the file's own order and sorted here: ORDER BY would make
    // SQLite sort whole rows, spilling them to a temporary file.
    Statement rows(db_, (std::string("SELECT pos, ") + kRowColumns + " FROM rows").c_str());
    std::vector<std::pair<std::int64_t, std::uint64_t>> places;
    places.reserve(static_cast<std::size_t>(count));
    std::string password;
    while (rows.step()) {
        StoredRow row;
        row.id = static_cast<std::uint64_t>(rows.column_int(1));
        row.cell_count = static_cast<std::uint8_t>(rows.column_int(2));
        const std::string_view packed = rows.column_bytes(3);
        if (!unpack_texts(packed, row)) {
            throw Unreadable("bị hỏng (các ô của dòng " + std::to_string(row.id) + " không khớp)");
        }
        if (rows.column_type(4) == SQLITE_BLOB) {
            std::optional<std::string> opened = box_->open(rows.column_bytes(4));
            if (!opened) ++table.status.passwords_lost;
            password = opened.value_or(std::string());
            row.texts[kPwd] = password;
        } else {
            row.texts[kPwd] = rows.column_text(4);
        }
        row.tags = static_cast<std::uint8_t>(rows.column_int(5));
        row.ping_ms = static_cast<std::int32_t>(rows.column_int(6));
        row.checked_at_ms = rows.column_int(7);
        row.origin = static_cast<RowOrigin>(rows.column_int(8));
        row.paste_id = static_cast<std::uint64_t>(rows.column_int(9));
        places.emplace_back(rows.column_int(0), row.id);
        table.rows.add_packed(row, packed);
    }
    std::vector<std::size_t> order(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    table.rows.rearrange(order);
    Statement keys(db_, "SELECT name, value FROM keys");
    while (keys.step()) {
        std::string value;
        if (keys.column_type(1) == SQLITE_BLOB) {
            std::optional<std::string> opened = box_->open(keys.column_bytes(1));
            if (!opened) continue;
            value = std::move(*opened);
        } else {
            value = std::string(keys.column_text(1));
        }
        table.keys.emplace(std::string(keys.column_text(0)), std::move(value));
    }
}

void StoreDatabase::bind_secret(Statement& statement, int index, std::string_view value, std::string& sealed) {
    if (value.empty() || !box_->sealing()) {
        statement.bind_text(index, value);
        return;
    }
    // Bound as SQLITE_STATIC: the sealed bytes must outlive the step.
    sealed = box_->seal(value);
    statement.bind_blob(index, sealed);
}

void StoreDatabase::bind_row(Statement& statement, std::size_t slot, const RowBatch& rows, std::size_t index) {
    const StoredRow row = rows[index];
    const int at = static_cast<int>(slot) * kUpsertValues;
    statement.bind(at + 1, static_cast<std::int64_t>(row.id));
    statement.bind(at + 2, next_pos_++);
    statement.bind(at + 3, row.cell_count);
    statement.bind_blob(at + 4, rows.packed_texts(index));
    bind_secret(statement, at + 5, row.texts[kPwd], sealed_[slot]);
    statement.bind(at + 6, row.tags);
    statement.bind(at + 7, row.ping_ms);
    statement.bind(at + 8, row.checked_at_ms);
    statement.bind(at + 9, static_cast<std::int64_t>(row.origin));
    statement.bind(at + 10, static_cast<std::int64_t>(row.paste_id));
}

void StoreDatabase::begin() { begin_.run(); }
void StoreDatabase::commit() { commit_.run(); }
void StoreDatabase::checkpoint_if_due() noexcept {
    if (log_pages_ < kCheckpointPages) return;
    log_pages_ = 0;
    sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void StoreDatabase::rollback() noexcept {
    // After a failed statement SQLite may have ended the transaction itself.
    if (sqlite3_get_autocommit(db_.get()) == 0) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void StoreDatabase::upsert_rows(const RowBatch& rows) {
    // Many rows to a statement: most of the time of a row alone goes to
    // running the statement, not to writing the row.
    std::size_t i = 0;
    for (; rows.size() - i >= kRowsPerUpsert; i += kRowsPerUpsert) {
        for (std::size_t slot = 0; slot < kRowsPerUpsert; ++slot) bind_row(upsert_many_, slot, rows, i + slot);
        upsert_many_.run();
    }
    for (; i < rows.size(); ++i) {
        bind_row(upsert_, 0, rows, i);
        upsert_.run();
    }
}

void StoreDatabase::remove_rows(const std::vector<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids) {
        remove_.bind(1, static_cast<std::int64_t>(id));
        remove_.run();
    }
}

void StoreDatabase::set_order(const std::vector<std::uint64_t>& ids) {
    // The rows named take places before every row's, so those not named keep
    // theirs, in their order, behind them.
    const std::int64_t first = first_pos_ - static_cast<std::int64_t>(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        set_pos_.bind(1, first + static_cast<std::int64_t>(i));
        set_pos_.bind(2, static_cast<std::int64_t>(ids[i]));
        set_pos_.run();
    }
    first_pos_ = first;
}

void StoreDatabase::replace_all(const RowBatch& rows) {
    remove_all_.run();
    next_pos_ = 0;
    first_pos_ = 0;
    upsert_rows(rows);
}

void StoreDatabase::set_key(const std::string& name, const std::string& value) {
    set_key_.bind_text(1, name);
    bind_secret(set_key_, 2, value, sealed_[0]);
    set_key_.run();
}

void StoreDatabase::erase_key(const std::string& name) {
    erase_key_.bind_text(1, name);
    erase_key_.run();
}

}  // namespace korvane_pc::store_detail
