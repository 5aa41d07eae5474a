// Action cells: any text split at runs of three spaces, any piece read as a
// label, and any position in a cell box mapped to a segment.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "rows/action_cell.h"

namespace {

// Character by character: three spaces in a row close a piece, and the scan
// goes on after them.
std::vector<std::string_view> reference_pieces(std::string_view cell) {
    std::vector<std::string_view> pieces;
    const auto keep = [&](std::size_t begin, std::size_t end) {
        const std::string_view piece = cell.substr(begin, end - begin);
        if (!korvane::trim(piece).empty()) pieces.push_back(piece);
    };
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < cell.size()) {
        if (i + 3 <= cell.size() && cell[i] == ' ' && cell[i + 1] == ' ' && cell[i + 2] == ' ') {
            keep(begin, i);
            i += 3;
            begin = i;
        } else {
            ++i;
        }
    }
    keep(begin, cell.size());
    return pieces;
}

void check_label(std::string_view piece) {
    const std::string label = korvane_pc::action_label(piece);
    for (const char c : label) FUZZ_CHECK(c < 'A' || c > 'Z');
    if (label.empty()) return;
    FUZZ_CHECK(label.front() != '[' && label.front() != ']');
    FUZZ_CHECK(label.back() != '[' && label.back() != ']');
    FUZZ_CHECK(label.size() <= piece.size());
}

// Positions on screen stay far inside int: the toolkit's coordinates.
constexpr int kCoordinateRange = 1 << 20;

void check_segments(FuzzedDataProvider& input, std::size_t pieces) {
    const int box_x = input.ConsumeIntegralInRange<int>(-kCoordinateRange, kCoordinateRange);
    const int box_width = input.ConsumeIntegralInRange<int>(-16, kCoordinateRange);
    const int x = input.ConsumeIntegralInRange<int>(box_x - 1024, box_x + kCoordinateRange + 1024);

    const auto segment = korvane_pc::action_segment(x, box_x, box_width, pieces);
    const bool inside = box_width > 0 && x >= box_x && x < box_x + box_width;
    FUZZ_CHECK(segment.has_value() == (inside && pieces > 0));
    if (!segment) return;
    FUZZ_CHECK(*segment < pieces);
    // Segments are equal and in order: moving right never goes back, and the
    // box's first and last pixels fall in the first and last segment.
    if (x + 1 < box_x + box_width) {
        FUZZ_CHECK(*korvane_pc::action_segment(x + 1, box_x, box_width, pieces) >= *segment);
    }
    FUZZ_CHECK(*korvane_pc::action_segment(box_x, box_x, box_width, pieces) == 0);
    // The label of a segment is drawn in its span: the span holds every
    // position that the dispatch maps to that segment, this one included.
    const auto span = korvane_pc::action_segment_span(box_x, box_width, pieces, *segment);
    FUZZ_CHECK(x >= span.left && x < span.left + span.width);
    if (span.left > box_x) {
        FUZZ_CHECK(*korvane_pc::action_segment(span.left - 1, box_x, box_width, pieces) < *segment);
    }
    if (span.left + span.width < box_x + box_width) {
        FUZZ_CHECK(*korvane_pc::action_segment(span.left + span.width, box_x, box_width, pieces) > *segment);
    }
    if (static_cast<std::size_t>(box_width) >= pieces) {
        FUZZ_CHECK(*korvane_pc::action_segment(box_x + box_width - 1, box_x, box_width, pieces) == pieces - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t extra_pieces = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string cell = input.ConsumeRandomLengthString(512);

    const std::vector<std::string_view> pieces = korvane_pc::action_pieces(cell);
    const std::vector<std::string_view> expected = reference_pieces(cell);
    FUZZ_CHECK(pieces.size() == expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The same piece at the same place in the cell, not merely equal text.
        FUZZ_CHECK(pieces[i].data() == expected[i].data() && pieces[i].size() == expected[i].size());
        FUZZ_CHECK(pieces[i].find("   ") == std::string_view::npos);
        check_label(pieces[i]);
    }
    check_label(cell);

    check_segments(input, pieces.size());
    check_segments(input, extra_pieces);
    return 0;
}
