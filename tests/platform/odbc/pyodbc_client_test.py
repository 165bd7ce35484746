"""A user's own Python tool on a job log: pyodbc with its default settings, through the real unixODBC driver
manager and our driver, on a private registration in a temporary folder.

Usage: pyodbc_client_test.py <installation folder>. Exits non-zero when anything fails, pyodbc's import included.
"""
import os
import shutil
import sys
import tempfile
import unittest

INSTALLATION = sys.argv.pop(1) if len(sys.argv) > 1 else ""
FOLDER = tempfile.mkdtemp(prefix="tallywick-pyodbc-")
# The driver manager reads these once, at its first use in the process: before pyodbc connects.
shutil.copy(os.path.join(INSTALLATION, "odbc", "odbcinst.ini"), os.path.join(FOLDER, "odbcinst.ini"))
os.environ["ODBCSYSINI"] = FOLDER
os.environ["ODBCINI"] = os.path.join(FOLDER, "odbc.ini")

import pyodbc  # noqa: E402  (after the environment is set)

DRIVER = "Microsoft Access Driver (*.mdb)"
JOB_NO, JOB_NAME, START = "ジョブ番号", "ジョブ名", "開始日時"


class PyodbcClientTest(unittest.TestCase):
    def setUp(self):
        self.db = os.path.join(tempfile.mkdtemp(dir=FOLDER), "Morvi 44_SN0001.mdb")
        shutil.copy(os.path.join(INSTALLATION, "Joblog", "BASE.mdb"), self.db)
        with open(os.environ["ODBCINI"], "w", encoding="utf-8") as ini:
            ini.write(f"[Tallywick]\nDriver={DRIVER}\nDBQ={self.db}\n")
        # A job log as the store makes it: CHAR(50) columns named by the catalogue, a two-column key.
        with self.connect() as cnxn:
            cnxn.execute(f"CREATE TABLE JobLog ([{JOB_NO}] CHAR(50), [{JOB_NAME}] CHAR(50), [{START}] CHAR(50), "
                         f"PRIMARY KEY([{JOB_NO}],[{START}]))")
            cnxn.execute(f"CREATE INDEX [End] ON JobLog ([{START}])")
            cnxn.execute("INSERT INTO JobLog VALUES ('7', 'ポスター 日本 Bob''s', '2026/12/01 10:00:00')")
            cnxn.commit()

    def connect(self, **options):
        return pyodbc.connect(f"DRIVER={{{DRIVER}}};DBQ={self.db}", **options)

    def test_reads_japanese_names_and_values(self):
        # Through the data source as well as by the driver's name.
        for cnxn in (pyodbc.connect("DSN=Tallywick"), self.connect()):
            with cnxn:
                cursor = cnxn.execute("SELECT * FROM JobLog")
                self.assertEqual([d[0] for d in cursor.description], [JOB_NO, JOB_NAME, START])
                self.assertEqual([d[1] for d in cursor.description], [str, str, str])
                self.assertEqual([tuple(r) for r in cursor.fetchall()],
                                 [("7", "ポスター 日本 Bob's", "2026/12/01 10:00:00")])

    def test_parameters_of_each_kind(self):
        with self.connect() as cnxn:
            long_name = "長い名前" * 100  # 400 characters: more than a CHAR(50) is declared to hold
            cursor = cnxn.cursor()
            cursor.execute("INSERT INTO JobLog VALUES (?, ?, ?)", "8", long_name, "2026/12/02 09:00:00")
            self.assertEqual(cursor.rowcount, 1)
            cursor.execute("INSERT INTO JobLog VALUES (?, ?, ?)", 9, None, 1.5)
            cnxn.commit()
            row = cnxn.execute(f"SELECT [{JOB_NAME}] FROM JobLog WHERE [{JOB_NO}] = ?", "8").fetchone()
            self.assertEqual(row[0], long_name)
            row = cnxn.execute(f"SELECT [{JOB_NAME}], [{START}] FROM JobLog WHERE [{JOB_NO}] = ?", 9).fetchone()
            self.assertEqual(tuple(row), (None, "1.5"))
            self.assertEqual(cnxn.execute(f"SELECT count(*) FROM JobLog WHERE [{JOB_NAME}] LIKE ?",
                                          "%日本%").fetchone()[0], 1)
            cursor.execute(f"UPDATE JobLog SET [{JOB_NAME}] = ? WHERE [{JOB_NO}] IN (?, ?)", "x", "7", "8")
            self.assertEqual(cursor.rowcount, 2)
            cnxn.rollback()

    def test_catalogue(self):
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            tables = [(t.table_name, t.table_type) for t in cursor.tables()]
            self.assertEqual(tables, [("JobLog", "TABLE")])
            columns = list(cursor.columns(table="JobLog"))
            self.assertEqual([c.column_name for c in columns], [JOB_NO, JOB_NAME, START])
            self.assertEqual({(c.type_name, c.data_type, c.column_size) for c in columns},
                             {("CHAR", pyodbc.SQL_WCHAR, 100)})
            self.assertEqual([c.ordinal_position for c in columns], [1, 2, 3])
            self.assertEqual([c.column_name for c in cursor.columns(table="JobLog", column="ジョブ%")],
                             [JOB_NO, JOB_NAME])
            keys = sorted((k.key_seq, k.column_name) for k in cursor.primaryKeys("JobLog"))
            self.assertEqual(keys, [(1, JOB_NO), (2, START)])
            indexes = {(s.index_name, s.column_name) for s in cursor.statistics("JobLog") if s.index_name}
            self.assertIn(("End", START), indexes)
            self.assertEqual(list(cursor.foreignKeys(table="JobLog")), [])
            self.assertIn("CHAR", [t.type_name for t in cursor.getTypeInfo(pyodbc.SQL_WCHAR)])

    def test_errors_carry_their_states(self):
        with self.connect() as cnxn:
            with self.assertRaises(pyodbc.IntegrityError) as duplicate:
                cnxn.execute("INSERT INTO JobLog VALUES ('7', 'again', '2026/12/01 10:00:00')")
            self.assertEqual(duplicate.exception.args[0], "23000")
            with self.assertRaises(pyodbc.ProgrammingError) as missing:
                cnxn.execute("SELECT * FROM Missing")
            self.assertEqual(missing.exception.args[0], "42S02")
            with self.assertRaises(pyodbc.Error) as column:
                cnxn.execute("SELECT [無い列] FROM JobLog")
            self.assertEqual(column.exception.args[0], "42S22")
            self.assertIn("無い列", column.exception.args[1])

    def test_description_says_which_columns_take_null(self):
        with self.connect() as cnxn:
            cnxn.execute("CREATE TABLE Counted (n INTEGER NOT NULL, s CHAR(50))")
            cursor = cnxn.execute("SELECT n, s, n + 1 FROM Counted")
            self.assertEqual([d[6] for d in cursor.description][:2], [False, True])

    def test_a_large_result_comes_row_by_row(self):
        # The default cursor is forward-only: every row of a long result comes through fetchone in order.
        with self.connect() as cnxn:
            cnxn.execute("CREATE TABLE Many (n INTEGER NOT NULL)")
            cnxn.execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5000) "
                         "INSERT INTO Many SELECT n FROM c")
            cursor = cnxn.execute("SELECT n FROM Many ORDER BY n")
            self.assertEqual(cursor.rowcount, -1)
            seen = [row[0] for row in iter(cursor.fetchone, None)]
            self.assertEqual(seen, list(range(1, 5001)))

    def test_an_open_reader_does_not_hold_up_the_worker(self):
        # pyodbc leaves auto-commit off: a user who reads and keeps the connection open never commits.
        reader = self.connect()
        self.assertEqual(len(reader.execute("SELECT * FROM JobLog").fetchall()), 1)
        with self.connect(autocommit=True) as worker:
            worker.execute("INSERT INTO JobLog VALUES ('10', 'next', '2026/12/03 08:00:00')")
        self.assertEqual(len(reader.execute("SELECT * FROM JobLog").fetchall()), 2)
        reader.close()


if __name__ == "__main__":
    try:
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
