"""Office files as free-form documents: the default controller's converter.

cnv_msofiles_to_xml turns a list of Office files into one FreeDoc text: Excel
workbooks through zrnxmldocs.excel_to_fd with a converter of this package,
Word documents (.docx) read here by the OOXML rules of the free-form editor
(paragraphs, titles, tabs, numbering as list markers, tables with their column
spans and vertical merges, nested tables), .doc and .rtf turned into .docx by
LibreOffice first. Each file's data may be preceded by its label (an XML
comment "n=name"); the answer is the text, the number of files imported and
the messages, one dictionary a file that failed.
"""

import datetime
import os
import shutil
import subprocess
import tempfile
import uuid
import xml.etree.ElementTree as ET
import zipfile

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"

# the OOXML part names read; nothing is extracted to disk by its name
DOCUMENT_PART = "word/document.xml"
NUMBERING_PART = "word/numbering.xml"
STYLES_PART = "word/styles.xml"


class ConvertError(Exception):
    def __init__(self, text, code):
        super().__init__(text)
        self.code = code


def _param(params, key, default):
    value = (params or {}).get(key, default)
    try:
        return int(value)
    except (TypeError, ValueError):
        return default


def _part(book, name):
    try:
        return ET.fromstring(book.read(name))
    except KeyError:
        return None


class _Numbering(object):
    """The list formats of the document: bullet or number by list and level."""

    def __init__(self, root):
        self.formats = {}
        self.counters = {}
        if root is None:
            return
        abstract = {}
        for a in root.findall(W + "abstractNum"):
            levels = {}
            for lvl in a.findall(W + "lvl"):
                fmt = lvl.find(W + "numFmt")
                levels[int(lvl.get(W + "ilvl", "0"))] = fmt.get(W + "val") if fmt is not None else "decimal"
            abstract[a.get(W + "abstractNumId")] = levels
        for num in root.findall(W + "num"):
            ref = num.find(W + "abstractNumId")
            if ref is not None:
                self.formats[num.get(W + "numId")] = abstract.get(ref.get(W + "val"), {})

    def marker(self, num_id, level, bullet):
        fmt = self.formats.get(num_id, {}).get(level, "bullet")
        if fmt in ("bullet", "none"):
            return bullet
        key = (num_id, level)
        self.counters[key] = self.counters.get(key, 0) + 1
        for (n, l) in list(self.counters):
            if n == num_id and l > level:
                del self.counters[(n, l)]
        return "%d." % self.counters[key]


class DocxReader(object):
    """One .docx as the elements of a FreeDoc body."""

    def __init__(self, path, params=None, version=9):
        self.params = params or {}
        self.version = version
        self.titles = _param(params, "ФД.WinWord_ОпознованиеЗаголовка", 1) == 1
        self.tables_as_text = _param(params, "ФД.WinWord_Таблицы", 0)
        self.bullet = chr(_param(params, "ФД.WinWord_Маркер", 42) or 42)
        self.bullet_indent = _param(params, "ФД.WinWord_ОтступМаркера", 0)
        self.level_indent = _param(params, "ФД.WinWord_ОтступУровня", 32)
        self.text_indent = _param(params, "ФД.WinWord_ОтступТекста", 32)
        try:
            with zipfile.ZipFile(path) as book:
                self.document = _part(book, DOCUMENT_PART)
                self.numbering = _Numbering(_part(book, NUMBERING_PART))
                styles = _part(book, STYLES_PART)
        except (zipfile.BadZipFile, ET.ParseError, OSError) as e:
            raise ConvertError("Файл не является документом Word 2007 или выше (%s)" % e, 2)
        if self.document is None:
            raise ConvertError("В файле нет текста документа Word", 2)
        self.heading_styles = set()
        if styles is not None:
            for style in styles.findall(W + "style"):
                name = style.find(W + "name")
                label = (name.get(W + "val") if name is not None else "").lower()
                if label.startswith("heading") or label == "title" or label.startswith("заголовок"):
                    self.heading_styles.add(style.get(W + "styleId"))

    # ---- paragraphs ----
    def paragraph(self, p):
        """(text, bold, italic, title, align) of a w:p."""
        text = []
        bold = italic = True
        runs = 0
        for r in p.iter(W + "r"):
            rpr = r.find(W + "rPr")
            for child in r:
                if child.tag == W + "t":
                    text.append(child.text or "")
                elif child.tag == W + "tab":
                    text.append("\t")
                elif child.tag in (W + "br", W + "cr"):
                    text.append("\n")
            if any(c.tag == W + "t" and c.text for c in r):
                runs += 1
                bold = bold and rpr is not None and _on(rpr.find(W + "b"))
                italic = italic and rpr is not None and _on(rpr.find(W + "i"))
        ppr = p.find(W + "pPr")
        style = align = None
        level = num_id = None
        if ppr is not None:
            ps = ppr.find(W + "pStyle")
            style = ps.get(W + "val") if ps is not None else None
            jc = ppr.find(W + "jc")
            align = jc.get(W + "val") if jc is not None else None
            num = ppr.find(W + "numPr")
            if num is not None:
                ilvl = num.find(W + "ilvl")
                nid = num.find(W + "numId")
                level = int(ilvl.get(W + "val", "0")) if ilvl is not None else 0
                num_id = nid.get(W + "val") if nid is not None else None
        value = "".join(text)
        if num_id is not None and num_id != "0":
            marker = self.numbering.marker(num_id, level, self.bullet)
            lead = (chr(self.bullet_indent) if self.bullet_indent else "") + (
                chr(self.level_indent) * level if self.level_indent else "")
            value = lead + marker + chr(self.text_indent) + value
        title = self.titles and style in self.heading_styles and bool(value.strip())
        return value, runs > 0 and bold, runs > 0 and italic, title, align

    def para_element(self, tag, text, bold, italic):
        e = ET.Element(tag)
        if text:
            e.text = text
        if self.version < 9 and text:
            if bold:
                e.set("style", "Bold")
            elif italic:
                e.set("style", "Italic")
        return e

    # ---- tables ----
    def table(self, tbl, nested=False):
        rows = tbl.findall(W + "tr")
        grid = tbl.find(W + "tblGrid")
        cols = len(grid.findall(W + "gridCol")) if grid is not None else 0
        table = ET.Element("EntryTable" if nested else "Table")
        laid = []  # per row: [(column, span, tc, restart?)]
        width = 0
        for tr in rows:
            column = 0
            cells = []
            for tc in tr.findall(W + "tc"):
                pr = tc.find(W + "tcPr")
                span = 1
                merge = None
                if pr is not None:
                    gs = pr.find(W + "gridSpan")
                    span = int(gs.get(W + "val", "1")) if gs is not None else 1
                    vm = pr.find(W + "vMerge")
                    if vm is not None:
                        merge = vm.get(W + "val", "continue")
                cells.append([column, span, tc, merge, 1])
                column += span
            width = max(width, column)
            laid.append(cells)
        cols = max(cols, width)
        table.set("cols", str(cols))
        # a vertical merge: the cell that starts it spans the rows that continue it
        for r, cells in enumerate(laid):
            for cell in cells:
                if cell[3] == "restart":
                    for below in laid[r + 1:]:
                        match = [c for c in below if c[0] == cell[0] and c[3] == "continue"]
                        if not match:
                            break
                        cell[4] += 1
        if not nested:
            for c in range(1, cols + 1):
                ET.SubElement(table, "ColumnSpec").text = "C%d" % c
            parent = ET.SubElement(table, "TableBody")
        else:
            parent = table
        for cells in laid:
            row = ET.SubElement(parent, "EntryRow" if nested else "TableRow")
            for column, span, tc, merge, rows_spanned in cells:
                if merge == "continue":
                    continue
                row.append(self.cell(tc, column, span, rows_spanned, nested))
        return table

    def cell(self, tc, column, span, rows_spanned, nested):
        items = [c for c in tc if c.tag in (W + "p", W + "tbl")]
        first_table = bool(items) and items[0].tag == W + "tbl" and not nested and not self.tables_as_text
        cell = ET.Element("EntryCell" if first_table else "TableCell")
        if rows_spanned > 1:
            cell.set("morerows", str(rows_spanned))
        if span > 1:
            cell.set("morecols", str(span))
            cell.set("namest", "C%d" % (column + 1))
            cell.set("nameend", "C%d" % (column + span))
        for item in items:
            if item.tag == W + "tbl":
                if self.tables_as_text:
                    for line in self.table_text(item):
                        cell.append(self.para_element("TextPara", line, False, False))
                elif first_table and item is items[0]:
                    cell.append(self.table(item, nested=True))
                continue
            text, bold, italic, title, align = self.paragraph(item)
            if align in ("center", "right"):
                cell.set("align", "Center" if align == "center" else "Right")
            for line in text.split("\n"):
                cell.append(self.para_element("TextPara", line, bold, italic))
        if not any(c.tag == "TextPara" for c in cell):
            cell.append(ET.Element("TextPara"))
        return cell

    def table_text(self, tbl):
        separator = chr(self.tables_as_text)
        lines = []
        for tr in tbl.findall(W + "tr"):
            texts = []
            for tc in tr.findall(W + "tc"):
                texts.append(" ".join(self.paragraph(p)[0] for p in tc.findall(W + "p")))
            lines.append(separator.join(texts))
        return lines

    # ---- the body ----
    def body(self):
        out = []
        section = None
        pending_title = None
        body = self.document.find(W + "body")
        for item in (body if body is not None else []):
            if item.tag == W + "p":
                text, bold, italic, title, align = self.paragraph(item)
                if title:
                    if pending_title is not None:
                        section = self.flush_title(out, pending_title)
                    pending_title = text.replace("\n", " ").replace("\t", " ")
                    continue
                if pending_title is not None:
                    section = self.flush_title(out, pending_title)
                    pending_title = None
                if section is None:
                    section = ET.Element("TextSection")
                    out.append(section)
                for line in text.split("\n"):
                    section.append(self.para_element("TextPara", line, bold, italic))
            elif item.tag == W + "tbl":
                table = self.table(item)
                if pending_title is not None:
                    name = ET.Element("TableName")
                    name.text = pending_title[:250]
                    table.insert(0, name)
                    pending_title = None
                out.append(table)
                section = None
        if pending_title is not None:
            self.flush_title(out, pending_title)
        return out

    def flush_title(self, out, title):
        section = ET.Element("TextSection")
        ET.SubElement(section, "SectionName").text = title[:250]
        out.append(section)
        return section


def _on(element):
    return element is not None and element.get(W + "val", "1") not in ("0", "false", "off")


def office_program():
    for name in ("soffice", "libreoffice"):
        found = shutil.which(name)
        if found:
            return found
    return None


def to_docx(path, folder):
    """The .doc or .rtf turned into a .docx in the folder by LibreOffice."""
    program = office_program()
    if not program:
        raise ConvertError("Для файла %s нужен LibreOffice, а он не установлен (пакет libreoffice-writer-nogui)"
                           % path, 3)
    profile = os.path.join(folder, "profile")
    source = os.path.join(folder, "source" + os.path.splitext(path)[1].lower())
    shutil.copyfile(path, source)
    try:
        subprocess.run([program, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                        "--convert-to", "docx", "--outdir", folder, source],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180, check=False)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise ConvertError("LibreOffice не преобразовал файл %s (%s)" % (path, e), 4)
    made = os.path.join(folder, "source.docx")
    if not os.path.isfile(made):
        raise ConvertError("LibreOffice не преобразовал файл %s" % path, 4)
    return made


def _excel_body(path, params):
    import zrnxmldocs
    from gtd.modules.xmldocs.freedoc import FreeDocConverter, ConvertStatus
    converter = FreeDocConverter()
    status = ConvertStatus()
    join = 1 if _param(params, "ФД.Excel_Ячейки", 1) == 1 else 0
    mode = _param(params, "ФД.Excel_Строка", 0)
    if not zrnxmldocs.excel_to_fd(path, converter, status, 0, join, mode):
        raise ConvertError(status.err_msg or "Ошибка конвертации", abs(status.result_code) or 1)
    body = converter.root.find("DocumentBody")
    return list(body) if body is not None else []


def file_body(path, params=None, version=9):
    """The body elements of one Office file."""
    ext = os.path.splitext(path)[1].lower()
    if ext in (".xls", ".xlsx"):
        return _excel_body(path, params)
    if ext == ".docx":
        return DocxReader(path, params, version).body()
    if ext in (".doc", ".rtf"):
        folder = tempfile.mkdtemp(prefix="decldesk-docx-")
        try:
            return DocxReader(to_docx(path, folder), params, version).body()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    raise ConvertError("Неподдерживаемый тип файла", 2)


def cnv_msofiles_to_xml(filenames="", err_ret=True, use_label=False, imp_param=None, show_progress=True,
                        cnv_type=0, trailing_line=False, block_num=0, version=9):
    files = [f.strip() for f in (filenames or "").splitlines() if f.strip()]
    root = ET.Element("FreeDoc")
    ET.SubElement(root, "DocumentID").text = str(uuid.uuid4()).upper()
    head = ET.SubElement(root, "DocumentHead")
    body = ET.SubElement(root, "DocumentBody")
    messages = []
    done = 0
    for index, name in enumerate(files, 1):
        if not os.path.isfile(name):
            messages.append({"index": index, "file": name, "err_msg": "Не найден файл: %s" % name, "err_code": 1})
            continue
        try:
            elements = file_body(name, imp_param, version)
        except ConvertError as e:
            messages.append({"index": index, "file": name, "err_msg": str(e), "err_code": e.code})
            continue
        if use_label:
            number = "%d:%d" % (block_num, index) if block_num > 0 else "%d" % index
            body.append(ET.Comment("%s=%s" % (number, os.path.basename(name))))
        body.extend(elements)
        if trailing_line:
            ET.SubElement(ET.SubElement(body, "TextSection"), "TextPara")
        if done == 0:
            ET.SubElement(head, "DocumentName").text = os.path.basename(name)
            ET.SubElement(head, "DocumentNumber").text = "Б/Н"
            ET.SubElement(head, "DocumentDate").text = datetime.date.today().strftime("%Y-%m-%d")
        done += 1
    if done == 0:
        return ("", 0, messages)
    return (ET.tostring(root, encoding="unicode"), done, messages)
