"""The contract calculation (kind 4): the payments of every goods row of one
contract of the database "Прочее".

Per goods row the customs value in roubles gives the duty, the excise and the
VAT as the declaration's calculation does (gtd.calc); the rows go to kont47
(country "643"), the goods row gets its payment sums in the calculation
currency (the maximum page's G473x/G474x) and the contract its fees (G474,
roubles) and its totals. Everything is
written in one transaction at the end; a failure leaves the contract as it was.
"""

import datetime
from decimal import Decimal

from gtd import calc as base
from gtd.modules.contract.contracts import run_statements, value_mark

DATABASE = "Прочее"
HOME = "643"
# Letter codes of the specific rates' currencies.
LETTER_CODES = {"EUR": "978", "USD": "840", "RUB": "643", "EURO": "978"}

GOODS_COLUMNS = ("G32", "G38", "Gedi1", "Gedi2", "G45", "G45v", "Imp", "Imp2", "Impedi2", "ImpSign", "Exp", "EXP2",
                 "EXPEDI2", "EXPSIGN", "Akc", "AkcEdi", "Nds", "Pref2", "Pref3", "Pref4")


def as_date(value):
    if isinstance(value, datetime.datetime):
        return value.date()
    if isinstance(value, datetime.date):
        return value
    if isinstance(value, str) and value:
        try:
            return datetime.date.fromisoformat(value[:10])
        except ValueError:
            return None
    return None


class ContractCalc:
    """calc_all_goods() computes the contract `data`; get_log_object() its protocol."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None):
        self.kind, self.nd, self.num = kind, nd, int(data or 0)
        self._connect = connect
        self._rate_of = rate_of
        self.log = base.Log()
        self.log.title = "Контракт №%d" % self.num
        self._rates = {}

    def get_log_object(self):
        return self.log

    def _db(self):
        if self._connect:
            return self._connect(DATABASE)
        from gtd import db
        return db.connect(DATABASE)

    def rate(self, code):
        code = LETTER_CODES.get(str(code or "").strip().upper(), str(code or "").strip())
        if code in ("", HOME):
            return Decimal(1)
        if code not in self._rates:
            value = self._rate_of(code, self.on) if self._rate_of else None
            if not value:
                raise base.CalcError("Нет курса валюты %s на %s" % (code, self.on.strftime("%d.%m.%Y")))
            self._rates[code] = base._dec(value)
        return self._rates[code]

    def goods_payments(self, row, export):
        """[(letter, code, basis, rate text, roubles)] of one goods row."""
        d = base._dec
        value = base.money(d(row["G45"]) * self.rate(row["G45v"] or HOME))
        out = []
        prefix = "EXP" if export else "IMP"
        percent = row["Exp"] if export else row["Imp"]
        specific = row["EXP2"] if export else row["Imp2"]
        unit = str((row["EXPEDI2"] if export else row["Impedi2"]) or "")
        sign = str((row["EXPSIGN"] if export else row["ImpSign"]) or "")
        duty = Decimal(0)
        if not row["Pref2"]:
            quantity, currency_rate = None, None
            if d(specific) != 0:
                currency, _, measure = unit.rpartition("/")
                measure = measure or unit[:3]
                quantity = row["G38"] if measure in ("", "166") else row["Gedi1"]
                currency_rate = self.rate(currency or "978")
            duty = base.money(base.duty(value, percent, specific, quantity, currency_rate, sign))
            out.append(("2", prefix == "EXP" and "2020" or base.CODE_DUTY, value, base._rate_text(d(percent)), duty))
        if export:
            return value, out
        excise = Decimal(0)
        if d(row["Akc"]) != 0 and not row["Pref3"]:
            basis = value + duty
            excise = base.money(basis * d(row["Akc"]) / 100)
            out.append(("7", base.EXCISE_CODE, basis, base._rate_text(d(row["Akc"])), excise))
        if not row["Pref4"]:
            basis = base.money(value + duty + excise)
            percent = base.vat_rate(self.on, row["Nds"])
            out.append(("8", base.CODE_VAT, basis, base._rate_text(percent), base.money(basis * percent / 100)))
        return value, out

    def calc_all_goods(self):
        con = self._db()
        try:
            mark = value_mark(con)
            cur = con.cursor()
            cur.execute('SELECT "Type", "G221", "G542", "G121" FROM "kontrakt" WHERE "NUM" = %s' % mark, (self.num,))
            head = cur.fetchone()
            if head is None:
                raise base.CalcError("Контракт №%d не найден" % self.num)
            kind, g221, g542, g121 = head
            self.on = as_date(g542) or datetime.date.today()
            export = kind == 1
            cur.execute('SELECT %s FROM "kontdop" WHERE "Num" = %s ORDER BY "G32"'
                        % (", ".join('"%s"' % c for c in GOODS_COLUMNS), mark), (self.num,))
            goods = [dict(zip(GOODS_COLUMNS, r)) for r in cur.fetchall()]
            con.commit()
            statements, total = self.statements(goods, export, g221 or HOME, g121 or "")
        except BaseException:
            con.rollback()
            con.close()
            raise
        try:
            run_statements(con, statements)
        finally:
            con.close()
        return total

    def statements(self, goods, export, g221, g121):
        """The writes of the whole contract and its total in the calculation currency."""
        in_calc = self.rate(g221)
        num = self.num
        out = [('DELETE FROM "kont47" WHERE "NUM" = {}', (num,))]
        value_total, weight, sum47_total = Decimal(0), Decimal(0), Decimal(0)
        for row in goods:
            value, payments = self.goods_payments(row, export)
            value_total += value
            weight += base._dec(row["G38"])
            sums = {"2": Decimal(0), "7": Decimal(0), "8": Decimal(0)}
            rates = {"2": "", "7": "", "8": ""}
            lines = ["Таможенная стоимость: %s руб." % value]
            for npp, (letter, code, basis, rate_text, amount) in enumerate(payments, 1):
                out.append(('INSERT INTO "kont47" ("NUM", "G32", "CU", "Letter", "G471", "NPP", "G472", "G473", '
                            '"G474") VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {})',
                            (num, row["G32"], HOME, letter, code, npp, float(basis), rate_text, float(amount))))
                sums[letter] += amount
                rates[letter] = rate_text
                lines.append("%s: %s руб." % ({"2": "Пошлина", "7": "Акциз", "8": "НДС"}[letter], amount))
            # the goods row's sum47 is the sum of these (a calculated field)
            sum47 = sum((base.money(v / in_calc) for v in sums.values()), Decimal(0))
            sum47_total += sum47
            out.append(('UPDATE "kontdop" SET "G473B" = {}, "G474B" = {}, "G473C" = {}, "G474C" = {}, '
                        '"G473D" = {}, "G474D" = {} WHERE "Num" = {} AND "G32" = {}',
                        (rates["2"], float(base.money(sums["2"] / in_calc)), rates["7"],
                         float(base.money(sums["7"] / in_calc)), rates["8"], float(base.money(sums["8"] / in_calc)),
                         num, row["G32"])))
            self.log.add("Товар №%s" % row["G32"], lines)
        fees = base.fee_by_scale(value_total, self.on) if goods else Decimal(0)
        if goods:
            out.append(('INSERT INTO "kont47" ("NUM", "G32", "CU", "Letter", "G471", "NPP", "G472", "G473", "G474") '
                        "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {})",
                        (num, goods[0]["G32"], HOME, "", base.CODE_FEES, 0, float(value_total), "",
                         float(fees))))
        total = sum47_total + base.money(fees / in_calc)
        g12 = base.money(value_total / self.rate(g121)) if g121 else None
        out.append(('UPDATE "kontrakt" SET "G474" = {}, "Sum47" = {}, "sum38" = {}, "G12" = {} WHERE "NUM" = {}',
                    (float(fees), float(total), float(weight), None if g12 is None else float(g12), num)))
        self.log.add("Итого", ["Сборы: %s руб." % fees, "Всего: %s" % total])
        return out, float(total)


def get_contract_calc(kind, nd, data):
    return ContractCalc(kind, nd, data, rate_of=base._host_rate)
