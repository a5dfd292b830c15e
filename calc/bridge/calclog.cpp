// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/bridge/calclog.h"

#include "framework/core/data3ini.h"

#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {
// Shows a calculation script's log object as a list of sections above a read-only text pane. Fill
// asks the script for the section names, and a change of the current row runs ListClick, which
// fetches that section's lines by the row number. List rows therefore double as the script's
// section indexes, and sorting or filtering the list would show the wrong lines.
const int s_calcLogDefaultMemoHeight = 180;
}

TfmLog::TfmLog(TPyObject log, QWidget *parent) : TDForm(parent), m_log(std::move(log))
{
    setObjectName(QStringLiteral("fmLog"));
    setWindowTitle(QStringLiteral("Протокол расчетов"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    List = new QListWidget(Splitter1);
    List->setObjectName(QStringLiteral("List"));
    Memo = new QPlainTextEdit(Splitter1);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Extra height goes to the list when the window grows; the memo keeps its own.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    layout->addWidget(Splitter1);
    resize(640, 480);
    // At the start the list gets 480 - 180 = 300 and the memo 180.
    Splitter1->setSizes({480 - s_calcLogDefaultMemoHeight, s_calcLogDefaultMemoHeight});
    connect(List, &QListWidget::currentRowChanged, this, [this] { ListClick(); });
}

void TfmLog::Fill()
{
    // Clearing and refilling would otherwise fire currentRowChanged and run ListClick midway. With
    // the signal blocked, the explicit ListClick below is what fills the memo.
    const QSignalBlocker blocker(List);
    List->clear();
    const int count = m_log.callMethod(QStringLiteral("keyscount")).toVariant().toInt();
    for (int i = 0; i < count; ++i)
        List->addItem(m_log.callMethod(QStringLiteral("getkey"), {i}).str());
    if (List->count() > 0)
        List->setCurrentRow(0);
    ListClick();
    const QString title = m_log.callMethod(QStringLiteral("calc_title")).str();
    if (!title.isEmpty())
        setWindowTitle(QStringLiteral("Протокол расчетов - %1").arg(title));
}

void TfmLog::ListClick()
{
    Memo->clear();
    const int i = List->currentRow();
    // An empty list has current row -1; the memo has been cleared by then and stays blank.
    if (i < 0)
        return;
    QStringList lines;
    const int count = m_log.callMethod(QStringLiteral("linescount"), {i}).toVariant().toInt();
    for (int j = 0; j < count; ++j)
        lines.append(m_log.callMethod(QStringLiteral("getline"), {i, j}).str());
    Memo->setPlainText(lines.join(u'\n'));
}

void TfmLog::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The keypad flag is ignored, but Esc with Shift, Ctrl or Alt goes on to the base form.
    if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier) {
        key = 0;
        accept();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

void TfmLog::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    const QList<int> sizes = Splitter1->sizes();
    // Index 1 is the memo, the second widget put into the splitter.
    if (sizes.size() == 2)
        ini.WriteInteger(section, QStringLiteral("CONTENT"), sizes.at(1));
}

void TfmLog::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    const int memo = ini.ReadInteger(section, QStringLiteral("CONTENT"), s_calcLogDefaultMemoHeight);
    // Leaves the list at least 100: with a height of 200 and a memo of 180 the total becomes 280,
    // split 100 and 180.
    const int total = qMax(Splitter1->height(), memo + 100);
    Splitter1->setSizes({total - memo, memo});
}
