// Passwords and the window's own values under Windows: sealed in the file
// with a data key that DPAPI protects for the current user.
#include <string>
#include <vector>

#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/path_text.h"
#include "store/table_store.h"
#include "tests/store/stored_rows.h"
#include "tests/support/temp_program_dir.h"

namespace korvane_pc {
namespace {

using testing::batch_of;
using testing::owned;
using testing::OwnedRow;
using testing::sample_row;

// Where the password sits in OwnedRow::texts, an array indexed by the value of RowText.
constexpr std::size_t kPwd = static_cast<std::size_t>(RowText::Pwd);

// Each test gets a folder of its own through dir, and a store built without options puts its file
// there. run_sql and read_blob go to that file over their own SQLite connection, so they see what
// is on the disk and not what a store would hand back.
class SealedPasswordsTest : public ::testing::Test {
protected:
    std::filesystem::path db() const { return dir.file(TableStore::kFileName); }

    // Ids 1 to 20, stored in that order. All passwords begin with the same "Pw:16!x" as the pasted
    // list in the key, so one search of the bytes finds either; the id at the end tells them
    // apart.
    std::vector<OwnedRow> rows() const {
        std::vector<OwnedRow> rows;
        for (std::uint64_t id = 1; id <= 20; ++id) {
            OwnedRow row = sample_row(id);
            row.texts[kPwd] = "Pw:16!x-secret-" + std::to_string(id);
            rows.push_back(row);
        }
        return rows;
    }

    // Closes the store before returning, so that the statements a test then runs on the file find
    // every row committed and no store holding it.
    void write_rows() {
        TableStore store;
        store.upsert_rows(batch_of(rows()));
        store.set_key("list_text", "127.0.0.1:41016:user16:Pw:16!x-pasted");
        ASSERT_TRUE(store.close());
    }

    // Runs one statement on the file, binding a blob to its first parameter
    // when given.
    void run_sql(const char* sql, const std::string* blob = nullptr) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(korvane::path_to_utf8(db()).c_str(), &handle), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
        // The null destructor means SQLite keeps the pointer and makes no copy: the string has to
        // live until the statement is finalized, which the caller's does.
        if (blob != nullptr)
            sqlite3_bind_blob(statement, 1, blob->data(), static_cast<int>(blob->size()), nullptr);
        // SQLITE_DONE is what a statement without result rows ends with; a SELECT that finds
        // something would fail here.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(handle);
        sqlite3_finalize(statement);
        sqlite3_close(handle);
    }

    // Gives the first column of the first row. A file that does not open, a statement that does
    // not compile and a query without rows all give an empty string, so a test checks for that
    // before it uses the bytes.
    std::string read_blob(const char* sql) {
        sqlite3* handle = nullptr;
        std::string bytes;
        if (sqlite3_open(korvane::path_to_utf8(db()).c_str(), &handle) != SQLITE_OK) return bytes;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            bytes.assign(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        return bytes;
    }

    korvane::testing::TempProgramDir dir;
};

TEST_F(SealedPasswordsTest, NoPasswordIsInTheFileOrItsLogInTheClearAndAllComeBack) {
    TableStore store;
    store.upsert_rows(batch_of(rows()));
    store.set_key("list_text", "127.0.0.1:41016:user16:Pw:16!x-pasted");
    // Commits while the store stays open, so that the write-ahead log is still there to be
    // searched next to the main file.
    ASSERT_TRUE(store.flush());
    std::filesystem::path wal = db();
    wal += "-wal";
    for (const std::filesystem::path& file : {db(), wal}) {
        const std::string bytes = korvane::testing::read_file(file);
        EXPECT_EQ(bytes.find("Pw:16!x"), std::string::npos) << korvane::path_to_utf8(file);
        // The other texts are there: the search would find a password.
        if (file == wal) {
            EXPECT_NE(bytes.find("user7"), std::string::npos);
        }
    }
    ASSERT_TRUE(store.close());
    // Searched again after the close, when the rows from the log are in the main file.
    EXPECT_EQ(korvane::testing::read_file(db()).find("Pw:16!x"), std::string::npos);

    TableStore again;
    const StoredTable table = again.wait_loaded();
    EXPECT_EQ(table.status.passwords_lost, 0U);
    EXPECT_EQ(owned(table.rows), rows());
    EXPECT_EQ(table.keys.at("list_text"), "127.0.0.1:41016:user16:Pw:16!x-pasted");
}

TEST_F(SealedPasswordsTest, TheDataKeyIsProtectedForTheCurrentUserWithDpapi) {
    write_rows();
    std::string stored = read_blob("SELECT value FROM meta WHERE name = 'data_key'");
    ASSERT_FALSE(stored.empty());
    DATA_BLOB in{static_cast<DWORD>(stored.size()), reinterpret_cast<BYTE*>(stored.data())};
    DATA_BLOB out{};
    // With UI_FORBIDDEN the call fails where it would otherwise show a prompt that nobody answers
    // in a test run.
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        << GetLastError();
    EXPECT_EQ(out.cbData, 32U);
    // CryptUnprotectData allocates the output itself and leaves it to the caller to free with
    // LocalFree.
    LocalFree(out.pbData);
    // Each password sealed on its own: a value is no longer than its
    // password and the cipher's nonce, tag and version.
    EXPECT_EQ(read_blob("SELECT pwd FROM rows WHERE id = 1").size(), std::string("Pw:16!x-secret-1").size() + 29);
}

TEST_F(SealedPasswordsTest, AKeyThatCannotBeUnprotectedLosesOnlyThePasswordsAndSaysSo) {
    write_rows();
    // A file from another Windows account: its key does not open here.
    const std::string foreign = "not a DPAPI blob";
    run_sql("UPDATE meta SET value = ? WHERE name = 'data_key'", &foreign);
    std::vector<OwnedRow> without = rows();
    for (OwnedRow& row : without) row.texts[kPwd] = "";
    {
        TableStore store;
        const StoredTable table = store.wait_loaded();
        EXPECT_EQ(table.status.kind, StoreStatus::Kind::Opened);
        // One for each row. The list_text key is lost too, but it shows only as missing from the
        // keys and adds nothing to this count.
        EXPECT_EQ(table.status.passwords_lost, 20U);
        EXPECT_NE(table.status.reason, "");
        EXPECT_EQ(owned(table.rows), without);
        EXPECT_EQ(table.keys.count("list_text"), 0U);
        // Saved again with the new key, they stay.
        store.upsert_rows(batch_of(rows()));
    }
    // The first store ended with its block and wrote the posted rows on the way out, without a
    // call to close().
    TableStore store;
    const StoredTable table = store.wait_loaded();
    EXPECT_EQ(table.status.passwords_lost, 0U);
    EXPECT_EQ(owned(table.rows), rows());
}

TEST_F(SealedPasswordsTest, AValueAlteredInTheFileIsRefusedNotReadAsAnotherPassword) {
    write_rows();
    std::string sealed = read_blob("SELECT pwd FROM rows WHERE id = 3");
    ASSERT_FALSE(sealed.empty());
    // One bit flipped in the last byte: the length stays right, so only a check of the content can
    // notice it.
    sealed.back() = static_cast<char>(sealed.back() ^ 1);
    run_sql("UPDATE rows SET pwd = ? WHERE id = 3", &sealed);
    TableStore store;
    const StoredTable table = store.wait_loaded();
    EXPECT_EQ(table.status.passwords_lost, 1U);
    // Rows come back in the order written, so index 2 is id 3, the altered one, and index 3 is its
    // untouched neighbour, id 4.
    EXPECT_EQ(table.rows[2].text(RowText::Pwd), "");
    EXPECT_EQ(table.rows[3].text(RowText::Pwd), "Pw:16!x-secret-4");
}

}  // namespace
}  // namespace korvane_pc
