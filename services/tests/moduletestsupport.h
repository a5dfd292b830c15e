// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fakes and helpers shared by the module kit, module manager and module
// information tests.

#include "services/modules/appserver.h"
#include "services/tests/fixtures/modules/fixturemodules.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

// A configuration over a map of "section\ident" -> value.
class TFakeConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        // The default answers for a missing key only; a value stored as an empty text comes back
        // empty.
        return m_values.value(section + u'\\' + ident, defaultValue);
    }
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override
    {
        m_values.insert(section + u'\\' + ident, value);
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &path, IUnknown *image, IUnknown *) override
    {
        // The ComPtr keeps the image for as long as the fake lives; the third argument is dropped.
        m_settings.append({path, ComPtr<IUnknown>(image)});
        return S_OK;
    }
    QString GetFullKey(const QString &name) override
    {
        QStringList lines;
        // The closing backslash keeps a sibling out: for the name "A" the key "A\B\C" gives the
        // line "B\C=value", while "AB\C" does not match. Lines follow the map's key order.
        const QString prefix = name + u'\\';
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            if (it.key().startsWith(prefix))
                lines.append(it.key().mid(prefix.size()) + u'=' + it.value());
        return lines.join(QStringLiteral("\r\n"));
    }
    HRESULT EraseSection(const QString &) override { return E_NOTIMPL; }

    QMap<QString, QString> m_values;
    QList<QPair<QString, ComPtr<IUnknown>>> m_settings; // registered settings paths and images
};

// A provider of host messages that records the warnings.
class TRecordingMessages final : public TInterfacedObject<IHostMessages>
{
public:
    // All four kinds go through add, so m_texts keeps the order of the messages but not their
    // kind, and Confirm is answered with S_OK.
    HRESULT ShowInformation(const QString &text) override { return add(text); }
    HRESULT ShowMessage(const QString &text) override { return add(text); }
    HRESULT ShowWarning(const QString &text) override { return add(text); }
    HRESULT Confirm(const QString &text) override { return add(text); }
    QStringList m_texts;

private:
    HRESULT add(const QString &text)
    {
        m_texts.append(text);
        return S_OK;
    }
};

// A temporary modules folder filled with loader fixtures, and the fixture log.
class TModulesFolder
{
public:
    explicit TModulesFolder(TTestWorkplace &workplace) : m_workplace(workplace)
    {
        // QFile::copy does not create folders, so the target has to exist before the first add.
        QDir().mkpath(folder());
        workplace.setEnv(kFixtureLogVar, QFile::encodeName(logPath()));
    }

    // The closing slash matters: add appends the file name directly to this text.
    QString folder() const { return m_workplace.path(QStringLiteral("program/modules/")); }
    QString logPath() const { return m_workplace.path(QStringLiteral("events.log")); }

    // Copies a built fixture file (scenario/file.so) into the folder; returns its path there.
    QString add(const QString &scenario, const QString &file, const QString &asName = QString()) const
    {
        const QString source = QStringLiteral(DECLDESK_MODULE_FIXTURES "/") + scenario + u'/' + file;
        const QString target = folder() + (asName.isEmpty() ? file : asName);
        // QFile::copy does not overwrite, so adding the same target name twice in one test fails
        // here; the path is returned even then.
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
        return target;
    }

    QStringList log() const
    {
        QFile file(logPath());
        // A log that was not written yet, or was just cleared, counts as no events.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clearLog() const { QFile::remove(logPath()); }

private:
    // Held by reference, so the workplace must outlive this object.
    TTestWorkplace &m_workplace;
};

// The configuration may be passed as a plain pointer; the fixtures hold their own ComPtr to it,
// declared before the server.
inline ComPtr<zrn_server::TAppServer> MakeServer(IZRNConfig *config, const QString &folder,
                                                 bool libraries = true, bool reload = true)
{
    return MakeCom<zrn_server::TAppServer>(config, folder, libraries, reload);
}

inline std::string Str(const QString &text)
{
    return text.toStdString();
}
