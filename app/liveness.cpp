/*
 * Decides from a JSON answer whether something counts as live: the first key present among "live",
 * "alive" and "status" settles it alone. An answer with none of them, or one that is no object,
 * counts as live.
 */
#include "liveness.h"

#include <array>

#include <QString>

#include "app/qt_text.h"

namespace korvane_pc {

bool is_live_answer(const korvane::Json& answer) {
    if (!answer.is_object()) return true;
    if (const auto it = answer.find("live"); it != answer.end()) return korvane::is_filled(*it);
    if (const auto it = answer.find("alive"); it != answer.end()) return korvane::is_filled(*it);
    const auto it = answer.find("status");
    if (it == answer.end()) return true;

    // Matched as whole lower-case text, so "OK" passes and "not ok" does not.
    const QString status = to_qstring(korvane::json_text_form(*it)).toLower();
    static const std::array<QString, 5> live_words = {QStringLiteral("1"), QStringLiteral("true"),
                                                      QStringLiteral("ok"), QStringLiteral("success"),
                                                      QStringLiteral("live")};
    for (const QString& word : live_words) {
        if (status == word) return true;
    }
    return false;
}

}  // namespace korvane_pc
