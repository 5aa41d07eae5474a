// Exporting rows of the table to the clipboard or a file.
#include "app/table/table_export.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "app/window/dialog_folder.h"
#include "common/path_text.h"
#include "list_formats/export_list.h"
#include "list_formats/paste_messages.h"
#include "rows/cell_texts.h"
#include "table/export_dialog.h"
#include "table/proxy_table_view.h"
#include "window/diagnostics.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

const QString kToFile = QStringLiteral("file");

QString default_name(ListFormat format) {
    return format == ListFormat::Csv ? QStringLiteral("proxies.csv") : QStringLiteral("proxies.txt");
}

QString name_filter(ListFormat format) {
    // Qt splits the entries at ";;" and offers the first one to begin with.
    return format == ListFormat::Csv ? QString::fromUtf8("CSV (*.csv);;Mọi file (*)")
                                     : QString::fromUtf8("Danh sách proxy (*.txt);;Mọi file (*)");
}

// A save dialog that asks before replacing a file and gives a name typed
// without an extension the format's own.
QString ask_export_file(QWidget* parent, const QString& suggested, const QString& filter, ListFormat format) {
    QFileDialog dialog(parent, QString::fromUtf8("Xuất danh sách proxy"), suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(format == ListFormat::Csv ? QStringLiteral("csv") : QStringLiteral("txt"));
    dialog.selectFile(suggested);
    // An empty result stands for a cancelled dialog; _export then stops without a message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

std::string rows_text(std::size_t count) { return std::to_string(count) + " proxy"; }

}  // namespace

// Copies the cells into strings, so the result does not depend on the row afterwards. Only address
// and port are normalised; the user name and password go out as stored, not masked as the table
// shows the password.
ExportRow export_row(const ProxyRow& row) {
    const auto cell = [&row](int column) { return std::string(row.cell(column)); };
    ExportRow out;
    out.order_id = cell(ProxyTableModel::OrderId);
    out.ip = normalised_cell(row.cell(ProxyTableModel::Ip));
    out.port = normalised_cell(row.cell(ProxyTableModel::Port));
    out.protocol = cell(ProxyTableModel::Protocol);
    out.ptype = cell(ProxyTableModel::Ptype);
    out.user = cell(ProxyTableModel::User);
    out.pwd = cell(ProxyTableModel::Pwd);
    out.using_mark = cell(ProxyTableModel::Using);
    out.live = cell(ProxyTableModel::Live);
    // kNoPing is a marker and no time, so the field stays empty instead of showing that number.
    if (row.ping_ms() != ProxyRow::kNoPing) out.ping = std::to_string(row.ping_ms());
    // The detail may be null, and the exit address then stays empty.
    if (const RowCheckDetail* detail = row.check_detail()) out.exit_ip = detail->exit_ip;
    out.rotate = cell(ProxyTableModel::Rotate);
    return out;
}

std::vector<int> ProxyTable::rows_to_export(ExportScope scope) const {
    switch (scope) {
    case ExportScope::Selected: return selected_rows();
    case ExportScope::Shown: {
        std::vector<int> rows;
        rows.reserve(static_cast<std::size_t>(sort_model_->shown_count()));
        for (int shown = 0; shown < sort_model_->shown_count(); ++shown)
            rows.push_back(sort_model_->model_row(shown));
        return rows;
    }
    case ExportScope::All: return sort_model_->ordered_rows();
    case ExportScope::Live: {
        std::vector<int> rows;
        for (const int row : sort_model_->ordered_rows()) {
            if (model_->row_at(row).cell(ProxyTableModel::Live) == kLiveVerdict) rows.push_back(row);
        }
        return rows;
    }
    }
    return {};
}

void ProxyTable::on_export() {
    WindowSettings& settings = window_.settings;
    if (model_->row_count() == 0) {
        window_.status.info("Không có proxy nào để xuất.");
        return;
    }
    std::array<int, 4> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = static_cast<int>(rows_to_export(static_cast<ExportScope>(i)).size());
    }

    ExportChoice initial;
    // One selected row is most often just the current one: the selection is
    // offered first only when the user picked several.
    if (counts[static_cast<std::size_t>(ExportScope::Selected)] > 1) {
        initial.scope = ExportScope::Selected;
    } else if (counts[static_cast<std::size_t>(ExportScope::Shown)] == 0) {
        initial.scope = ExportScope::All;
    }
    initial.format = list_format_named(to_utf8(settings.text(setting::kExportFormat))).value_or(initial.format);
    if (settings.text(setting::kExportTarget) == kToFile) initial.target = ExportTarget::File;

    ExportDialog dialog(counts, initial, window_.root);
    if (dialog.exec() != QDialog::Accepted) return;
    const ExportChoice choice = dialog.choice();
    settings.set(setting::kExportFormat, to_qstring(list_format_name(choice.format)));
    settings.set(setting::kExportTarget,
                 choice.target == ExportTarget::File ? kToFile : QStringLiteral("clipboard"));
    export_rows(choice);
}

void ProxyTable::export_rows(const ExportChoice& choice) {
    WindowSettings& settings = window_.settings;
    const std::vector<int> chosen = rows_to_export(choice.scope);
    if (chosen.empty()) {
        window_.status.info("Không có proxy nào để xuất.");
        return;
    }
    std::vector<ExportRow> rows;
    rows.reserve(chosen.size());
    for (const int row : chosen) rows.push_back(export_row(model_->row_at(row)));

    // Rows a plain line would read back with another protocol go as their
    // URL, and the status line says how many.
    const std::string plain = window_.list_protocol ? window_.list_protocol() : std::string("http");
    ExportOptions options;
    options.plain_protocol = plain;
    const ProtocolFate fate = protocol_fate(rows, choice.format, options);
    const std::string kept =
        fate.as_url != 0 || fate.lost != 0 ? " " + protocol_fate_message(fate, plain) : std::string();

    if (choice.target == ExportTarget::Clipboard) {
        options.line_end = "\n";
        std::string text = export_text(rows, choice.format, options);
        // A mark that only files need: pasted, it would stick to the first cell.
        if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
        QGuiApplication::clipboard()->setText(to_qstring(text));
        window_.status.ok("Đã xuất " + rows_text(rows.size()) + " vào clipboard." + kept);
        return;
    }

    const QString suggested = QDir(dialog_folder(settings)).filePath(default_name(choice.format));
    const QString filter = name_filter(choice.format);
    const QString chosen_file = choose_export_file
                                    ? choose_export_file(suggested, filter)
                                    : ask_export_file(window_.root, suggested, filter, choice.format);
    if (chosen_file.isEmpty()) return;

    const std::filesystem::path file = korvane::path_from_utf8(to_utf8(chosen_file));
    const auto failure = failure_of([&] { export_to_file(file, rows, choice.format, options); });
    if (failure) {
        window_.status.fail("Không xuất được file " + korvane::path_to_utf8(file.filename()) + ": " + *failure);
        return;
    }
    remember_dialog_folder(settings, chosen_file);
    window_.status.ok("Đã xuất " + rows_text(rows.size()) + " ra file " +
                      to_utf8(QDir::toNativeSeparators(QFileInfo(chosen_file).absoluteFilePath())) + "." + kept);
}

}  // namespace korvane_pc
