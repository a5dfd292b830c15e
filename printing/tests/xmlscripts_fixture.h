// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The script package of the XML parts as the tests run it: the shipped
// package on the interpreter's path, with a test's own modules ahead of it,
// and a recording stand-in of gtd.xmlmap.editgtd.

#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

inline const char kXmlResetModules[] = "import sys\n"
                                       "for k in [k for k in sys.modules if k.split('.')[0] == 'gtd']:\n"
                                       "    del sys.modules[k]\n";

// The shipped package on the interpreter's path, with the test's own
// modules ahead of it once a test writes one.
class TXmlScripts
{
public:
    TXmlScripts()
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        if (!StartPythonEngine(bin))
            throw EZRNError(PythonStartError());
        RegisterStartupHostFunctions();
        RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n")
                                 .arg(bin + QStringLiteral("/plib")) +
                             QLatin1String(kXmlResetModules));
    }
    ~TXmlScripts()
    {
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nif '%1' in sys.path: sys.path.remove('%1')\n").arg(m_fakes.path()) +
            QLatin1String(kXmlResetModules));
    }
    TXmlScripts(const TXmlScripts &) = delete;
    TXmlScripts &operator=(const TXmlScripts &) = delete;

    // A module of the test ahead of the shipped one.
    void fake(const QString &module, const QByteArray &text)
    {
        QString path = m_fakes.path();
        const QStringList parts = module.split(u'.');
        for (int i = 0; i < parts.size() - 1; ++i) {
            path += u'/' + parts[i];
            QDir().mkpath(path);
            QFile init(path + QStringLiteral("/__init__.py"));
            if (!init.exists() && init.open(QIODevice::WriteOnly))
                init.write("import pkgutil\n__path__ = pkgutil.extend_path(__path__, __name__)\n");
        }
        QFile file(path + u'/' + parts.last() + QStringLiteral(".py"));
        if (!file.open(QIODevice::WriteOnly))
            throw EZRNError(file.fileName());
        file.write(text);
        file.close();
        RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n")
                                 .arg(m_fakes.path()) +
                             QLatin1String(kXmlResetModules));
    }
    // The calls the recording module kept, one "function(args)" each.
    static QStringList calls()
    {
        return EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.xmlmap.editgtd').xmlmap.editgtd.CALLS"))
            .toStringList();
    }

private:
    QTemporaryDir m_fakes;
};

// Records every call; the answers come from ANSWERS by function name.
inline const QByteArray kXmlRecorder = "CALLS = []\n"
                                       "ANSWERS = {}\n"
                                       "def _rec(name, *args):\n"
                                       "    CALLS.append('%s%r' % (name, args))\n"
                                       "    a = ANSWERS.get(name)\n"
                                       "    return a(*args) if callable(a) else a\n"
                                       "def check_eec(nd): return _rec('check_eec', nd)\n"
                                       "def ESADout_CU2EEC(nd): return _rec('ESADout_CU2EEC', nd)\n"
                                       "def edit_xml_part(*a): return _rec('edit_xml_part', *a)\n"
                                       "def outside_xml_part(*a): return _rec('outside_xml_part', *a)\n"
                                       "def text_xml_part(*a): return _rec('text_xml_part', *a)\n"
                                       "def generate_xml_text(*a): return _rec('generate_xml_text', *a)\n"
                                       "def fill_goods_stz(*a): return _rec('fill_goods_stz', *a)\n";

inline void XmlAnswer(const char *function, const char *python)
{
    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.editgtd as e\ne.ANSWERS['%1'] = %2\n")
                             .arg(QLatin1String(function), QString::fromUtf8(python)));
}
