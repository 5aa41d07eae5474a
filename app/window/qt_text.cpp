/*
 * Converts text between UTF-8 and QString; malformed input yields replacement characters instead
 * of an error.
 */
#include "app/qt_text.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace korvane_pc {

QString to_qstring(std::string_view utf8) {
    // Without ConvertInitialBom a leading byte order mark would be dropped; Stateless keeps an
    // incomplete final sequence from being held back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string to_utf8(const QString& text) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace korvane_pc
