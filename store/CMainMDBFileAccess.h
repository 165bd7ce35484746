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
    // Sets the file path and the deletion lock; does not touch the database file. The first object of a
    // process adds the user data source "Tallywick" for the user's own tools when it is missing; none ever
    // removes it, and no connect of ours depends on it.
    CMainMDBFileAccess(const std::string& model, const std::string& serial);
    virtual ~CMainMDBFileAccess();

    // model + "_" + serial, with "_", "/", "\", "%" and control characters of each part written as %XX, so
    // that the name always stays one file inside the Joblog folder, different printers never share one, and
    // the one "_" left tells where the model ends (ParseLogName).
    static std::string LogName(const std::string& model, const std::string& serial);
    // The model and serial of a log name (a file name without ".mdb"): a name LogName makes, or one that
    // logs made before "_" was written as %5F have. Such an older name with more than one "_" is read as a
    // model without "_" (the installation's model names have none) and a serial that holds the rest, as the
    // printers' serial numbers may. False for any other name.
    static bool ParseLogName(const std::string& name, std::string* model, std::string* serial);
    // The path of the log of model and serial in folder's Joblog: the LogName file, or the file of the older
    // name when only that one exists, so that a printer keeps the log it has.
    static std::string LogFilePath(const std::string& folder, const std::string& model,
                                   const std::string& serial);

    const std::string& GetFilePath() const { return m_filePath; }
    // 0 when the file does not exist; otherwise OpenWithDriver("", readOnly). Opened for writing, the log is
    // put into write-ahead logging, so that readers (viewers, the command line, other SQLite tools) never
    // hold up the inserts, and no insert holds up a reader; it is also given its start time index when it
    // lacks one. A log whose columns are named in another language than the program's (it was made by the
    // program in that language) is read and written under its own names: statements may use either.
    int OpenDatabase(bool readOnly);
    // Copies Joblog/BASE.mdb to the file path and creates the table and its indexes (end and start time). 0 on
    // any failure, and then no file is left at the file path.
    int CreateDatabase(const JobLogPrinter& printer);
    // Inserts one job; 1 when stored, when the failure's state is ignored and the job (its number and start)
    // is in the log already, or for an empty record. 0 otherwise: a refused job is never reported as stored.
    // When the log was deleted or replaced since OpenDatabase, the insert goes into a fresh log (made from
    // the template) instead of the file that is gone. added (when given) tells whether this insert made a
    // new row, rather than finding the job stored already.
    int InsertJob(const JobLogPrinter& printer, int jobNumber, const std::string& record,
                  bool* added = nullptr);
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
    // Of the log line for an insert refused with an ignored state whose job is not in the log.
    static constexpr long kNotStoredPosition = 300;
    static std::string StartIndexStatement();
    // Sets the column aliases from the log's table: each column name of this language that the table lacks
    // goes to the same text of another installed language that it has.
    void LearnColumnNames();
    int InsertJobInPlace(const JobLogPrinter& printer, int jobNumber, const std::string& record, bool* added);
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
