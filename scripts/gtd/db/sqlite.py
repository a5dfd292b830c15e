"""SQLite databases of the host for the scripts.

sqlite_manager(dbname) opens, on connect(), the SQLite file that the host's
configuration names for the database (its "sqlite.file"); conn is the open
connection (None before and after). altcmd is a command run right after
connecting by managers that need one (empty: none). Values always go in as
parameters of query(), never into the command text.
"""
import sqlite3
import urllib.parse

import zrndbmanager


class sqlite_manager(object):
    def __init__(self, dbname="Справочники", readonly=True, filename=None):
        self.dbname = dbname
        self.readonly = readonly
        self.filename = filename
        self.conn = None
        self.altcmd = ""

    def path(self):
        """The file of the database: the one given, else the configuration's."""
        if self.filename:
            return self.filename
        return str(zrndbmanager.get_config(self.dbname, "sqlite.file", "") or "")

    def connect(self, just_test=False, *args, **kwargs):
        """Opens the database; with just_test closes it again (a check that it opens)."""
        path = self.path()
        if not path:
            raise RuntimeError("Для базы данных «%s» не задан файл (sqlite.file)" % self.dbname)
        # "ro" and "rw" never make a file the host does not know of
        uri = "file:%s?mode=%s" % (urllib.parse.quote(path), "ro" if self.readonly else "rw")
        self.conn = sqlite3.connect(uri, uri=True)
        if just_test:
            self.close()

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def query(self, command, params=()):
        """The rows of a command as dicts keyed by the column names in capitals."""
        if self.conn is None:
            self.connect()
        cursor = self.conn.cursor()
        cursor.execute(command, params)
        names = [d[0].upper() for d in cursor.description or ()]
        return [dict(zip(names, row)) for row in cursor.fetchall()]

    def __enter__(self):
        if self.conn is None:
            self.connect()
        return self

    def __exit__(self, *exc):
        self.close()
        return False
