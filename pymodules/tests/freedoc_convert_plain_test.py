"""The default free-form controller's converter of Office files in a plain
python3: a .docx by the editor's OOXML rules, a workbook through excel_to_fd,
a group with labels and messages, .rtf through LibreOffice present and hidden."""
import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

DLLS, SCRIPTS = sys.argv.pop(1), sys.argv.pop(1)
sys.path[:0] = [DLLS, SCRIPTS]
from gtd.modules.xmldocs import officefd  # noqa: E402
from gtd.modules.xmldocs.freedoc import FreeDocument  # noqa: E402

NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def p(text, style=None, num=None, bold=False, jc=None):
    ppr = ""
    if style or num is not None or jc:
        ppr = "<w:pPr>%s%s%s</w:pPr>" % (
            '<w:pStyle w:val="%s"/>' % style if style else "",
            '<w:numPr><w:ilvl w:val="%d"/><w:numId w:val="1"/></w:numPr>' % num if num is not None else "",
            '<w:jc w:val="%s"/>' % jc if jc else "")
    runs = ""
    for i, part in enumerate(text.split("\t")):
        if i:
            runs += "<w:r><w:tab/></w:r>"
        if part:
            runs += "<w:r>%s<w:t xml:space=\"preserve\">%s</w:t></w:r>" % ("<w:rPr><w:b/></w:rPr>" if bold else "", part)
    return "<w:p>%s%s</w:p>" % (ppr, runs)


def tc(content, span=1, merge=None):
    pr = ""
    if span > 1 or merge:
        pr = "<w:tcPr>%s%s</w:tcPr>" % ('<w:gridSpan w:val="%d"/>' % span if span > 1 else "",
                                        '<w:vMerge w:val="%s"/>' % merge if merge == "restart" else
                                        "<w:vMerge/>" if merge else "")
    return "<w:tc>%s%s</w:tc>" % (pr, content)


def tbl(rows, cols):
    grid = "<w:tblGrid>%s</w:tblGrid>" % ("<w:gridCol/>" * cols)
    return "<w:tbl>%s%s</w:tbl>" % (grid, "".join("<w:tr>%s</w:tr>" % "".join(r) for r in rows))


def write_docx(path, body):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("word/document.xml", "<w:document %s><w:body>%s</w:body></w:document>" % (NS, body))
        z.writestr("word/styles.xml", '<w:styles %s><w:style w:styleId="H1"><w:name w:val="heading 1"/></w:style>'
                                      "</w:styles>" % NS)
        z.writestr("word/numbering.xml",
                   '<w:numbering %s><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/>'
                   '</w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>'
                   '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % NS)


def compact(elements):
    return "".join(ET.tostring(e, encoding="unicode") for e in elements)


class Converter(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="freedoc-convert-")
        self.docx = os.path.join(self.dir, "письмо.docx")
        nested = tbl([[tc(p("n1")), tc(p("n2"))]], 2)
        write_docx(self.docx, p("Заголовок", style="H1") + p("пункт", num=0) + p("подпункт", num=1) +
                   p("A\tB", bold=True) + p("Таблица", style="H1") +
                   tbl([[tc(p("шапка", jc="center"), span=2), tc(p("c"), merge="restart")],
                        [tc(p("x")), tc(p("y")), tc(p(""), merge="continue")],
                        [tc(nested + p("рядом")), tc(p("")), tc(p(""))]], 3))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_docx_by_the_ooxml_rules(self):
        params = {"ФД.WinWord_Маркер": "42", "ФД.WinWord_ОтступМаркера": "0", "ФД.WinWord_ОтступУровня": "32",
                  "ФД.WinWord_ОтступТекста": "32", "ФД.WinWord_ОпознованиеЗаголовка": "1"}
        text = compact(officefd.DocxReader(self.docx, params, version=8).body())
        self.assertTrue(text.startswith(
            "<TextSection><SectionName>Заголовок</SectionName><TextPara>* пункт</TextPara>"
            "<TextPara> 1. подпункт</TextPara><TextPara style=\"Bold\">A\tB</TextPara></TextSection>"), text)
        # the title before the table is its name; spans and the vertical merge
        self.assertIn("<Table cols=\"3\"><TableName>Таблица</TableName><ColumnSpec>C1</ColumnSpec>", text)
        self.assertIn("<TableCell morecols=\"2\" namest=\"C1\" nameend=\"C2\" align=\"Center\">"
                      "<TextPara>шапка</TextPara></TableCell><TableCell morerows=\"2\"><TextPara>c</TextPara>", text)
        self.assertIn("<TableRow><TableCell><TextPara>x</TextPara></TableCell><TableCell><TextPara>y</TextPara>"
                      "</TableCell></TableRow>", text)
        # a cell whose first item is a table: an entry cell with its entry table
        self.assertIn("<EntryCell><EntryTable cols=\"2\"><EntryRow><TableCell><TextPara>n1</TextPara>", text)
        # tables as text with a separator
        params["ФД.WinWord_Таблицы"] = "59"
        text = compact(officefd.DocxReader(self.docx, params).body())
        self.assertIn("<TableCell><TextPara>n1;n2</TextPara><TextPara>рядом</TextPara></TableCell>", text)
        # titles not recognised: plain paragraphs
        params["ФД.WinWord_ОпознованиеЗаголовка"] = "0"
        self.assertNotIn("SectionName", compact(officefd.DocxReader(self.docx, params).body()))

    def test_a_group_with_labels_and_messages(self):
        import openpyxl
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Лист1"
        sheet["A1"] = "Итого"
        sheet.merge_cells("A1:B1")
        sheet["A3"] = 1
        sheet["B3"] = "шт"
        xlsx = os.path.join(self.dir, "счёт.xlsx")
        book.save(xlsx)
        missing = os.path.join(self.dir, "нет.docx")
        doc = FreeDocument(version=9)
        text, count, messages = doc.cnv_msofiles_to_xml(
            filenames="\n".join([xlsx, missing, self.docx]), err_ret=True, use_label=True,
            imp_param={"ФД.Excel_Строка": "1", "ФД.Excel_Ячейки": "1"}, show_progress=True, cnv_type=0,
            trailing_line=True, block_num=2)
        self.assertEqual(count, 2)
        self.assertEqual(messages, [{"index": 2, "file": missing, "err_msg": "Не найден файл: " + missing,
                                     "err_code": 1}])
        root = ET.fromstring(text)
        self.assertEqual(root.find("DocumentHead/DocumentName").text, "счёт.xlsx")
        self.assertIn("<!--2:1=счёт.xlsx-->", text)
        self.assertIn("<!--2:3=письмо.docx-->", text)
        # the empty row ends the first table: two tables of the sheet
        self.assertEqual(len(root.findall("DocumentBody/Table")), 3)
        self.assertLess(text.index("Итого"), text.index("2:3=письмо.docx"))
        # nothing convertible: no text, the messages
        self.assertEqual(doc.cnv_msofiles_to_xml(filenames=missing)[:2], ("", 0))

    def test_rtf_through_libreoffice_present_and_hidden(self):
        rtf = os.path.join(self.dir, "note.rtf")
        with open(rtf, "w", encoding="ascii") as f:
            f.write("{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Hello RTF\\par}")
        saved = os.environ.get("PATH", "")
        os.environ["PATH"] = self.dir  # no soffice here
        try:
            text, count, messages = officefd.cnv_msofiles_to_xml(filenames=rtf)
        finally:
            os.environ["PATH"] = saved
        self.assertEqual((text, count), ("", 0))
        self.assertIn(rtf, messages[0]["err_msg"])
        self.assertIn("LibreOffice", messages[0]["err_msg"])
        if not officefd.office_program():
            self.skipTest("LibreOffice is not installed")
        text, count, messages = officefd.cnv_msofiles_to_xml(filenames=rtf)
        self.assertEqual((count, messages), (1, []))
        self.assertIn("Hello RTF", text)


if __name__ == "__main__":
    unittest.main()
