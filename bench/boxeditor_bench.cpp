// SPDX-License-Identifier: GPL-3.0-or-later
// The box 8 editor opened and closed on a declaration of 999 goods items,
// beside a plain dialog with the same data-aware controls bound to the same
// fields, shown, posted and closed.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/entityeditor.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/datasource.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>

namespace {

const QString s_editorNd = QStringLiteral("10702030/020625/0100048");

class TBoxEditorBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TBoxEditorBench()
    {
        // The pointer is borrowed from m_wp, so it is valid for as long as this object lives.
        dm = m_wp.dm.get();
        // The callback gives the fields of goods item g: for g = 5 box field G33 is 8528000005.
        // The LL suffix is needed because the base does not fit a 32-bit int.
        m_wp.MakeDeclaration(
            s_editorNd, {{QStringLiteral("G082"), QStringLiteral("ООО \"ЗАПАД\"")}}, 999, [](int g) {
                return QVariantMap{{QStringLiteral("G33"), QString::number(8528000000LL + g)}};
            });
    }
    Tdm *dm = nullptr;
};

// The bound controls of the editor, as (field, in decl_reg) pairs.
QList<QPair<QString, bool>> BoxEditorBenchFields()
{
    // An editor that is not shown is built just to be read. It is destroyed on return, so the list
    // keeps field names and a flag for the table, not pointers to its controls.
    QList<QPair<QString, bool>> list;
    TfmG08Edit editor(nullptr, nullptr);
    for (QWidget *control : editor.findChildren<QWidget *>())
        if (auto *bound = dynamic_cast<TDBControl *>(control); bound && bound->DataSource())
            list.append({bound->DataField(), bound->DataSource() == editor.dsDecl_reg});
    return list;
}

void BM_BoxEditorG08(benchmark::State &state)
{
    TBoxEditorBench b;
    for (auto _ : state) {
        // Made inside the loop, so its construction and destruction are timed too; the workplace
        // above is not.
        TfmG08Edit editor(nullptr, nullptr);
        editor.PrepareEdit(!editor.UseFieldSettings());
        editor.show();
        editor.done(QDialog::Accepted);
    }
}

void BM_BoxEditorPlainDialog(benchmark::State &state)
{
    TBoxEditorBench b;
    // Collected before the loop, which keeps the editor built for it out of the measured time.
    const QList<QPair<QString, bool>> fields = BoxEditorBenchFields();
    for (auto _ : state) {
        QDialog dialog;
        // The dialog is the parent of both sources and of the edits, and deletes them when it goes
        // out of scope, still within the iteration.
        auto *decl = new TDataSource(&dialog);
        decl->SetDataSet(b.dm->Decl);
        auto *reg = new TDataSource(&dialog);
        reg->SetDataSet(b.dm->decl_reg);
        auto *form = new QFormLayout(&dialog);
        for (const auto &[field, inReg] : fields) {
            auto *edit = new TDBEdit(&dialog);
            edit->SetDataSource(inReg ? reg : decl);
            edit->SetDataField(field);
            form->addRow(field, edit);
        }
        dialog.show();
        // decl_reg is posted before Decl, and a table that is not in an edit state is skipped. The
        // casts give the braced list a single element type.
        for (TDataSet *table : {static_cast<TDataSet *>(b.dm->decl_reg), static_cast<TDataSet *>(b.dm->Decl)})
            if (IsEditState(table->State()))
                table->Post();
        dialog.done(QDialog::Accepted);
    }
}

// Iterations(200) adds "/iterations:200" to the benchmark's name, and the ratio below names its
// runs that way, so the number has to change in both places.
BENCHMARK(BM_BoxEditorG08)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_BoxEditorPlainDialog)->Unit(benchmark::kMillisecond)->Iterations(200);
const TRatioPair s_boxEditorRatio("box 8 editor / plain dialog, 999 goods items (goal 3)",
                                  "BM_BoxEditorG08/iterations:200", "BM_BoxEditorPlainDialog/iterations:200");

} // namespace
