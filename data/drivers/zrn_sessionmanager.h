// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// The private working folder of one table-engine session: made on creation
// under the user's application data ("<data>/<program>/private/<pid>", plus
// "_<thread id>" off the main thread), removed on destruction when it was
// made here and is empty by then. Owned through its QObject parent; used by
// the thread that created it.
class DATA_EXPORT TSessionInfo : public QObject
{
    Q_OBJECT
public:
    explicit TSessionInfo(QObject *owner = nullptr);
    ~TSessionInfo() override;

    // The folder with its trailing separator; "?" once the session is gone.
    const QString &Path() const { return m_path; }
    bool CreatedHere() const { return m_createdHere; }

    // The folder a session of the calling thread gets.
    static QString SessionFolder();

private:
    QString m_path = QStringLiteral("?");
    bool m_createdHere = false;
};

// The session folder of the program's default session, made on first use
// and kept until the program ends.
DATA_EXPORT TSessionInfo *DefaultSessionInfo();
