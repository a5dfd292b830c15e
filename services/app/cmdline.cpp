// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/app/cmdline.h"

#include "framework/jobs/zrn_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <mutex>

// Turns the raw parameters of the process into a switch list shared by the whole program and
// answers questions about it. The parameters are read on the first access or at library load,
// whichever comes first, stripped of the program path, kept verbatim and parsed into the switch
// list; the log level is set from the same parameters. The query functions go through one
// call_once accessor, so they also work when another library's static initialiser calls them
// early. SetProgramParams later overwrites that same state without a lock.
void TSwitchList::SetValue(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_items.removeAt(i);
    } else if (i >= 0) {
        m_items[i].second = value;
    } else {
        m_items.append({name, value});
    }
}

QString TSwitchList::Value(const QString &name) const
{
    const int i = IndexOfName(name);
    return i >= 0 ? m_items.at(i).second : QString();
}

int TSwitchList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ParseCommandLine(const QStringList &params, TSwitchList &list)
{
    list.Clear();
    const QString dash = QStringLiteral("-");
    const QString doubleDash = QStringLiteral("--");
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QString &param = params.at(i);
        if (!param.startsWith(dash))
            continue;
        const QString name = param.toLower();
        // "--db", "x", "-q" gives "--db" = "x" and "-q" = "_"; "--a", "--b" gives "--a" = "--b"
        // and "--b" = "_", since the index does not skip a value. The placeholder must not be
        // empty, because SetValue would then remove the switch instead of recording it.
        if (param.startsWith(doubleDash) && i + 1 < params.size())
            list.SetValue(name, params.at(i + 1));
        else
            list.SetValue(name, QStringLiteral("_"));
    }
}

namespace {

struct TCommandLineState
{
    // Guards the first fill only; a later replacement by SetProgramParams does not touch it.
    std::once_flag filled;
    QStringList params;
    TSwitchList switches;
};

TCommandLineState &commandLineState()
{
    // Constructed at the first call, so it is ready even during the static initialisation of other
    // files.
    static TCommandLineState state;
    return state;
}

// The raw parameters as the kernel handed them, before any library (Qt's
// application object included) took its own options out of argv.
QStringList readProcessParams()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList params;
    if (file.open(QIODevice::ReadOnly)) {
        // Each parameter ends with a zero byte, so "prog\0-a\0" splits into "prog", "-a" and an
        // empty last part, which is dropped below.
        const QList<QByteArray> parts = file.readAll().split('\0');
        for (const QByteArray &part : parts)
            params.append(QString::fromLocal8Bit(part));
        if (!params.isEmpty())
            params.removeLast(); // the list ends with a terminator
    } else if (QCoreApplication::instance()) {
        // These arguments also begin with the program path, so the removal below fits both
        // sources.
        params = QCoreApplication::arguments();
    }
    if (!params.isEmpty())
        params.removeFirst(); // the program path
    return params;
}

void applyProgramParams(TCommandLineState &state, const QStringList &params)
{
    state.params = params;
    ParseCommandLine(state.params, state.switches);
    // "/v" is looked up in the raw parameters because ParseCommandLine skips whatever does not
    // begin with a dash.
    InitLogLevel(state.params.contains(QStringLiteral("/v")));
}

TCommandLineState &filledCommandLineState()
{
    TCommandLineState &state = commandLineState();
    // Nothing called from this lambda may come back to this function: a second call_once on the
    // same flag from inside the first would deadlock.
    std::call_once(state.filled, [&state] { applyProgramParams(state, readProcessParams()); });
    return state;
}

// Read when the library is loaded, as the start-up expects the switches (and
// the log level that depends on them) to be there before anything runs.
[[maybe_unused]] const bool s_commandLineRead = (filledCommandLineState(), true);

} // namespace

const TSwitchList &CommandLineSwitches()
{
    return filledCommandLineState().switches;
}

QStringList ProgramParams()
{
    return filledCommandLineState().params;
}

void SetProgramParams(const QStringList &params)
{
    // The accessor completes the first fill before the replacement, so a later query cannot bring
    // the process's own parameters back over `params`.
    applyProgramParams(filledCommandLineState(), params);
}

bool HasSwitch(const QString &name)
{
    const QString lower = name.toLower();
    const TSwitchList &switches = CommandLineSwitches();
    return switches.IndexOfName(QLatin1Char('-') + lower) >= 0 ||
           switches.IndexOfName(QLatin1String("--") + lower) >= 0;
}

bool HasParam(const QString &text)
{
    return filledCommandLineState().params.contains(text, Qt::CaseSensitive);
}
