#pragma once

// The window of the load and memory benchmarks against the demo service.

#include <QLineEdit>
#include <QString>

#include "app/korvane_pc_app.h"
#include "bench/bench_support.h"
#include "tools/demo_service/demo_service.h"

namespace korvane::bench {

// Fills the Token tab as a user of the demo would: the service's address
// and the demo token.
inline void point_at_demo_service(korvane_pc::KorvanePCApp& app, const DemoServiceChild& service) {
    app.var_api_base->setText(QString::fromStdString(service.base_url()));
    app.var_api_token->setText(QString::fromUtf8(korvane::demo::kDemoToken.data(),
                                                 static_cast<qsizetype>(korvane::demo::kDemoToken.size())));
}

}  // namespace korvane::bench
