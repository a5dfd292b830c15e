"""zrnExport imported by a plain python3, without the program: a template of
the engine written to PDF with the functions of a script object."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv.pop(1))
import zrnExport  # noqa: E402

TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxPlain">
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="Title" Height="10">
        <TfrxMemoView Name="zrnTitle" Width="150" Height="6" Text="[TITLE]"/>
      </TfrxReportTitle>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
"""


class Rec:
    def get_functions(self):
        return ["function TITLE: String"]

    def execute(self, name, params):
        return "Без программы"


class PlainExport(unittest.TestCase):
    def test_writes_the_pdf(self):
        with tempfile.TemporaryDirectory() as folder:
            template = os.path.join(folder, "plain.fr3")
            with open(template, "w", encoding="utf-8") as f:
                f.write(TEMPLATE)
            pdf = os.path.join(folder, "plain.pdf")
            self.assertTrue(zrnExport.pdf_export(template, pdf, Rec()))
            with open(pdf, "rb") as f:
                self.assertTrue(f.read(5) == b"%PDF-")

    def test_a_missing_template_raises_its_text(self):
        with self.assertRaisesRegex(RuntimeError, "Шаблон отчета \\(nothing.fr3\\) не найден"):
            zrnExport.pdf_export("nothing.fr3", "x.pdf", None)


if __name__ == "__main__":
    unittest.main()
