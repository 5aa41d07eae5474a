#include "client/korvane_client.h"

// TODO(service client issue): list, rotate and status.
namespace korvane_client {

std::vector<ProxyRecord> KorvaneClient::list_proxies() { throw KorvaneError("not built yet"); }
Json KorvaneClient::rotate_proxy(const Json&, const Json&) { throw KorvaneError("not built yet"); }
Json KorvaneClient::status_proxy(const Json&, const Json&) { throw KorvaneError("not built yet"); }

}  // namespace korvane_client
