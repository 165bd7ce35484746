// What the command line knows about an installation's printers and job logs: the printer queues with a
// supported model (watched or not, their serial numbers), every job log file with the printer it belongs to,
// and the model plug-in that names a log's columns. Reads only; writes nothing.
#pragma once

#include "comm/PrinterEntry.h"

#include <memory>
#include <string>
#include <vector>

namespace tallywick::tools
{

struct PrinterInfo {
    std::string name;
    std::string driverName;
    std::string model;
    bool watched = false;
    std::string serial; // the stored "SerialNo"; empty when none is known yet
};

struct JobLogFile {
    std::string path;
    std::string model;
    std::string serial;
    std::string printer; // the queue whose model and serial match; empty when none does
};

// A model plug-in loaded for one model, with its column list: what the viewer's printer entry holds.
class ModelPlugin
{
public:
    ~ModelPlugin();
    // Loads the plug-in that Setting.ini names for the model. nullptr with a reason when it cannot.
    static std::unique_ptr<ModelPlugin> Load(const std::string& model, std::string* error);
    const store::JobLogPrinter& Printer() const { return m_printer; }

private:
    comm::PrinterEntry m_entry;
    store::JobLogPrinter m_printer;
};

class JobLogCatalog
{
public:
    // The installation folder holds Joblog/ and Settings/.
    explicit JobLogCatalog(std::string installationFolder) : m_folder(std::move(installationFolder)) {}

    // The printer queues whose driver is a supported model, in the printer table's order. False with a reason
    // when the printer table cannot be read.
    bool Printers(std::vector<PrinterInfo>* printers, std::string* error) const;
    // Every job log in the Joblog folder (not the template), sorted by file name; with a job store server,
    // every printer on the server instead (none when it cannot be reached), by model and serial.
    std::vector<JobLogFile> Logs() const;
    // Every job log file in the Joblog folder (not the template), sorted by file name, whatever the store.
    std::vector<JobLogFile> FileLogs() const;
    // A log chosen by printer name or by file path. False with a reason when there is none.
    bool Find(const std::string& printerName, const std::string& filePath, JobLogFile* log,
              std::string* error) const;
    // model and serial of a log file name ("<model>_<serial>.mdb", %XX undone, older names too: see
    // CMainMDBFileAccess::ParseLogName); false for another name.
    static bool ParseFileName(const std::string& fileName, std::string* model, std::string* serial);

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

} // namespace tallywick::tools
