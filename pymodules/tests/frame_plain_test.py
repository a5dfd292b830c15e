"""An extension module on the frame imported by a plain python3: its
functions with their docstrings and argument forms, an engine of its own, no
program to bind to, and the version of a file without version information."""
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import zrnframetest as z  # noqa: E402


class FramePlainPython(unittest.TestCase):
    def test_table_engine_binding_version(self):
        self.assertEqual(z.echo("Привет"), "Привет")
        self.assertEqual(z.echo.__doc__, "answers the text")
        self.assertEqual(z.listen.__doc__, "hears a script event")
        self.assertEqual(z.state(), [True, False, "0.0.0.0"])
        # unbound: a host event is not subscribed
        self.assertIs(z.listen_host("STOPSERVER"), False)
        with self.assertRaises(TypeError):
            z.echo(1)
        with self.assertRaises(TypeError):
            z.echo()

    def test_second_import_is_the_same_module(self):
        import importlib
        self.assertIs(importlib.import_module("zrnframetest"), z)


if __name__ == "__main__":
    unittest.main()
