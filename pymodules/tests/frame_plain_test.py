"""An extension module on the frame imported by a plain python3: its
functions with their docstrings and argument forms, an engine of its own, no
program to bind to, and the version of a file without version information."""
import os
import subprocess
import sys
import unittest

DLLS = sys.argv.pop(1)
sys.path.insert(0, DLLS)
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

    def test_a_failed_initialisation_raises_import_error_with_its_message(self):
        code = ("import sys; sys.path.insert(0, %r)\n"
                "try:\n    import zrnframetest\nexcept ImportError as e:\n    print('ImportError:', e)\n" % DLLS)
        env = dict(os.environ, ZRNFRAMETEST_FAIL="1")
        out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
        self.assertIn("ImportError: сбой инициализации", out.stdout, out.stderr)

    def test_second_import_is_the_same_module(self):
        import importlib
        self.assertIs(importlib.import_module("zrnframetest"), z)


if __name__ == "__main__":
    unittest.main()
