// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded interpreter for the calculation tests, a gtd.calc of the
// test's own put in place of the package's, and a busy bracket that counts.
#pragma once

#include "calc/bridge/calclog.h"
#include "calc/bridge/pycalcobj.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"
#include "tests/support/hostservices.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

// Forgets the script package's modules: a test that put its own `gtd` (or
// one from its workplace, gone with it) in place must not leave it to the
// next. The shipped package stays on the path: later workplaces fire their
// events into it.
inline void DropScriptPackageModules()
{
    const QString plib = qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/plib");
    RunScriptTextOrThrow(
        QStringLiteral("import sys\n"
                       "for _n in [n for n in sys.modules if n == 'gtd' or n.startswith('gtd.')]:\n"
                       "    del sys.modules[_n]\n"
                       "if r'%1' not in sys.path:\n"
                       "    sys.path.append(r'%1')\n")
            .arg(plib));
}

class TCountingUpdatable : public TInterfacedObject<IZRNUpdatable>
{
public:
    HRESULT BeginUpdate() override
    {
        ++depth;
        ++begun;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        --depth;
        return S_OK;
    }
    HRESULT IsUpdating() override { return depth > 0 ? S_OK : S_FALSE; }

    int depth = 0;
    int begun = 0;
};

// Looks at the protocol window in place of showing it, while it lives.
class TCalcLogCapture
{
public:
    TCalcLogCapture()
    {
        m_previous = SetCalcLogRunner([this](TfmLog &window) {
            caption = window.windowTitle();
            for (int i = 0; i < window.List->count(); ++i)
                sections.append(window.List->item(i)->text());
            memo = window.Memo->toPlainText();
            return int(QDialog::Accepted);
        });
    }
    ~TCalcLogCapture() { SetCalcLogRunner(std::move(m_previous)); }
    TCalcLogCapture(const TCalcLogCapture &) = delete;
    TCalcLogCapture &operator=(const TCalcLogCapture &) = delete;

    QString caption;
    QStringList sections;
    QString memo;

private:
    TCalcLogRunner m_previous;
};

// A Python text literal of `text`.
inline QString CalcPyLiteral(const QString &text)
{
    QString r = text;
    r.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("'''"), QLatin1String("\\'\\'\\'"));
    return QStringLiteral("'''") + r + QStringLiteral("'''");
}

// `source` becomes the module gtd.calc (under a package gtd of its own when
// none is loaded).
inline void InstallCalcModule(const QString &source)
{
    RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                        "if 'gtd' not in sys.modules:\n"
                                        "    sys.modules['gtd'] = types.ModuleType('gtd')\n"
                                        "m = types.ModuleType('gtd.calc')\n"
                                        "exec(%1, m.__dict__)\n"
                                        "sys.modules['gtd.calc'] = m\n"
                                        "sys.modules['gtd'].calc = m\n")
                             .arg(CalcPyLiteral(source)));
}

class TCalcScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        updatable = new TCountingUpdatable;
        host.add(updatable.get());
    }
    void TearDown() override { DropScriptPackageModules(); }

    static void installCalcModule(const QString &source) { InstallCalcModule(source); }

    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable;
};

// A calculation object that records every call in `calls` and answers
// `result` False for the items listed in `refuse`.
inline const char *const s_recordingCalc = R"(
calls = []
refuse = set()
class Answer:
    def __init__(self, ok):
        self.result = ok
class Log:
    def __init__(self, sections, title):
        self.sections = sections
        self.title = title
    def keyscount(self): return len(self.sections)
    def getkey(self, i): return self.sections[i][0]
    def linescount(self, i): return len(self.sections[i][1])
    def getline(self, i, j): return self.sections[i][1][j]
    def calc_title(self): return self.title
class Calc:
    def __init__(self, kind, nd, data):
        calls.append(('get_calc_object', kind, nd, data))
        self.log = Log([('Товар 1', ['пошлина 10.00', 'НДС 22.00']), ('Итого', [])], nd)
    def pre_calc(self): calls.append(('pre_calc', getattr(self, 'outside_datasets', None)))
    def calc_g32(self, g32):
        calls.append(('calc_g32', g32))
        return Answer(g32 not in refuse)
    def post_calc(self): calls.append(('post_calc',))
    def get_log_object(self): return self.log
def get_calc_object(kind, nd, data):
    return Calc(kind, nd, data)
)";
