#include "list_formats/pasted_list.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/text.h"
#include "csv.h"
#include "list_formats/export_list.h"
#include "proxy_line.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kBadPort = "port không hợp lệ";
constexpr std::string_view kBareIpv6 = "IPv6 phải đặt trong [ ]";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::string parse_failure(std::size_t position, std::string_view reason) {
    std::string line = "[PARSE] Lỗi dòng ";
    line += std::to_string(position);
    line += ": ";
    line += reason;
    return line;
}

// The reason names the kind of failure only; what() of an arbitrary failure
// might quote the line.
std::string_view failure_reason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "không đủ bộ nhớ";
    return "không xử lý được dòng";
}

// The table's answers for the rule of address and port alone.
class AddressOnlyTable final : public ProxyTableKeys {
public:
    explicit AddressOnlyTable(const std::function<bool(const ProxyKey&)>& in_table) : in_table_(in_table) {}
    bool holds(const ProxyKey& key) const override { return in_table_(key); }
    std::optional<RowLogin> row_with_user(const ProxyLoginKey&) const override { return std::nullopt; }
    std::optional<RowLogin> row_without_user(const ProxyKey&) const override { return std::nullopt; }

private:
    const std::function<bool(const ProxyKey&)>& in_table_;
};

enum class KeyRule { AddressAndPort, Login };

// What a login key of this paste stands for: a proxy of `added` or an
// entry of `updated`.
struct LoginTarget {
    bool added = false;
    std::size_t index = 0;
};

// Reads the lines or records of one text and keeps the count.
class ListReading {
public:
    ListReading(std::size_t expected, const ProxyTableKeys& table, KeyRule rule, PastedList& result)
        : table_(table), rule_(rule), addresses_(expected), result_(result) {
        result_.added.reserve(expected);
        first_without_user_.reserve(expected);
        if (rule_ == KeyRule::Login) {
            logins_ = ProxyLoginKeySet(expected);
            login_targets_.reserve(expected);
        }
    }

    // Runs reading (which may throw) for one line or record; `line` is
    // looked at again only when it is not read whole. A proxy read is taken
    // when the next line has been read (or at finish()): the memory its
    // keys lead to is asked for meanwhile, rather than waited on line after
    // line.
    template <class Read>
    void handle(std::size_t position, std::string_view line, Read&& read) {
        PastedProxy proxy;
        LineResult outcome;
        try {
            outcome = std::forward<Read>(read)(proxy);
        } catch (const std::exception& error) {
            take_waiting();
            unreadable(position, failure_reason(error));
            return;
        }
        take_waiting();
        try {
            switch (outcome.reading) {
            case LineReading::Proxy:
                wait_to_take(proxy, position);
                if (outcome.dropped_fields) {
                    ++result_.dropped_fields;
                    consider_offer(line);
                }
                break;
            case LineReading::NoColon: result_.without_colon.push_back(position); break;
            case LineReading::BadPort:
                unreadable(position, kBadPort);
                consider_offer(line);
                break;
            case LineReading::BareIpv6: unreadable(position, kBareIpv6); break;
            }
        } catch (const std::exception& error) {
            unreadable(position, failure_reason(error));
        }
    }

    // Takes the proxy still waiting; before the counts are read.
    void take_waiting() {
        if (!waiting_) return;
        waiting_ = false;
        try {
            take(waiting_proxy_);
        } catch (const std::exception& error) {
            unreadable(waiting_position_, failure_reason(error));
        }
    }

    // Where the lines that were not read whole read with a user name in one
    // other Format, or (when they need several) in Auto.
    void finish(ListFormat format) {
        take_waiting();
        if (offered_lines_ == 0 || format == ListFormat::Auto) return;
        result_.offer = FormatOffer{several_shapes_ ? ListFormat::Auto : *offered_shape_, offered_lines_};
    }

    bool read_any() const { return !result_.added.empty() || result_.updated_lines != 0 || result_.skipped != 0; }
    // CSV: the other cells of the record being read, for the row it adds.
    RowCells& cells() {
        keep_cells_ = true;
        return cells_;
    }

private:
    void unreadable(std::size_t position, std::string_view reason) {
        result_.log_lines.push_back(parse_failure(position, reason));
        result_.unreadable.push_back(position);
    }

    void wait_to_take(const PastedProxy& proxy, std::size_t position) {
        const ProxyKey key{proxy.address, proxy.port};
        table_.expect(key, proxy.user);
        waiting_key_hash_ = ProxyKeySet::hash(key);
        addresses_.prefetch(waiting_key_hash_);
        if (rule_ == KeyRule::Login && !proxy.user.empty()) {
            waiting_login_hash_ = proxy_login_key_hash(waiting_key_hash_, proxy.user);
            logins_.prefetch(waiting_login_hash_);
        }
        waiting_proxy_ = proxy;
        waiting_position_ = position;
        waiting_cells_ = cells_;
        waiting_ = true;
    }

    void consider_offer(std::string_view line) {
        if (line.empty()) return;
        TextStore store;
        PastedProxy proxy;
        const LineResult as_shaped = read_proxy_line(line, ListFormat::Auto, store, proxy);
        if (as_shaped.reading != LineReading::Proxy || proxy.user.empty()) return;
        if (as_shaped.shape == ListFormat::ProxyUrl) return;
        if (offered_shape_ && *offered_shape_ != as_shaped.shape) several_shapes_ = true;
        offered_shape_ = as_shaped.shape;
        ++offered_lines_;
    }

    // What taking one proxy changed so far, so that a failure midway (out
    // of memory) takes it back and leaves no key of a line that was not
    // taken. The plain assignments that follow the last step cannot fail.
    struct Steps {
        bool added = false;
        bool cells = false;
        bool address = false;
        bool login = false;
        bool target = false;
        bool updated = false;
        std::optional<TableRowId> given;
    };

    void take(const PastedProxy& proxy) {
        Steps steps;
        try {
            if (rule_ == KeyRule::AddressAndPort || proxy.user.empty()) {
                take_by_address(proxy, steps);
            } else {
                take_by_login(proxy, steps);
            }
        } catch (...) {
            undo(steps);
            throw;
        }
    }

    void undo(const Steps& steps) {
        if (steps.given) given_login_.erase(*steps.given);
        if (steps.target) login_targets_.pop_back();
        if (steps.login) logins_.pop_back();
        if (steps.updated) result_.updated.pop_back();
        if (steps.address) {
            addresses_.pop_back();
            if (first_without_user_.size() > addresses_.size()) first_without_user_.pop_back();
        }
        if (steps.cells) result_.added_cells.pop_back();
        if (steps.added) result_.added.pop_back();
    }

    void take_by_address(const PastedProxy& proxy, Steps& steps) {
        const ProxyKey key{proxy.address, proxy.port};
        if (table_.holds(key) || addresses_.contains(key, waiting_key_hash_)) {
            ++result_.skipped;
            return;
        }
        // Remembered as soon as its line is taken, so that a later copy of
        // the line is skipped.
        const std::size_t address = add(proxy, key, steps);
        if (proxy.user.empty()) first_without_user_[address] = result_.added.size() - 1;
    }

    void take_by_login(const PastedProxy& proxy, Steps& steps) {
        const ProxyKey key{proxy.address, proxy.port};
        const ProxyLoginKey login{proxy.address, proxy.port, proxy.user};
        if (const auto known = logins_.find(login, waiting_login_hash_)) {
            const LoginTarget target = login_targets_[*known];
            std::string_view& password =
                target.added ? result_.added[target.index].password : result_.updated[target.index].password;
            change_password(password, proxy.password);
            return;
        }
        if (const auto row = table_.row_with_user(login)) {
            if (proxy.password.empty() || proxy.password == row->password) {
                ++result_.skipped;
                return;
            }
            update_row(row->row, login, proxy, steps);
            return;
        }
        if (const auto row = table_.row_without_user(key); row && !given_login_.contains(row->row)) {
            given_login_.insert(row->row);
            steps.given = row->row;
            update_row(row->row, login, proxy, steps);
            return;
        }
        if (const auto address = addresses_.find(key, waiting_key_hash_);
            address && first_without_user_[*address] != kNone) {
            // A proxy of an earlier line, without a login until now.
            const std::size_t index = first_without_user_[*address];
            remember_login(login, {true, index}, steps);
            PastedProxy& earlier = result_.added[index];
            earlier.user = proxy.user;
            earlier.password = proxy.password;
            first_without_user_[*address] = kNone;
            ++result_.updated_lines;
            return;
        }
        add(proxy, key, steps);
        remember_login(login, {true, result_.added.size() - 1}, steps);
    }

    // Same user name: the password changes unless the line has none or the
    // same one (an empty password never replaces one).
    void change_password(std::string_view& password, std::string_view pasted) {
        if (pasted.empty() || pasted == password) {
            ++result_.skipped;
            return;
        }
        password = pasted;
        ++result_.updated_lines;
    }

    void update_row(TableRowId row, const ProxyLoginKey& login, const PastedProxy& proxy, Steps& steps) {
        result_.updated.push_back({row, proxy.user, proxy.password});
        steps.updated = true;
        remember_login(login, {false, result_.updated.size() - 1}, steps);
        ++result_.updated_lines;
    }

    void remember_login(const ProxyLoginKey& login, LoginTarget target, Steps& steps) {
        logins_.insert(login, waiting_login_hash_);
        steps.login = true;
        login_targets_.push_back(target);
        steps.target = true;
    }

    // The proxy at the end of `added`; the number of its address.
    std::size_t add(const PastedProxy& proxy, const ProxyKey& key, Steps& steps) {
        result_.added.push_back(proxy);
        steps.added = true;
        if (keep_cells_) {
            result_.added_cells.push_back(waiting_cells_);
            steps.cells = true;
        }
        const auto [address, is_new] = addresses_.emplace(key, waiting_key_hash_);
        if (is_new) {
            // Marked before the push, so that a failure of it takes back
            // the key; the undo pops the vector only where it grew.
            steps.address = true;
            first_without_user_.push_back(kNone);
        }
        return address;
    }

    const ProxyTableKeys& table_;
    const KeyRule rule_;
    ProxyKeySet addresses_;
    // By address number: the proxy of this paste at the address without a
    // user name, or kNone.
    std::vector<std::size_t> first_without_user_;
    ProxyLoginKeySet logins_;
    std::vector<LoginTarget> login_targets_;  // by login number
    // Rows without a user name that a line of this paste gave one.
    std::unordered_set<TableRowId> given_login_;
    PastedList& result_;
    bool keep_cells_ = false;
    RowCells cells_;
    // The proxy read last, not yet taken, with its position and cells.
    bool waiting_ = false;
    PastedProxy waiting_proxy_;
    std::size_t waiting_position_ = 0;
    // Its hashes in the paste's sets, of its key and (with a user name) its
    // login.
    std::uint64_t waiting_key_hash_ = 0;
    std::uint64_t waiting_login_hash_ = 0;
    RowCells waiting_cells_;

    std::optional<ListFormat> offered_shape_;
    bool several_shapes_ = false;
    std::size_t offered_lines_ = 0;
};

using CsvPlaces = std::array<std::optional<std::size_t>, kCsvColumns.size()>;

// The columns a CSV heading names: for each of ours, its place; or the
// first cell (from 1) that is not one of ours, or 0 when IP or Port is
// missing.
struct CsvHeading {
    CsvPlaces places;
    std::size_t unknown_column = 0;
    bool ours = false;
};

CsvHeading csv_heading(const std::vector<std::string_view>& cells) {
    CsvHeading heading;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const auto column = std::find(kCsvColumns.begin(), kCsvColumns.end(), cells[cell]);
        if (column == kCsvColumns.end()) {
            heading.unknown_column = cell + 1;
            return heading;
        }
        heading.places[static_cast<std::size_t>(column - kCsvColumns.begin())] = cell;
    }
    heading.ours = heading.places[1] && heading.places[2];
    return heading;
}

// A record of nothing but white space, as the blank lines around a list.
bool blank(const std::vector<std::string_view>& cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [](std::string_view c) { return korvane::trim_view(c).empty(); });
}

// The columns of kCsvColumns.
enum CsvColumn : std::size_t { OrderId, Ip, Port, Proto, Type, User, Pass, Using, Live, Ping, ExitIp, Rotate };

// Our CSV export: one proxy per record after the heading. False when a
// quote is never closed; `refused_at` is then its record.
bool read_csv(CsvReader& records, const CsvPlaces& places, ListReading& reading, TextStore& store,
              std::size_t& refused_at) {
    std::vector<std::string_view> cells;
    const auto cell = [&cells, &places](std::size_t column) -> std::optional<std::string_view> {
        const auto place = places[column];
        if (!place) return std::nullopt;
        return *place < cells.size() ? unguarded_cell(cells[*place]) : std::string_view();
    };
    std::size_t position = 1;
    while (records.next(cells, store)) {
        ++position;
        if (records.unclosed_quote()) {
            refused_at = position;
            return false;
        }
        if (blank(cells)) continue;
        reading.handle(position, {}, [&](PastedProxy& proxy) {
            LineResult result;
            result.shape = ListFormat::Csv;
            const auto port = korvane::read_whole_number(cell(Port).value_or(""));
            if (!port) {
                result.reading = LineReading::BadPort;
                return result;
            }
            proxy.address = cell(Ip).value_or("");
            proxy.port = *port;
            proxy.protocol = cell(Proto).value_or("");
            proxy.user = cell(User).value_or("");
            proxy.password = cell(Pass).value_or("");
            reading.cells() = {cell(OrderId), cell(Type),   cell(Using), cell(Live),
                               cell(Ping),    cell(ExitIp), cell(Rotate)};
            return result;
        });
    }
    return true;
}

// A first line of cells parted by "," and no ":", and a next record of
// cells too: a CSV, whether ours or not. `records` stands after the heading.
bool looks_like_csv(std::string_view text, std::size_t heading_cells, CsvReader& records, TextStore& store) {
    std::string_view first_line;
    korvane::LineReader lines(text);
    if (heading_cells < 2 || !lines.next(first_line) || first_line.find(':') != std::string_view::npos) {
        return false;
    }
    std::vector<std::string_view> cells;
    while (records.next(cells, store)) {
        if (!blank(cells)) return cells.size() >= 2;
    }
    return false;
}

void refuse(PastedList& result, ListRefusal why) {
    const ListFormat format = result.format;
    result = PastedList{};
    result.format = format;
    result.refusal = why;
}

PastedList read_list(std::string_view text, ListFormat format, const ProxyTableKeys& table, KeyRule rule) {
    PastedList result;
    result.format = format;
    // Most lists break their lines with LF: a size for the sets that spares
    // them growing (they grow all the same when the guess is short).
    const auto expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ListReading reading(expected, table, rule, result);

    // White space before the heading goes; after the last record it stays,
    // for its last cell may end in a blank.
    std::string_view csv = text.substr(static_cast<std::size_t>(korvane::trim_view(text).data() - text.data()));
    if (csv.starts_with(kByteOrderMark)) csv.remove_prefix(kByteOrderMark.size());
    CsvReader records(csv);
    std::vector<std::string_view> heading_cells;
    TextStore heading_store;
    const bool has_record = records.next(heading_cells, heading_store);
    const CsvHeading heading = has_record ? csv_heading(heading_cells) : CsvHeading{};
    if (heading.ours && !records.unclosed_quote()) {
        std::size_t refused_at = 0;
        const bool whole = read_csv(records, heading.places, reading, result.decoded, refused_at);
        reading.take_waiting();
        if (!whole) {
            refuse(result, ListRefusal::UnclosedCsvQuote);
            result.refusal_line = refused_at;
        }
        return result;
    }

    korvane::LineReader lines(text);
    std::size_t position = 0;
    for (std::string_view raw; lines.next(raw);) {
        const std::string_view line = korvane::trim_view(raw);
        if (line.empty()) continue;
        ++position;
        reading.handle(position, line,
                       [&](PastedProxy& proxy) { return read_proxy_line(line, format, result.decoded, proxy); });
    }
    reading.finish(format);
    if (!reading.read_any() && has_record && looks_like_csv(csv, heading_cells.size(), records, heading_store)) {
        refuse(result, ListRefusal::UnknownCsvHeading);
        result.refusal_column = heading.unknown_column;
    }
    return result;
}

}  // namespace

std::string_view TextStore::keep(std::string text) {
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts_.back();
}

PastedList read_proxy_list(std::string_view text, ListFormat format, const ProxyTableKeys& table) {
    return read_list(text, format, table, KeyRule::Login);
}

PastedList read_pasted_list(std::string_view text, ListFormat format,
                            const std::function<bool(const ProxyKey&)>& in_table) {
    const AddressOnlyTable table(in_table);
    return read_list(text, format, table, KeyRule::AddressAndPort);
}

PastedList read_pasted_list(std::string_view text, ListFormat format, const std::vector<ProxyKey>& table_keys) {
    ProxyKeySet table(table_keys.size());
    for (const ProxyKey& key : table_keys) table.insert(key);
    return read_pasted_list(text, format, [&table](const ProxyKey& key) { return table.contains(key); });
}

}  // namespace korvane_pc
