// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form editor's imports of Office files: a workbook to FreeDoc
// through the scripts' converter (excel_to_fd, its calls and codes), sheets
// into the editor (empty rows, empty cells, merges, names), the parameters
// dialog, the group import through the controller's converter and its report.
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fdexcel.h"
#include "pymodules/zrnxmldocs/freedoc/fdlabellist.h"
#include "pymodules/zrnxmldocs/freedoc/fdimpparams.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "platform/com/comptr.h"
#include "services/tools/officeconverter.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtCore/QRegularExpression>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

namespace {

// The test script run in the engine before a suite's tests. convert() leaves its converter and
// status in the globals conv and status, so a test can read conv.calls or conv.root after the
// call; the next convert() replaces them. RecConverter notes a call and then passes it to the base
// class, so the recorded order and the built XML come from the same run. Its ok replaces the
// answer of get_out_ok, and None keeps the base one. write_docx zips just the four parts written
// there. GroupDoc keeps the keywords it was called with in kw.
const char *const s_importScript = R"(
import os, sys
for folder in ('DLLs', 'plib'):
    path = os.path.join(os.environ['DECLDESK_BIN_DIR'], folder)
    if path not in sys.path:
        sys.path.insert(0, path)
import zrnxmldocs
from gtd.modules.xmldocs.freedoc import FreeDocument, FreeDocConverter, ConvertStatus
from gtd.modules.xmldocs.document import XmlOwner

class RecConverter(FreeDocConverter):
    """Records the calls by name (and the element named) beside building the XML."""
    def __init__(self, ok=None, max_len=250):
        super().__init__()
        self.calls = []
        self.ok = ok
        self.max_len = max_len
    def BegProc(self, flag=False):
        self.calls.append('BegProc %s' % flag)
        super().BegProc(flag)
    def addRoot(self, name):
        self.calls.append('addRoot ' + name)
        return super().addRoot(name)
    def addNode(self, name, parent):
        self.calls.append('addNode ' + name)
        return super().addNode(name, parent)
    def addDataNode(self, name, text, parent):
        self.calls.append('addDataNode ' + name)
        super().addDataNode(name, text, parent)
    def EndProc(self):
        self.calls.append('EndProc')
        super().EndProc()
    def get_out_ok(self):
        return super().get_out_ok() if self.ok is None else self.ok

def convert(path, defaults=0, join=0, mode=0, ok=None, max_len=250):
    global conv, status
    conv = RecConverter(ok, max_len)
    status = ConvertStatus()
    done = zrnxmldocs.excel_to_fd(path, conv, status, defaults, join, mode)
    body = conv.root.find('DocumentBody') if conv.root is not None else None
    import xml.etree.ElementTree as ET
    text = ''.join(ET.tostring(e, encoding='unicode') for e in body) if body is not None else ''
    return [done, status.result_code, status.err_msg, text]

import zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def write_docx(path, body):
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('word/document.xml', '<w:document %s><w:body>%s</w:body></w:document>' % (W, body))
        z.writestr('word/styles.xml', '<w:styles %s><w:style w:styleId="H1"><w:name w:val="heading 1"/>'
                   '</w:style></w:styles>' % W)
        z.writestr('word/numbering.xml', '<w:numbering %s><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
                   '<w:numFmt w:val="bullet"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId '
                   'w:val="0"/></w:num></w:numbering>' % W)

LETTER = ('<w:p><w:pPr><w:pStyle w:val="H1"/></w:pPr><w:r><w:t>Письмо</w:t></w:r></w:p>'
          '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>пункт</w:t>'
          '</w:r></w:p><w:p><w:r><w:rPr><w:b/><w:sz w:val="24"/></w:rPr><w:t>A</w:t></w:r><w:r><w:tab/></w:r>'
          '<w:r><w:t>B</w:t></w:r></w:p>'
          '<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>'
          '<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r>'
          '<w:t>шапка</w:t></w:r></w:p></w:tc></w:tr>'
          '<w:tr><w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr><w:p><w:r><w:t>1</w:t></w:r></w:p></w:tc>'
          '<w:tc><w:p><w:r><w:t>2</w:t></w:r></w:p></w:tc></w:tr>'
          '<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:p><w:r><w:t>3</w:t></w:r></w:p></w:tc>'
          '</w:tr></w:tbl>')

class GroupDoc(FreeDocument):
    """A controller whose converter answers what the test set."""
    answer = None
    def cnv_msofiles_to_xml(self, **kw):
        self.kw = kw
        return self.answer
)";

// A workbook of one sheet "Лист1": rows of texts ("" no cell), merges as (row, col, last row, last col).
QString writeBook(const QString &file, const QList<QStringList> &rows,
                  const QList<std::array<int, 4>> &merges = {},
                  const QString &sheet = QStringLiteral("Лист1"))
{
    // workbook_new takes the path as bytes in the file system's encoding, while sheet names and
    // cell texts go to the library as UTF-8; with the two mixed up, a Cyrillic file name such as
    // счёт.xlsx could end up under another name on disk.
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    lxw_format *center = workbook_add_format(book);
    format_set_align(center, LXW_ALIGN_CENTER);
    format_set_align(center, LXW_ALIGN_VERTICAL_CENTER);
    // The merges are written first, each with the text of its top left cell and the centred
    // format. rows.value() gives an empty text outside the list, so an area may reach past the
    // rows or columns that were passed.
    for (const auto &m : merges)
        worksheet_merge_range(ws, lxw_row_t(m[0]), lxw_col_t(m[1]), lxw_row_t(m[2]), lxw_col_t(m[3]),
                              rows.value(m[0]).value(m[1]).toUtf8().constData(), center);
    // An empty text writes no cell at all, and an empty list leaves the whole row out of the
    // sheet. This is how the tests make the empty rows and the short rows whose handling they
    // check.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c) {
            // Cells inside a merge are skipped even when they have a text: a second write to the
            // top left cell, here with no format, would replace the centred one that the expected
            // align and valign come from.
            bool merged = false;
            for (const auto &m : merges)
                merged = merged || (r >= m[0] && r <= m[2] && c >= m[1] && c <= m[3]);
            if (!merged && !rows.at(r).at(c).isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), rows.at(r).at(c).toUtf8().constData(),
                                       nullptr);
        }
    // workbook_close both writes the file and frees the book, so nothing made from the book may be
    // used after it. A failure returns an empty path, which the test then meets as a failed
    // import.
    return workbook_close(book) == LXW_NO_ERROR ? file : QString();
}

// The state of one test: its folder, its windows and its queued dialog answers. gtest makes a new
// object for each test, so these never carry over, but the script's globals (c, conv, status) live
// in the engine and do. A test has to set those it reads by calling open() or convert() itself.
class FreeDocImport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // gtest calls this for each suite, and FreeDocImportRows inherits it, so in a full run the
        // engine is asked to start twice in one process and the script is run again. A failed
        // start returns here, before the script is tried. The same environment variable is read by
        // the script for its module folders.
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(s_importScript));
    }
    void TearDown() override
    {
        // The windows are released while m_dialogs and the temporary folder still exist, and the
        // events left behind are handled before the members are destroyed. Left to the destructor,
        // the windows would go after m_dialogs, because members are destroyed in reverse order of
        // declaration.
        for (ComPtr<IZRNWindow> &w : m_windows)
            w = nullptr;
        ProcessPendingEvents();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // excel_to_fd of the file: (done, code, text, the body's elements).
    static QVariantList convert(const QString &file, const QString &options = QString())
    {
        // The options are pasted as further Python arguments: "0, 1, 2" gives convert('file', 0,
        // 1, 2), which is defaults, join and mode, and a fourth and fifth value are ok and
        // max_len. The path stands in an ordinary Python literal, which suits the forward slashes
        // of QTemporaryDir; a backslash or a quote in it would change the text.
        const QString more = options.isEmpty() ? QString() : QStringLiteral(", ") + options;
        return EvalScriptTextOrThrow(QStringLiteral("convert('%1'%2)").arg(file, more)).toList();
    }
    TfmFreeDoc *open(const QString &controller = QStringLiteral("FreeDocument(version=8)"))
    {
        // The controller is an expression of the script, and its object stays in the global c.
        // Tests with a GroupDoc later set c.answer and read c.kw through that name, so a second
        // open() in a test would take the name over for the new controller.
        RunScriptTextOrThrow(QStringLiteral("c = %1").arg(controller));
        auto *window = TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("c"),
                                                          EvalScriptObjectOrThrow("XmlOwner()"), QString());
        // The reference kept here holds the window until TearDown, so the tests can work with the
        // plain pointer that is returned and don't delete it.
        m_windows.push_back(ComPtr<IZRNWindow>(window->AsWindow()));
        window->resize(900, 600);
        window->show();
        window->CreateItemManagers(nullptr);
        ProcessPendingEvents();
        return window;
    }
    static QString body(TfmFreeDoc *window)
    {
        // Cuts the body element out of the whole document's XML; 15 is the length of the closing
        // tag </DocumentBody>. Without a closing tag, as when the element is empty and closes
        // itself, the text from the opening tag to the end is returned.
        const QString text = window->BuildXMLText(0);
        const qsizetype from = text.indexOf(QStringLiteral("<DocumentBody"));
        const qsizetype to = text.indexOf(QStringLiteral("</DocumentBody>"));
        QString out = to < 0 ? text.mid(from) : text.mid(from, to - from + 15);
        // Line breaks and tabs of the layout go, so an expected body can be written as one line. A
        // tab that belongs to a text is written as the reference &#x9; and survives this, which
        // the Word test relies on.
        out.remove(QRegularExpression(QStringLiteral("[\r\n\t]")));
        return out;
    }

    QTemporaryDir m_dir;
    std::vector<ComPtr<IZRNWindow>> m_windows;
    // Answers are queued before the action that asks and are used in the order of the questions;
    // shown() keeps the boxes of the whole test, so a later check reads last() or counts from the
    // start. Declared last, this member is the first to be destroyed.
    TDialogAnswers m_dialogs;
};

// ---- through the converter ----

TEST_F(FreeDocImport, TheConverterGetsTheDocumentInTheOrderOfTheFormat)
{
    // Row 0 is empty and the texts stand in row 1, so the expected table has one row. The Cyrillic
    // file name also has to come through the path handling of the library, the script and the
    // converter unchanged.
    const QString file =
        writeBook(path(QStringLiteral("счёт.xlsx")), {{}, {QStringLiteral("Код"), QStringLiteral("Цена")}});
    const QVariantList r = convert(file);
    EXPECT_EQ(r.value(0), QVariant(true));
    EXPECT_EQ(r.value(1), QVariant(0));
    const QStringList calls = EvalScriptTextOrThrow(QStringLiteral("conv.calls")).toStringList();
    // The first eight calls are the frame of the document: root, identifier, the head with its
    // three fields, then the body. The calls for the table come after these, and the test checks
    // them through the resulting XML instead of by name.
    EXPECT_EQ(calls.mid(0, 8),
              (QStringList{"BegProc False", "addRoot FreeDoc", "addDataNode DocumentID",
                           "addNode DocumentHead", "addDataNode DocumentName", "addDataNode DocumentDate",
                           "addDataNode DocumentNumber", "addNode DocumentBody"}));
    EXPECT_EQ(calls.last(), QStringLiteral("EndProc"));
    // conv is the converter of the convert() call above. The document's name is the file name with
    // its extension and without the folder.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("conv.root.find('DocumentHead/DocumentName').text")),
              QVariant(QStringLiteral("счёт.xlsx")));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("conv.root.find('DocumentHead/DocumentNumber').text")),
              QVariant(QStringLiteral("Б/Н")));
    // the leading empty row is skipped; the name is the first table's
    EXPECT_EQ(
        r.value(3).toString().toStdString(),
        "<Table cols=\"2\"><TableName>Лист1</TableName><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</ColumnSpec>"
        "<TableBody><TableRow><TableCell valign=\"Bottom\"><TextPara>Код</TextPara></TableCell><TableCell "
        "valign=\"Bottom\"><TextPara>Цена"
        "</TextPara></TableCell></TableRow></TableBody></Table>");
}

// One case of the table below. The options go into the Python call as they stand, so they must be
// a valid argument list in the order defaults, join, mode.
struct TFdConvertCase
{
    const char *name;
    const char *options; // defaults, join, mode
    const char *body;    // the body after the table's name and column specs, rows only
};

// Takes over the helpers and the set-up of FreeDocImport and adds the parameter. Being a class of
// its own it is a suite of its own, with its own call of SetUpTestSuite.
class FreeDocImportRows : public FreeDocImport, public ::testing::WithParamInterface<TFdConvertCase>
{
};

// Two blocks separated by an empty row.
TEST_P(FreeDocImportRows, EmptyRowsAndCellsFollowTheMode)
{
    // Three rows: a and b, an empty one, then c alone. The sheet is two columns wide because of
    // the first row, so in each case the row of c has to be filled up with a second, empty cell.
    const QString file = writeBook(path(QStringLiteral("rows.xlsx")),
                                   {{QStringLiteral("a"), QStringLiteral("b")}, {}, {QStringLiteral("c")}});
    QString text = convert(file, QString::fromLatin1(GetParam().options)).value(3).toString();
    // remove() takes out each occurrence, so the column specs vanish from both tables of mode 1
    // and the expected texts hold rows alone. Which of the tables carries the sheet's name can't
    // be seen here; the tests with whole bodies show it.
    text.remove(QStringLiteral("<TableName>Лист1</TableName>"));
    text.remove(QStringLiteral("<ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</ColumnSpec>"));
    // Excel's own vertical alignment, bottom, goes with every cell that has a text
    if (!QByteArray(GetParam().options).startsWith('1'))
        text.remove(QStringLiteral(" valign=\"Bottom\""));
    // Compared as std::string so that a failure prints readable text instead of the bytes of a
    // QString.
    EXPECT_EQ(text.toStdString(), std::string(GetParam().body));
}

// What the cases fix for the empty middle row: mode 0 drops it, mode 1 ends the table there and
// starts another, mode 2 keeps it. Joining turns the kept row into one cell from C1 to C2 with
// morecols="2": the number is the columns covered, not those added. With defaults on, single cells
// also get morerows="1", morecols="1" and their column names, and cells with a text get
// align="Left"; the empty cell has neither align nor valign.
const TFdConvertCase s_rowCases[] = {
    {"Mode1TwoTables", "0, 0, 1",
     "<Table "
     "cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell><TextPara>b"
     "</TextPara></TableCell></TableRow></TableBody></Table><Table "
     "cols=\"2\"><TableBody><TableRow><TableCell>"
     "<TextPara>c</TextPara></TableCell><TableCell><TextPara /></TableCell></TableRow></TableBody></Table>"},
    {"Mode0OneTable", "0, 0, 0",
     "<Table "
     "cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell><TextPara>b"
     "</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara>c</TextPara></TableCell><TableCell>"
     "<TextPara /></TableCell></TableRow></TableBody></Table>"},
    {"Mode2JoinedEmptyRow", "0, 1, 2",
     "<Table "
     "cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell><TextPara>b"
     "</TextPara></TableCell></TableRow><TableRow><TableCell morecols=\"2\" namest=\"C1\" nameend=\"C2\">"
     "<TextPara /></TableCell></TableRow><TableRow><TableCell><TextPara>c</TextPara></TableCell><TableCell>"
     "<TextPara /></TableCell></TableRow></TableBody></Table>"},
    {"Mode2WithoutJoining", "0, 0, 2",
     "<Table "
     "cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell><TextPara>b"
     "</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara /></TableCell><TableCell><TextPara />"
     "</TableCell></TableRow><TableRow><TableCell><TextPara>c</TextPara></TableCell><TableCell><TextPara />"
     "</TableCell></TableRow></TableBody></Table>"},
    {"Defaults", "1, 1, 0",
     "<Table cols=\"2\"><TableBody><TableRow><TableCell morerows=\"1\" morecols=\"1\" namest=\"C1\" "
     "nameend=\"C1\" "
     "valign=\"Bottom\" align=\"Left\"><TextPara>a</TextPara></TableCell><TableCell morerows=\"1\" "
     "morecols=\"1\" "
     "namest=\"C2\" nameend=\"C2\" valign=\"Bottom\" "
     "align=\"Left\"><TextPara>b</TextPara></TableCell></TableRow>"
     "<TableRow><TableCell morerows=\"1\" morecols=\"1\" namest=\"C1\" nameend=\"C1\" valign=\"Bottom\" "
     "align=\"Left\"><TextPara>c</TextPara></TableCell><TableCell morerows=\"1\" morecols=\"1\" "
     "namest=\"C2\" "
     "nameend=\"C2\"><TextPara /></TableCell></TableRow></TableBody></Table>"}};
// The case's name becomes the end of the test's name, as in
// EmptyRowsAndCellsFollowTheMode/Mode0OneTable. gtest needs these names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocImportRows, ::testing::ValuesIn(s_rowCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The title is 23 characters long and the limit passed below is 10, so it is cut at the spaces:
// "Очень " has 6 and would reach 14 with the next word, "длинное " has 8 and would reach 12 with
// "имя ", and "имя листа" fits with 9. The first piece becomes the section's name, the others its
// paragraphs.
TEST_F(FreeDocImport, MergesLinesAndLongNamesThroughTheConverter)
{
    const QString longName = QStringLiteral("Очень длинное имя листа");
    // The area is rows 0 to 1 by columns 0 to 2, and the empty second row lies inside it. The last
    // row has a cell of three lines whose middle line is two spaces.
    const QString file =
        writeBook(path(QStringLiteral("merge.xlsx")),
                  {{QStringLiteral("шапка"), QString(), QString()},
                   {},
                   {QStringLiteral("x"), QStringLiteral("строка 1\n  \nстрока 3"), QStringLiteral("z")}},
                  {{{0, 0, 1, 2}}}, longName);
    // the name is longer than the converter's limit: a text section; the area 2 x 3: one cell
    const QString text = convert(file, QStringLiteral("0, 0, 0, None, 10")).value(3).toString();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<TextSection><SectionName>Очень </SectionName><TextPara>длинное "
                                       "</TextPara><TextPara>имя листа</TextPara></TextSection>")))
        << text.toStdString();
    // The row of x follows the merged cell's row at once: morerows="2" is kept, yet the second row
    // of the area gets no TableRow of its own in mode 0.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<TableRow><TableCell morerows=\"2\" morecols=\"3\" namest=\"C1\" "
        "nameend=\"C3\" valign=\"Middle\" align=\"Center\"><TextPara>шапка"
        "</TextPara></TableCell></TableRow><TableRow><TableCell valign=\"Bottom\"><TextPara>x")))
        << text.toStdString();
    // A line break within a cell starts a new paragraph. The line of spaces is not dropped but
    // becomes an empty paragraph, so the three lines stay three.
    EXPECT_TRUE(text.contains(
        QStringLiteral("<TextPara>строка 1</TextPara><TextPara /><TextPara>строка 3</TextPara>")))
        << text.toStdString();
}

TEST_F(FreeDocImport, TheConvertersCodesAndTexts)
{
    const QString book = writeBook(path(QStringLiteral("ok.xlsx")), {{QStringLiteral("a")}});
    const QString notZip = path(QStringLiteral("bad.xlsx"));
    {
        // The inner block closes the file, which flushes the text to disk before it is copied and
        // read below.
        QFile f(notZip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    // The same bytes under the old extension, so that both extensions are shown to give code -2
    // for contents that are no workbook.
    QFile::copy(notZip, path(QStringLiteral("bad.xls")));
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    // Each entry is file, options, code and text. An empty path, a file that doesn't exist and a
    // folder share code -1, with a text of its own for the empty path. The last entry is a good
    // workbook with ok set to 0: get_out_ok then answers 0, and the conversion ends with -5
    // although the file could be read.
    const QList<std::tuple<QString, QString, int, QString>> cases = {
        {QString(), QString(), -1, QStringLiteral("Файл не задан")},
        {path(QStringLiteral("none.xlsx")), QString(), -1,
         QStringLiteral("Не найден файл: ") + path(QStringLiteral("none.xlsx"))},
        {path(QStringLiteral("folder")), QString(), -1,
         QStringLiteral("Не найден файл: ") + path(QStringLiteral("folder"))},
        {notZip, QString(), -2, QStringLiteral("Некорректный или неподдерживаемый тип файла")},
        {path(QStringLiteral("bad.xls")), QString(), -2,
         QStringLiteral("Некорректный или неподдерживаемый тип файла")},
        {book, QStringLiteral("0, 0, 0, 0"), -5, QStringLiteral("Неудалось загрузить данные таблиц Excel!")}};
    for (const auto &[file, options, code, text] : cases) {
        const QVariantList r = convert(file, options);
        EXPECT_EQ(r.value(0), QVariant(false)) << file.toStdString();
        EXPECT_EQ(r.value(1).toInt(), code) << file.toStdString();
        EXPECT_EQ(r.value(2).toString(), text);
    }
    // The lambda gives one status object to the call and to both reads after it. Python evaluates
    // a tuple from left to right, so the conversion has run by the time the code and the text are
    // taken. The workbook is a good one, which leaves the converter of None as the reason for -10.
    const QVariant none = EvalScriptTextOrThrow(
        QStringLiteral(
            "(lambda s: (zrnxmldocs.excel_to_fd('%1', None, s), s.result_code, s.err_msg))(ConvertStatus())")
            .arg(book));
    EXPECT_EQ(none, QVariant(QVariantList{false, -10, QStringLiteral("Не задан конвертор")}));
}

// ---- into the editor ----

TEST_F(FreeDocImport, ASheetIntoTheEditorFollowsTheModesAndKeepsMerges)
{
    // The merge covers both cells of row 0. Row 1 has a single cell, row 2 none, and row 3 both,
    // so one sheet shows a span, a short row and an empty row together.
    const QString file = writeBook(path(QStringLiteral("sheet.xlsx")),
                                   {{QStringLiteral("шапка"), QString()},
                                    {QStringLiteral("a"), QString()},
                                    {},
                                    {QStringLiteral("c"), QStringLiteral("d")}},
                                   {{{0, 0, 0, 1}}});
    TfmFreeDoc *window = open();
    QString message;
    // mode 1: an empty row ends a table; the sheet's name is the caption of the first
    window->Settings().ExcelRow = 1;
    window->Settings().ExcelCells = true;
    // The third argument is false for a file imported by itself, where the import may ask the
    // user; the tests of bad workbooks pass true for a file of a group, whose failure comes back
    // as a text in message.
    ASSERT_TRUE(window->ImportExcelFile(file, &message, false, 1, false, 6, 1));
    EXPECT_TRUE(message.isEmpty());
    // a run of empty cells to the row's end is one cell; the paragraph after the last table is its line
    EXPECT_EQ(
        body(window).toStdString(),
        "<DocumentBody><Table "
        "cols=\"2\"><TableName>Лист1</TableName><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2"
        "</ColumnSpec><TableBody><TableRow><TableCell morecols=\"2\" namest=\"C1\" nameend=\"C2\" "
        "valign=\"Middle\" align=\"Center\"><TextPara>шапка</TextPara></TableCell></TableRow><TableRow>"
        "<TableCell valign=\"Bottom\"><TextPara>a</TextPara></TableCell><TableCell valign=\"Bottom\">"
        "<TextPara/></TableCell></TableRow></TableBody></Table><Table cols=\"2\"><ColumnSpec>C1</ColumnSpec>"
        "<ColumnSpec>C2</ColumnSpec><TableBody><TableRow><TableCell valign=\"Bottom\"><TextPara>c</TextPara>"
        "</TableCell><TableCell valign=\"Bottom\"><TextPara>d</TextPara></TableCell></TableRow></TableBody>"
        "</Table></DocumentBody>");
    // mode 0 without joining: one table without the empty row
    window->Settings().ExcelRow = 0;
    // The same window imports the file again. The new contents take the place of the old, so the
    // counts below are those of this import alone.
    window->Settings().ExcelCells = false;
    ASSERT_TRUE(window->ImportExcelFile(file, &message, false, 1, false, 6, 1));
    const QString once = body(window);
    // The space after "<Table" keeps TableRow, TableCell, TableBody and TableName out of the
    // count. Of the sheet's four rows three remain: the merged heading, a, and c with d.
    EXPECT_EQ(once.count(QStringLiteral("<Table ")), 1) << once.toStdString();
    EXPECT_EQ(once.count(QStringLiteral("<TableRow>")), 3) << once.toStdString();
}

TEST_F(FreeDocImport, SheetsPassedOverAskedOrShownAsTitles)
{
    // Built here with the library directly, as writeBook makes a book of one sheet and has no cell
    // formats but the centred one.
    const QString file = path(QStringLiteral("sheets.xlsx"));
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    // A sheet with this name is passed over although it has a text: no question is asked about it,
    // which the count of two boxes below shows, and its text doesn't reach the document.
    worksheet_write_string(workbook_add_worksheet(book, "xlr_norangesheet"), 0, 0, "служебный", nullptr);
    lxw_worksheet *blank = workbook_add_worksheet(book, "Пустой");
    lxw_format *bordered = workbook_add_format(book);
    format_set_border(bordered, LXW_BORDER_THIN);
    // The border is what makes this cell exist: the library ignores a blank cell that has no
    // format. The sheet therefore has a formatted cell but no text, and it still has to be
    // reported as empty.
    worksheet_write_blank(blank, 0, 0, bordered);
    lxw_worksheet *data = workbook_add_worksheet(book, "Данные");
    lxw_format *boldItalic = workbook_add_format(book);
    format_set_bold(boldItalic);
    format_set_italic(boldItalic);
    worksheet_write_string(data, 0, 0, "жирный", boldItalic);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    TfmFreeDoc *window = open();
    // With 2 the import asks about the sheets, with one question for an empty sheet and another
    // for a sheet with data. Further down 1 is set and no more answers are queued, and the data
    // sheet is imported then.
    window->Settings().ExcelSheets = 2;
    // The answers are used in the order of the sheets in the book, so swapping these two lines
    // would import the data and refuse the empty sheet.
    m_dialogs.answer(idYes); // the empty sheet
    m_dialogs.answer(idNo);  // "Данные"
    QString message;
    window->ImportExcelFile(file, &message, false, 1, false, 6, 1);
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_EQ(m_dialogs.shown().at(0).text,
              QStringLiteral("Лист \"Пустой\" пуст.\nИмпортировать пустой лист ?"));
    EXPECT_EQ(m_dialogs.shown().at(1).text, QStringLiteral("Импортировать данные листа \"Данные\" ?"));
    // the empty sheet asked for: its name as the caption of an empty table
    EXPECT_TRUE(body(window).contains(QStringLiteral("<TableName>Пустой</TableName>")))
        << body(window).toStdString();
    EXPECT_FALSE(body(window).contains(QStringLiteral("служебный")));
    // a bold italic cell is imported bold (a document below version 9)
    window->Settings().ExcelSheets = 1;
    ASSERT_TRUE(window->ImportExcelFile(file, &message, false, 1, false, 6, 1));
    EXPECT_TRUE(body(window).contains(QStringLiteral("<TextPara style=\"Bold\">жирный</TextPara>")))
        << body(window).toStdString();
}

TEST_F(FreeDocImport, BadWorkbooksGiveThePartsTextsAndLeaveTheDocument)
{
    TfmFreeDoc *window = open();
    // The text было marks the document that was open before. Finding it again at the end shows
    // that none of the failed imports had emptied or replaced the contents.
    ASSERT_TRUE(
        window->LoadXML(QStringLiteral("<FreeDoc><DocumentHead/><DocumentBody><TextSection><TextPara>было"
                                       "</TextPara></TextSection></DocumentBody></FreeDoc>"),
                        2, false));
    const QString notZip = path(QStringLiteral("bad.xlsx"));
    {
        QFile f(notZip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK");
    }
    QString message;
    // As part of a group the import shows no box: it returns false and hands back the reason with
    // the path in the system's own separators.
    EXPECT_FALSE(window->ImportExcelFile(notZip, &message, true, 1, false, 6, 1));
    EXPECT_EQ(message, QStringLiteral("Некорректный или неподдерживаемый тип файла ") +
                           QDir::toNativeSeparators(notZip));
    // a password-protected book: in a group the text; alone the question, cancelled
    const QString locked = path(QStringLiteral("locked.xlsx"));
    {
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Enough of a file to be taken for a protected one, with nothing encrypted in it. Both
        // lengths are given explicitly because UTF-16 text has zero bytes, at which a length found
        // by searching would stop: EncryptionInfo has 14 characters of 2 bytes, which makes 28.
        f.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                QByteArray(reinterpret_cast<const char *>(u"EncryptionInfo"), 28));
    }
    EXPECT_FALSE(window->ImportExcelFile(locked, &message, true, 1, false, 6, 1));
    EXPECT_EQ(message, QStringLiteral("Файл: %1 защищен паролем.").arg(QDir::toNativeSeparators(locked)));
    int asked = 0;
    // FreeDocPasswordPrompt() gives access to the prompt function itself, which the whole process
    // shares. It is replaced for one import and put back right after it; the check in between is
    // an EXPECT, so a failure there doesn't skip putting it back.
    const TFdPasswordPrompt saved =
        std::exchange(FreeDocPasswordPrompt(), [&](QWidget *, const QString &, QString *p) {
            ++asked;
            *p = QStringLiteral("   ");
            // The prompt reports that it was accepted, with three spaces as the password. So it is
            // the blank text that ends the import, and the count of one below shows that the
            // question isn't repeated.
            return true;
        });
    EXPECT_FALSE(window->ImportExcelFile(locked, &message, false, 1, false, 6, 1));
    FreeDocPasswordPrompt() = saved;
    EXPECT_EQ(asked, 1);
    // m_dialogs covers the whole test, so this also holds for the two group imports above.
    EXPECT_TRUE(m_dialogs.shown().isEmpty()) << "a blank password ends the import silently";
    EXPECT_TRUE(body(window).contains(QStringLiteral("было"))) << "nothing lost";
}

// ---- Word documents ----

TEST_F(FreeDocImport, ADocxIntoTheEditorWithTitleListTabsAndTable)
{
    const QString docx = path(QStringLiteral("letter.docx"));
    // The path is a raw Python literal here, and LETTER is the global of the test script: a
    // heading, a list item, a line with a tab, and a table with a horizontal and a vertical merge.
    RunScriptTextOrThrow(QStringLiteral("write_docx(r'%1', LETTER)").arg(docx));
    TfmFreeDoc *window = open();
    QString error;
    ASSERT_TRUE(window->ImportTextFile(docx, TfmFreeDoc::FindOfficeConverter(1), QString(), 1, false, false,
                                       1, &error))
        << error.toStdString();
    // body() strips plain tabs, so the one between A and B can be found only as &#x9;. The bullet
    // of the list has become the text "* " at the start of its paragraph.
    const QString text = body(window);
    // the title of a section, the list's marker and the tab; spans and the vertical merge
    EXPECT_TRUE(text.contains(QStringLiteral("<TextPara>* пункт</TextPara><TextPara>A&#x9;B</TextPara>"
                                             "<SectionName>Письмо</SectionName>")))
        << text.toStdString();
    // the cells as the conversion into the document's styles leaves them: plain
    EXPECT_TRUE(text.contains(QStringLiteral("<TableCell morecols=\"2\" namest=\"C1\" nameend=\"C2\">"
                                             "<TextPara>шапка</TextPara></TableCell>")))
        << text.toStdString();
    // The first cell starts a vertical merge and the cell under it continues it, which makes
    // morerows="2": as with columns, the number counts the rows covered, the first included.
    EXPECT_TRUE(text.contains(QStringLiteral("<TableCell morerows=\"2\"><TextPara>1</TextPara></TableCell>")))
        << text.toStdString();
}

TEST_F(FreeDocImport, DocAndRtfGoThroughLibreOfficeOrNameItWhenMissing)
{
    const QString rtf = path(QStringLiteral("note.rtf"));
    {
        QFile f(rtf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Hello RTF\\par}");
    }
    TfmFreeDoc *window = open();
    QString error;
    {
        // The program's path is pointed at a name that doesn't exist in the test's folder, so the
        // failure is checked on machines with LibreOffice too. The old value is restored before
        // the message is examined, because the second half needs the real program.
        const QString saved = std::exchange(OfficeConverterProgram(), path(QStringLiteral("no-soffice")));
        EXPECT_FALSE(window->ImportTextFile(rtf, -1, QString(), 1, false, false, 0, &error));
        OfficeConverterProgram() = saved;
    }
    // The user has to learn both which file failed and which program is needed, so both must be in
    // the text.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(rtf)) &&
                error.contains(QStringLiteral("LibreOffice")))
        << error.toStdString();
    // GTEST_SKIP leaves the test here and reports it as skipped; the checks above have been made
    // by then, and only the real conversion is left out.
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_TRUE(window->ImportTextFile(rtf, -1, QString(), 1, false, false, 0, &error))
        << error.toStdString();
    EXPECT_TRUE(body(window).contains(QStringLiteral("Hello RTF"))) << body(window).toStdString();
}

// ---- the parameters ----

TEST_F(FreeDocImport, TheParametersDialogWritesBackWhatItLoaded)
{
    TfmFreeDoc *window = open();
    // A reference to the window's own settings, so what the dialog writes on OK shows up in s,
    // while before is a copy taken ahead of it.
    TFreeDocSettings &s = window->Settings();
    s.ExcelAsk = false;
    s.ExcelImportMode = 0;
    s.ExcelSheets = 2;
    s.ExcelCells = false;
    s.ExcelRow = 2;
    s.ExcelPasCnv = true;
    s.WordAsk = false;
    s.WordImportMode = 3;
    s.WordTables = u';';
    s.WordBullet = u'#';
    s.WordBulletIndent = 0;
    s.WordLevelIndent = u'_';
    s.WordTextIndent = u'~';
    s.WordLineBreaks = 2;
    s.WordTitles = false;
    s.FileLabels = false;
    s.NewConverter = false;
    const TFreeDocSettings before = s;
    bool checked = false;
    // EditImportParams runs a modal dialog and doesn't return until it is closed. The timer is
    // therefore set first: it fires inside the dialog's event loop, where the dialog is the active
    // modal window and can be examined and accepted.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmImportParams *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->NewConverterBox()->isVisibleTo(dialog)) << "the window has a controller";
        EXPECT_TRUE(dialog->PasCnvBox()->isEnabled());
        checked = true;
        dialog->accept();
    });
    ASSERT_TRUE(window->EditImportParams(0, false));
    // An ASSERT inside the lambda leaves the lambda and not the test. The flag is what shows the
    // test that the checks in the dialog were reached.
    ASSERT_TRUE(checked);
    // Puts the 17 settings into one list, so one comparison covers them. A setting added to the
    // dialog has to be added here as well, or its loss on the way through the dialog would go
    // unnoticed.
    const auto fields = [](const TFreeDocSettings &v) {
        return QList<int>{v.ExcelAsk,       v.ExcelImportMode, v.ExcelSheets,      v.ExcelCells,
                          v.ExcelRow,       v.ExcelPasCnv,     v.WordAsk,          v.WordImportMode,
                          v.WordTables,     v.WordBullet,      v.WordBulletIndent, v.WordLevelIndent,
                          v.WordTextIndent, v.WordLineBreaks,  v.WordTitles,       v.FileLabels,
                          v.NewConverter};
    };
    EXPECT_EQ(fields(s), fields(before));
    // the Excel mode: its page only, the batch converter disabled; a later file of a drop keeps its import
    // choice
    QTimer::singleShot(0, [&] {
        // This call passes 1 and true where the first passed 0 and false. The dialog is closed by
        // reject(), which EditImportParams reports as false.
        auto *dialog = qobject_cast<TfrmImportParams *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(dialog->Pages()->isTabVisible(1));
        EXPECT_FALSE(dialog->PasCnvBox()->isEnabled());
        EXPECT_FALSE(dialog->ExcelImportGroup()->isEnabled());
        dialog->reject();
    });
    EXPECT_FALSE(window->EditImportParams(1, true));
    // a stored table separator of 300 splits into cells
    TfrmImportParams dialog;
    dialog.SetWordTables(300);
    EXPECT_EQ(dialog.WordTables(), 0);
    EXPECT_FALSE(dialog.SeparatorButton()->isEnabled());
    // isVisibleTo asks whether the box would be seen if the dialog were shown. The dialog of this
    // part is never shown, so isVisible() would be false whatever the setter did.
    dialog.SetNewConverterShown(false);
    EXPECT_FALSE(dialog.NewConverterBox()->isVisibleTo(&dialog));
}

// ---- groups through the controller ----

TEST_F(FreeDocImport, AGroupThroughTheControllerReportsItsMessages)
{
    TfmFreeDoc *window = open(QStringLiteral("GroupDoc(version=9)"));
    window->Settings().FileLabels = true;
    // The answer is a triple of the XML, the number of files imported and the messages. Index and
    // code come once as numbers and once as strings, and both forms have to be read. The third
    // message names no file and must not appear in the report.
    RunScriptTextOrThrow(
        QStringLiteral("c.answer = ('<FreeDoc><DocumentHead/><DocumentBody/></FreeDoc>', 1, ["
                       "{'index': 1, 'file': 'a.docx', 'err_msg': 'нет', 'err_code': '5'},"
                       "{'index': '2', 'file': 'b.xlsx', 'err_msg': 'лист пуст', 'err_code': 100},"
                       "{'index': 3, 'file': '', 'err_msg': 'x', 'err_code': 7}])"));
    m_dialogs.answer(idOk);
    EXPECT_TRUE(window->ImportFilesByScript(QStringLiteral("a.docx\nb.xlsx"), true, 0, 1));
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    // The total of 2 comes from the lines of the file list and the 1 from the answer. Code 5 is
    // reported as an error and 100 as a message; a single error among them is enough for the
    // heading to speak of errors.
    EXPECT_EQ(
        m_dialogs.shown().at(0).text,
        QStringLiteral("Результат импорта данных 1 из 2 файлов.\rОшибки конвертации:\rФайл[1]: a.docx\r\t"
                       "Ошибка (5): \"нет\"\rФайл[2]: b.xlsx\r\tСообщение (код: 100): \"лист пуст\""));
    // its keywords
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("[c.kw['filenames'], c.kw['use_label'], c.kw['cnv_type'], "
                                             "c.kw['trailing_line'], c.kw['block_num'], "
                                             "c.kw['imp_param']['ФД.Excel_ЛистыКниги']]")),
        QVariant(QVariantList{QStringLiteral("a.docx\nb.xlsx"), true, 0, true, 0, QStringLiteral("1")}));
    // no XML: the error with the report
    RunScriptTextOrThrow(QStringLiteral("c.answer = None"));
    // The boxes of the earlier imports stay in shown(), so from here on the checks read the last
    // one.
    m_dialogs.answer(idOk);
    EXPECT_FALSE(window->ImportFilesByScript(QStringLiteral("a.docx"), false, 4, 0));
    EXPECT_EQ(m_dialogs.shown().last().text, QStringLiteral("Не удалось импортировать данные из 1 файлов."));
    // a message code of 100 alone is a report, not an error
    RunScriptTextOrThrow(
        QStringLiteral("c.answer = ['<FreeDoc><DocumentBody><TextSection><TextPara>x</TextPara>"
                       "</TextSection></DocumentBody></FreeDoc>', 1, [{'index': 1, 'file': 'b.xlsx', "
                       "'err_msg': 'ok', 'err_code': 100}]]"));
    m_dialogs.answer(idOk);
    EXPECT_TRUE(window->ImportFilesByScript(QStringLiteral("b.xlsx"), false, 6, 0));
    EXPECT_EQ(m_dialogs.shown().last().text,
              QStringLiteral("Импортированы данные 1 из 1 файлов.\rОтчет о конвертации:\rФайл[1]: b.xlsx\r\t"
                             "Сообщение (код: 100): \"ok\""));
}

// ---- the actions ----

// The labels of the document in order, by their texts.
QStringList labelTexts(TfmFreeDoc *window)
{
    QStringList texts;
    // The items are walked in the order of the document, so the list shows where the imported
    // blocks stand relative to each other and not just which labels exist.
    for (const TRVItem &item : window->Editor()->Items())
        if (item.Kind == TRVItemKind::Label)
            texts.append(item.Text);
    return texts;
}

TEST_F(FreeDocImport, AGroupPickedInOrderGetsLabelsAndTheLabelOrderRebuildsIt)
{
    // The texts ccc, aaa and bbb match the names of their files, so the position of a text in the
    // body tells where its file's block went.
    const QString c = writeBook(path(QStringLiteral("c.xlsx")), {{QStringLiteral("ccc")}});
    const QString a = path(QStringLiteral("a.docx"));
    RunScriptTextOrThrow(QStringLiteral("write_docx(r'%1', '<w:p><w:r><w:t>aaa</w:t></w:r></w:p>')").arg(a));
    const QString b = writeBook(path(QStringLiteral("b.xlsx")), {{QStringLiteral("bbb")}});
    TfmFreeDoc *window = open(QStringLiteral("FreeDocument(version=9)"));
    // NewConverter is off here, while the two Excel action tests that expect the controller's
    // converter turn it on.
    window->Settings().NewConverter = false;
    window->Settings().FileLabels = true;
    TFreeDocAction *group = window->Actions()->Action(QStringLiteral("actServiceImportFromMSFiles"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->text(), QStringLiteral("Импорт группы &файлов..."));
    // before the first labelled group the label menu is hidden
    TFreeDocAction *sort = window->Actions()->Action(QStringLiteral("actLabeListSort"));
    ASSERT_TRUE(sort);
    window->Actions()->UpdateUI();
    EXPECT_FALSE(sort->isVisible());
    // The picked files and the answer to the closing report are queued before Run(), which returns
    // after both dialogs are done. The order c, a, b differs from the alphabetical one and would
    // reveal any sorting.
    m_dialogs.answerFiles({c, a, b});
    m_dialogs.answer(idOk);
    group->Run();
    ASSERT_FALSE(m_dialogs.fileRequests().isEmpty());
    EXPECT_TRUE(m_dialogs.fileRequests().last().multiSelect);
    EXPECT_EQ(m_dialogs.fileRequests().last().title, QStringLiteral("Выбор источника импорта..."));
    ASSERT_FALSE(m_dialogs.shown().isEmpty());
    EXPECT_EQ(m_dialogs.shown().last().text, QStringLiteral("Импортированы данные 3 из 3 файлов."));
    // in the order picked, not alphabetically
    EXPECT_EQ(labelTexts(window),
              (QStringList{QStringLiteral("< Файл[1] c.xlsx >"), QStringLiteral("< Файл[2] a.docx >"),
                           QStringLiteral("< Файл[3] b.xlsx >")}));
    EXPECT_EQ(window->HasLabels(), 1);
    EXPECT_EQ(window->ImportBatch(), 1);
    const QString before = body(window);
    EXPECT_LT(before.indexOf(QStringLiteral("ccc")), before.indexOf(QStringLiteral("aaa")));
    EXPECT_LT(before.indexOf(QStringLiteral("aaa")), before.indexOf(QStringLiteral("bbb")));
    // the label order: the first block moved to the end, confirmed
    window->Actions()->UpdateUI();
    EXPECT_TRUE(sort->isVisible());
    EXPECT_TRUE(sort->isEnabled());
    // As with the parameters, the timer has to be set before Run() because the dialog is modal.
    // Row 0 moves to position 2, which turns c, a, b into a, b, c, and the OK handler then closes
    // the list.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmLabelOrderList *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->ImageOf(0), 0);
        EXPECT_EQ(dialog->ImageOf(1), 1);
        dialog->List()->topLevelItem(0)->setSelected(true);
        dialog->MoveSelectionTo(2);
        dialog->btnOKClick();
    });
    // Answers the question that follows the order dialog; without a Yes the rebuilding would not
    // be confirmed.
    m_dialogs.answer(idYes);
    sort->Run();
    EXPECT_EQ(
        m_dialogs.shown().last().text,
        QStringLiteral(
            "Перестроить документ согласно нового порядка\rследования блоков импортированных данных ?"));
    // The body is read again after the rebuild: the data itself has to move with the labels, not
    // just the entries of the list.
    const QString after = body(window);
    EXPECT_LT(after.indexOf(QStringLiteral("aaa")), after.indexOf(QStringLiteral("bbb")))
        << after.toStdString();
    EXPECT_LT(after.indexOf(QStringLiteral("bbb")), after.indexOf(QStringLiteral("ccc")))
        << after.toStdString();
    // deleting every label leaves the data and no label
    window->Actions()->Action(QStringLiteral("actLabelDeleteAll"))->Run();
    EXPECT_TRUE(labelTexts(window).isEmpty());
    EXPECT_EQ(window->HasLabels(), 0);
    EXPECT_TRUE(body(window).contains(QStringLiteral("bbb")));
}

TEST_F(FreeDocImport, AMissingFileOfAGroupIsListedAndTheOtherImported)
{
    const QString a = path(QStringLiteral("a.docx"));
    RunScriptTextOrThrow(QStringLiteral("write_docx(r'%1', '<w:p><w:r><w:t>aaa</w:t></w:r></w:p>')").arg(a));
    // A path in the test's folder at which nothing is ever written.
    const QString gone = path(QStringLiteral("gone.xlsx"));
    TfmFreeDoc *window = open();
    window->Settings().NewConverter = false;
    m_dialogs.answerFiles({a, gone});
    m_dialogs.answer(idOk);
    window->Actions()->Action(QStringLiteral("actServiceImportFromMSFiles"))->Run();
    // The file that can't be found is counted in the total and listed under the errors, but it
    // doesn't stop the group: the document still gets the text of a.docx.
    EXPECT_EQ(
        m_dialogs.shown().last().text,
        QStringLiteral("Импортированы данные 1 из 2 файлов.\rОшибки конвертации:\rНе могу найти файл: %1.")
            .arg(QDir::toNativeSeparators(gone)));
    EXPECT_TRUE(body(window).contains(QStringLiteral("aaa")));
}

TEST_F(FreeDocImport, ExcelFromItsActionThroughTheControllersConverter)
{
    const QString book =
        writeBook(path(QStringLiteral("book.xlsx")), {{QStringLiteral("Код"), QStringLiteral("1")}});
    TfmFreeDoc *window = open(QStringLiteral("FreeDocument(version=9)"));
    window->Settings().NewConverter = true;
    // With asking turned off the import goes from the file choice straight to the report; no timer
    // is set in this test that could close a modal parameters dialog.
    window->Settings().ExcelAsk = false;
    TFreeDocAction *excel = window->Actions()->Action(QStringLiteral("actServiceImportFromMSExcel"));
    // Refreshes the state of the actions, so that isEnabled() below speaks of the window as it is
    // now.
    window->Actions()->UpdateUI();
    ASSERT_TRUE(excel->isEnabled());
    m_dialogs.answerFile(book);
    m_dialogs.answer(idOk);
    excel->Run();
    // The filter is a chain of description and pattern pairs separated by bars, with the patterns
    // inside a pair separated by semicolons.
    EXPECT_EQ(
        m_dialogs.fileRequests().last().filter,
        QStringLiteral("Файл Microsoft Excel (*.xls, *.xlsx)|*.xls;*.xlsx|Файл Excel 97-2003 (*.xls)|*.xls|"
                       "Книга Excel 2007-2013 (*.xlsx)|*.xlsx|Все файлы|*.*"));
    EXPECT_EQ(m_dialogs.shown().last().text, QStringLiteral("Импортированы данные 1 из 1 файлов."));
    EXPECT_TRUE(body(window).contains(QStringLiteral("<TextPara>Код</TextPara>")))
        << body(window).toStdString();
}

TEST_F(FreeDocImport, TwoWorkbooksDroppedMakeANewDocumentOfTheFirstAndAppendTheSecond)
{
    const QString one = writeBook(path(QStringLiteral("one.xlsx")), {{QStringLiteral("первый")}});
    const QString two = writeBook(path(QStringLiteral("two.xlsx")), {{QStringLiteral("второй")}});
    TfmFreeDoc *window = open();
    ASSERT_TRUE(
        window->LoadXML(QStringLiteral("<FreeDoc><DocumentHead/><DocumentBody><TextSection><TextPara>было"
                                       "</TextPara></TextSection></DocumentBody></FreeDoc>"),
                        2, false));
    window->Settings().ExcelAsk = false;
    // Set to a value that the drop has to override for its second file and then restore, which the
    // last check of this test looks at.
    window->Settings().ExcelImportMode = 2;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // as a drag does it: it enters the editor, then drops
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->Editor()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QApplication::sendEvent(window->Editor()->viewport(), &drop);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << m_dialogs.texts().join(u'|').toStdString();
    // Neither a question nor a report may come up during the drop; no answer is queued for one.
    // The texts of such boxes are printed if the check fails.
    EXPECT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    const QString text = body(window);
    EXPECT_FALSE(text.contains(QStringLiteral("было"))) << text.toStdString();
    // indexOf gives -1 for a text that isn't there, and -1 is less than any position. If the first
    // text were lost this comparison would still pass, so the check for 0 or more below is needed;
    // if the second were lost it would fail by itself.
    EXPECT_LT(text.indexOf(QStringLiteral("первый")), text.indexOf(QStringLiteral("второй")))
        << text.toStdString();
    EXPECT_GE(text.indexOf(QStringLiteral("первый")), 0);
    EXPECT_EQ(window->Settings().ExcelImportMode, 2) << "the mode comes back after the drop";
}

TEST_F(FreeDocImport, AConverterThatRaisesIsShownAndLeavesTheDocument)
{
    const QString book = writeBook(path(QStringLiteral("book.xlsx")), {{QStringLiteral("x")}});
    // Adds a controller class to the script's globals whose converter fails with a text of its
    // own, by which the box below is recognised.
    RunScriptTextOrThrow(QStringLiteral("class Raising(FreeDocument):\n"
                                        "    def cnv_msofiles_to_xml(self, **kw):\n"
                                        "        raise RuntimeError('конвертор упал')\n"));
    TfmFreeDoc *window = open(QStringLiteral("Raising(version=9)"));
    ASSERT_TRUE(
        window->LoadXML(QStringLiteral("<FreeDoc><DocumentHead/><DocumentBody><TextSection><TextPara>было"
                                       "</TextPara></TextSection></DocumentBody></FreeDoc>"),
                        2, false));
    window->Settings().NewConverter = true;
    window->Settings().ExcelAsk = false;
    m_dialogs.answerFile(book);
    m_dialogs.answer(idOk);
    // The Python error must not leave Run() as an exception. It ends in a box with its text, and
    // the document that was loaded before stays as it was.
    window->Actions()->Action(QStringLiteral("actServiceImportFromMSExcel"))->Run();
    ASSERT_FALSE(m_dialogs.shown().isEmpty());
    EXPECT_TRUE(m_dialogs.shown().last().text.contains(QStringLiteral("конвертор упал")))
        << m_dialogs.shown().last().text.toStdString();
    EXPECT_TRUE(body(window).contains(QStringLiteral("было")));
    EXPECT_EQ(window->LoadingDepth(), 0) << "the loading depth comes back";
}

// Works on the dialog alone, without the fixture: no script engine, no window, and no modal loop,
// so the list can be driven by direct calls.
TEST(FreeDocLabelOrder, MovesAndBackLeaveNothingMoved)
{
    TfrmLabelOrderList dialog;
    QStringList entries;
    // arg() replaces each %1 of the pattern, so for 3 the entry is "#comment3=Файл[3] f3.xlsx".
    // Each of the ten entries is different, which lets the comparisons below tell the rows apart.
    for (int i = 1; i <= 10; ++i)
        entries.append(QStringLiteral("#comment%1=Файл[%1] f%1.xlsx").arg(i));
    dialog.Fill(entries);
    QTreeWidget *list = dialog.List();
    list->clearSelection();
    // Row 4 is the fifth entry. Moving it up swaps it with row 3, so two rows are away from their
    // places. Moving it down again restores both, and the list must then be empty: what counts is
    // the present order against the one filled in, not the number of moves made.
    list->topLevelItem(4)->setSelected(true);
    dialog.UpAction()->trigger();
    EXPECT_EQ(dialog.MovedEntries().size(), 2) << "the moved row and the one it passed";
    dialog.DownAction()->trigger();
    EXPECT_TRUE(dialog.MovedEntries().isEmpty());
    // three rows to the end
    list->clearSelection();
    for (int r : {0, 1, 2})
        list->topLevelItem(r)->setSelected(true);
    // Rows 0 to 2 go to the end of ten rows and take positions 7 to 9 in their old order. The
    // fourth entry, entries.at(3), moves up to the first place.
    dialog.MoveSelectionTo(9);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.Entries().mid(7), entries.mid(0, 3));
    EXPECT_EQ(dialog.Entries().first(), entries.at(3));
}

} // namespace
