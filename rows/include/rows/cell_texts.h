#pragma once

#include <string_view>

// The texts the program writes into cells and reads back from them: every
// file that writes or asks for one of these takes it from here.
namespace korvane_pc {

// The Live cell after a check.
inline constexpr std::string_view kLiveVerdict = "Live";
inline constexpr std::string_view kDeadVerdict = "Die";

// The `using` cell of the row in use.
inline constexpr std::string_view kUsingText = "Using";

// The Rotate cell during a rotation and after it; also what a row waiting
// for a bulk check shows in its Live cell.
inline constexpr std::string_view kWaitingText = "...";
inline constexpr std::string_view kRotateDone = "OK";
inline constexpr std::string_view kRotateFailed = "FAIL";

// The type cell of a row from the service, by its proxy type.
inline constexpr std::string_view kRotateType = "Rotate";
inline constexpr std::string_view kStaticType = "Static";

// Order id and type of the rows typed on the Manual tab or pasted on the
// List tab.
inline constexpr std::string_view kManualOrderId = "MANUAL";
inline constexpr std::string_view kManualType = "Manual";

// The action cells: of a rotating proxy, and of every other row. The labels
// are joined by exactly three spaces (kActionSeparator).
inline constexpr std::string_view kRotateActions = "[Use]   [Rotate]   [Check]";
inline constexpr std::string_view kStaticActions = "[Use]   [Check]";
inline constexpr std::string_view kActionSeparator = "   ";

}  // namespace korvane_pc
