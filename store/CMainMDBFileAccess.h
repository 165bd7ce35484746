// One printer's job log: the database file named after the model and serial number in the installation's Joblog
// folder, its "JobLog" table laid out after the plug-in's column list, inserts, queries and deletion.
#pragma once

#include "store/CMDBFileAccess.h"
#include "store/JobLogFileLock.h"
#include "store/JobLogPrinter.h"

#include <optional>
#include <string>
#include <vector>

namespace tallywick::store {

class CMainMDBFileAccess : public CMDBFileAccess {
public:
    // Sets the file path and the deletion lock; does not touch the database file. The first object of a
    // process adds the user data source "Tallywick" for the user's own tools when it is missing; none ever
    // removes it, and no connect of ours depends on it.
    CMainMDBFileAccess(const std::string& model, const std::string& serial);
    // The same for the job store server of this connection string, or (empty) for the file whatever the
    // setting says (a migration reads the files while the setting names the server).
    CMainMDBFileAccess(const std::string& model, const std::string& serial, const std::string& server);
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
    // Whether this log is the printer's jobs on the job store server (JobStoreServer::ConnectionString was
    // set when the object was made) rather than its file. The file path is still worked out: it names the
    // printer to the deletion lock and to the collector's hold on the log.
    bool UsesServer() const { return !m_server.empty(); }
    // The printer's plug-in columns, which name the ink columns of a log on the server (a file's table has
    // them already). Set it before OpenDatabase.
    void SetPrinter(const JobLogPrinter& printer)
    {
        m_printer = printer;
        m_hasPrinter = true;
    }
    // Whether the log exists: the file, or the printer on the server (connecting to it). A server that cannot
    // be reached may hold it: true then, and the OpenDatabase that follows fails and says why.
    bool LogExists();
    // On the server: connects (making or upgrading the schema) and names the printer to the session
    // (current_setting('tallywick.serial')). Opened read-only, it also shows the printer's jobs to the job
    // log queries as the table "JobLog" of its file would, plus the columns rowid, tallywick_start and
    // tallywick_end (the start and end as times, which the server's queries sort and filter on).
    // For a file: 0 when the file does not exist; otherwise OpenWithDriver("", readOnly). Opened for writing,
    // the log is put into write-ahead logging, so that readers (viewers, the command line, other SQLite
    // tools) never hold up the inserts, and no insert holds up a reader; it is also given its start time
    // index when it lacks one.
    // A log whose columns are named in another language than the program's (it was made by the program in
    // that language) is read and written under its own names: statements may use either.
    int OpenDatabase(bool readOnly);
    // On the server: adds the printer (kept when it is there). For a file: copies Joblog/BASE.mdb to the file
    // path and creates the table and its indexes (end and start time). 0 on any failure, and then no file is
    // left at the file path.
    int CreateDatabase(const JobLogPrinter& printer);
    // Inserts one job; on the server a job stored already (by this or another collector) is kept as it is and
    // the insert counts as stored. 1 when stored, when the failure's state is ignored and the job (its number
    // and start) is in the log already, or for an empty record. 0 otherwise: a refused job is never reported
    // as stored. When the log was deleted or replaced since OpenDatabase, the insert goes into a fresh log
    // (made from the template) instead of the file that is gone. added (when given) tells whether this
    // insert made a new row, rather than finding the job stored already.
    int InsertJob(const JobLogPrinter& printer, int jobNumber, const std::string& record,
                  bool* added = nullptr);
    // Characters 4 to 7 of the record read as hexadecimal up to the first other character; 0 when none.
    static int GetJobNumber(const std::string& record);
    // SELECT * FROM JobLog <where> [ORDER BY <order> ASC|DESC]; the result of OpenRecordset.
    int SelectJobs(const std::string& orderColumn, bool ascending, const std::string& whereClause);
    // Deletes the file under the lock (waiting up to 5000 ms). 1 whenever the path is set, 0 for an empty
    // path. On the server: deletes the printer and its jobs; 0 when that fails.
    int DeleteDatabase();

    // Takes or renews this printer's lease for collector on the server, for seconds (fractions for tests):
    // true when collector holds it now, false when another collector's lease has not yet run out (or the
    // server cannot be asked). One statement, so that of two collectors asking at once one gets it.
    bool TakeLease(const std::string& collector, double seconds);
    // Ends every lease collector holds on the job store server of connectionString, so that other collectors
    // take its printers at their next visit instead of after the lease's length: for a collector that stops.
    // The leases stay, run out, naming their last holder. False when the server cannot be asked.
    static bool ReleaseLeases(const std::string& connectionString, const std::string& collector);
    // The collector holding this printer's lease and whether the lease has run out; false when none.
    bool LeaseHolder(std::string* collector, bool* expired);

    // What CopyFromFile found and did.
    struct CopyCounts {
        long fileJobs = 0;   // the jobs the file holds
        long copied = 0;     // the jobs this copy stored (the others were on the server already)
        long serverJobs = 0; // the printer's jobs on the server afterwards
    };
    // Copies every job of the printer's job log file at filePath into the server (UsesServer), each job once
    // however often it runs, in batches of one transaction each, so that an interrupted copy keeps what it
    // wrote and the next run goes on. The file is only read. 1 when every job of the file was stored; 0
    // with the reason in error.
    int CopyFromFile(const std::string& filePath, const JobLogPrinter& printer, CopyCounts* counts,
                     std::string* error);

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
    // The server's side of OpenDatabase, CreateDatabase, InsertJob and DeleteDatabase.
    // Connects for writing, or (reading) with JobStoreServer::ReadingConnectionString; a connection of the
    // other kind is given back first.
    int ConnectServer(bool reading = false);
    int OpenOnServer(bool readOnly);
    int CreateOnServer(const JobLogPrinter& printer);
    int InsertOnServer(const JobLogPrinter& printer, int jobNumber, const std::string& record, bool* added);
    // One job from its texts: identifiers 1 to 19 at their place (7 unused) and the inks'. inserted, when
    // given, tells whether the job was new.
    using Texts = std::vector<std::optional<std::string>>;
    int InsertTexts(int jobNumber, const Texts& texts, const Texts& inkTexts, bool* inserted);
    // The ten values of one job's row, appended to values.
    void AppendJobValues(Parameters& values, int jobNumber, const Texts& texts, const Texts& inkTexts) const;
    // Inserts rows jobs (their values appended one after the other); inserted receives the new ones.
    int InsertRows(const Parameters& values, size_t rows, long* inserted);
    // After a failed statement: a lost connection is noted (and logged once) and closed, so that the next
    // call connects again.
    void AfterServerFailure();
    int InsertJobInPlace(const JobLogPrinter& printer, int jobNumber, const std::string& record, bool* added);
    // A new job log: read and write for its owner and its group (the users who share the Joblog folder).
    static constexpr unsigned kJobLogMode = 0660;
    void RemoveFile() const;
    // True while the file path still names the file that OpenDatabase opened for writing.
    bool IsOpenedFileInPlace() const;

    JobLogFileLock m_fileLock;
    std::string m_serial; // as the server holds them (JobStoreServer::Utf8)
    std::string m_model;
    std::string m_server; // the connection string; empty for the file
    JobLogPrinter m_printer;
    bool m_hasPrinter = false;
    bool m_printerKnown = false; // the printer's row is on the server (seen or added on this connection)
    bool m_viewMade = false;     // the session view "JobLog" exists on this connection
    bool m_reading = false;      // the connection is one for reading (ReadingConnectionString)
    std::string m_filePath;
    // The identity (device, inode) of the file opened for writing; 0 when none.
    unsigned long long m_openedDevice = 0;
    unsigned long long m_openedInode = 0;
};

} // namespace tallywick::store
