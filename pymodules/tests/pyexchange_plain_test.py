"""zrnxmlsoap, zrnxmlarch, zrndeclarch and zrnxmlview imported by a plain
python3, without the program: the imports raise nothing, the functions are
there and answer what they answer without a host."""
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import zrndeclarch  # noqa: E402
import zrnxmlarch  # noqa: E402
import zrnxmlsoap  # noqa: E402
import zrnxmlview  # noqa: E402


class Struct:
    def __init__(self):
        self.calls = []

    def addtable(self, *args):
        self.calls.append(args)

    def addfield(self, *args, **kw):
        self.calls.append(args)


class PlainPython(unittest.TestCase):
    def test_exchange(self):
        self.assertIs(zrnxmlsoap.test(), True)
        self.assertEqual(zrnxmlsoap.get_current(), "")
        self.assertRegex(zrnxmlsoap.version(), r"^\d+\.\d+\.\d+\.\d+$")
        self.assertIsNone(zrnxmlsoap.about())
        self.assertEqual([getattr(zrnxmlsoap, n).__doc__ or "" for n in ("get_current", "test", "version", "about")],
                         ["", "", "", ""])

    def test_archives(self):
        self.assertEqual([n for n in dir(zrnxmlarch) if not n.startswith("_") and n != "NativeObject"], [])
        s = Struct()
        self.assertIs(zrndeclarch.init_db_struct(s, "Данные"), False)
        self.assertEqual(s.calls, [])
        with self.assertRaises(TypeError):
            zrndeclarch.init_db_struct(s)

    def test_viewer(self):
        self.assertIsNone(zrnxmlview.showxml(""))
        with self.assertRaises(TypeError):
            zrnxmlview.showxml(5)


if __name__ == "__main__":
    unittest.main()
