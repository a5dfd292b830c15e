"""zrnxmldocs imported by a plain python3, without the program: the import
raises nothing and every function answers what it answers without a host."""
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import zrnxmldocs as z  # noqa: E402


class Owner:
    pass


class Doc:
    def get_select_mode(self):
        return True


class Lst:
    def get_select_mode(self):
        return False

    def get_result(self):
        return "r"


class Status:
    def set_err_msg(self, text):
        self.text = text


class PlainPython(unittest.TestCase):
    def test_no_host_answers(self):
        owner = Owner()
        self.assertIs(z.showxml(Doc(), owner, "<a/>"), owner)
        self.assertIs(z.showxmlsource("<a>Привет</a>"), True)
        self.assertEqual(z.get_current(), "")
        self.assertEqual(z.showlist(Lst()), "")
        self.assertEqual(z.showdecllist(Lst(), 0), "")
        self.assertIs(z.find_node(0, None), False)
        self.assertIs(z.show_text("x"), False)
        self.assertIsNone(z.select_from_menu(None))
        status = Status()
        self.assertIs(z.excel_to_fd("a.xlsx", None, status), False)
        self.assertEqual(status.result_code, -1)

    def test_argument_forms(self):
        for call in (lambda: z.showxml(Doc(), Owner()), lambda: z.showxmlsource(1),
                     lambda: z.find_node("0", None), lambda: z.showdecllist(Lst(), 1.5)):
            with self.assertRaises(TypeError):
                call()


if __name__ == "__main__":
    unittest.main()
