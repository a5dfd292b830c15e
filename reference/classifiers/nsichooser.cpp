// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/nsichooser.h"

#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/nsimanager.h"
#include "reference/classifiers/nsipython.h"
#include "services/python/pybridge.h"

namespace {

// The customs offices name their rows in NAMT.
class TfmNsiChooserKtam : public TfmCodeName
{
public:
    using TfmCodeName::TfmCodeName;
    QString GetNameField() override { return QStringLiteral("NAMT"); }
};

// The countries by their letter codes (ABC2) and names.
class TfmNsiChooserCountries : public TfmCodeName
{
public:
    using TfmCodeName::TfmCodeName;
    QString GetCodeField() override { return QStringLiteral("ABC2"); }
    QString GetNameField() override { return QStringLiteral("KRNAIM"); }
};

// The graph-44 document kinds: KOD and NAIM.
class TfmNsiChooserDocKinds : public TfmCodeName
{
public:
    using TfmCodeName::TfmCodeName;
    QString GetCodeField() override { return QStringLiteral("KOD"); }
    QString GetNameField() override { return QStringLiteral("NAIM"); }
};

// The document kind chosen through the package's general chooser.
class TNsiChooserDocKindPython : public TZRNNSIPython
{
public:
    // Takes the chosen record field by field; names other than KOD and NAIM are ignored but still
    // answered with true.
    bool SetResultValue(const QString &name, const QVariant &value) override
    {
        if (name == u"KOD")
            Code = value.toString();
        else if (name == u"NAIM")
            Name = value.toString();
        return true;
    }
    QString Code, Name;
};

// While alive, `table` shows only its rows valid on the date (on top of
// its own filter); afterwards its filter is as before.
class TNsiChooserValidRows
{
public:
    // Handler and filter state are saved before anything is changed. With an invalid date, or when
    // the table has neither date field, the guard stays inactive and the destructor leaves the
    // table alone too.
    TNsiChooserValidRows(TDataSet *table, const QDate &date, const QString &endField)
        : m_table(table), m_previous(table->OnFilterRecord), m_wasFiltered(table->Filtered())
    {
        if (!date.isValid())
            return;
        TField *begin = table->FindField(QStringLiteral("DBEGIN"));
        // An empty `endField` switches off the end check, leaving DBEGIN as the only limit.
        TField *end = endField.isEmpty() ? nullptr : table->FindField(endField);
        if (!begin && !end)
            return;
        m_active = true;
        const auto previous = m_previous;
        // Everything is captured by value because the handler runs long after the constructor's
        // arguments are gone. The field pointers must stay valid while the guard lives.
        table->OnFilterRecord = [previous, begin, end, date](TDataSet *data, bool &accept) {
            if (previous)
                previous(data, accept);
            // Both limits are inclusive and an empty one does not restrict: for 10 May, a row
            // beginning on 10 May stays and one beginning on 11 May goes.
            if (accept && begin && !begin->IsNull() && begin->AsVariant().toDate() > date)
                accept = false;
            // Likewise a row ending on 10 May stays for that date and one ending on 9 May goes. A
            // row already refused by the earlier handler is never accepted again.
            if (accept && end && !end->IsNull() && end->AsVariant().toDate() < date)
                accept = false;
        };
        Refilter(true);
    }
    ~TNsiChooserValidRows()
    {
        if (!m_active)
            return;
        // The old handler goes back before the refiltering, otherwise the rows would be judged
        // once more by the date.
        m_table->OnFilterRecord = m_previous;
        Refilter(m_wasFiltered);
    }
    // A copy would restore the table a second time, possibly while the original guard still needs
    // its filter.
    TNsiChooserValidRows(const TNsiChooserValidRows &) = delete;
    TNsiChooserValidRows &operator=(const TNsiChooserValidRows &) = delete;

private:
    void Refilter(bool on)
    {
        // Switching off first makes the next call a real change even when the table was already
        // filtered, so the rows are judged by the handler just set.
        m_table->SetFiltered(false);
        m_table->SetFiltered(on);
    }

    TDataSet *m_table;
    TDataSet::TFilterRecordEvent m_previous;
    bool m_wasFiltered;
    bool m_active = false;
};

// Picks the window whose code and name fields fit the table, ignoring case; any other table gets
// plain TfmCodeName with its own field names.
TCodeNameClass NsiChooserWindowClass(const QString &table)
{
    if (table.compare(u"Ktam", Qt::CaseInsensitive) == 0)
        return CodeNameClass<TfmNsiChooserKtam>();
    if (table.compare(u"docg44", Qt::CaseInsensitive) == 0)
        return CodeNameClass<TfmNsiChooserDocKinds>();
    if (table.compare(u"Oksmt", Qt::CaseInsensitive) == 0)
        return CodeNameClass<TfmNsiChooserCountries>();
    return CodeNameClass<TfmCodeName>();
}

// Only real date values count. Anything else, such as None or a date written as text, gives an
// invalid date, which means no filtering by validity.
QDate NsiChooserDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    return QDate();
}

QVariant NsiChooserSelect(const TPyArgs &args)
{
    const QString name = args.text(0);
    // Only the table name is read by position; all other settings come from the keywords.
    const QVariantMap &kw = args.keywords();
    TDataSet *table = dm_nsi ? dm_nsi->Table(name) : nullptr;
    if (!table)
        throw EZRNError(QStringLiteral("Справочник \"%1\" не найден в базе справочников.").arg(name));
    const QDate date = NsiChooserDate(kw.value(QStringLiteral("filter_date")));
    const QString title = kw.value(QStringLiteral("title")).toString();
    // DEND applies only when the keyword is absent; an explicit empty string is kept and turns the
    // end check off.
    const QString endField = kw.value(QStringLiteral("end_field"), QStringLiteral("DEND")).toString();
    if (!kw.value(QStringLiteral("select_result"), true).toBool()) {
        ShowValidRows(NsiChooserWindowClass(name), table, date, title, endField);
        return QVariant();
    }
    const std::optional<QVariantMap> row =
        ChooseValidRow(NsiChooserWindowClass(name), table, kw.value(QStringLiteral("init")).toString(), date,
                       title, endField);
    // An invalid variant is what the script receives as None.
    return row ? QVariant(*row) : QVariant();
}

} // namespace

std::optional<QVariantMap> ChooseValidRow(TCodeNameClass windowClass, TDataSet *table,
                                          const QString &startCode, const QDate &date, const QString &caption,
                                          const QString &endField)
{
    // The guard lives until the function returns, so the chosen row is copied while the table is
    // still filtered and standing on it. It also restores the filter on cancel or on an exception.
    const TNsiChooserValidRows valid(table, date, endField);
    if (!SelectCodeNameRecord(windowClass, table, startCode, 0, false, caption, nullptr))
        return std::nullopt;
    QVariantMap row;
    for (int i = 0; i < table->FieldCount(); ++i) {
        const TField *field = table->Fields(i);
        row.insert(field->FieldName(), field->IsNull() ? QVariant() : field->AsVariant());
    }
    return row;
}

void ShowValidRows(TCodeNameClass windowClass, TDataSet *table, const QDate &date, const QString &caption,
                   const QString &endField)
{
    // Needs a name, since a temporary would lift the filter before the window opens.
    const TNsiChooserValidRows valid(table, date, endField);
    ShowCodeName(windowClass, table, caption, false);
}

void RegisterNsiChooserFunctions()
{
    // the host keeps its functions for later starts of the interpreter too
    static bool s_registered = false;
    if (s_registered)
        return;
    AddModuleFunction(QStringLiteral("decldesk"), QStringLiteral("choose_nsi_row"), QStringLiteral("s"),
                      NsiChooserSelect,
                      QStringLiteral("choose_nsi_row(table, init, filter_date, title, select_result, "
                                     "end_field) -> the chosen row as a dict, or None"),
                      true);
    // Set last, so that a registration that throws can be tried again.
    s_registered = true;
}

void InstallNsiScriptPickers()
{
    // `code` and `name` are written only after a confirmed choice; on cancel the caller's values
    // stay.
    NsiScriptPickers().DocumentKind = [](const QString &caption, const QString &startCode, QString *code,
                                         QString *name) {
        TNsiChooserDocKindPython dialog;
        // The settings travel as NAME=value lines: a start code of 123 becomes CODE=123.
        const QStringList parameters{QStringLiteral("TABLE=docg44"), QStringLiteral("CODE=") + startCode};
        // This picker is given no date, so the current moment is passed.
        if (!dialog.Execute(QString(), caption, &parameters, true, QDateTime::currentDateTime()))
            return false;
        *code = dialog.Code;
        *name = dialog.Name;
        return true;
    };
    NsiScriptPickers().Container = [](const QDate &date, QString *code) {
        // The dialog starts from the value in `code`, and the day is handed over as its first
        // moment.
        return SelectContainerCode(*code, date.startOfDay());
    };
}
