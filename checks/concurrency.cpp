#include "concurrency.h"

#include <algorithm>

#include "checks/check_runner.h"

namespace korvane_pc {

namespace {

// Left for the rest of the program: its logs, the window, libcurl's own.
constexpr std::size_t kReserve = 64;
// Sockets one check may hold at once: a direct check one; a check through
// the proxy its transfer and its probe, or libcurl's pair for a lookup; a
// service call its transfer and libcurl's pair.
constexpr std::size_t kDirectCost = 1;
constexpr std::size_t kProxyCost = 2;
constexpr std::size_t kServiceCost = 2;

std::size_t within(std::size_t asked, const InFlightRange& range) { return asked == 0 ? 0 : range.clamp(asked); }

std::size_t scaled(std::size_t value, std::size_t room, std::size_t demand) {
    if (value == 0) return 0;
    return std::max<std::size_t>(1, value * room / demand);
}

}  // namespace

ConcurrencyPlan plan_concurrency(const Concurrency& asked, std::optional<std::size_t> free_descriptors) {
    ConcurrencyPlan plan;
    plan.used = {within(asked.direct, kDirectInFlight), within(asked.service, kServiceInFlight),
                 within(asked.proxy, kProxyInFlight)};
    if (plan.used.direct < asked.direct || plan.used.proxy < asked.proxy || plan.used.service < asked.service) {
        plan.reason = "more at once than a batch takes";
    }
    if (!free_descriptors) return plan;
    const std::size_t room = *free_descriptors > kReserve ? *free_descriptors - kReserve : 0;
    const std::size_t demand =
        plan.used.direct * kDirectCost + plan.used.proxy * kProxyCost + plan.used.service * kServiceCost;
    if (demand <= room) return plan;
    plan.used = {scaled(plan.used.direct, room, demand), scaled(plan.used.service, room, demand),
                 scaled(plan.used.proxy, room, demand)};
    plan.reason = "the system's limit of open files leaves room for " + std::to_string(room) + " sockets";
    return plan;
}

}  // namespace korvane_pc
