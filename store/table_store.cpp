#include "store/table_store.h"

#include <exception>
#include <utility>

#include "common/program_dir.h"
#include "store_database.h"

namespace korvane_pc {

namespace {

std::filesystem::path per_user_folder() {
    try {
        return korvane::user_state_dir();
    } catch (const std::exception&) {
        // No per-user folder: the program's folder or nothing.
        return {};
    }
}

}  // namespace

TableStore::TableStore() : TableStore(Options{}) {}

TableStore::TableStore(Options options) : options_(std::move(options)) {
    if (options_.folder.empty()) {
        options_.folder = korvane::program_dir();
        if (options_.fallback_folder.empty()) options_.fallback_folder = per_user_folder();
    }
    thread_ = std::thread([this] { run(); });
}

TableStore::~TableStore() { close(); }

StoredTable TableStore::wait_loaded() {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [this] { return loaded_; });
    if (handed_over_) return StoredTable{table_->status, {}, {}};
    handed_over_ = true;
    StoredTable table = std::move(*table_);
    table_->rows = RowBatch();
    table_->keys.clear();
    table_->status = table.status;
    return table;
}

std::uint64_t TableStore::post(Change change) {
    const std::lock_guard lock(mutex_);
    if (closing_) return posted_;
    change.number = ++posted_;
    pending_.push_back(std::move(change));
    wake_.notify_one();
    return posted_;
}

std::uint64_t TableStore::upsert_rows(RowBatch rows) {
    return post(Change{Change::Kind::Upsert, 0, std::move(rows), {}, {}, {}});
}

std::uint64_t TableStore::remove_rows(std::vector<std::uint64_t> ids) {
    return post(Change{Change::Kind::Remove, 0, {}, std::move(ids), {}, {}});
}

std::uint64_t TableStore::set_order(std::vector<std::uint64_t> ids) {
    return post(Change{Change::Kind::Order, 0, {}, std::move(ids), {}, {}});
}

std::uint64_t TableStore::replace_all(RowBatch rows) {
    return post(Change{Change::Kind::ReplaceAll, 0, std::move(rows), {}, {}, {}});
}

std::uint64_t TableStore::set_key(std::string name, std::string value) {
    return post(Change{Change::Kind::SetKey, 0, {}, {}, std::move(name), std::move(value)});
}

std::uint64_t TableStore::erase_key(std::string name) {
    return post(Change{Change::Kind::EraseKey, 0, {}, {}, std::move(name), {}});
}

bool TableStore::flush() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return false;
    progress_.wait(lock, [this] { return loaded_; });
    const std::uint64_t target = posted_;
    const std::uint64_t failures = failures_;
    if (flush_wanted_ < target) flush_wanted_ = target;
    wake_.notify_one();
    progress_.wait(lock, [&] { return committed_ >= target || failures_ != failures; });
    return committed_ >= target && has_file_;
}

bool TableStore::close() {
    const bool flushed = flush();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return flushed;
}

std::uint64_t TableStore::committed() const {
    const std::lock_guard lock(mutex_);
    return committed_;
}

std::optional<std::string> TableStore::apply(const std::vector<Change>& changes, std::size_t first) {
    if (!db_) return std::string("không có cơ sở dữ liệu");
    try {
        if (first == 0) db_->begin();
        for (std::size_t i = first; i < changes.size(); ++i) {
            const Change& change = changes[i];
            switch (change.kind) {
            case Change::Kind::Upsert: db_->upsert_rows(change.rows); break;
            case Change::Kind::Remove: db_->remove_rows(change.ids); break;
            case Change::Kind::Order: db_->set_order(change.ids); break;
            case Change::Kind::ReplaceAll: db_->replace_all(change.rows); break;
            case Change::Kind::SetKey: db_->set_key(change.name, change.value); break;
            case Change::Kind::EraseKey: db_->erase_key(change.name); break;
            }
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        db_->rollback();
        return std::string(error.what());
    }
}

std::optional<std::string> TableStore::commit() {
    try {
        db_->commit();
        return std::nullopt;
    } catch (const std::exception& error) {
        db_->rollback();
        return std::string(error.what());
    }
}

void TableStore::run() {
    {
        StoredTable table;
        db_ = store_detail::StoreDatabase::open(options_.folder, options_.fallback_folder, table);
        const std::lock_guard lock(mutex_);
        has_file_ = db_ != nullptr && db_->has_file();
        table_ = std::move(table);
        loaded_ = true;
        progress_.notify_all();
    }
    using Clock = std::chrono::steady_clock;
    // The first change goes at once.
    Clock::time_point last_commit = Clock::now() - options_.commit_interval;
    // The last transaction failed: its changes wait for the next one.
    bool retrying = false;
    const auto wanted = [this] { return closing_ || flush_wanted_ > committed_; };
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) break;  // closing, and nothing left
        // One transaction takes the changes that come until it is due (at
        // most one commit per interval, unless a flush waits), each applied
        // as it comes: the commit then finds the rows written. Changes that
        // failed are tried again when due, not at once and again and again.
        const Clock::time_point due = last_commit + options_.commit_interval;
        if (retrying) wake_.wait_until(lock, due, wanted);
        std::vector<Change> work;
        std::optional<std::string> failure;
        for (bool last_round = false;;) {
            const std::size_t first = work.size();
            work.insert(work.end(), std::make_move_iterator(pending_.begin()),
                        std::make_move_iterator(pending_.end()));
            pending_.clear();
            if (first < work.size()) {
                lock.unlock();
                failure = apply(work, first);
                lock.lock();
            }
            if (failure || last_round) break;
            if (pending_.empty()) {
                wake_.wait_until(lock, due, [&] { return wanted() || !pending_.empty(); });
            }
            // Once due, what came meanwhile joins, and nothing after it.
            last_round = wanted() || Clock::now() >= due;
        }
        lock.unlock();
        if (!failure) failure = commit();
        last_commit = Clock::now();
        const std::uint64_t last = work.back().number;
        // Told before the state moves on, outside the lock: a flush that
        // returns finds the news already told, and a listener may call in.
        if (!failure) {
            if (options_.on_committed) options_.on_committed(last);
        } else if (options_.on_write_failed) {
            options_.on_write_failed(*failure);
        }
        lock.lock();
        if (!failure) {
            committed_ = last;
        } else {
            ++failures_;
            // The flush has its answer; the changes wait for the next commit,
            // before those posted since (every change may be applied again).
            flush_wanted_ = committed_;
            if (!closing_) {
                work.insert(work.end(), std::make_move_iterator(pending_.begin()),
                            std::make_move_iterator(pending_.end()));
                pending_ = std::move(work);
            } else {
                pending_.clear();
            }
        }
        progress_.notify_all();
        retrying = failure.has_value();
        if (!failure) {
            // After the news, so that a flush does not wait for it.
            lock.unlock();
            db_->checkpoint_if_due();
            lock.lock();
        }
    }
    lock.unlock();
    db_.reset();
}

}  // namespace korvane_pc
