// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delivery journals' data module as the program makes it, on a fresh
// workplace's database, with rates and a nomenclature of the test's own.
#include "documents/journals/dm_deliverylogs.h"

#include "documents/documentsinstall.h"

#include "data/client/cdstable.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QHash>

#include <functional>
#include <memory>

// The journal module made by the declaration module of a fresh workplace,
// with fake rates (per currency, "840" 1) and a fake nomenclature.
class TLogWorkplace
{
public:
    explicit TLogWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : m_makers(CompanionModuleMakers().size()), m_services(DeliveryLogServices()),
          m_format(FormatSettings().shortDateFormat)
    {
        // as the program installs it at start (once a process: again after a reset)
        InstallDocuments();
        if (CompanionModuleMakers().size() == m_makers)
            InstallDeliveryLogs();
        tnved = MakeCom<TFakeTnvedManager>();
        DeliveryLogServices().Manager = [this] { return ComPtr<IZRNTnvedManager3>(tnved.get()); };
        DeliveryLogServices().TnvedVersion = [](const QDate &) { return 3; };
        DeliveryLogServices().CrossRate = [this](const QString &from, const QString &,
                                                 const QDate &date) -> std::optional<double> {
            rateCalls << from + u'|' + date.toString(Qt::ISODate);
            if (!rates.contains(from))
                return std::nullopt;
            return rates.value(from);
        };
        DeliveryLogServices().LetterCode = [](const QString &code) {
            return code == u"840" ? QStringLiteral("USD") : code;
        };
        DeliveryLogServices().DigitalCode = [](const QString &code) {
            return code == u"USD" ? QStringLiteral("840") : code;
        };
        DeliveryLogServices().UnitShortName = [](const QString &code) {
            return code == u"166" ? QStringLiteral("кг") : QString();
        };
        w = std::make_unique<TDmWorkplace>(configure);
        m = dmDeliveryLogs;
    }
    ~TLogWorkplace()
    {
        w.reset();
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
        FormatSettings().shortDateFormat = m_format;
    }

    // A posted entry of the journal and its goods open on it.
    void newEntry(TcdsTable *master)
    {
        if (!master->Active())
            master->Open();
        master->Append();
        master->Post();
    }
    // A posted goods row with the given values (fields by name, text values).
    void addGoods(TcdsTable *goods, const QList<QPair<const char *, QString>> &values = {})
    {
        goods->Append();
        for (const auto &[name, value] : values)
            goods->FieldByName(QLatin1String(name))->SetAsString(value);
        goods->Post();
    }
    static QList<int> numbers(TcdsTable *goods)
    {
        QList<int> list;
        for (goods->First(); !goods->Eof(); goods->Next())
            list << goods->FieldByName(QStringLiteral("G32"))->AsInteger();
        return list;
    }
    static QString text(TcdsTable *t, const char *field)
    {
        return t->FieldByName(QLatin1String(field))->AsString();
    }

    TDialogAnswers answers;
    TDmSettings settings;
    ComPtr<TFakeTnvedManager> tnved;
    QHash<QString, double> rates{{QStringLiteral("840"), 1.0}};
    QStringList rateCalls;
    std::unique_ptr<TDmWorkplace> w;
    TdmDeliveryLogs *m = nullptr;

private:
    qsizetype m_makers;
    TDeliveryLogServices m_services;
    QString m_format;
};
