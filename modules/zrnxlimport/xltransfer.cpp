// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xltransfer.h"

#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/tnvedregister.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <exception>

namespace {

const QChar s_xlsNbsp(0x00A0);

// The host's no-validation switch, when it has one.
class TXLSNoValid
{
public:
    TXLSNoValid() : m_service(HostService<IZRNNoValid>()) {}
    void Set(bool on) const
    {
        // Without the service the switch does nothing and the transfer runs all the same.
        if (m_service)
            m_service->SetNoValid(on);
    }

private:
    ComPtr<IZRNNoValid> m_service;
};

// The failure's text for the user.
QString XLSErrorText(const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type of a stored exception; EZRNError comes first so that
    // its own message is used.
    try {
        std::rethrow_exception(error);
    } catch (const EZRNError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}

} // namespace

TXLSUnitLookup &XLSUnitLookup()
{
    // One object for the whole process, returned by reference, so an assignment to it changes the
    // lookup for later transfers.
    static TXLSUnitLookup s_lookup = [](const QString &text) {
        if (!GetEdIzmField(text, QStringLiteral("KOD"), QString()).isEmpty())
            return text;
        return GetEdIzmCodeByName(text, QString());
    };
    return s_lookup;
}

QString XLSFieldText(const QString &name, bool numeric, const QString &cell,
                     const std::function<QString(const QString &)> &unitCode)
{
    QString text = cell;
    // Done before the branches, so the removal of plain spaces below also takes out the
    // non-breaking ones.
    text.replace(s_xlsNbsp, u' ');
    if (name == u"G33") {
        text.remove(u' ');
    } else if (name == u"G41A") {
        text = text.toUpper();
        text = text.isEmpty() ? QString() : unitCode(text);
    } else if (numeric) {
        // With ',' as the locale's separator, "1 234.50" has no comma, its point becomes ',' and
        // the space goes: "1234,50".
        const QString separator = QLocale().decimalPoint();
        const qsizetype comma = text.indexOf(u',');
        if (comma >= 0)
            text.replace(comma, 1, separator);
        const qsizetype point = text.indexOf(u'.');
        // With '.' as the separator, "1,5" has just become "1.5"; the point found is then the one
        // put in place of the comma and is left alone.
        if (point >= 0 && (comma < 0 || point != comma))
            text.replace(point, 1, separator);
        text.remove(u' ');
        text.remove(s_xlsNbsp);
    }
    return text;
}

// Failures end at three levels. An EZRNError on a field is shown and ends only that row's field
// loop. One raised while posting with a customisation is shown and stops the loop, and the count
// is returned normally. Other exceptions from the row loop are held until the pending edit is
// cancelled and FinishImport has run, then raised with the count.
int TransferXLSRows(const TXLSTransfer &t)
{
    IZRNDataRecord *source = t.Source;
    IZRNDataRecord *dest = t.Dest;
    SafeCallCheck(dest->SafePost());
    ComPtr<IZRNXLSImportEvents> events;
    if (t.Customize)
        Supports(t.Customize, events);
    const int selected = t.Selection ? t.Selection->Count() : 0;
    QStringList names;
    for (const ComPtr<IZRNDataField> &f : t.Fields)
        names.append(f->GetFieldName());
    if (events) {
        int count = selected;
        // Without a selection the count comes from the source, or is 0 when the source cannot tell
        // it.
        if (!count) {
            ComPtr<IZRNDataRecord3> counted;
            count = Supports(source, counted) ? counted->GetRecordCount() : 0;
        }
        events->PrepareImport(dest, names, count, t.Mode);
    }
    // The customisation may clear the target itself by answering S_OK; with any other answer, or
    // no customisation, all rows are deleted here. Update and append never get this far.
    if (t.Mode == xlsImportOverwrite && !(t.Customize && t.Customize->ClearTarget(dest) == S_OK)) {
        if (!dest->IsActive())
            SafeCallCheck(dest->Open());
        SafeCallCheck(dest->DeleteAll());
    }
    const TXLSNoValid noValid;
    QHash<QString, QString> units; // each text looked up once
    const auto unitCode = [&units](const QString &text) {
        const auto found = units.constFind(text);
        if (found != units.cend())
            return *found;
        const QString code = XLSUnitLookup()(text);
        // An empty result is stored too, so an unknown unit is also looked up once.
        units.insert(text, code);
        return code;
    };
    const bool update = t.Mode == xlsImportUpdate;
    int written = 0;
    std::exception_ptr failure;
    try {
        // Update pairs rows by position, not by key, so both sides must start at their first row.
        SafeCallCheck(source->First());
        if (update)
            SafeCallCheck(dest->First());
        const auto writeRow = [&] {
            noValid.Set(false);
            try {
                // With 5 source rows and 3 destination rows, update edits the first 3 and appends
                // the other 2.
                if (update && !dest->Eof()) {
                    SafeCallCheck(dest->Edit());
                } else {
                    SafeCallCheck(dest->Last());
                    SafeCallCheck(dest->Append());
                }
            } catch (...) {
                // The switch is on again before the exception leaves, as it is on the normal way.
                noValid.Set(true);
                throw;
            }
            noValid.Set(true);
            for (const ComPtr<IZRNDataField> &field : t.Fields) {
                QString text;
                try {
                    ComPtr<IZRNDataField> from;
                    SafeCallCheck(source->GetFieldByIndex(field->GetTag(), from.put()));
                    SafeCallCheck(from->GetAsString(&text));
                    text = XLSFieldText(field->GetFieldName().toUpper(), field->IsNumeric(), text, unitCode);
                    if (t.Customize && t.Customize->SetFieldValue(field.get(), text) == S_OK)
                        continue;
                    SafeCallCheck(field->SetText(text, false));
                } catch (const EZRNError &e) {
                    ShowWarningMsg(QStringLiteral("%1 (Поле: %2, Значение: %3")
                                       .arg(e.message(), field->GetFieldName(), text));
                    // The row's remaining fields are not written, but the row still goes on to be
                    // posted.
                    break;
                }
            }
            if (!t.Customize) {
                SafeCallCheck(dest->Post());
                ++written;
                return true;
            }
            try {
                // S_FALSE rejects the row: its edit is cancelled and it is not counted, but the
                // import goes on.
                if (t.Customize->PostRecord(dest) == S_FALSE) {
                    ComPtr<IZRNDataRecordCancel> cancel;
                    if (Supports(dest, cancel))
                        SafeCallCheck(cancel->Cancel());
                } else {
                    SafeCallCheck(dest->Post());
                    ++written;
                }
            } catch (const EZRNError &e) {
                // the rows before stay; the user learns where the import stopped
                ShowWarningMsg(QStringLiteral("Загрузка остановлена: %1\nЗаписано строк: %2")
                                   .arg(e.message())
                                   .arg(written));
                return false;
            }
            return true;
        };
        if (selected > 0) {
            for (int i = 0; i < selected; ++i) {
                SafeCallCheck(source->SetBookmark(t.Selection->Bookmark(i)));
                if (!writeRow())
                    break;
                // The destination moves with the source, also past a rejected row, which keeps the
                // pairs in step.
                if (update)
                    SafeCallCheck(dest->Next());
            }
        } else {
            while (!source->Eof()) {
                if (!writeRow())
                    break;
                SafeCallCheck(source->Next());
                if (update)
                    SafeCallCheck(dest->Next());
            }
        }
    } catch (...) {
        failure = std::current_exception();
        // the row that failed is not left half written
        ComPtr<IZRNDataRecordCancel> cancel;
        // The result of Cancel is not checked, so the first failure remains the one reported.
        if (Supports(dest, cancel))
            cancel->Cancel();
    }
    if (events)
        events->FinishImport(dest, t.Mode);
    if (failure)
        throw EZRNError(QStringLiteral("%1\nЗаписано строк: %2").arg(XLSErrorText(failure)).arg(written));
    return written;
}
