// One printer's job log: the database file named after the model and serial number in the installation's Joblog
// folder, its "JobLog" table laid out after the plug-in's column list, inserts, queries and deletion.
#pragma once

#include "store/CMDBFileAccess.h"
#include "store/JobLogFileLock.h"
#include "store/JobLogPrinter.h"

#include <string>

namespace tallywick::store {

class CMainMDBFileAccess : public CMDBFileAccess {
public:
    // Sets the file path and the deletion lock and registers the "Tallywick" data source; does not touch the
    // database file. The registration stays while any object of this class lives.
    CMainMDBFileAccess(const std::string& model, const std::string& serial);
    virtual ~CMainMDBFileAccess();

    // model + "_" + serial, with "/", "\", "%" and control characters written as %XX, so that the name always
    // stays one file inside the Joblog folder and different printers never share one.
    static std::string LogName(const std::string& model, const std::string& serial);

    const std::string& GetFilePath() const { return m_filePath; }
    // 0 when the file does not exist; otherwise Open("Tallywick", "", readOnly). Opened for writing, the log is
    // put into write-ahead logging, so that readers (viewers, the command line, other SQLite tools) never hold
    // up the inserts, and no insert holds up a reader; it is also given its start time index when it lacks one.
    int OpenDatabase(bool readOnly);
    // Copies Joblog/BASE.mdb to the file path and creates the table and its indexes (end and start time). 0 on
    // any failure, and then no file is left at the file path.
    int CreateDatabase(const JobLogPrinter& printer);
    // Inserts one job; 1 when stored, when the failure's state is ignored or for an empty record. When the log
    // was deleted or replaced since OpenDatabase, the insert goes into a fresh log (made from the template)
    // instead of the file that is gone.
    int InsertJob(const JobLogPrinter& printer, int jobNumber, const std::string& record);
    // Characters 4 to 7 of the record read as hexadecimal up to the first other character; 0 when none.
    static int GetJobNumber(const std::string& record);
    // SELECT * FROM JobLog <where> [ORDER BY <order> ASC|DESC]; the result of OpenRecordset.
    int SelectJobs(const std::string& orderColumn, bool ascending, const std::string& whereClause);
    // Deletes the file under the lock (waiting up to 5000 ms). 1 whenever the path is set, 0 for an empty path.
    int DeleteDatabase();

    static constexpr const char* kDataSource = "Tallywick";

private:
    static constexpr const char* kUnit = "MainMDBFileAccess";
    static constexpr int kInsertLockWaitMs = 5000;
    static std::string StartIndexStatement();
    int InsertJobInPlace(const JobLogPrinter& printer, int jobNumber, const std::string& record);
    // A new job log: read and write for its owner and its group (the users who share the Joblog folder).
    static constexpr unsigned kJobLogMode = 0660;
    void RemoveFile() const;
    // True while the file path still names the file that OpenDatabase opened for writing.
    bool IsOpenedFileInPlace() const;

    JobLogFileLock m_fileLock;
    std::string m_filePath;
    // The identity (device, inode) of the file opened for writing; 0 when none.
    unsigned long long m_openedDevice = 0;
    unsigned long long m_openedInode = 0;
};

} // namespace tallywick::store
