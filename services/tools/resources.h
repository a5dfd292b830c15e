// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QStringList>

// The data files of the script package (XML maps, schemas, templates) are
// read from the package's archive through the script module gtd.zip, never
// from loose files; the XML configuration versions come from
// gtd.xmlmap.xmlconfig. Errors of the script modules surface as errors
// (EPythonError) of the calling operation. Main thread only.

// A read-only stream over a resource. Every operation answers -1 (or does
// nothing) while the stream is not open.
COM_INTERFACE(IZRNResource, IUnknown, "{A14A9BA7-8D57-4F81-82FF-5DEBB4672680}");
struct IZRNResource : IUnknown
{
    virtual qint64 GetPosition() = 0;
    virtual HRESULT SetPosition(qint64 position) = 0;
    virtual qint64 GetSize() = 0;
    // Copies at most `count` bytes into `buffer`; answers how many it copied.
    virtual int Read(char *buffer, int count) = 0;
};

COM_INTERFACE(IZRNXmlConfig, IUnknown, "{053765DD-E16A-4A29-AF48-CB3223EBD2AE}");
struct IZRNXmlConfig : IUnknown
{
    // The versions of "xml", asked of the script once per manager; the list
    // handed out is the manager's (the caller gets a reference to the wrapper).
    virtual HRESULT GetVersions(IZRNStrings **versions) = 0;
    virtual QString GetCurrentVersion() = 0;
    virtual QString GetXsdFileName(const QString &kind, const QString &version) = 0;
};

COM_INTERFACE(IZRNResourceManager, IUnknown, "{A35A1718-E722-46B7-BBF7-BA117A9129E4}");
struct IZRNResourceManager : IUnknown
{
    // S_OK with the resource, S_FALSE when it could not be opened.
    virtual HRESULT OpenResource(const QString &first, const QString &second, const QString &name,
                                 IZRNResource **resource) = 0;
    virtual HRESULT ResourceExists(const QString &first, const QString &second, const QString &name) = 0;
};

// The stream of a resource: the script stream object of gtd.zip.get_stream,
// whose read(count) answers bytes, get_position(), set_position(position)
// and size().
class SERVICES_EXPORT TZRNStream
{
public:
    enum TState { StreamClosed = 0, StreamOpen = 2 };

    TZRNStream(QString first, QString second, QString name);
    void Open(const TPyObject &zip);
    TState State() const { return m_state; }

    qint64 Position() const;
    void SetPosition(qint64 position);
    qint64 Size() const;
    int Read(char *buffer, int count);

private:
    QString m_first, m_second, m_name;
    TPyObject m_stream;
    TState m_state = StreamClosed;
};

// One resource named by its three parts; remembers whether it exists after
// the first question.
class SERVICES_EXPORT TZRNResource : public TInterfacedObject<IZRNResource>
{
public:
    TZRNResource(TPyObject zip, const QString &first, const QString &second, const QString &name);

    void Open() { m_stream.Open(m_zip); }
    bool Exists();

    qint64 GetPosition() override;
    HRESULT SetPosition(qint64 position) override;
    qint64 GetSize() override;
    int Read(char *buffer, int count) override;

private:
    enum TExists { NotAsked = 0, Yes = 1, No = 2 };

    TPyObject m_zip;
    QString m_first, m_second, m_name;
    TZRNStream m_stream;
    TExists m_exists = NotAsked;
};

// The resource manager and XML configuration service, an interface provider
// of the server until the server releases it.
class SERVICES_EXPORT TZRNResourceMng : public TInterfacedObject<IZRNXmlConfig, IZRNResourceManager>
{
public:
    // Imports gtd.xmlmap.xmlconfig and gtd.zip and calls gtd.zip.init_zip().
    TZRNResourceMng();

    HRESULT GetVersions(IZRNStrings **versions) override;
    QString GetCurrentVersion() override;
    QString GetXsdFileName(const QString &kind, const QString &version) override;

    HRESULT OpenResource(const QString &first, const QString &second, const QString &name,
                         IZRNResource **resource) override;
    HRESULT ResourceExists(const QString &first, const QString &second, const QString &name) override;

private:
    TPyObject m_xmlConfig;
    TPyObject m_zip;
    QStringList m_versions;
    bool m_versionsRead = false;
};

// Creates the resource manager and adds it to the server's interface providers.
SERVICES_EXPORT ComPtr<TZRNResourceMng> CreateResourceManager(IZRNServer *server);
