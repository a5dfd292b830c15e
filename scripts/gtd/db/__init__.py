"""The scripts' way to the host's databases.

connect(dbname) answers a DB-API connection to a database of the host by its
name, with the parameters of the host's configuration: Python's sqlite3 for
SQLite files, psycopg2 for PostgreSQL. The caller closes it.
"""

import zrndbmanager


class DatabaseConfigError(Exception):
    """The configuration names no database the scripts can reach."""


def database_type(dbname):
    return zrndbmanager.get_typebyname(dbname)


def _config(dbname, key):
    return str(zrndbmanager.get_config(dbname, key, "") or "")


def describe(dbname):
    """Where the database lives, in a few words: its file or its server."""
    kind = database_type(dbname)
    if kind in ("SQLITE", "DBCIPHER"):
        return "%s, %s" % (kind, _config(dbname, "sqlite.file") or "файл не задан")
    if kind == "POSTGRES":
        host = _config(dbname, "pg.servername") or "localhost"
        port = _config(dbname, "pg.port")
        return "%s, %s%s/%s" % (kind, host, ":" + port if port else "", _config(dbname, "pg.dbname"))
    if kind == "BDE":
        return "%s, %s" % (kind, _config(dbname, "Каталог"))
    return kind


def _sqlite(dbname, readonly):
    import sqlite3
    import urllib.parse

    path = _config(dbname, "sqlite.file")
    if not path:
        raise DatabaseConfigError("Для базы данных «%s» не задан файл (sqlite.file)" % dbname)
    # mode "rw" never makes a file the host does not know of
    uri = "file:%s?mode=%s" % (urllib.parse.quote(path), "ro" if readonly else "rw")
    return sqlite3.connect(uri, uri=True)


# The embedded interpreter does not read the distribution's site folder; the
# driver is the distribution's package (python3-psycopg2), looked for there
# after everything else on the path, so it never hides a module of ours.
_DIST_PACKAGES = "/usr/lib/python3/dist-packages"


def _psycopg2():
    import importlib
    import os
    import sys

    try:
        return importlib.import_module("psycopg2")
    except ImportError:
        if not os.path.isdir(os.path.join(_DIST_PACKAGES, "psycopg2")):
            raise DatabaseConfigError("Для работы с PostgreSQL нужен модуль psycopg2 (пакет python3-psycopg2)")
        if _DIST_PACKAGES not in sys.path:
            sys.path.append(_DIST_PACKAGES)
        return importlib.import_module("psycopg2")


def _postgres(dbname):
    psycopg2 = _psycopg2()

    params = {
        "host": _config(dbname, "pg.servername") or None,
        "port": _config(dbname, "pg.port") or None,
        "user": _config(dbname, "pg.username") or None,
        "password": _config(dbname, "pg.password") or None,
        "dbname": _config(dbname, "pg.dbname").lower() or None,
    }
    # the same rule as the host's driver: with encryption the server is checked too
    if _config(dbname, "pg.sslmode") == "Да":
        params["sslmode"] = "verify-full"
        params["sslrootcert"] = _config(dbname, "pg.sslrootcert") or None
    else:
        params["sslmode"] = "prefer"
    return psycopg2.connect(**{k: v for k, v in params.items() if v is not None})


def connect(dbname, readonly=False):
    kind = database_type(dbname)
    if kind == "SQLITE":
        return _sqlite(dbname, readonly)
    if kind == "POSTGRES":
        return _postgres(dbname)
    raise DatabaseConfigError("Скрипты не работают с базами данных типа %s («%s»)" % (kind, dbname))
