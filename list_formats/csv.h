#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "list_formats/pasted_list.h"

// CSV as the export writes it (RFC 4180), read leniently.
namespace korvane_pc {

// Appends one cell: behind the formula guard when it needs one, in quotes
// when it holds a ",", a '"' or a line break.
void append_csv_cell(std::string& out, std::string_view cell);
// A cell as it was before the formula guard.
std::string_view unguarded_cell(std::string_view cell);

// The records of a CSV text one at a time. Records end at a line break
// outside quotes (CR LF is one); line breaks inside quotes are kept as they
// are. A quote that is never closed runs to the end of the text (and says
// so), and characters after a closing quote join the cell.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}
    // The next record's cells; false when there is none. Cells view the
    // text, or the store when quotes had to be undone.
    bool next(std::vector<std::string_view>& cells, TextStore& store);
    // Whether a quote of the record that next() gave is never closed.
    bool unclosed_quote() const { return unclosed_; }

private:
    std::string_view read_cell(TextStore& store, bool& record_ends);

    std::string_view text_;
    std::size_t pos_ = 0;
    bool unclosed_ = false;
};

}  // namespace korvane_pc
