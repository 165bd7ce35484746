// The installation's printers and job logs, as the command line sees them.
#include "tools/tallyctl/JobLogCatalog.h"

#include "app/CProfile.h"
#include "app/Installation.h"
#include "comm/CPtrListDLLFunc.h"
#include "platform/spooler/Spooler.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobStoreServer.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace tallywick::tools
{

// Runs for every ModelPlugin, including the one Load drops on a failure, so UnloadPlugin also sees
// an entry whose attach failed or never happened.
ModelPlugin::~ModelPlugin()
{
    comm::CPtrListDLLFunc::UnloadPlugin(m_entry);
}

std::unique_ptr<ModelPlugin> ModelPlugin::Load(const std::string& model, std::string* error)
{
    // Made before the checks so that AttachPlugin fills its entry in place; each failure below
    // returns nullptr, and the unique_ptr then destroys the object and runs the destructor's
    // unload.
    auto plugin = std::unique_ptr<ModelPlugin>(new ModelPlugin());
    const std::string path = app::Installation::GetPluginPath(model);
    // An unknown model has no plug-in entry, and its path would be the installation folder itself.
    if (path.empty() || !app::Installation::IsSupportedModel(model)) {
        *error = "no plug-in for the model \"" + model + "\" in Setting.ini";
        return nullptr;
    }
    // RefreshColumnIds runs only after a successful attach, and any result but 1 fails the load;
    // when neither call left a reason, the path-based message is used.
    if (!comm::CPtrListDLLFunc::AttachPlugin(plugin->m_entry, path, error) ||
        comm::RefreshColumnIds(plugin->m_entry) != 1) {
        if (error->empty())
            *error = path + ": gives no column list";
        return nullptr;
    }
    // Taken after the column list is refreshed, so the printer carries the plug-in's column ids.
    plugin->m_printer = comm::ToJobLogPrinter(plugin->m_entry);
    return plugin;
}

bool JobLogCatalog::Printers(std::vector<PrinterInfo>* printers, std::string* error) const
{
    std::string why;
    // An empty list with a reason is a failed read; an empty list without one is a table with no
    // queues, which gives true and adds nothing.
    const std::vector<platform::PrinterQueue> queues = platform::Spooler::EnumPrinters(&why);
    if (queues.empty() && !why.empty()) {
        *error = "cannot read the printer table " + platform::Spooler::PrinterTablePath() + ": " + why;
        return false;
    }
    // Each queue's watch flag and serial number are read from the program's local-machine key, in
    // a section named after the queue.
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    // Whether a driver is a supported model, and the model's name, by driver: each question reads Setting.ini
    // again, and a fleet has a thousand queues of a handful of drivers.
    std::map<std::string, std::optional<std::string>> models;
    for (const platform::PrinterQueue& queue : queues) {
        // An unsupported driver is cached as nullopt so it is asked about only once: a thousand
        // queues of three drivers make three IsSupportedModel calls and at most three GetModelName
        // calls.
        auto known = models.find(queue.driverName);
        if (known == models.end())
            known =
                models
                    .emplace(queue.driverName, app::Installation::IsSupportedModel(queue.driverName)
                                                   ? std::optional<std::string>(
                                                         app::Installation::GetModelName(queue.driverName))
                                                   : std::nullopt)
                    .first;
        if (!known->second)
            continue;
        PrinterInfo info;
        info.name = queue.name;
        info.driverName = queue.driverName;
        info.model = *known->second;
        // A missing WatchSetting reads as 0, not watched; a missing SerialNo reads as empty.
        info.watched = machine.ReadInt(queue.name, "WatchSetting", 0) != 0;
        info.serial = machine.ReadString(queue.name, "SerialNo", "");
        // Appended, not cleared first: anything already in the vector stays ahead of these.
        printers->push_back(info);
    }
    return true;
}

bool JobLogCatalog::ParseFileName(const std::string& fileName, std::string* model, std::string* serial)
{
    const std::string suffix = ".mdb";
    // At least one character must come before the case-sensitive ".mdb": ".mdb" alone and "x.MDB"
    // are both refused.
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - 4, 4, suffix) != 0)
        return false;
    return store::CMainMDBFileAccess::ParseLogName(fileName.substr(0, fileName.size() - 4), model, serial);
}

std::vector<JobLogFile> JobLogCatalog::Logs() const
{
    std::vector<PrinterInfo> printers;
    std::string ignored;
    // A failed printer read is not an error here: the logs are still listed, each with an empty
    // printer.
    Printers(&printers, &ignored);
    std::vector<JobLogFile> logs;
    const std::string server = store::JobStoreServer::ConnectionString();
    // A configured server replaces the file listing entirely: when Connect fails, the result is
    // empty, not the files in Joblog.
    if (!server.empty()) {
        // The printers on the job store server, each under the path its file would have.
        store::CMDBFileAccess database;
        if (store::JobStoreServer::Connect(database, server) == 1)
            database.ForEachRow("SELECT model, serial FROM tallywick.printers ORDER BY model, serial",
                                [&](const std::vector<std::string_view>& cells) {
                                    JobLogFile log;
                                    log.model = std::string(cells[0]);
                                    log.serial = std::string(cells[1]);
                                    // The path is where the file would be; it is not checked to
                                    // exist.
                                    log.path = store::CMainMDBFileAccess::LogFilePath(m_folder, log.model,
                                                                                      log.serial);
                                    // No break, so when several queues share the model and serial,
                                    // the last in the table's order is kept; the same holds in
                                    // FileLogs.
                                    for (const PrinterInfo& p : printers)
                                        if (p.model == log.model && p.serial == log.serial)
                                            log.printer = p.name;
                                    logs.push_back(log);
                                    return true;
                                });
        return logs;
    }
    return FileLogs();
}

std::vector<JobLogFile> JobLogCatalog::FileLogs() const
{
    std::vector<PrinterInfo> printers;
    std::string ignored;
    Printers(&printers, &ignored);
    std::vector<JobLogFile> logs;
    std::error_code ec;
    // The error_code form makes a missing or unreadable Joblog folder give an empty list instead
    // of throwing.
    for (const auto& item : fs::directory_iterator(fs::path(m_folder) / "Joblog", ec)) {
        JobLogFile log;
        const std::string name = item.path().filename().string();
        // BASE.mdb, the template, is skipped, and so are directories and names ParseFileName
        // refuses.
        if (name == "BASE.mdb" || !item.is_regular_file(ec) || !ParseFileName(name, &log.model, &log.serial))
            continue;
        log.path = item.path().string();
        for (const PrinterInfo& p : printers)
            if (p.model == log.model && p.serial == log.serial)
                log.printer = p.name;
        logs.push_back(log);
    }
    // Every entry is in the same folder, so ordering by full path orders by file name.
    std::sort(logs.begin(), logs.end(),
              [](const JobLogFile& a, const JobLogFile& b) { return a.path < b.path; });
    return logs;
}

bool JobLogCatalog::Find(const std::string& printerName, const std::string& filePath, JobLogFile* log,
                         std::string* error) const
{
    // A file path wins over the printer name, which is then ignored; log->printer is left as the
    // caller had it.
    if (!filePath.empty()) {
        std::error_code ec;
        // weakly_canonical resolves ".." and links in the parts that exist, so
        // "Joblog/../Joblog/a.mdb" is accepted, while a file in Joblog/sub or outside Joblog is
        // refused.
        const fs::path path = fs::weakly_canonical(filePath, ec);
        const fs::path joblog = fs::weakly_canonical(fs::path(m_folder) / "Joblog", ec);
        if (path.parent_path() != joblog) {
            *error = filePath + " is not a job log of this installation (" + joblog.string() + ")";
            return false;
        }
        if (!ParseFileName(path.filename().string(), &log->model, &log->serial) ||
            !fs::is_regular_file(path, ec)) {
            *error = filePath + " is not a job log file (<model>_<serial>.mdb)";
            return false;
        }
        log->path = path.string();
        return true;
    }
    std::vector<PrinterInfo> printers;
    if (!Printers(&printers, error))
        return false;
    for (const PrinterInfo& p : printers) {
        if (p.name != printerName)
            continue;
        // Without a stored serial the log's file name cannot be built, watched or not; with one,
        // the path is returned without checking that the file exists.
        if (p.serial.empty()) {
            *error =
                "no job log is known for the printer \"" + printerName + "\" yet (no serial number stored)";
            return false;
        }
        log->model = p.model;
        log->serial = p.serial;
        log->printer = p.name;
        log->path = store::CMainMDBFileAccess::LogFilePath(m_folder, p.model, p.serial);
        return true;
    }
    *error = "no printer named \"" + printerName + "\" with a supported model";
    return false;
}

} // namespace tallywick::tools
