// An alert sink for tests: keeps each alert it is given as "<kind name> <printer>", for any thread.
#pragma once

#include "comm/Alert.h"

#include <mutex>
#include <string>
#include <vector>

namespace tallywick::test
{

class RecordingAlertSink : public comm::AlertSink
{
public:
    void Deliver(const comm::Alert& alert) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_alerts.push_back(comm::AlertKindName(alert.kind, alert.ended) + " " + alert.printer);
    }
    // The alerts given since the last call.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> taken;
        taken.swap(m_alerts);
        return taken;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_alerts;
};

} // namespace tallywick::test
