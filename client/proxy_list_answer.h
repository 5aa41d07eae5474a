#pragma once

#include <vector>

#include "client/proxy_record.h"

namespace korvane_client {

// The records of a list answer: the items of an array answer, or of the
// first filled of "data", "list" and "proxies" of an object answer; items
// that are not objects are skipped. Throws KorvaneError for an answer that
// is neither array nor object, ProxyListShapeError when the chosen member is
// a number or true. Takes the answer over to avoid copying the items.
std::vector<ProxyRecord> proxy_records(Json answer);

// One item, normalised: the nine members with their fallbacks, values
// keeping their JSON type.
ProxyRecord make_proxy_record(Json item);

}  // namespace korvane_client
