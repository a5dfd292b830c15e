"""zrnarticle, hostsys and xsltbridge imported by a plain python3, without the
program: the article module unbound, the registry on a private configuration
folder, directory watching on a temporary folder, XSLT 2.0 through the real
Saxon."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DLLS = sys.argv.pop(1)
_home = tempfile.mkdtemp(prefix="hostsys-plain-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(_home, "config")
sys.path.insert(0, DLLS)
import hostsys  # noqa: E402
import zrnarticle  # noqa: E402
import xsltbridge  # noqa: E402

KEY = r"Software\DeclDeskTest\hostsys"

SHEET = """<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:xs="http://www.w3.org/2001/XMLSchema">
<!-- a string parameter compares as the string '5', never as a number -->
<xsl:output method="text"/>
<xsl:param name="who" select="'nobody'"/>
<xsl:template match="/">
  <xsl:value-of select="string-join((for $i in /r/i return upper-case($i)), ',')"/>|<xsl:value-of select="$who"/>|<xsl:value-of select="$who eq '5'"/>
</xsl:template>
</xsl:stylesheet>"""
SOURCE = "<r><i>а</i><i>b</i></r>"


def tmp_files():
    return sorted(n for n in os.listdir(tempfile.gettempdir()) if n.startswith("decldesk-xslt-"))


class Registry(unittest.TestCase):
    def test_values_sections_and_the_object(self):
        reg = hostsys.CreateRegistry(KEY)
        reg.writestring("Пути", "Каталог", "/srv/данные")
        reg.writestring("Пути", "Второй", "2")
        self.assertEqual(reg.readstring("Пути", "Каталог"), "/srv/данные")
        self.assertEqual(hostsys.queryregvalue(KEY, "Пути", "Каталог"), "/srv/данные")
        self.assertEqual(hostsys.queryregsection(KEY, "Пути"), {"Каталог": "/srv/данные", "Второй": "2"})
        self.assertEqual(sorted(reg.readsectionkeys("Пути").split("\r\n")), ["", "Второй", "Каталог"])
        self.assertTrue(reg.readsectionkeys("Пути").endswith("\r\n"))
        reg.deletekey("Пути", "Второй")
        self.assertEqual(hostsys.queryregvalue(KEY, "Пути", "Второй", "нет"), "нет")
        reg.erasesection("Пути")
        self.assertEqual(hostsys.queryregsection(KEY, "Пути"), {})
        del reg

    def test_missing_values_and_sections(self):
        self.assertEqual(hostsys.queryregvalue(KEY, "Нет", "Нет"), "")
        self.assertEqual(hostsys.queryregvalue(KEY, "Нет", "Нет", "по умолчанию"), "по умолчанию")
        self.assertEqual(hostsys.queryregsection(KEY + r"\Нет", 5), {})
        reg = hostsys.CreateRegistry(KEY + r"\Пусто")
        self.assertEqual(reg.readstring("Нет", "Нет"), "")
        self.assertEqual(reg.readsectionkeys("Нет"), "")
        with self.assertRaises(TypeError):
            hostsys.queryregvalue(KEY, "Нет")
        with self.assertRaises(TypeError):
            hostsys.CreateRegistry(5)


class Misc(unittest.TestCase):
    def test_the_article_module_unbound(self):
        self.assertRegex(zrnarticle.version(), r"^\d+\.\d+\.\d+\.\d+$")
        self.assertEqual(zrnarticle.version.__doc__ or "", "")
        self.assertEqual([n for n in dir(zrnarticle) if not n.startswith("_")], ["version"])

    def test_guids_constants_and_machine(self):
        g = hostsys.CreateGuid()
        self.assertRegex(g, r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
        self.assertNotEqual(g, hostsys.CreateGuid())
        self.assertEqual(hostsys.CreateGuid.__doc__.splitlines()[-1].strip(), "Creates UNIQUE identifier")
        self.assertEqual([hostsys.FILE_NOTIFY_CHANGE_FILE_NAME, hostsys.FILE_NOTIFY_CHANGE_LAST_WRITE,
                          hostsys.FILE_NOTIFY_CHANGE_SECURITY], [1, 16, 256])
        mid = ""
        if os.path.exists("/etc/machine-id"):
            with open("/etc/machine-id") as f:
                mid = f.read().strip()
        if len(mid) == 32:
            self.assertEqual(hostsys.machine_guid().replace("-", ""), mid)
        # no window of the program in a plain interpreter
        self.assertEqual((hostsys.ShowWindow(12345, 5), hostsys.GetParent(12345), hostsys.is_minimized(1),
                          hostsys.is_maximized(0)), (False, 0, False, False))
        self.assertIsNone(xsltbridge.OleInitialize())
        self.assertIsNone(xsltbridge.OleUninitialize())


class DirectoryChanges(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hostsys-watch-")
        self.h = hostsys.get_directory_handle(self.dir)
        self.assertIsInstance(self.h, int)

    def tearDown(self):
        hostsys.close_handle(self.h)
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def append(self, name):
        with open(self.path(name), "a") as f:
            f.write("x")

    def test_actions_of_adding_writing_moving_and_removing(self):
        names = hostsys.FILE_NOTIFY_CHANGE_FILE_NAME
        cases = [
            (lambda: open(self.path("новый.txt"), "w").close(), names, (1, "новый.txt")),
            (lambda: self.append("новый.txt"), 16, (3, "новый.txt")),
            (lambda: os.rename(self.path("новый.txt"), self.path("b.txt")), names, (5, "b.txt")),
            (lambda: os.remove(self.path("b.txt")), names, (2, "b.txt")),
        ]
        for act, flt, expected in cases:
            act()
            self.assertEqual(hostsys.directory_changes(self.h, flt, False, 5), expected)
            hostsys.directory_changes(self.h, 0xFFFF, True, 0.2)  # the rest of the batch

    def test_moves_out_and_in_are_a_removal_and_an_addition(self):
        outside = tempfile.mkdtemp(prefix="hostsys-outside-")
        try:
            open(self.path("x"), "w").close()
            hostsys.directory_changes(self.h, 1, False, 5)
            os.rename(self.path("x"), os.path.join(outside, "x"))
            self.assertEqual(hostsys.directory_changes(self.h, 1, False, 5), (2, "x"))
            os.rename(os.path.join(outside, "x"), self.path("y"))
            self.assertEqual(hostsys.directory_changes(self.h, 1, False, 5), (1, "y"))
        finally:
            shutil.rmtree(outside)

    def test_a_batch_answers_its_last_record(self):
        for n in ("one", "two"):
            open(self.path(n), "w").close()
        self.assertEqual(hostsys.directory_changes(self.h, 1, False, 5), (1, "two"))

    def test_the_filter_and_the_subtree(self):
        os.mkdir(self.path("sub"))
        self.assertEqual(hostsys.directory_changes(self.h, 1, False, 0.3), (None, None))  # a folder is no file
        open(self.path("sub/inner"), "w").close()
        self.assertEqual(hostsys.directory_changes(self.h, 1, False, 0.3), (None, None))
        self.assertEqual(hostsys.directory_changes(self.h, 1, True, 0.3), (None, None))
        open(self.path("sub/second"), "w").close()
        self.assertEqual(hostsys.directory_changes(self.h, 1, True, 5), (1, "sub/second"))

    def test_the_wait_releases_the_interpreter_and_a_close_ends_it(self):
        answer = []
        t = threading.Thread(target=lambda: answer.append(hostsys.directory_changes(self.h)))
        t.start()
        time.sleep(0.3)
        counted = sum(1 for _ in range(1000))  # runs while the other thread waits
        hostsys.close_handle(self.h)
        t.join(5)
        self.assertEqual((counted, answer), (1000, [(None, None)]))
        self.assertEqual(hostsys.directory_changes(self.h, 16, False, 0.1), (None, None))
        hostsys.close_handle(self.h)

    def test_a_missing_folder_and_bad_arguments(self):
        self.assertIsNone(hostsys.get_directory_handle(self.path("нет")))
        self.assertIsNone(hostsys.get_directory_handle(""))
        self.assertEqual(hostsys.directory_changes(99999, 16, False, 0.1), (None, None))
        with self.assertRaises(TypeError):
            hostsys.directory_changes("x")


class Xslt2(unittest.TestCase):
    def setUp(self):
        self.before = tmp_files()

    def tearDown(self):
        self.assertEqual(tmp_files(), self.before)  # nothing left behind

    def test_sheet_as_text_or_file_with_string_parameters(self):
        self.assertEqual(xsltbridge.xslt2_transform_fss(SHEET, SOURCE, {}, True), "А,B|nobody|false")
        self.assertEqual(xsltbridge.xslt2_transform_fss(SHEET, SOURCE, {"who": "5"}, True), "А,B|5|true")
        tricky = "O'Neil \"x\" ') or ('1'='1"
        self.assertEqual(xsltbridge.xslt2_transform_fss(SHEET, SOURCE, {"who": tricky}, True),
                         "А,B|%s|false" % tricky)
        d = tempfile.mkdtemp()
        try:
            f = os.path.join(d, "s.xsl")
            with open(f, "w", encoding="utf-8") as out:
                out.write(SHEET)
            self.assertEqual(xsltbridge.xslt2_transform_fss(f, SOURCE, {"who": "файл"}), "А,B|файл|false")
        finally:
            shutil.rmtree(d)

    def test_errors(self):
        cases = [
            (("<xsl:stylesheet", SOURCE, {}, True), "EXsltError: "),
            ((SHEET, "<r>", {}, True), "EXsltError: "),
            (("/нет/такого.xsl", SOURCE, {}), "EFOpenError: "),
            ((SHEET, SOURCE, {"who": 5}, True), "TypeError: "),
            ((SHEET, SOURCE, {"a b": "1"}, True), "EXsltParameterError: "),
        ]
        for args, prefix in cases:
            with self.assertRaises(Exception) as raised:
                xsltbridge.xslt2_transform_fss(*args)
            self.assertIs(type(raised.exception), Exception)
            self.assertTrue(str(raised.exception).startswith(prefix), (args, str(raised.exception)))
        with self.assertRaises(TypeError):
            xsltbridge.xslt2_transform_fss(SHEET, SOURCE)

    def test_no_java(self):
        code = ("import sys; sys.path.insert(0, %r); import xsltbridge\n"
                "try:\n  xsltbridge.xslt2_transform_fss('<x/>', '<r/>', {}, True)\n"
                "except Exception as e: print(e)\n") % DLLS
        empty = tempfile.mkdtemp()
        try:
            out = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PATH=empty),
                                 capture_output=True, text=True, timeout=60).stdout
        finally:
            shutil.rmtree(empty)
        self.assertTrue(out.startswith("EXsltEngineMissing: "), out)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(_home, ignore_errors=True)
