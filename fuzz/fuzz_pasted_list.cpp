// Reading a proxy list of any text in any Format choice, Auto included,
// against a table of a few rows with their logins, compared with a plain
// reference of the rules: line breaks, trimming, schemes, brackets, the
// formats and Auto's shapes (IPv6 told by inet_pton), the port reading, the
// duplicate and login rules, the count of every kind of line, the Format
// offered, "[PARSE]" lines that never hold any part of the text; the rule of
// address and port alone through the old reading; a CSV refused only where
// nothing would be read. Then every export format written from what was
// read, with the tab's protocol, read back to the same rows: their
// protocols, their logins and, from CSV, every cell.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "list_formats/export_list.h"
#include "list_formats/list_format.h"
#include "list_formats/paste_messages.h"
#include "list_formats/pasted_list.h"
#include "list_formats/table_keys.h"

namespace {

using korvane_pc::ListFormat;

// The reference and the reader are compared through this type, field by field. A line without a
// scheme leaves protocol empty, and a line without a login leaves user and password empty.
struct Row {
    std::string address;
    std::int64_t port = 0;
    std::string protocol;
    std::string user;
    std::string password;
    bool operator==(const Row&) const = default;
};

// id is what the reader reports back in an update, so it has to be different for each row of one
// table.
struct TableRow {
    Row row;
    korvane_pc::TableRowId id = 0;
};

// row holds a TableRowId, not an index into the table, so finding the row behind an update takes a
// search by id.
struct Update {
    korvane_pc::TableRowId row = 0;
    std::string user;
    std::string password;
    bool operator==(const Update&) const = default;
};

// Besides CR and LF this breaks at VT, FF, the separators 0x1C to 0x1E, NEL and the two Unicode
// separators. A tab or 0x1F stays inside the line.
bool is_line_break(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Lines at every line break; CR LF is one break. Empty lines do not matter
// here: they are dropped after trimming.
std::vector<std::string> reference_lines(std::string_view text) {
    // Starting with one empty line means the result is never empty, even for empty text.
    // read_by_lines calls front() on it without a check.
    std::vector<std::string> lines(1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // This call moves pos past the character, which is what ends the loop. start is kept so
        // that the original bytes are copied, not a re-encoding of c.
        const char32_t c = korvane::next_code_point(text, pos);
        if (!is_line_break(c)) {
            lines.back().append(text.substr(start, pos - start));
            continue;
        }
        if (c == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
        lines.emplace_back();
    }
    return lines;
}

// Only ASCII letters change and the length stays the same, so a position found in the lowered text
// also holds in the original.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded, unless that gives no UTF-8 text or a NUL.
std::string decode(const std::string& text) {
    // One pass: decoded characters are not looked at again, so "%2541" becomes "%41" and not "A".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex, otherwise the "%" stays as it is. "%41" gives 4 * 16
        // + 1 = 65, an "A", while "%4" and "%zz" pass through unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // All or nothing: one bad result gives back the whole input with its other escapes undecoded
    // too, so "%41%00" stays "%41%00".
    if (!korvane::is_valid_utf8(out) || out.find('\0') != std::string::npos) return text;
    return out;
}

// inet_pton reads up to the first NUL, so without the search "::1" followed by a NUL and more text
// would count as an address. Brackets are not accepted here; callers deal with them first.
bool ipv6(const std::string& text) {
    std::array<unsigned char, 16> address{};
    return text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

bool whole(const std::string& text) { return korvane::read_whole_number(text).has_value(); }

// address, then the port field and what follows it, when there are.
struct Fields {
    std::string address;
    // No value means there was no ":" at that place; an empty string means the ":" was there with
    // nothing behind it. "h:80" has no rest, "h:80:" has an empty one.
    std::optional<std::string> port;
    std::optional<std::string> rest;
};

// The first "]" decides, and it must end the text or be followed by ":". "[::1]" and "[::1]:80"
// qualify; "[a]b:1" does not and is split at its first ":" like any other host.
bool starts_bracketed(const std::string& text) {
    const std::size_t close = text.find(']');
    return !text.empty() && text[0] == '[' && close != std::string::npos &&
           (close + 1 == text.size() || text[close + 1] == ':');
}

// "[::1]:80:u:p" gives address "::1", port "80" and rest "u:p". Without brackets the first ":"
// ends the address, so "::1:80" would give an empty address and an empty port; Auto therefore
// tests for IPv6 before it comes here.
Fields host_port(const std::string& text) {
    Fields fields;
    std::optional<std::string> after;
    if (starts_bracketed(text)) {
        const std::size_t close = text.find(']');
        fields.address = text.substr(1, close - 1);
        // close + 2 skips the "]" and the ":". For "[::1]:" it equals the size, which substr
        // accepts, and the port becomes an empty string that fails to read as a number.
        if (close + 1 < text.size()) after = text.substr(close + 2);
    } else {
        const std::size_t colon = text.find(':');
        fields.address = text.substr(0, colon);
        if (colon != std::string::npos) after = text.substr(colon + 1);
    }
    if (after) {
        const std::size_t colon = after->find(':');
        fields.port = after->substr(0, colon);
        if (colon != std::string::npos) fields.rest = after->substr(colon + 1);
    }
    return fields;
}

// Only the first ":" separates, so a password may hold more of them: "u:p:q" is user "u" with
// password "p:q". Without a ":" the whole text is the user name.
void user_password(const std::string& text, Row& row) {
    const std::size_t colon = text.find(':');
    row.user = text.substr(0, colon);
    row.password = colon == std::string::npos ? "" : text.substr(colon + 1);
}

// A rest of nothing but colons loses no information and does not count: "h:80::" drops nothing,
// "h:80:u" does.
bool drops(const std::optional<std::string>& rest) {
    return rest && rest->find_first_not_of(':') != std::string::npos;
}

enum class Outcome { Proxy, BadPort, BareIpv6 };

// row is meaningful only when outcome is Proxy. shape names the format the line turned out to
// have, from which reference() works out the format to offer.
struct LineRead {
    Outcome outcome = Outcome::Proxy;
    Row row;
    bool dropped = false;
    bool url = false;
    ListFormat shape = ListFormat::HostPortUserPass;
};

// Takes the half-filled reading by value and completes it, keeping the login, dropped, url and
// shape already set. A missing port field and one that is no number both end as BadPort, with the
// address left empty.
LineRead port_of(const Fields& fields, LineRead read) {
    const auto port = fields.port ? korvane::read_whole_number(*fields.port) : std::nullopt;
    if (!port) {
        read.outcome = Outcome::BadPort;
        return read;
    }
    read.row.address = fields.address;
    read.row.port = *port;
    return read;
}

// "h:80:u:p:q" reads as user "u" and password "p:q". The login is filled in before the port is
// known, which does no harm because a BadPort row is not used.
LineRead host_port_login(const std::string& text) {
    const Fields fields = host_port(text);
    LineRead read;
    if (fields.rest) user_password(*fields.rest, read.row);
    return port_of(fields, read);
}

// The text after an "@" under Auto, when it is host:port alone.
std::optional<LineRead> at_host(const std::string& text) {
    // An empty result says that the text is not an address with a port and nothing more;
    // reference_auto then reads the whole line as host:port:user:pass instead.
    LineRead read;
    if (!starts_bracketed(text)) {
        if (ipv6(text)) {
            read.outcome = Outcome::BareIpv6;
            return read;
        }
        const std::size_t last = text.rfind(':');
        // Reached only when the whole text is no IPv6 address. "::1:8080" is one, so it is
        // BareIpv6, but "::1:10800" is not, as a group has at most four digits, and it reads as
        // address "::1" with port 10800.
        if (last != std::string::npos && ipv6(text.substr(0, last)) && whole(text.substr(last + 1))) {
            read.row.address = text.substr(0, last);
            read.row.port = *korvane::read_whole_number(text.substr(last + 1));
            return read;
        }
    }
    const Fields fields = host_port(text);
    // Anything after the port, or a port that is no number, rules this shape out rather than
    // making the line a BadPort.
    if (fields.rest || !fields.port || !whole(*fields.port)) return std::nullopt;
    return port_of(fields, read);
}

// The order of the tests decides ambiguous lines: brackets, a bare IPv6 address, IPv6 with a port,
// host:port in front, and then login@host:port. What fits none of these is read as
// host:port:user:pass.
LineRead reference_auto(const std::string& line) {
    if (!starts_bracketed(line)) {
        if (ipv6(line)) {
            LineRead read;
            read.outcome = Outcome::BareIpv6;
            return read;
        }
        const std::size_t last = line.rfind(':');
        // No test for a missing ":" is needed here, unlike in at_host, because callers pass only
        // lines that hold one.
        if (ipv6(line.substr(0, last)) && whole(line.substr(last + 1))) {
            LineRead read;
            read.row.address = line.substr(0, last);
            read.row.port = *korvane::read_whole_number(line.substr(last + 1));
            return read;
        }
        // The first two fields decide. "u:12:x@h:80" starts like host:port, so it is host "u",
        // port 12, user "x@h" and password "80". In "u:p@h:80" the second field is "p@h", no
        // number, so the "@" is tried.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        const bool host_port_first =
            line.substr(0, first).find('@') == std::string::npos &&
            whole(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
        // The last "@" separates, so a password may contain one: "u:p@q@h:80" has the password
        // "p@q".
        const std::size_t at = line.rfind('@');
        if (!host_port_first && at != std::string::npos) {
            if (auto read = at_host(line.substr(at + 1))) {
                // A BareIpv6 behind the "@" is returned as it is, without login or shape, and does
                // not fall through to host_port_login.
                if (read->outcome == Outcome::Proxy) {
                    user_password(line.substr(0, at), read->row);
                    read->shape = ListFormat::UserPassAtHostPort;
                }
                return *read;
            }
        }
    }
    return host_port_login(line);
}

// The line's reading. The line holds a ":".
LineRead reference_line(const std::string& line, ListFormat format) {
    const std::string start = lower(line.substr(0, 10));
    std::string scheme;
    for (const char* s : {"http://", "https://", "socks5://", "socks5h://"}) {
        if (start.starts_with(s)) scheme = s;
    }
    // A scheme wins over the chosen format, so a URL line reads the same under every choice.
    if (!scheme.empty()) {
        LineRead read;
        read.url = true;
        read.shape = ListFormat::ProxyUrl;
        std::string rest = line.substr(scheme.size());
        // The last "@" is looked for before the path is cut off, so an "@" behind a "/" also
        // counts as the end of the login.
        const std::size_t at = rest.rfind('@');
        if (at != std::string::npos) {
            user_password(rest.substr(0, at), read.row);
            // Decoding comes after the split, so an encoded colon does not separate: "u%3Ax:p" is
            // user "u:x" with password "p".
            read.row.user = decode(read.row.user);
            read.row.password = decode(read.row.password);
            rest = rest.substr(at + 1);
        }
        // Path, query and fragment go before the port is read: "h:80/x?y" becomes "h:80". A
        // further field after the port is ignored without being counted as dropped.
        Fields fields = host_port(rest.substr(0, rest.find_first_of("/?#")));
        fields.address = decode(fields.address);
        read.row.protocol = scheme == "socks5h://" ? "socks5" : scheme.substr(0, scheme.size() - 3);
        return port_of(fields, read);
    }
    LineRead read;
    read.shape = format;
    switch (format) {
    case ListFormat::Auto: return reference_auto(line);
    case ListFormat::UserPassAtHostPort: {
        // Without an "@" the line is still read as host:port, only with no login.
        const std::size_t at = line.rfind('@');
        const Fields fields = host_port(at == std::string::npos ? line : line.substr(at + 1));
        if (at != std::string::npos) user_password(line.substr(0, at), read.row);
        read.dropped = drops(fields.rest);
        return port_of(fields, read);
    }
    case ListFormat::HostPort: {
        const Fields fields = host_port(line);
        read.dropped = drops(fields.rest);
        return port_of(fields, read);
    }
    // Of the choices the fuzzer makes, only HostPortUserPass arrives here.
    default: return host_port_login(line);
    }
}

// The duplicate and login rules over a sequence of proxies.
struct Taken {
    std::vector<Row> added;
    std::vector<Update> updated;
    // Counts lines, not entries of updated: a second change to the same row, or a change to a row
    // added by this same text, raises it without a new entry.
    std::size_t updated_lines = 0;
    std::size_t skipped = 0;
};

// Feed it proxies in line order, then read taken. The table itself stays as it was; changes are
// kept in taken, so a lookup has to consult both.
class ReferenceRules {
public:
    ReferenceRules(std::vector<TableRow> table, bool by_login) : table_(std::move(table)), by_login_(by_login) {}

    void take(const Row& row) {
        // Protocol is no part of the comparison: the same address and port under another protocol
        // is the same proxy.
        const auto at = [&row](const Row& other) {
            return other.address == row.address && other.port == row.port;
        };
        // A proxy without a user name brings nothing new to a known address, whatever logins are
        // there, so it is skipped. With by_login off this is the only rule.
        if (!by_login_ || row.user.empty()) {
            bool known = false;
            for (const TableRow& t : table_) known = known || at(t.row);
            for (const Row& a : taken.added) known = known || at(a);
            if (known) {
                ++taken.skipped;
                return;
            }
            taken.added.push_back(row);
            return;
        }
        // The same login: this paste's own changes first.
        for (Update& u : taken.updated) {
            // Must come before the table, which still holds old passwords. With "u" and password
            // "a" in the table, lines giving "b" and then "a" make one update ending at "a" and
            // two updated lines; asking the table first would skip the second line.
            if (at(table_of(u.row)) && u.user == row.user) return change(u.password, row.password);
        }
        for (Row& a : taken.added) {
            if (at(a) && a.user == row.user) return change(a.password, row.password);
        }
        for (const TableRow& t : table_) {
            if (!at(t.row) || t.row.user != row.user) continue;
            // An empty password says nothing about the stored one, so it does not erase it.
            if (row.password.empty() || row.password == t.row.password) {
                ++taken.skipped;
                return;
            }
            taken.updated.push_back({t.id, row.user, row.password});
            ++taken.updated_lines;
            return;
        }
        // The first row without a login, unless this paste gave it one.
        for (const TableRow& t : table_) {
            if (!at(t.row) || !t.row.user.empty()) continue;
            // insert() fails when an earlier line already gave this row a login. The loop then
            // stops instead of trying a later table row without one, and the proxy goes on to the
            // rows added by this text.
            if (given_.insert(t.id).second) {
                taken.updated.push_back({t.id, row.user, row.password});
                ++taken.updated_lines;
                return;
            }
            break;
        }
        for (Row& a : taken.added) {
            // The login is filled into the earlier row, which keeps its place and its protocol;
            // the protocol of the current line is not taken over.
            if (at(a) && a.user.empty()) {
                a.user = row.user;
                a.password = row.password;
                ++taken.updated_lines;
                return;
            }
        }
        // A login not seen before at a known address becomes a row of its own.
        taken.added.push_back(row);
    }

    Taken taken;

private:
    void change(std::string& password, const std::string& pasted) {
        if (pasted.empty() || pasted == password) {
            ++taken.skipped;
            return;
        }
        password = pasted;
        ++taken.updated_lines;
    }

    // The ids asked for come from table_ itself, so the loop finds them. An update can exist only
    // if the table has a row, so front() is valid as well.
    const Row& table_of(korvane_pc::TableRowId id) const {
        for (const TableRow& t : table_) {
            if (t.id == id) return t.row;
        }
        return table_.front().row;
    }

    std::vector<TableRow> table_;
    bool by_login_;
    std::set<korvane_pc::TableRowId> given_;
};

struct Reference {
    Taken taken;
    // Positions count from 1 over the lines left after trimming, so blank lines have no number but
    // lines without a ":" do.
    std::vector<std::size_t> unreadable;
    std::vector<std::size_t> without_colon;
    std::vector<std::string> log_lines;
    std::size_t dropped = 0;
    std::optional<korvane_pc::FormatOffer> offer;
};

Reference reference(std::string_view text, ListFormat format, const std::vector<TableRow>& table, bool by_login) {
    Reference result;
    ReferenceRules rules(table, by_login);
    std::size_t position = 0;
    std::set<ListFormat> shapes;
    std::size_t offered = 0;
    // Reads a line that did not fit the chosen format once more under Auto. It counts towards an
    // offer only if that yields a proxy with a user name and the line is no URL, since URLs read
    // alike under every format.
    const auto consider = [&](const std::string& line) {
        const LineRead shaped = reference_line(line, ListFormat::Auto);
        if (shaped.outcome != Outcome::Proxy || shaped.row.user.empty() || shaped.url) return;
        shapes.insert(shaped.shape);
        ++offered;
    };
    for (const std::string& raw : reference_lines(text)) {
        const std::string line = korvane::trim(raw);
        if (line.empty()) continue;
        ++position;
        // Sorting these out first upholds what reference_line requires of its input.
        if (line.find(':') == std::string::npos) {
            result.without_colon.push_back(position);
            continue;
        }
        const LineRead read = reference_line(line, format);
        const std::string head = "[PARSE] Lỗi dòng " + std::to_string(position) + ": ";
        switch (read.outcome) {
        case Outcome::BadPort:
            result.unreadable.push_back(position);
            result.log_lines.push_back(head + "port không hợp lệ");
            consider(line);
            continue;
        // No second reading here: only Auto produces this outcome, and under Auto no format is
        // offered.
        case Outcome::BareIpv6:
            result.unreadable.push_back(position);
            result.log_lines.push_back(head + "IPv6 phải đặt trong [ ]");
            continue;
        case Outcome::Proxy: break;
        }
        // A line with dropped fields is still a proxy and goes through the duplicate rules like
        // the others.
        rules.take(read.row);
        if (read.dropped) {
            ++result.dropped;
            consider(line);
        }
    }
    result.taken = rules.taken;
    if (offered != 0 && format != ListFormat::Auto) {
        // offered is not zero, so shapes has an element. Under HostPort, "h:80:u:p" alone offers
        // HostPortUserPass for 1 line; together with "u:p@g:81" there are two shapes, and Auto is
        // offered for 2 lines.
        result.offer = korvane_pc::FormatOffer{shapes.size() > 1 ? ListFormat::Auto : *shapes.begin(), offered};
    }
    return result;
}

// Whether the text is read line by line: unless its first line, after a
// byte-order mark, is a heading of our CSV columns, IP and Port among them.
// A first line with a quote is left to the other properties.
bool read_by_lines(std::string_view text) {
    std::string first = reference_lines(korvane::trim(text)).front();
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    if (first.find(':') != std::string::npos) return true;
    if (first.find('"') != std::string::npos) return false;
    std::set<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = first.find(',', start);
        // For the last cell comma is npos, and the huge count makes substr run to the end.
        const std::string cell = first.substr(start, comma - start);
        bool ours = false;
        for (const std::string_view column : korvane_pc::kCsvColumns) ours = ours || column == cell;
        // One unknown cell is enough for the line not to be a heading.
        if (!ours) return true;
        names.insert(cell);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names.count("IP") == 0 || names.count("Port") == 0;
}

std::vector<Row> rows_of(const korvane_pc::PastedList& list) {
    std::vector<Row> rows;
    rows.reserve(list.added.size());
    for (const auto& proxy : list.added) {
        rows.push_back({std::string(proxy.address), proxy.port, std::string(proxy.protocol),
                        std::string(proxy.user), std::string(proxy.password)});
    }
    return rows;
}

std::vector<Update> updates_of(const korvane_pc::PastedList& list) {
    std::vector<Update> updates;
    for (const auto& u : list.updated) updates.push_back({u.row, std::string(u.user), std::string(u.password)});
    return updates;
}

// "[PARSE] Lỗi dòng {n}: {reason}", positions rising, nothing of the text.
void check_log_lines(const korvane_pc::PastedList& list) {
    // Starting at 0 also requires the first position to be at least 1.
    std::size_t last = 0;
    FUZZ_CHECK(list.log_lines.size() == list.unreadable.size());
    for (std::size_t i = 0; i < list.log_lines.size(); ++i) {
        const std::string& line = list.log_lines[i];
        const std::string head = "[PARSE] Lỗi dòng ";
        FUZZ_CHECK(line.starts_with(head));
        const std::size_t colon = line.find(": ", head.size());
        FUZZ_CHECK(colon != std::string::npos);
        const auto position = korvane::read_whole_number(line.substr(head.size(), colon - head.size()));
        FUZZ_CHECK(position && static_cast<std::size_t>(*position) > last);
        FUZZ_CHECK(static_cast<std::size_t>(*position) == list.unreadable[i]);
        last = static_cast<std::size_t>(*position);
        const std::string reason = line.substr(colon + 2);
        // Matching the reason against a closed set is what proves that no pasted text gets into
        // the log. The reference writes only the first two, so for text read by lines the later
        // comparison is stricter.
        FUZZ_CHECK(reason == "port không hợp lệ" || reason == "IPv6 phải đặt trong [ ]" ||
                   reason == "không đủ bộ nhớ" || reason == "không xử lý được dòng");
    }
}

// The address a host in brackets reads back as.
std::string bare(const std::string& host) {
    // The first "]" must also be the last character: "[::1]" becomes "::1", but "[a]b]" stays
    // whole.
    if (host.size() >= 2 && host.front() == '[' && host.find(']') == host.size() - 1) {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool url_carries(const std::string& protocol) {
    return protocol == "http" || protocol == "https" || protocol == "socks5";
}

// Every export format, written from the rows with the tab's protocol and
// read back as the tab reads (Auto for the formats with a protocol), gives
// them again by the same rules: address (a host in brackets as the one
// inside), port, user name and password where the format carries them, the
// protocol wherever a line can carry it, and from CSV every other cell.
void check_round_trip(const std::vector<Row>& rows, const std::vector<std::string>& protocols,
                      const std::string& plain) {
    // With no table behind the reading there is nothing to update, so each change falls on a row
    // added by the same text.
    const korvane_pc::ProxyRowKeys empty({});
    for (const ListFormat format : korvane_pc::kListFormats) {
        std::vector<korvane_pc::ExportRow> exported;
        ReferenceRules expected({}, true);
        std::size_t lost = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            korvane_pc::ExportRow out;
            out.ip = row.address;
            out.port = std::to_string(row.port);
            // The protocols are used in turn; the caller draws at least one, so the remainder is
            // defined.
            out.protocol = protocols[i % protocols.size()];
            // A URL line of another protocol would not read back at all.
            if (format == ListFormat::ProxyUrl && !url_carries(out.protocol)) out.protocol = "https";
            out.user = row.user;
            out.pwd = row.password;
            // Cells of any text, for CSV to bring back.
            out.order_id = row.password;
            out.ptype = row.user;
            out.live = row.address;
            out.rotate = row.protocol;
            exported.push_back(out);

            Row back;
            // Without the brackets two different rows, "[::1]" and "::1", can become the same
            // proxy. The rules below then skip or merge them, as the reader must.
            back.address = format == ListFormat::Csv ? row.address : bare(row.address);
            back.port = row.port;
            back.protocol = out.protocol;
            if (format != ListFormat::Csv && !url_carries(out.protocol)) {
                // Only a real difference is a loss: with the tab on "http", a "socks4" row loses
                // its protocol, while an empty or "http" one does not.
                if (!out.protocol.empty() && out.protocol != plain) ++lost;
                back.protocol = plain;
            }
            // An empty cell or line takes the tab's protocol.
            if (back.protocol.empty()) back.protocol = plain;
            // HostPort writes no login, so rows that differed only in it come back as one row and
            // the others as skipped.
            if (format != ListFormat::HostPort) {
                back.user = row.user;
                back.password = row.password;
            }
            expected.take(back);
        }
        const korvane_pc::ExportOptions options{"\r\n", plain, true};
        const std::string text = korvane_pc::export_text(exported, format, options);
        const ListFormat choice = korvane_pc::carries_protocol(format) ? ListFormat::Auto : format;
        const korvane_pc::PastedList read = korvane_pc::read_proxy_list(text, choice, empty);
        std::vector<Row> got = rows_of(read);
        for (Row& row : got) {
            // The reader leaves the protocol empty where the text names none; the tab's is put in
            // before comparing, as was done for the expected rows.
            if (row.protocol.empty()) row.protocol = plain;
        }
        FUZZ_CHECK(!read.refused());
        FUZZ_CHECK(read.log_lines.empty());
        FUZZ_CHECK(read.updated.empty());
        FUZZ_CHECK(read.skipped == expected.taken.skipped);
        FUZZ_CHECK(read.updated_lines == expected.taken.updated_lines);
        FUZZ_CHECK(got == expected.taken.added);
        FUZZ_CHECK(korvane_pc::protocol_fate(exported, format, options).lost == lost);
        if (format != ListFormat::Csv) continue;
        // No merge happens in CSV (its addresses stay exact), so the cells
        // stand beside their rows in order.
        FUZZ_CHECK(read.added_cells.size() == exported.size());
        // The check above makes the index valid in both lists. using_mark, ping and exit_ip were
        // given no value for the export, so they must come back empty.
        for (std::size_t i = 0; i < read.added_cells.size(); ++i) {
            const korvane_pc::RowCells& cells = read.added_cells[i];
            FUZZ_CHECK(cells.order_id == exported[i].order_id && cells.ptype == exported[i].ptype);
            FUZZ_CHECK(cells.live == exported[i].live && cells.rotate == exported[i].rotate);
            FUZZ_CHECK(cells.using_mark == "" && cells.ping == "" && cells.exit_ip == "");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every choice is drawn from the same bytes, so adding, removing or reordering a draw changes
    // what saved inputs mean.
    FuzzedDataProvider input(data, size);
    static constexpr std::array<ListFormat, 4> kChoices = {ListFormat::HostPortUserPass, ListFormat::HostPort,
                                                           ListFormat::UserPassAtHostPort, ListFormat::Auto};
    const ListFormat format = kChoices[input.ConsumeIntegralInRange<std::size_t>(0, kChoices.size() - 1)];
    static const std::vector<std::string> kProtocols = {"http", "https", "socks5", "socks4", ""};
    // Limited to the first three entries, the ones url_carries accepts, while the protocols of
    // single rows may also be "socks4" or empty.
    const std::string& plain = kProtocols[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
    std::vector<std::string> protocols;
    for (int i = input.ConsumeIntegralInRange<int>(1, 3); i > 0; --i) {
        protocols.push_back(kProtocols[input.ConsumeIntegralInRange<std::size_t>(0, kProtocols.size() - 1)]);
    }
    std::vector<TableRow> table;
    const std::size_t table_rows = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < table_rows; ++i) {
        TableRow t;
        t.row.address = input.ConsumeRandomLengthString(16);
        // So few ports, with short addresses that may be empty, let table rows and pasted lines
        // meet often enough to reach the duplicate rules.
        t.row.port = input.ConsumeIntegralInRange<std::int64_t>(-2, 2);
        t.row.user = input.ConsumeBool() ? input.ConsumeRandomLengthString(8) : "";
        t.row.password = input.ConsumeRandomLengthString(8);
        // Distinct ids that match no index, so that a mix-up of the two shows as a difference.
        t.id = 100 + i;
        table.push_back(std::move(t));
    }
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::vector<korvane_pc::KeyedRow> keyed;
    std::vector<korvane_pc::ProxyKey> keys;
    for (const TableRow& t : table) {
        keyed.push_back({t.row.address, t.row.port, t.row.user, t.row.password, t.id});
        keys.push_back({t.row.address, t.row.port});
    }
    const korvane_pc::ProxyRowKeys table_keys(keyed);
    // The same text is read twice, once by the login rules and once by address and port alone.
    const korvane_pc::PastedList result = korvane_pc::read_proxy_list(text, format, table_keys);
    const korvane_pc::PastedList by_address = korvane_pc::read_pasted_list(text, format, keys);
    check_log_lines(result);
    check_log_lines(by_address);
    // The texts say what happened and hold nothing of a line but numbers
    // and names of ours.
    FUZZ_CHECK(!korvane_pc::paste_message(result).empty());

    // Text with a CSV heading has no line reference to compare with; it is still covered by the
    // log line checks above and the round trip below.
    if (read_by_lines(text)) {
        for (const bool by_login : {true, false}) {
            const korvane_pc::PastedList& list = by_login ? result : by_address;
            const Reference expected = reference(text, format, table, by_login);
            if (list.refused()) {
                // Only where nothing would be read, a first line of cells
                // without ":".
                FUZZ_CHECK(list.refusal == korvane_pc::ListRefusal::UnknownCsvHeading);
                FUZZ_CHECK(expected.taken.added.empty() && expected.taken.skipped == 0 &&
                           expected.taken.updated_lines == 0);
                FUZZ_CHECK(list.added.empty() && list.log_lines.empty() && list.unreadable.empty());
                continue;
            }
            FUZZ_CHECK(list.skipped == expected.taken.skipped);
            FUZZ_CHECK(list.updated_lines == expected.taken.updated_lines);
            // Order counts too: updates stand in the order in which their rows were first changed.
            FUZZ_CHECK(updates_of(list) == expected.taken.updated);
            FUZZ_CHECK(rows_of(list) == expected.taken.added);
            FUZZ_CHECK(list.log_lines == expected.log_lines);
            FUZZ_CHECK(list.unreadable == expected.unreadable);
            FUZZ_CHECK(list.without_colon == expected.without_colon);
            FUZZ_CHECK(list.dropped_fields == expected.dropped);
            FUZZ_CHECK(list.offer.has_value() == expected.offer.has_value());
            // The check before this one makes expected.offer present whenever list.offer is.
            if (list.offer) {
                FUZZ_CHECK(list.offer->format == expected.offer->format &&
                           list.offer->lines == expected.offer->lines);
            }
            FUZZ_CHECK(list.added_cells.empty());
        }
    }

    // What the window can hand over: pasted text, and files, which are UTF-8
    // text without a NUL.
    if (korvane::is_valid_utf8(text) && text.find('\0') == std::string::npos) {
        // Starts from the rows just added, so the exporter meets any address, user name or
        // password the reader can produce.
        check_round_trip(rows_of(result), protocols, plain);
    }
    return 0;
}
