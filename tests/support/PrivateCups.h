// A CUPS scheduler of the test's own: configuration, state, cache, spool and logs in a temporary folder, a
// domain socket as its only listener, no browsing and no web interface, and stub backends so that nothing
// prints. Queues are made with lpadmin from our PPDs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace tallywick::test
{

class PrivateCups
{
public:
    // Starts cupsd and waits up to 10 s for it to answer. Running() says whether it did; WhyNot() why not.
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& WhyNot() const { return m_whyNot; }
    // What CUPS_SERVER names to reach it: the socket path.
    std::string Server() const { return m_root.file("cups.sock"); }

    // lpadmin -p name -E -v device -P ppd: true when lpadmin succeeded and the queue exists; lpadmin's
    // output goes to output.
    bool AddQueue(const std::string& name, const std::string& ppd, const std::string& device,
                  std::string* output = nullptr);
    // lpadmin -x name.
    bool RemoveQueue(const std::string& name);
    // Runs a CUPS client (lpadmin, lpstat) against this scheduler; its exit status, output in output.
    int Client(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // How many requests of the operation (for example "CUPS-Get-Printers") the scheduler has logged.
    int Requests(const std::string& operation) const;
    // The scheduler's error log, for failure messages.
    std::string ErrorLog() const;
    // Our driver package's PPD of a model, for example "Morvi 44".
    static std::string DriverPpd(const std::string& model);
    // A folder for the test's own files beside the scheduler's.
    std::string File(const std::string& name) const { return m_root.file(name); }

private:
    TempDir m_root;
    pid_t m_pid = -1;
    std::string m_whyNot;
};

} // namespace tallywick::test
