"""dbcipher in a plain python3, without the program: the scrambler, and the
manager over SQLCipher with a stand-in for the host's database settings."""
import os
import shutil
import sys
import tempfile
import types
import unittest

DLLS, SCRIPTS = sys.argv.pop(1), sys.argv.pop(1)
sys.path[:0] = [DLLS, SCRIPTS]
SETTINGS = {}
sys.modules["zrndbmanager"] = types.SimpleNamespace(
    get_config=lambda db, key, default="": SETTINGS.get((db, key), default))
import dbcipher  # noqa: E402


class Scrambler(unittest.TestCase):
    def test_the_key_and_o(self):
        self.assertEqual((dbcipher.lmask, len(dbcipher.nmask), dbcipher.c), (39, 39, dbcipher.mask[-1]))
        self.assertEqual(dbcipher.nmask, [ord(ch) for ch in dbcipher.mask])
        self.assertEqual(dbcipher.__doc__, "\n    Работа с зашифрованными данными в sqlite\n")
        self.assertEqual(dbcipher.sqlite_manager.__module__, "gtd.db.sqlite")
        self.assertEqual(dbcipher.dbcipher_manager.__module__, "dbcipher")
        self.assertEqual(dbcipher.o(b""), b"")
        data = bytes(range(256)) * 2
        self.assertEqual(dbcipher.o(dbcipher.o(data)), data)
        # the key starts again at position 39
        z = dbcipher.o(b"\0" * 80)
        self.assertEqual((z[:39], z[39:78]), (dbcipher.mask.encode(), dbcipher.mask.encode()))
        self.assertEqual(dbcipher.o(dbcipher.o("Latin-1 ÿ")), "Latin-1 ÿ")
        with self.assertRaises(ValueError):
            dbcipher.o("Ж")


class Manager(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dbcipher-plain-")
        self.file = os.path.join(self.dir, "s.db3")
        open(self.file, "wb").close()
        conn = dbcipher._Connection(self.file)
        conn.execute("PRAGMA key = 'it''s'")
        conn.execute("create table T (A text, B blob, C real)")
        conn.execute("insert into T values (?, ?, ?)", ("а", b"\x00\x01", 1.5))
        conn.commit()
        conn.close()
        SETTINGS.clear()
        SETTINGS[("Шифр", "dbcipher.key")] = "it's"

    def tearDown(self):
        shutil.rmtree(self.dir)

    def manager(self, altcmd=None):
        m = dbcipher.dbcipher_manager("Шифр", readonly=False, filename=self.file)
        if altcmd is None:
            del m.altcmd
        else:
            m.altcmd = altcmd
        return m

    def test_the_alternative_command_or_the_key(self):
        for altcmd in ("PRAGMA key = 'it''s'", "это не команда", "", None):
            m = self.manager(altcmd)
            self.assertIsNone(m.connect())
            self.assertEqual(m.query("select A, B, C from T where A = :a", {"a": "а"}),
                             [{"A": "а", "B": b"\x00\x01", "C": 1.5}], altcmd)
            m.close()

    def test_a_test_connect_issues_nothing(self):
        m = self.manager("это не команда")
        self.assertIsNone(m.connect(True))
        self.assertIsNone(m.conn)

    def test_wrong_or_missing_keys_and_closed_connections(self):
        SETTINGS[("Шифр", "dbcipher.key")] = "not it"
        m = self.manager("")
        m.connect()
        with self.assertRaises(dbcipher.DatabaseError):
            m.query("select * from T")
        m.close()
        del SETTINGS[("Шифр", "dbcipher.key")]
        with self.assertRaises(dbcipher.DatabaseError) as e:
            self.manager("").connect()
        self.assertIn("dbcipher.key", str(e.exception))
        SETTINGS[("Шифр", "dbcipher.key")] = "it's"
        m = self.manager("")
        m.connect()
        cursor = m.conn.cursor()
        cursor.execute("select count(*) from T")
        self.assertEqual(([d[0] for d in cursor.description], cursor.fetchall()), (["count(*)"], [(1,)]))
        with self.assertRaises(dbcipher.ProgrammingError):
            cursor.execute("select ?", ())
        with self.assertRaises(dbcipher.ProgrammingError):
            cursor.execute("select 1; select 2")
        conn = m.conn
        m.close()
        for call in (conn.cursor, conn.commit, lambda: cursor.execute("select 1")):
            with self.assertRaises(dbcipher.ProgrammingError):
                call()
        with self.assertRaises(Exception):
            dbcipher.dbcipher_manager("Шифр", filename=os.path.join(self.dir, "нет.db3")).connect()
        self.assertFalse(os.path.exists(os.path.join(self.dir, "нет.db3")))

    def test_changes_need_a_commit(self):
        m = self.manager("")
        m.connect()
        c = m.conn.cursor().execute("insert into T (A) values (?)", ("б",))
        self.assertEqual(c.rowcount, 1)
        m.conn.rollback()
        m.conn.cursor().execute("insert into T (A) values (?)", ("в",))
        m.conn.commit()
        m.close()
        m.connect()
        self.assertEqual([r["A"] for r in m.query("select A from T order by A")], ["а", "в"])
        m.close()


if __name__ == "__main__":
    unittest.main()
