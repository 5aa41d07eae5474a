/*
 * Turns table rows into check jobs: check_batch walks the chosen row numbers, asks the given way
 * for each usable row's kind, and has check_job copy the cells the check needs.
 */
#include "app/checks_strip/check_ways.h"

#include "rows/row_rules.h"

namespace korvane_pc {

CheckKind kind_as_double_click(const ProxyRow& row) {
    return is_checked_directly(row.cell(ProxyTableModel::OrderId)) ? CheckKind::Direct : CheckKind::Service;
}

CheckKind kind_through_proxy(const ProxyRow& /*row*/) { return CheckKind::ThroughProxy; }

CheckKind kind_detect_protocol(const ProxyRow& /*row*/) { return CheckKind::DetectProtocol; }

CheckJob check_job(const ProxyRow& row, CheckKind kind) {
    CheckJob job;
    job.row_id = row.id();
    job.kind = kind;
    job.address = row.cell(ProxyTableModel::Ip);
    job.port = row.cell(ProxyTableModel::Port);
    job.protocol = row.cell(ProxyTableModel::Protocol);
    job.user = row.cell(ProxyTableModel::User);
    job.password = row.cell(ProxyTableModel::Pwd);
    job.order_id = row.cell(ProxyTableModel::OrderId);
    return job;
}

CheckBatch check_batch(const ProxyTableModel& model, const std::vector<int>& rows, const CheckWay& way,
                       std::vector<int>& taken) {
    taken.clear();
    taken.reserve(rows.size());
    CheckBatch batch;
    batch.reserve(rows.size(), rows.size() * 48);
    for (const int r : rows) {
        if (r < 0 || r >= model.row_count()) continue;
        const ProxyRow& row = model.row_at(r);
        // check_job reads cells by column number, so a row with fewer cells than the table has
        // columns is passed over.
        if (row.cell_count() < ProxyTableModel::kCellCount) continue;
        batch.add(check_job(row, way.kind_of(row)));
        // Grows in step with the batch: of rows {2, -1, 5} in a six-row table, taken becomes {2,
        // 5}, so taken[1] is the second job's row.
        taken.push_back(r);
    }
    return batch;
}

}  // namespace korvane_pc
