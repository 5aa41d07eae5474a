#include "client/korvane_client.h"

// TODO(service client issue): headers, the request and the answer checks.
namespace korvane_client {

HeaderMap KorvaneClient::_headers(bool) const { throw KorvaneError("not built yet"); }
Json KorvaneClient::_post(std::string_view, const Json&) { throw KorvaneError("not built yet"); }

}  // namespace korvane_client
