// Device entries of the printer table.
#include "platform/lumo/DeviceAddress.h"

#include <arpa/inet.h>

#include "platform/spooler/Spooler.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace tallywick::platform
{

bool DeviceAddress::Parse(const std::string& text, DeviceAddress* address)
{
    DeviceAddress parsed;
    std::string rest;
    if (text.rfind("socket://", 0) == 0) {
        parsed.scheme = Scheme::Socket;
        rest = text.substr(9);
    } else if (text.rfind("snmp://", 0) == 0) {
        parsed.scheme = Scheme::Snmp;
        rest = text.substr(7);
        const size_t at = rest.rfind('@');
        if (at != std::string::npos) {
            parsed.community = rest.substr(0, at);
            rest = rest.substr(at + 1);
            if (parsed.community.empty() || parsed.community.size() > 255)
                return false;
        }
    } else {
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    parsed.host = rest.substr(0, colon);
    if (parsed.host == "localhost")
        parsed.host = "127.0.0.1";
    const std::string port = rest.substr(colon + 1);
    in_addr ip{};
    if (::inet_pton(AF_INET, parsed.host.c_str(), &ip) != 1 || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    parsed.port = std::stoi(port);
    if (parsed.port < 1 || parsed.port > 65535)
        return false;
    if (address)
        *address = parsed;
    return true;
}

namespace
{

// A scheduler's listing serves the calls of this long: a caller connecting a fleet asks for each printer's
// devices several times within moments, and each listing is of every queue. The printer table needs no such
// help: it is read again only when the file changes.
constexpr std::chrono::seconds kSchedulerListingLife{2};

std::shared_ptr<Spooler::Listing> RecentSchedulerListing()
{
    static std::mutex mutex;
    static std::shared_ptr<Spooler::Listing> listing;
    static std::chrono::steady_clock::time_point made;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    if (!listing || now - made > kSchedulerListingLife) {
        listing = std::make_shared<Spooler::Listing>();
        made = now;
    }
    return listing;
}

} // namespace

std::vector<DeviceAddress> DeviceAddress::ForPrinter(const std::string& printerName, bool* known)
{
    std::vector<DeviceAddress> addresses;
    PrinterQueue queue;
    std::shared_ptr<Spooler::Listing> recent;
    if (Spooler::ServingBackend() == Spooler::Backend::Cups)
        recent = RecentSchedulerListing();
    const Spooler::ListingScope scope(recent);
    *known = Spooler::OpenPrinter(printerName, &queue);
    for (const std::string& device : queue.devices) {
        DeviceAddress address;
        if (Parse(device, &address))
            addresses.push_back(address);
    }
    return addresses;
}

} // namespace tallywick::platform
