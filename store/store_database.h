#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "secret_box.h"
#include "sqlite_handles.h"
#include "store/row_batch.h"
#include "store/table_store.h"

namespace korvane_pc::store_detail {

// The SQLite side of the store: the file's schema, its statements, and the
// changes applied to it. Used from the store's one thread alone.
class StoreDatabase {
public:
    // Opens the file in the first of the folders that can be written (the
    // second is made when needed), reads it into `table`, and never throws:
    // what went wrong is in table.status. Without a file, an in-memory
    // database stands in, so the writes still run and are dropped.
    static std::unique_ptr<StoreDatabase> open(const std::filesystem::path& folder,
                                               const std::filesystem::path& fallback_folder, StoredTable& table);

    void begin();
    void commit();
    void rollback() noexcept;
    // Copies the log into the file once it has grown past about 4 MiB, as
    // SQLite would do inside the commit. Run after a commit has been told,
    // so that nobody waits on it; a checkpoint that cannot run now is tried
    // after the next commit.
    void checkpoint_if_due() noexcept;

    void upsert_rows(const RowBatch& rows);
    void remove_rows(const std::vector<std::uint64_t>& ids);
    void set_order(const std::vector<std::uint64_t>& ids);
    void replace_all(const RowBatch& rows);
    void set_key(const std::string& name, const std::string& value);
    void erase_key(const std::string& name);

    bool has_file() const { return has_file_; }

    // The schema's version this build writes.
    static int schema_version();

private:
    StoreDatabase(Connection db, bool has_file);
    void prepare();
    void open_secrets(StoreStatus& status);
    void read(StoredTable& table);
    void bind_secret(Statement& statement, int index, std::string_view value, std::string& sealed);
    // The row's values into the statement's slot-th row of values.
    void bind_row(Statement& statement, std::size_t slot, const RowBatch& rows, std::size_t index);

    Connection db_;
    bool has_file_;
    // Pages in the log, as the last commit left it.
    int log_pages_ = 0;
    std::unique_ptr<SecretBox> box_;
    // The place a row new to the store takes: after every row it holds.
    std::int64_t next_pos_ = 0;
    std::int64_t first_pos_ = 0;
    // Rows written by one run of upsert_many_ (ten values each: within the
    // 999 values an older SQLite allows a statement).
    static constexpr std::size_t kRowsPerUpsert = 64;
    // The rows' sealed passwords, bound until the statement has run.
    std::array<std::string, kRowsPerUpsert> sealed_;
    Statement begin_, commit_, rollback_;
    Statement upsert_, upsert_many_, remove_, remove_all_, set_pos_, set_key_, erase_key_;
};

}  // namespace korvane_pc::store_detail
