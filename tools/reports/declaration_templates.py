#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the program's declaration templates (resources/reports/*.xml).

The sheets are laid out in millimetres on A4 over the boxes of the official
declaration form: every box is a framed caption with a memo inside that calls
the sheet's script function for the box. Run it after changing a box here;
the XML files are what the program ships.
"""
import os
import sys
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, '..', '..', 'resources', 'reports'))

FRAME = 'ftLeft,ftRight,ftTop,ftBottom'


def attrs(**kw):
    out = []
    for k, v in kw.items():
        k = k.replace('__', '.')
        if isinstance(v, float):
            v = ('%.2f' % v).rstrip('0').rstrip('.')
        out.append('%s=%s' % (k, quoteattr(str(v))))
    return ' '.join(out)


def memo(name, left, top, width, height, text, size=7, **kw):
    a = dict(Name=name, Left=float(left), Top=float(top), Width=float(width), Height=float(height),
             Font__Name='Liberation Sans', Font__Size=size)
    a.update(kw)
    a['Text'] = text
    return '        <TfrxMemoView %s/>' % attrs(**a)


def box(key, caption, left, top, width, height, text, size=7):
    """A framed box: its caption at the top left, the value memo below it."""
    lines = [memo('zrnFrame%s' % key, left, top, width, height, caption, 4.5, Frame__Typ=FRAME,
                  Font__Color='#404040')]
    if text:
        lines.append(memo('zrn%s' % key, left + 0.8, top + 2.4, width - 1.6, height - 2.8, text, size))
    return lines


def f(expr):
    return '[' + expr + ']'


def tbl(ds, field):
    return "[TBL_PRINT('%s', '%s')]" % (ds, field)


def item(pos, field):
    return "[G32_PRINT(%d, 'DOBLIST', '%s')]" % (pos, field)


def report(name, title, page_objects, bands=None, script=''):
    out = ['<?xml version="1.0" encoding="utf-8"?>', '<decldesk-report version="1">',
           '  <TfrxReport %s>' % attrs(Name=name, Description=title)]
    if script:
        out.append('    <Script>%s</Script>' % script)
    out.append('    <TfrxReportPage %s>' % attrs(Name='Page1', PaperWidth=210, PaperHeight=297, LeftMargin=8,
                                                  TopMargin=6, RightMargin=8, BottomMargin=6))
    if page_objects:
        out.append('      <TfrxReportTitle %s>' % attrs(Name='zrnSheet', Height=285))
        out.extend(page_objects)
        out.append('      </TfrxReportTitle>')
    for b in bands or []:
        out.append(b)
    out.append('    </TfrxReportPage>')
    out.append('  </TfrxReport>')
    out.append('</decldesk-report>')
    return '\n'.join(out) + '\n'


def goods_boxes(pos, top, suffix=''):
    """Boxes 31 to 46 of the goods item at the position, 56 mm high from `top`."""
    s = suffix
    o = []
    o += box('G31' + s, '31 Грузовые места и описание товаров', 0, top, 110, 44, f('G31_TEXT(%d)' % pos), 6.5)
    o += box('G32' + s, '32 Товар №', 110, top, 16, 8, f('G32(%d)' % pos))
    o += box('G33' + s, '33 Код товара', 126, top, 68, 8, item(pos, 'G33'), 8)
    o += box('G34' + s, '34 Код страны происх.', 110, top + 8, 24, 8, item(pos, 'G34'))
    o += box('G35' + s, '35 Вес брутто (кг)', 134, top + 8, 30, 8, item(pos, 'G35'))
    o += box('G36' + s, '36 Преференция', 164, top + 8, 30, 8,
             "[G32_PRINT(%d, 'DOBLIST', 'G361')][G32_PRINT(%d, 'DOBLIST', 'G362')]"
             "[G32_PRINT(%d, 'DOBLIST', 'G363')][G32_PRINT(%d, 'DOBLIST', 'G364')]" % (pos, pos, pos, pos))
    o += box('G37' + s, '37 Процедура', 110, top + 16, 24, 8,
             "[G32_PRINT(%d, 'DOBLIST', 'G37_1')] [G32_PRINT(%d, 'DOBLIST', 'G37_2')] "
             "[G32_PRINT(%d, 'DOBLIST', 'G37_3')]" % (pos, pos, pos))
    o += box('G38' + s, '38 Вес нетто (кг)', 134, top + 16, 30, 8, item(pos, 'G38'))
    o += box('G39' + s, '39 Квота', 164, top + 16, 30, 8, item(pos, 'G39'))
    o += box('G40' + s, '40 Общая декларация / Предшествующий документ', 110, top + 24, 84, 8, item(pos, 'G40'), 6)
    o += box('G41' + s, '41 Дополнит. единицы', 110, top + 32, 28, 8, f('G41_TEXT(%d)' % pos))
    o += box('G42' + s, '42 Цена товара', 138, top + 32, 34, 8, f('G42_TEXT(%d)' % pos))
    o += box('G43' + s, '43 Код МОС', 172, top + 32, 22, 8,
             "[G32_PRINT(%d, 'DOBLIST', 'G430')] [G32_PRINT(%d, 'DOBLIST', 'G43')]" % (pos, pos))
    o += box('G44' + s, '44 Дополнит. информация / Представл. документы', 0, top + 44, 140, 16,
             f('G44_TEXT(%d)' % pos), 5.5)
    o += box('G45' + s, '45 Таможенная стоимость', 140, top + 40, 54, 10, item(pos, 'G45'))
    o += box('G46' + s, '46 Статистическая стоимость', 140, top + 50, 54, 10,
             "[JOIN(STR_CRLF(1), G32_PRINT(%d, 'DOBLIST', 'G46'), CVI(%d))]" % (pos, pos))
    return o


G47_COLUMNS = [('Вид', 'G471', 'LineNumber', 9), ('Основа начисления', 'G472', '', 27),
               ('Ставка', 'G473', '', 15), ('Сумма', 'G474', '', 22), ('СП', 'G475', '', 7)]


def box47(key, pos, left, top, width, height):
    """Box 47 of the goods item at the position: its five columns side by side."""
    o = [memo('zrnFrame%s' % key, left, top, width, height, '47 Исчисление платежей', 4.5, Frame__Typ=FRAME,
              Font__Color='#404040')]
    total = sum(c[3] for c in G47_COLUMNS)
    x = left
    for caption, field, second, w in G47_COLUMNS:
        cw = width * w / total
        o.append(memo('zrn%sHead%s' % (key, field), x, top + 2.4, cw, 3, caption, 4.5, Frame__Typ='ftBottom',
                      HAlign='haCenter'))
        expr = "[G47COL(%d, '%s', '%s')]" % (pos, field, second) if second else "[G47COL(%d, '%s')]" % (pos, field)
        o.append(memo('zrn%s%s' % (key, field), x + 0.4, top + 5.8, cw - 0.8, height - 10, expr, 5.5,
                      HAlign='haRight' if field in ('G472', 'G474') else 'haLeft'))
        x += cw
    o.append(memo('zrn%sSum' % key, left + 0.8, top + height - 4, width - 1.6, 3.6,
                  "Всего: [G47SUM(%d)]" % pos, 5.5, HAlign='haRight'))
    return o


def primary():
    o = []
    o.append(memo('zrnTitle', 97, 0, 50, 4, 'ДЕКЛАРАЦИЯ НА ТОВАРЫ', 7, Font__Style='fsBold'))
    o += box('G02', '2 Отправитель/Экспортер', 0, 0, 97, 20, tbl('DECL_REG', 'G02'), 6.5)
    o += box('G01', '1 ДЕКЛАРАЦИЯ', 97, 4, 53, 8,
             "[TBL_PRINT('DECL', 'G011')]   [TBL_PRINT('DECL', 'G012')]", 8)
    o += box('A', 'A', 150, 0, 44, 28, "[TBL_FIELD('DECL', 'G07')]", 8)
    o += box('G03', '3 Формы', 97, 12, 17, 8, '[DOC_PAGE]')
    o += box('G04', '4 Отгр. спец.', 114, 12, 18, 8, '')
    o += box('G05', '5 Всего т-ов', 132, 12, 18, 8, '[G05]')
    o += box('G06', '6 Всего мест', 97, 20, 22, 8, tbl('DECL', 'G06'))
    o += box('G07', '7 Справочный номер', 119, 20, 31, 8, tbl('DECL_REG', 'G070'))
    o += box('G08', '8 Получатель', 0, 20, 97, 20, tbl('DECL_REG', 'G08'), 6.5)
    o += box('G09', '9 Лицо, ответственное за финансовое урегулирование', 97, 28, 97, 20,
             tbl('DECL_REG', 'G09'), 6.5)
    o += box('G10', '10 Стр. перв. назн.', 0, 40, 22, 8, tbl('DECL', 'G10'))
    o += box('G11', '11 Торг. страна', 22, 40, 22, 8, tbl('DECL', 'G11'))
    o += box('G12', '12 Общая таможенная стоимость', 44, 40, 53, 8, tbl('DECL', 'G12'))
    o += box('G14', '14 Декларант', 0, 48, 97, 20, tbl('DECL_REG', 'G14'), 6.5)
    o += box('G13', '13', 97, 48, 20, 8, '')
    o += box('G15', '15 Страна отправления', 117, 48, 49, 8, tbl('DECL', 'G15'))
    o += box('G15A', '15 Код страны отпр.', 166, 48, 28, 8, tbl('DECL', 'G15A'))
    o += box('G16', '16 Страна происхождения', 97, 56, 49, 8, tbl('DECL', 'G16'))
    o += box('G17', '17 Код страны назнач.', 146, 56, 48, 8,
             "[TBL_PRINT('DECL', 'G17A')] [TBL_PRINT('DECL', 'G17B')]")
    o += box('G18', '18 Идентификация и страна регистрации трансп. средства при отправлении/прибытии',
             0, 68, 80, 8, "[TBL_PRINT('DECL', 'G181')] [TBL_PRINT('DECL', 'G182')]", 6)
    o += box('G19', '19 Конт.', 80, 68, 17, 8, tbl('DECL', 'G19'))
    o += box('G20', '20 Условия поставки', 97, 64, 97, 8,
             "[TBL_PRINT('DECL', 'G202')] [TBL_PRINT('DECL', 'G204')]")
    o += box('G21', '21 Идентификация и страна регистрации активного трансп. средства на границе',
             0, 76, 80, 8, "[TBL_PRINT('DECL', 'G211')] [TBL_PRINT('DECL', 'G212')]", 6)
    o += box('G22', '22 Валюта и общая сумма по счету', 97, 72, 53, 8,
             "[TBL_PRINT('DECL', 'G221')] [TBL_PRINT('DECL', 'G222')]")
    o += box('G23', '23 Курс валюты', 150, 72, 24, 8, tbl('DECL', 'G23'))
    o += box('G24', '24 Характер сделки', 174, 72, 20, 8, tbl('DECL', 'G24'))
    o += box('G25', '25 Вид тр. на гр.', 0, 84, 20, 8, tbl('DECL', 'G251'))
    o += box('G26', '26 Вид тр. внутри', 20, 84, 20, 8, tbl('DECL', 'G261'))
    o += box('G27', '27 Место погрузки/разгрузки', 40, 84, 57, 8, tbl('DECL', 'G27'))
    o += box('G28', '28 Финансовые и банковские сведения', 97, 80, 97, 12, tbl('DECL', 'G281'), 6)
    o += box('G29', '29 Орган въезда/выезда', 0, 92, 48, 8, tbl('DECL', 'G29'))
    o += box('G30', '30 Местонахождение товаров', 48, 92, 146, 8, tbl('DECL_REG', 'G30text'), 6)
    o += goods_boxes(1, 100)
    o += box47('G47', 1, 0, 160, 110, 46)
    o += box('GB', 'B Подробности подсчета', 110, 160, 84, 46, '[GB_TEXT]', 6)
    o += box('G48', '48 Отсрочка платежей', 0, 206, 55, 8, '')
    o += box('G49', '49 Реквизиты склада', 55, 206, 55, 8,
             "[TBL_PRINT('DECL', 'G491')] [TBL_PRINT('DECL', 'G492')]")
    o += box('G50', '50 Принципал', 0, 214, 110, 16, '[G50_TEXT]', 6)
    o += box('G51', '51 Таможенные органы транзита (и страна)', 110, 206, 84, 12, tbl('DECL', 'G511'))
    o += box('G52', '52 Гарантия', 0, 230, 110, 12, '[G52_TEXT]', 6)
    o += box('G53', '53 Таможенный орган и страна назначения', 110, 218, 84, 12,
             "[TBL_PRINT('DECL', 'G531')] [TBL_PRINT('DECL', 'G533')]")
    o += box('C', 'C', 0, 242, 110, 22, "[EDS_TEXT('C')]", 6)
    o += box('D', 'D', 0, 264, 110, 21, "[EDS_TEXT('D')]", 6)
    o += box('G54', '54 Место и дата', 110, 230, 84, 55, '[G54_TEXT]', 6.5)
    return report('frxDTPrimary', 'Основной лист ДТ (ДТ, ТД и ТД ЕАЭС на одной разметке, с графами 50-53)', o)


def extra():
    o = []
    o.append(memo('zrnTitle', 50, 0, 100, 4, 'ДОБАВОЧНЫЙ ЛИСТ К ДЕКЛАРАЦИИ НА ТОВАРЫ', 7, Font__Style='fsBold'))
    o += box('G01', '1 ДЕКЛАРАЦИЯ', 0, 4, 60, 8, "[TBL_PRINT('DECL', 'G011')]   [TBL_PRINT('DECL', 'G012')]", 8)
    o += box('G02', '2 Отправитель/Экспортер', 60, 4, 67, 8, tbl('DECL_REG', 'G02'), 5)
    o += box('G03', '3 Формы', 127, 4, 17, 8, '[DOC_PAGE]')
    o += box('A', 'A', 144, 4, 50, 14, "[TBL_FIELD('DECL', 'G07')]", 8)
    o += box('G08', '8 Получатель', 0, 12, 144, 6, tbl('DECL_REG', 'G08'), 5)
    for pos in (1, 2, 3):
        o += goods_boxes(pos, 19 + (pos - 1) * 61, '_%d' % pos)
    top = 202
    for pos in (1, 2, 3):
        o += box47('G47_%d' % pos, pos, (pos - 1) * 54, top, 54, 56)
    o.append(memo('zrnFrameG47Total', 162, top, 32, 56, 'Всего по листу', 4.5, Frame__Typ=FRAME,
                  Font__Color='#404040'))
    o.append(memo('zrnG47TotalG471', 162.8, top + 3, 10, 50, "[G47SUMCOL('G471')]", 5.5))
    o.append(memo('zrnG47TotalG474', 172.8, top + 3, 15, 50, "[G47SUMCOL('G474')]", 5.5, HAlign='haRight'))
    o.append(memo('zrnG47TotalG475', 188, top + 3, 6, 50, "[G47SUMCOL('G475')]", 5.5))
    o += box('G54', '54 Место и дата', 110, 258, 84, 27, '', 6)
    o += box('C', 'C', 0, 258, 110, 27, "[EDS_TEXT('C_ADD')]", 6)
    return report('frxDTExtra', 'Добавочный лист ДТ', o)


def page_header(title_expr):
    return '\n'.join([
        '      <TfrxPageHeader %s>' % attrs(Name='zrnHeader', Height=10),
        memo('zrnCaption', 0, 0, 150, 6, title_expr, 9, Font__Style='fsBold'),
        memo('zrnPageNo', 150, 0, 44, 6, 'Лист [Page#]', 8, HAlign='haRight'),
        '      </TfrxPageHeader>'])


def stretched_band(kind, name, dataset, objects, height, **kw):
    a = dict(Name=name, Height=height, Stretched='True', AllowSplit='True')
    if dataset:
        a['DataSet'] = dataset
    a.update(kw)
    return '\n'.join(['      <%s %s>' % (kind, attrs(**a))] + objects + ['      </%s>' % kind])


def text_outside():
    bands = [page_header('ДОПОЛНЕНИЕ К [DT_TYPE] № [G07]'),
             stretched_band('TfrxReportTitle', 'zrnText', '', [
                 memo('zrnOutside', 0, 0, 194, 6, "[TBL_FIELD('DECL', 'OUTSIDE')]", 9, StretchMode='smActualHeight')],
                 7),
             stretched_band('TfrxMasterData', 'zrnGoods', 'DOBLIST', [
                 memo('zrnGoodsOutside', 0, 1, 194, 6, '[DOBLIST."OUTSIDE"]', 9, StretchMode='smActualHeight')], 7),
             stretched_band('TfrxReportSummary', 'zrnSignature', '', [
                 memo('zrnG54', 100, 4, 94, 6, '[G54_TEXT]', 9, StretchMode='smActualHeight')], 10)]
    return report('frxDCLOutside', 'Дополнение к декларации (текст)', None, bands)


def table_outside():
    bands = [page_header('ДОПОЛНЕНИЕ К [DT_TYPE] № [DT_NUM]'),
             stretched_band('TfrxReportTitle', 'zrnHead', '', [
                 memo('zrnDclOutside', 0, 0, 194, 6, '[DCL_OUTSIDE]', 8.5, StretchMode='smActualHeight')], 7),
             stretched_band('TfrxMasterData', 'zrnGoods', 'DOBLIST', [
                 memo('zrnGoodsNo', 0, 0, 194, 5, 'Товар № [DOBLIST."G32"]', 9, Font__Style='fsBold'),
                 memo('zrnG312', 0, 5, 194, 5, '[G312_OUTSIDE]', 8.5, StretchMode='smActualHeight'),
                 memo('zrnG32Outside', 0, 10, 194, 5, '[G32_OUTSIDE(<DOBLIST."G32">)]', 8.5,
                      StretchMode='smActualHeight')], 15, PrintIfDetailEmpty='True'),
             stretched_band('TfrxDetailData', 'zrnGroups', 'TOVG', [
                 memo('zrnGroupName', 8, 0, 186, 5, 'Группа [TOVG."G32G"]: [GROUP_NAME(<TOVG."G32">, <TOVG."G32G">)]',
                      8.5, StretchMode='smActualHeight')], 5),
             stretched_band('TfrxReportSummary', 'zrnSignature', '', [
                 memo('zrnG54', 100, 4, 94, 6, '[G54_TEXT]', 9, StretchMode='smActualHeight')], 10)]
    return report('frxDCLTableOutside', 'Дополнение к декларации (по товарам)', None, bands)


def dts_outside():
    bands = [page_header('ДОПОЛНЕНИЕ К ДТС'),
             stretched_band('TfrxReportTitle', 'zrnText', '', [
                 memo('zrnOutside', 0, 0, 194, 6, "[TBL_FIELD('DTS', 'OUTSIDE')]", 9, StretchMode='smActualHeight')],
                 7)]
    return report('frxDTSOutside', 'Дополнение к ДТС', None, bands)


FILES = {
    'frxDTPrimary.xml': primary,
    'frxDTExtra.xml': extra,
    'frxDTSOutside.xml': dts_outside,
    'dcl_outside.xml': text_outside,
    'dcl_table_outside.xml': table_outside,
}


def main():
    for name, make in FILES.items():
        with open(os.path.join(OUT, name), 'w', encoding='utf-8') as out:
            out.write(make())
    return 0


if __name__ == '__main__':
    sys.exit(main())
