// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_report.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"

#include <memory>

class TcdsQuery;
class TfrxReport;
struct IZRNDataRecord;

// The report "Справка по товару" of one code: its base rates and signs of
// every kind, then each note row of Tnvedall, printed on the program's blank
// ("ПРОЧ_ТНВЭД_СПРАВКА", FileName1) through the report manager. Holds the
// nomenclature service, the code's two records and the notes query for its
// life. Main thread only.
class REFERENCE_EXPORT TTNVEDReport final : public TZRNReport
{
public:
    // Raises "Интерфейс IZRNTnvedManager3 не поддерживается" without the
    // nomenclature service. `templateReport` may be null (the blank serves).
    TTNVEDReport(int version, TfrxReport *templateReport, const QString &name, const QString &code);
    ~TTNVEDReport() override;

    // GET_CODE, GET_NAME, STAVKA(P), PRIMNAME, PRIMDOC, PRIMNOTE; empty for any other name.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    TcdsQuery *Notes() const { return m_notes.get(); }
    const TTnvRateTexts &RateTexts() const { return m_texts; }

private:
    QString rateText(int kind);
    QString notesText(const char *field) const;

    ComPtr<IZRNTnvedManager3> m_manager;
    ComPtr<IZRNDataRecord> m_base;
    ComPtr<IZRNDataRecord> m_countries;
    int m_version = 0;
    QString m_code;
    QString m_name;
    std::unique_ptr<TcdsQuery> m_notes;
    TTnvRateTexts m_texts;
};

// The kind's name in the dative as the reference sheet heads its notes
// ("экспортной пошлине"); empty for a kind it has no name for.
REFERENCE_EXPORT QString TnvedReportKindName(int kind);
