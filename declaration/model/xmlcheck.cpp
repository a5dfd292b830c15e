// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/xmlcheck.h"

#include "declaration/main/listintf.h"
#include "declaration/model/typeconditions.h"
#include "declaration/model/xmlcheckplugin.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/delayload/delayload.h"
#include "platform/encoding/codepage.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtCore/QtEndian>

#include <dlfcn.h>

namespace {

// Runs an optional outside check of the current declaration's XML through a shared library.
// RunXmlCheck opens the library, tests its entry points and version, marks the program busy
// through the hooks, has the declaration unloaded into a folder, and passes the file path with a
// fixed binary record to the library. Each early stop has its own result. The unload routine and
// the view hook are shared by the whole process and stay unset until other code installs them.
const char s_xmlCheckShortName[] = "DECLDESK";

TXmlCheckViewHook s_xmlCheckView;

// The record must already have 256 bytes from the offset on. Bytes behind the text are left as
// they were, so the caller supplies the zero fill.
void XmlCheckPutShortString(QByteArray &record, int offset, const QString &text)
{
    // The cut comes after the conversion, so the limit counts bytes; 300 bytes become 255, the
    // largest value the length byte holds.
    const QByteArray bytes = WideTextToAnsi(text).left(255);
    record[offset] = char(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        record[offset + 1 + i] = bytes[i];
}

void XmlCheckPutInt(QByteArray &record, int offset, qint32 value)
{
    qToLittleEndian(value, record.data() + offset);
}

void XmlCheckNotInstalled(const QString &reason)
{
    QString text =
        QStringLiteral("Система проверки XML не установлена.\r\nЕё файлы можно загрузить с сайта "
                       "разработчика или получить у службы поддержки, а имя её библиотеки указать в "
                       "настройке \"%1\".")
            .arg(XmlCheckLibrarySetting());
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\n") + reason;
    ShowInfoMsg(text);
}

// A script result that is invalid or empty falls back to a fixed name, so the check still gets a
// file name.
QString XmlCheckUnloadName()
{
    // In Python `__import__` with a dotted name answers the top package, which is why the path is
    // walked again after the call.
    const QVariant v = EvalScriptText(
        QStringLiteral("__import__('gtd.xmlmap.filenames').xmlmap.filenames.getxmlunloadname(1, 0)"));
    const QString name = v.isValid() ? v.toString() : QString();
    return name.isEmpty() ? QStringLiteral("gtdout.xml") : name;
}

} // namespace

QString XmlCheckLibrarySetting()
{
    return QStringLiteral("XMLПроверкаБиблиотека");
}

QByteArray BuildXmlCheckParams(const QString &checksDatabase, const QString &referenceData, bool reimport)
{
    // The offsets follow from the field sizes: 256 + 256 + 4 + 256 + 4 = 776. Zero filling gives
    // the unused tail of each string a defined content.
    QByteArray record(DECLDESK_XMLCHECK_PARAMS_SIZE, '\0');
    XmlCheckPutShortString(record, 0, checksDatabase);
    XmlCheckPutShortString(record, 256, referenceData);
    XmlCheckPutInt(record, 512, reimport ? 2 : 1);
    XmlCheckPutShortString(record, 516, QLatin1String(s_xmlCheckShortName));
    XmlCheckPutInt(record, 772, 0);
    return record;
}

std::function<QString()> &XmlCheckUnloadRoutine()
{
    static std::function<QString()> s_unload;
    return s_unload;
}

TXmlCheckHooks XmlCheckBusyHooks(IZRNBusyState *busy)
{
    TXmlCheckHooks hooks;
    if (!busy)
        return hooks;
    // Both lambdas capture their own copy of this pointer, so the hooks do not depend on the local
    // variable.
    const ComPtr<IZRNBusyState> state(busy);
    hooks.IsIdle = [state] { return state->IsIdle(); };
    hooks.SetBusy = [state](bool on) {
        if (on)
            state->BeginBusy();
        else
            state->EndBusy();
    };
    return hooks;
}

TXmlCheckResult RunXmlCheck(const TXmlCheckHooks &hooks)
{
    const QString path = ListValue(ProgramSettings(), XmlCheckLibrarySetting()).trimmed();
    if (path.isEmpty()) {
        XmlCheckNotInstalled(QString());
        return TXmlCheckResult::NotInstalled;
    }
    QString error;
    void *library = OpenDelayLoadLibrary(QFile::encodeName(path).constData(), 0, &error);
    if (!library) {
        XmlCheckNotInstalled(QStringLiteral("Библиотека \"%1\" не открыта: %2").arg(path, error));
        return TXmlCheckResult::NotInstalled;
    }
    // Declared before the busy guard and so run after it: the busy state ends first, then the
    // library closes. The two function pointers must not outlive this call.
    const auto close = qScopeGuard([library] { dlclose(library); });
    QString missing;
    const auto version = reinterpret_cast<TDecldeskXmlCheckVersion>(
        DelayLoadEntry(library, "decldesk_xmlcheck_version", &missing));
    const auto run =
        reinterpret_cast<TDecldeskXmlCheckRun>(DelayLoadEntry(library, "decldesk_xmlcheck_run", &missing));
    if (!version || !run) {
        XmlCheckNotInstalled(QStringLiteral("В библиотеке \"%1\" нет функций: %2").arg(path, missing));
        return TXmlCheckResult::NotInstalled;
    }
    // The version is compared before anything else is called, because another version may expect
    // different arguments.
    if (const int v = version(); v != DECLDESK_XMLCHECK_VERSION) {
        XmlCheckNotInstalled(QStringLiteral("Библиотека \"%1\" другой версии (%2, нужна %3).")
                                 .arg(path)
                                 .arg(v)
                                 .arg(DECLDESK_XMLCHECK_VERSION));
        return TXmlCheckResult::NotInstalled;
    }
    // This test follows the library tests, so an unusable library is reported even while the
    // program is busy.
    if (!hooks.IsIdle || !hooks.IsIdle())
        return TXmlCheckResult::Skipped;
    if (hooks.SetBusy)
        hooks.SetBusy(true);
    // The guard also ends the busy state on the early return below and when the unload throws.
    const auto idle = qScopeGuard([&hooks] {
        if (hooks.SetBusy)
            hooks.SetBusy(false);
    });
    // The window's own unload takes precedence over the installed one; both may be empty, which
    // ends as NotUnloaded.
    const std::function<QString()> &unload = hooks.UnloadXml ? hooks.UnloadXml : XmlCheckUnloadRoutine();
    const QString folder = unload ? unload() : QString();
    if (folder.isEmpty())
        return TXmlCheckResult::NotUnloaded;
    const QByteArray file = QDir(folder).filePath(XmlCheckUnloadName()).toUtf8();
    const QByteArray params = BuildXmlCheckParams(
        ListValue(ProgramSettings(), QStringLiteral("XMLБазаПроверок")),
        ListValue(ProgramSettings(), QStringLiteral("КонтрольНСИ_1")), IsDeclTypeCond24());
    // The answer is dropped, so Checked means that the library was called, not that the
    // declaration passed. Both byte arrays are locals that live through the call.
    run(file.constData(), 0, reinterpret_cast<const unsigned char *>(params.constData()),
        unsigned(params.size()));
    return TXmlCheckResult::Checked;
}

void SetXmlCheckViewHook(TXmlCheckViewHook hook)
{
    s_xmlCheckView = std::move(hook);
}

bool HasXmlCheckView()
{
    return bool(s_xmlCheckView);
}

// An empty hook is not called, since calling an empty std::function throws. False can also come
// from the hook itself; HasXmlCheckView tells the cases apart.
bool ShowXmlCheckView()
{
    return s_xmlCheckView && s_xmlCheckView();
}
