#pragma once

#include <string>
#include <utility>
#include <vector>

// What goes over the wire in one HTTP exchange, apart from the client that
// asks for it: the transport, the log text of the headers and the reading
// of the answer all speak these.
namespace korvane_client {

// Header names and values in order; a name may stand more than once.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// What the HTTP exchange hands back to _post.
struct HttpResponse {
    long status = 0;
    HeaderMap headers;  // in the order received
    std::string body;   // bytes as received
};

}  // namespace korvane_client
