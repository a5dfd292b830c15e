// SPDX-License-Identifier: GPL-3.0-or-later
// zrnExport in the host's interpreter: a template of the engine prepared with
// a recording script object's functions, written to PDF (read back with
// pdftotext), and the failures the scripts get.
#include "services/python/pybridge.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One title with the function's value and a band of 999 rows.
const char *const exportTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxExport">
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="Title" Height="10">
        <TfrxMemoView Name="zrnTitle" Width="150" Height="6" Text="[TITLE(&apos;Счет&apos;, 7)]"/>
      </TfrxReportTitle>
      <TfrxMasterData Name="Rows" Top="20" Height="6" RowCount="%1">
        <TfrxMemoView Name="zrnRow" Width="60" Height="6" Text="строка [Line#]"/>
      </TfrxMasterData>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
)";

// Script object that stands in for the caller of the module. The constructor's `functions=None`
// selects the default declaration of TITLE, so a test that wants no declarations must pass an
// empty list. `execute` records the call before it raises, and otherwise joins its two parameters:
// 'Счет' and 7 give "Счет №7".
const char *const exportScript = R"(
import zrnExport
class Rec:
    def __init__(self, functions=None, fail=None):
        self.functions = ['function TITLE(Name: String; N: Integer): String'] if functions is None else functions
        self.fail = fail
        self.calls = []
    def get_functions(self):
        return self.functions
    def execute(self, name, params):
        self.calls.append((name, list(params)))
        if self.fail:
            raise ValueError(self.fail)
        return '%s №%d' % (params[0], params[1])
)";

QString ExportPdfText(const QString &fileName)
{
    // The "-" argument sends the text to standard output, so no second file is written. If the
    // tool cannot start, or prints nothing within 30 seconds, the result is an empty string and
    // the callers' `contains` checks fail.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The script's exception carries the text (its type and traceback around it).
template <typename Statement>
::testing::AssertionResult ScriptRaises(Statement &&statement, const QString &text)
{
    // Only EZRNError is judged here; an exception of another type passes through and gtest reports
    // it. The text is searched for inside the message, so a traceback around it does no harm.
    try {
        statement();
    } catch (const EZRNError &e) {
        if (e.message().contains(text))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the text was " << e.message().toStdString();
    }
    return ::testing::AssertionFailure() << "no exception";
}

// Each test gets its own temporary folder with a freshly written template of three rows. The
// script class is defined again in SetUp, so no recorded calls carry over between tests.
class ZrnExportModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may rely
        // on a started interpreter.
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        // the program's scripts put its DLLs folder on the path at their start
        RunScriptTextOrThrow(QStringLiteral("import sys\nif r'%1' not in sys.path: sys.path.append(r'%1')\n")
                                 .arg(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/DLLs")));
        RunScriptTextOrThrow(QString::fromUtf8(exportScript));
        fr3 = dir.filePath(QStringLiteral("счет.fr3"));
        QFile file(fr3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The argument fills RowCount, the template's one placeholder. The local QFile closes when
        // SetUp returns, which puts the bytes on disk before a test exports them.
        file.write(QString::fromUtf8(exportTemplate).arg(3).toUtf8());
    }
    QVariant eval(const QString &text) { return EvalScriptTextOrThrow(text); }
    QString call(const QString &pdf, const QString &object)
    {
        // Raw literals keep backslashes in paths, but a path with an apostrophe would end the
        // literal early. `object` is pasted as script source, so it may be a variable name or a
        // constructor call. Passing all three values to one `arg` call keeps a percent sign in a
        // path from being taken for a later placeholder.
        return QStringLiteral("zrnExport.pdf_export(r'%1', r'%2', %3)").arg(fr3, pdf, object);
    }

    QTemporaryDir dir;
    QString fr3;
};

TEST_F(ZrnExportModule, WritesThePdfWithTheObjectsFunctionValues)
{
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // The object is kept in a script variable because its `calls` list is read after the export.
    RunScriptTextOrThrow(QStringLiteral("rec = Rec()"));
    EXPECT_TRUE(eval(call(pdf, QStringLiteral("rec"))).toBool());
    const QString text = ExportPdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Счет №7"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("строка 3")));
    // The parameters arrive typed: the quoted one as text, 7 as a number.
    EXPECT_EQ(eval(QStringLiteral("rec.calls[0]")).toList(),
              (QVariantList{QStringLiteral("TITLE"), QVariantList{QStringLiteral("Счет"), 7}}));
    EXPECT_EQ(eval(QStringLiteral("zrnExport.pdf_export.__doc__")).toString(),
              QStringLiteral("Экспорт отчета FastReport в PDF"));

    // over the file written before; arguments of another form answer False
    QFile(pdf).resize(0);
    // The file was cut to zero bytes just before, so the size check below can pass only if this
    // export wrote it again.
    EXPECT_TRUE(eval(call(pdf, QStringLiteral("Rec()"))).toBool());
    EXPECT_GT(QFile(pdf).size(), 0) << "replaced";
    EXPECT_FALSE(eval(QStringLiteral("zrnExport.pdf_export(1, 'x.pdf', None)")).toBool());
    EXPECT_FALSE(eval(QStringLiteral("zrnExport.pdf_export(r'%1')").arg(fr3)).toBool());
}

TEST_F(ZrnExportModule, NoFunctionsStillExportAndFailuresReachTheScript)
{
    // a template without the function call: an empty list or a non-sequence adds none
    QFile file(fr3);
    // Opening for writing empties the template that SetUp left there.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The search text holds `&apos;` because the replacement works on the XML source, before any
    // parser has decoded it.
    file.write(QString::fromUtf8(exportTemplate)
                   .arg(2)
                   .replace(QStringLiteral("[TITLE(&apos;Счет&apos;, 7)]"), QStringLiteral("Без функций"))
                   .toUtf8());
    // The QFile object lives on to the end of the test, so it must be closed here for the module
    // to read the complete template.
    file.close();
    for (const char *functions : {"[]", "5", "None"}) {
        const QString pdf = dir.filePath(QStringLiteral("plain.pdf"));
        // Without the removal, a PDF from the previous pass could satisfy the checks of this one.
        QFile::remove(pdf);
        EXPECT_TRUE(
            eval(call(pdf, QStringLiteral("Rec(functions=%1)").arg(QLatin1String(functions)))).toBool())
            << functions;
        EXPECT_TRUE(ExportPdfText(pdf).contains(QStringLiteral("Без функций"))) << functions;
    }
    EXPECT_TRUE(eval(call(dir.filePath(QStringLiteral("none.pdf")), QStringLiteral("None"))).toBool());

    const QString missing = dir.filePath(QStringLiteral("нет.fr3"));
    const QString pdf = dir.filePath(QStringLiteral("missing.pdf"));
    EXPECT_TRUE(ScriptRaises(
        [&] {
            RunScriptTextOrThrow(
                QStringLiteral("zrnExport.pdf_export(r'%1', r'%2', None)").arg(missing, pdf));
        },
        QStringLiteral("Шаблон отчета (%1) не найден").arg(missing)));
    EXPECT_FALSE(QFile::exists(pdf)) << "no PDF for a missing template";
    // The file is well-formed XML with a root that is no report, so it exists and parses but still
    // cannot be loaded.
    QFile bad(dir.filePath(QStringLiteral("bad.fr3")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><nothing/>");
    bad.close();
    EXPECT_TRUE(ScriptRaises(
        [&] {
            RunScriptTextOrThrow(QStringLiteral("zrnExport.fr3_preview(r'%1', None)").arg(bad.fileName()));
        },
        QStringLiteral("Не удалось загрузить отчет из файла %1").arg(bad.fileName())));
}

TEST_F(ZrnExportModule, ARaisingCallbackReachesTheScript)
{
    const QString pdf = dir.filePath(QStringLiteral("raised.pdf"));
    // The function is called while the report is being prepared, so its failure has to leave no
    // PDF behind. The expected text names the failing function, not the script's own message.
    EXPECT_TRUE(
        ScriptRaises([&] { RunScriptTextOrThrow(call(pdf, QStringLiteral("Rec(fail='нет курса')"))); },
                     QStringLiteral("Ошибка при вызове функции TITLE")));
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace
