// One simulated printer: its job records, status and device ID, and the replies it gives to commands that
// arrive over TCP or inside SNMP requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/printer-sim/FamilyLayout.h"
#include "tools/printer-sim/JobGenerator.h"
#include "tools/printer-sim/PrinterConfig.h"

namespace tallywick::tools
{

class SimPrinter
{
public:
    static constexpr size_t kMaxRecords = 255;       // byte 0 of a record counts them
    static constexpr size_t kMaxRunningRecords = 10; // a printer that keeps printing holds the last ten
    static constexpr size_t kMaxCommand = 1024;      // longest command accepted, header included

    // The printer described by config, holding records (index 0 first). config.family must be a known family.
    SimPrinter(const PrinterConfig& config, std::vector<std::vector<uint8_t>> records);

    const PrinterConfig& Config() const { return m_config; }
    const std::string& Model() const { return m_model; }
    std::string CurrentSerial() const;
    size_t RecordCount() const { return m_records.size(); }

    // The reply to one whole remote-mode command (two letters, 16-bit little-endian parameter length, the
    // parameters). Empty optional: the printer keeps silent.
    std::optional<std::string> Answer(const uint8_t* command, size_t size);

    // The agent's reply to one datagram; empty when the datagram is dropped (not SNMPv1, wrong community,
    // malformed, or the printer keeps silent).
    std::vector<uint8_t> AnswerDatagram(const uint8_t* data, size_t size);

    // A new job finished at `now`: it becomes record 0; the oldest beyond ten are forgotten.
    void PrintNewJob(std::time_t now);
    // PrintNewJob with the job number after the newest one held.
    void PrintNextJob();

    // Reads a records file: one record a line in hexadecimal digit pairs, blank lines skipped. False with a
    // reason for an unreadable file, odd-length or non-hex lines, or more than kMaxRecords records.
    static bool LoadRecords(const std::string& path, std::vector<std::vector<uint8_t>>* records,
                            std::string* error);

private:
    PrinterConfig m_config;
    FamilyLayout m_family;
    std::string m_model;
    std::vector<std::vector<uint8_t>> m_records;
    JobGenerator m_generator;
    std::mt19937 m_random;
    long m_statusQueries = 0;

    std::string JobInformation(const uint8_t* params, size_t size) const;
    std::string StatusReply();
    std::string DeviceId() const;
    std::string Garbage();
};

} // namespace tallywick::tools
