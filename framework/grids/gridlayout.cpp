// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/gridlayout.h"

#include "framework/core/data3ini.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbgrid.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <algorithm>
#include <utility>

namespace {

// The reader strips one pair of enclosing quotes, so such a value is
// written inside another pair to come back unchanged.
QString gridLayoutQuoted(const QString &value)
{
    // A lone quote character is not a pair, hence the size test. The value 'a' with its single
    // quotes goes out as "'a'", and the reader takes off just the outer pair.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

// Word `i` of a comma list as a number; false when missing or not a number.
bool gridLayoutWord(const QStringList &words, int i, int *value)
{
    if (i >= words.size())
        return false;
    bool ok = false;
    const int v = words[i].trimmed().toInt(&ok);
    // On failure `*value` keeps what it had, so callers may use it only after a true result or
    // must set a default themselves.
    if (ok)
        *value = v;
    return ok;
}

// The designed width is kept once, so that RestoreGridColumns can put it
// back; beside the tag, whose value the windows read as their own.
void gridLayoutKeepDesignWidth(TColumnEh *column)
{
    // Zero means nothing is kept yet. With a designed width of 80, the first load keeps 80; a
    // later load that finds the column at 120 leaves the 80 alone. The cap is 32767.
    if (column->LayoutDesignWidth() == 0)
        column->SetLayoutDesignWidth(std::min(column->Width(), 0x7FFF));
}

// Replaces the grid's colour only when it is exactly the info background; a grid with another
// colour keeps it.
void gridLayoutInfoColour(TDBGridEh *grid)
{
    if (grid->Color() == TDBGridEh::InfoBackgroundColor())
        grid->SetColor(GetLightYellowShade());
}

} // namespace

// Zero passes through unbounded. With a 9-point font a height of 10 becomes 18 and 300 becomes
// 200; the upper limit is applied last, so it also wins over a very large font.
int BoundGridRowHeight(TDBGridEh *grid, int height)
{
    if (height == 0)
        return 0;
    // Qt reports a point size of -1 for a font that was set in pixels, so the pixel size stands in
    // for it.
    int points = grid->font().pointSize();
    if (points <= 0)
        points = grid->font().pixelSize();
    return std::min(std::max(height, 2 * points), 200);
}

void SaveGridLayoutTo(TZRNIniFile &ini, const QString &name, TDBGridEh *grid)
{
    const QString g = grid->objectName();
    TIniBatch batch(ini);
    // The mode goes to the window's own section, not the grid's, because LoadGridLayoutFrom must
    // read it before it knows which section holds the columns.
    ini.WriteInteger(name, QStringLiteral("SAVE_MODE"), 2);
    const QString section = name + g;
    QList<std::pair<QString, QString>> values; // key, value as it is read back
    values.reserve(grid->ColumnCount() + 1);
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh *c = grid->Column(i);
        // LoadGridLayoutSection picks these words by position, so their order is part of the file
        // format. A visible first column 120 wide without sorting starts "0,120,0,1,0".
        values.append({g + QLatin1Char('.') + grid->ColumnKey(c), QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                                                                      .arg(i)
                                                                      .arg(c->Width())
                                                                      .arg(c->SortMarker())
                                                                      .arg(c->Visible() ? 1 : 0)
                                                                      .arg(c->SortIndex())
                                                                      .arg(c->DropDownRows())
                                                                      .arg(c->DropDownWidth())});
    }
    values.append({g + QStringLiteral("_Default"),
                   QStringLiteral("%1, %2").arg(grid->RowHeight()).arg(grid->RowLines())});
    // A layout stored as it stands stays where it is in the file: erased and
    // written again it would move to the file's end and cost a write at every close.
    const QStringList stored = ini.ReadSectionValues(section);
    // Lines are compared in order as well as by content, so a moved, added or removed column also
    // counts as a change.
    bool same = stored.size() == values.size();
    for (qsizetype i = 0; same && i < values.size(); ++i)
        same = stored[i] == values[i].first + QLatin1Char('=') + values[i].second;
    if (!same) {
        // Erasing first drops the keys of columns that the grid no longer has.
        ini.EraseSection(section);
        for (const auto &[key, value] : values)
            ini.WriteString(section, key, gridLayoutQuoted(value));
    }
    batch.Commit();
}

void SaveGridLayout(const QString &name, TDBGridEh *grid)
{
    TData3Ini ini;
    SaveGridLayoutTo(ini, name, grid);
}

// Applies widths, markers and visibility column by column, and collects the stored positions and
// sort indexes in `settings` for the later passes. A column without an entry keeps its present
// state, and so does one whose flag is off or whose word is not a number.
void LoadGridLayoutSection(TZRNIniFile &ini, const QString &section, TDBGridEh *grid, int flags)
{
    const QString g = grid->objectName();
    grid->BeginLayout();
    // Auto-fit is off while the stored widths are set and comes back just before EndLayout.
    const bool autoFit = grid->AutoFitColWidths();
    if (autoFit)
        grid->SetAutoFitColWidths(false);

    TColumnSettings settings;
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh *c = grid->Column(i);
        TColumnSetting s;
        s.column = c;
        s.currentIndex = i;
        // Must come before SetWidth below, or the stored width would be kept as the designed one.
        gridLayoutKeepDesignWidth(c);
        const QString value = ini.ReadString(section, g + QLatin1Char('.') + grid->ColumnKey(c), QString());
        if (!value.isEmpty()) {
            const QStringList words = value.split(QLatin1Char(','));
            int v = 0;
            if ((flags & glfOrder) && gridLayoutWord(words, 0, &v))
                s.storedIndex = v;
            if ((flags & glfWidths) && gridLayoutWord(words, 1, &v))
                c->SetWidth(v);
            if ((flags & glfSortMarkers) && gridLayoutWord(words, 2, &v))
                c->SetSortMarker(v);
            if ((flags & glfVisibility) && gridLayoutWord(words, 3, &v))
                c->SetVisible(v != 0);
            if ((flags & glfSortMarkers) && gridLayoutWord(words, 4, &v))
                s.storedSortIndex = v;
            else
                s.storedSortIndex = c->SortIndex();
        } else {
            s.storedSortIndex = c->SortIndex();
        }
        settings.append(s);
    }
    // Sort indexes get a pass of their own, after every column has its marker and its fallback
    // index has been read.
    if (flags & glfSortMarkers)
        for (const TColumnSetting &s : settings)
            s.column->SetSortIndex(s.storedSortIndex);

    // A column without a stored position sorts by its current one. With A stored at 2, B not
    // stored but now at 1, and C stored at 0, the order becomes C, B, A. Equal keys keep their
    // present order, and without glfOrder nothing moves.
    std::stable_sort(settings.begin(), settings.end(), [](const TColumnSetting &a, const TColumnSetting &b) {
        const int ka = a.storedIndex >= 0 ? a.storedIndex : a.currentIndex;
        const int kb = b.storedIndex >= 0 ? b.storedIndex : b.currentIndex;
        return ka < kb;
    });
    // Filling from the left makes each position final, since later moves take columns from further
    // right. The index is looked up afresh because every move shifts others.
    for (int i = 0; i < settings.size(); ++i)
        grid->MoveColumn(grid->IndexOfColumn(settings[i].column), i);

    if (flags & glfRowHeight) {
        const QStringList words =
            ini.ReadString(section, g + QStringLiteral("_Default"), QString()).split(QLatin1Char(','));
        // A missing entry splits into one empty word, so both numbers fall back to 0.
        int height = 0, lines = 0;
        if (!gridLayoutWord(words, 0, &height))
            height = 0;
        if (!gridLayoutWord(words, 1, &lines))
            lines = 0;
        grid->SetRowHeight(height);
        grid->SetRowLines(lines);
    }
    if (grid->RowSizingAllowed() && grid->RowHeight() != 0)
        grid->SetRowHeight(BoundGridRowHeight(grid, grid->RowHeight()));
    gridLayoutInfoColour(grid);

    if (autoFit)
        grid->SetAutoFitColWidths(true);
    grid->EndLayout();
}

// Reads one key per value: prefix "Grid1" and column key "NAME" give "Grid1_NAME_Index" and
// "Grid1_NAME_Width". The defaults are the column's present place and width, so a missing key
// changes nothing.
void LoadOldGridLayout(TZRNIniFile &ini, const QString &section, TDBGridEh *grid, const QString &prefix,
                       bool applyOrder)
{
    grid->BeginLayout();
    if (grid->RowSizingAllowed()) {
        const int height = ini.ReadInteger(section, prefix + QStringLiteral("_RowHeight"), grid->RowHeight());
        grid->SetRowHeight(BoundGridRowHeight(grid, height));
    }
    // "%3d=%s" entries sort by index, then by name.
    QStringList entries;
    QHash<QString, int> widths;
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh *c = grid->Column(i);
        const QString key = grid->ColumnKey(c);
        const int index =
            ini.ReadInteger(section, prefix + QLatin1Char('_') + key + QStringLiteral("_Index"), i);
        widths.insert(
            key,
            ini.ReadInteger(section, prefix + QLatin1Char('_') + key + QStringLiteral("_Width"), c->Width()));
        // The index is padded with blanks to three places so that text order equals number order:
        // "  2=" sorts before " 10=". This holds for indexes from 0 to 999.
        entries.append(QStringLiteral("%1=%2").arg(index, 3).arg(key));
    }
    std::sort(entries.begin(), entries.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &entry : entries) {
        // The first "=" ends the index, so a key that itself contains "=" stays whole.
        const int eq = entry.indexOf(QLatin1Char('='));
        const int index = entry.left(eq).trimmed().toInt();
        const QString key = entry.mid(eq + 1);
        TColumnEh *c = nullptr;
        for (int i = 0; i < grid->ColumnCount() && !c; ++i)
            if (grid->ColumnKey(grid->Column(i)).compare(key, Qt::CaseInsensitive) == 0)
                c = grid->Column(i);
        if (!c)
            continue;
        // A stored index can exceed the present column count: 9 in a grid of five columns becomes
        // 4.
        if (applyOrder)
            grid->MoveColumn(grid->IndexOfColumn(c), std::min(index, grid->ColumnCount() - 1));
        // Columns with a title image get a fixed width of 20, whatever the file says.
        c->SetWidth(c->TitleImage() ? 20 : widths.value(key, c->Width()));
        if (c->Color() == TDBGridEh::InfoBackgroundColor())
            c->SetColor(GetLightYellowShade());
    }
    gridLayoutInfoColour(grid);
    grid->EndLayout();
}

void LoadGridLayoutFrom(TZRNIniFile &ini, const QString &name, TDBGridEh *grid, int flags)
{
    // A missing SAVE_MODE reads as 0 and takes the default branch, as does an unknown mode. That
    // reader gets no flags: it applies widths and order whatever the caller asked for.
    switch (ini.ReadInteger(name, QStringLiteral("SAVE_MODE"), 0)) {
    case 1:
        LoadGridLayoutSection(ini, name, grid, flags);
        break;
    case 2:
        LoadGridLayoutSection(ini, name + grid->objectName(), grid, flags);
        break;
    default:
        LoadOldGridLayout(ini, name, grid, grid->objectName(), true);
        break;
    }
}

void LoadGridLayout(const QString &name, TDBGridEh *grid, int flags)
{
    TData3Ini ini;
    LoadGridLayoutFrom(ini, name, grid, flags);
}
