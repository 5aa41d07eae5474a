#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace korvane_pc::store_detail {

// A failed SQLite call: its result code and the connection's message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // The file is not a database, or is damaged: kept aside, not retried.
    bool unreadable() const {
        const int primary = code_ & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

private:
    int code_;
};

// The one connection; closed exactly once.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            sqlite3_close(db_);
            db_ = other.db_;
            other.db_ = nullptr;
        }
        return *this;
    }

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Throws SqliteError unless code is SQLITE_OK (or one of the others given).
    void check(int code, std::string_view what) const {
        if (code == SQLITE_OK) return;
        fail(code, what);
    }
    [[noreturn]] void fail(int code, std::string_view what) const {
        std::string message(what);
        message += ": ";
        message += db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        throw SqliteError(code, message);
    }
    // Statements of our own text alone: nothing of a row's contents is ever
    // part of SQL text (values are bound).
    void exec(const char* sql) const {
        char* error = nullptr;
        const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (code != SQLITE_OK) {
            std::string message = error != nullptr ? error : sqlite3_errstr(code);
            sqlite3_free(error);
            throw SqliteError(code, message);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

// A prepared statement with bound values; finalised exactly once.
class Statement {
public:
    Statement() = default;
    Statement(const Connection& db, const char* sql) : db_(&db) {
        db.check(sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            sqlite3_finalize(stmt_);
            db_ = other.db_;
            stmt_ = other.stmt_;
            other.stmt_ = nullptr;
        }
        return *this;
    }

    // Binding, 1-based as SQLite counts. Texts are copied by SQLite only if
    // needed before the step (SQLITE_STATIC): they must live until then.
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind_text(int index, std::string_view text) {
        // A null pointer would bind NULL, not the empty text.
        check(sqlite3_bind_text64(stmt_, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                                  SQLITE_UTF8));
    }
    void bind_blob(int index, std::string_view bytes) {
        check(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC));
    }

    // True while a row is there to read.
    bool step() {
        const int code = sqlite3_step(stmt_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        db_->fail(code, sqlite3_sql(stmt_));
    }
    // Runs a statement that gives no rows, and makes it ready again, also
    // when it failed: a statement left mid-way refuses every later bind,
    // and the store would write nothing more until the program restarts.
    void run() {
        struct Reset {
            Statement& statement;
            ~Reset() { statement.reset(); }
        } reset_after{*this};
        step();
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    std::int64_t column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
    int column_type(int index) const { return sqlite3_column_type(stmt_, index); }
    // Valid until the next step or reset.
    std::string_view column_bytes(int index) const {
        const void* data = sqlite3_column_blob(stmt_, index);
        const int size = sqlite3_column_bytes(stmt_, index);
        return data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data), size);
    }
    std::string_view column_text(int index) const {
        const unsigned char* data = sqlite3_column_text(stmt_, index);
        const int size = sqlite3_column_bytes(stmt_, index);
        return data == nullptr
                   ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    }

private:
    void check(int code) const {
        if (code != SQLITE_OK) db_->fail(code, "bind");
    }

    const Connection* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace korvane_pc::store_detail
