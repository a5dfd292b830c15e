"""The payment calculation of a declaration (kinds 1 and 6).

The host hands the calculation object the declaration's records (decl_rec,
decl_reg_rec, ...) and, item by item, the goods item's (doblist_rec, tnved,
...), then calls calc_g32 for each item. Per item the object computes the
duty, the excise and the VAT from the item's rates (else the tariff row), on
item 1 the fees, writes the item's box 47 rows in one transaction through
gtd.db and keeps a protocol section; post_calc writes the box B totals.
"""

import datetime
from decimal import Decimal, ROUND_HALF_UP

KOPECK = Decimal("0.01")

# VAT by the calculation date: (first day, rate %), latest last.
VAT_RATES = [(datetime.date(2019, 1, 1), Decimal(20)), (datetime.date(2026, 1, 1), Decimal(22))]

# The scale of fees by the declaration's total customs value in roubles:
# (first day, [(value up to, fee)]; above the last bound the last fee).
FEE_SCALES = [
    (datetime.date(2024, 1, 1),
     [(Decimal(200000), Decimal(1231)), (Decimal(450000), Decimal(2462)), (Decimal(1200000), Decimal(4924)),
      (Decimal(2700000), Decimal(11746)), (Decimal(4200000), Decimal(16617)), (Decimal(5500000), Decimal(21982)),
      (Decimal(7000000), Decimal(27457)), (Decimal(8000000), Decimal(30000)), (Decimal(9000000), Decimal(40000)),
      (Decimal(10000000), Decimal(50000)), (None, Decimal(73860))]),
]

# The fixed fee of the calculation settings ("_47rub" "4").
FIXED_FEE = Decimal(500)

# Box 47 payment codes.
CODE_FEES, CODE_DUTY, CODE_VAT = "1010", "2010", "5010"
EXCISE_CODE = "3010"


class CalcError(Exception):
    """A payment that cannot be computed; the text names what is missing."""


def money(value):
    return Decimal(value).quantize(KOPECK, rounding=ROUND_HALF_UP)


def _dec(value):
    if value is None or value == "":
        return Decimal(0)
    return Decimal(str(value).replace(",", "."))


def _date(value):
    if isinstance(value, datetime.datetime):
        return value.date()
    if isinstance(value, datetime.date):
        return value
    return None


def _in_force(dated, on, what):
    """The entry of (first day, value) pairs in force on the date."""
    found = None
    for since, value in dated:
        if on >= since:
            found = value
    if found is None:
        raise CalcError("Нет %s на %s" % (what, on.strftime("%d.%m.%Y")))
    return found


def vat_rate(on, row_rate=None):
    """The VAT rate %: the item's or the row's when given, else the date's."""
    if row_rate not in (None, ""):
        return _dec(row_rate)
    return _in_force(VAT_RATES, on, "ставки НДС")


def fee_by_scale(total_value, on):
    scale = _in_force(FEE_SCALES, on, "шкалы таможенных сборов")
    for bound, fee in scale:
        if bound is None or total_value <= bound:
            return fee
    return scale[-1][1]


def duty(value, percent, specific=None, quantity=None, currency_rate=None, sign=""):
    """Ad valorem (% of value), specific (rate x quantity x currency rate) or
    combined: the greater (sign ">" or empty) or the sum (sign "+")."""
    ad_valorem = value * _dec(percent) / 100
    if specific in (None, "", 0) or _dec(specific) == 0:
        return ad_valorem
    if quantity is None:
        raise CalcError("Нет количества в единице ставки пошлины")
    if currency_rate is None:
        raise CalcError("Нет курса валюты ставки пошлины")
    by_unit = _dec(specific) * _dec(quantity) * _dec(currency_rate)
    if _dec(percent) == 0:
        return by_unit
    return ad_valorem + by_unit if sign == "+" else max(ad_valorem, by_unit)


class Log:
    def __init__(self):
        self.title = ""
        self.sections = []

    def add(self, key, lines):
        self.sections.append((key, list(lines)))

    def keyscount(self):
        return len(self.sections)

    def getkey(self, i):
        return self.sections[i][0]

    def linescount(self, i):
        return len(self.sections[i][1])

    def getline(self, i, j):
        return self.sections[i][1][j]

    def calc_title(self):
        return self.title


class Result:
    def __init__(self, ok, rows=()):
        self.result = ok
        self.rows = list(rows)


class DeclCalc:
    """The default calculation of a declaration."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None):
        self.kind, self.nd, self.data = kind, nd, data
        self.log = Log()
        self.log.title = nd
        self._connect = connect
        self._rate_of = rate_of
        self.totals = {}
        self.decl_rec = self.decl_reg_rec = self.doblist_rec = None
        self.tnved = self.tnved4 = None

    # --- the host's calls ---
    def pre_calc(self):
        self.totals = {}
        self.on = _date((self.decl_rec or {}).get("G542")) or datetime.date.today()

    def calc_g32(self, g32):
        item = self.doblist_rec or {}
        rows, lines = self.item_payments(g32, item, self.tnved or {})
        # "_47rub" "1" keeps the fee rows the declaration has
        keep_fees = g32 == 1 and self.fees_mode() == "1"
        self.write_item_rows(g32, rows, keep_fees)
        for code, _, amount in rows:
            self.totals[code] = self.totals.get(code, Decimal(0)) + amount
        self.log.add("Товар №%d" % g32, lines)
        return Result(True, rows)

    def post_calc(self):
        self.write_totals()

    def get_log_object(self):
        return self.log

    # --- the rules ---
    def _rate(self, code):
        if code in ("", "RUB", "643"):
            return Decimal(1)
        rate = self._rate_of(code, self.on) if self._rate_of else None
        if not rate:
            raise CalcError("Нет курса валюты %s на %s" % (code, self.on.strftime("%d.%m.%Y")))
        return _dec(rate)

    def _field(self, item, row, name):
        value = item.get(name)
        return row.get(name) if value in (None, "") else value

    def item_payments(self, g32, item, row):
        """[(code, basis, amount)] and the protocol lines of one item."""
        value = _dec(item.get("G45"))
        method = str(item.get("G47_METHOD") or "")
        free = bool(item.get("FREEPREF"))
        rows, lines = [], ["Таможенная стоимость: %s" % money(value)]
        duty_sum = Decimal(0)
        if method != "N" and not free:
            unit = str(row.get("IMPEDI2") or "")
            quantity, rate = None, None
            if _dec(row.get("IMP2")) != 0:
                currency, _, measure = unit.partition("/")
                quantity = item.get("G38") if measure in ("", "166") else item.get("G315A")
                rate = self._rate(currency or "EUR")
            duty_sum = money(duty(value, self._field(item, row, "IMP"), row.get("IMP2"), quantity, rate,
                                  str(row.get("IMPSIGN") or "")))
            rows.append((CODE_DUTY, value, duty_sum))
            lines.append("Пошлина (%s): %s" % (CODE_DUTY, duty_sum))
        excise = Decimal(0)
        akc = _dec(self._field(item, row, "AKC"))
        if akc != 0 and method != "N" and not free:
            if str(row.get("AKCEDI") or "")[:3] == str(item.get("G41A") or "")[:3] and row.get("AKCEDI"):
                excise = money(akc * _dec(item.get("G315A")))
                basis = _dec(item.get("G315A"))
            else:
                basis = value + duty_sum
                excise = money(basis * akc / 100)
            rows.append((EXCISE_CODE, basis, excise))
            lines.append("Акциз (%s): %s" % (EXCISE_CODE, excise))
        if method != "N" and not free:
            basis = value + duty_sum + excise
            vat = money(basis * vat_rate(self.on, item.get("NDS") or row.get("NDS")) / 100)
            rows.append((CODE_VAT, basis, vat))
            lines.append("НДС (%s): %s" % (CODE_VAT, vat))
        if g32 == 1:
            fee = self.fees(value)
            if fee is not None:
                rows.insert(0, (CODE_FEES, Decimal(0), money(fee)))
                lines.insert(1, "Сборы (%s): %s" % (CODE_FEES, money(fee)))
        return rows, lines

    def fees_mode(self):
        return str((self.decl_reg_rec or {}).get("_47RUB") or "2")

    def fees(self, value):
        how = self.fees_mode()
        if how == "0" or how == "1":
            return None
        if how == "4":
            return FIXED_FEE
        total = _dec((self.decl_rec or {}).get("G12")) or value
        return fee_by_scale(total, self.on)

    # --- writing ---
    def _db(self):
        if self._connect:
            return self._connect()
        from gtd import db
        return db.connect("Данные")

    def _in_transaction(self, statements):
        """Runs (sql, values) pairs in one transaction; "{}" in the sql is a value's mark."""
        if self._connect is False:
            return
        con = self._db()
        try:
            mark = "%s" if type(con).__module__.startswith("psycopg2") else "?"
            cur = con.cursor()
            for sql, values in statements:
                cur.execute(sql.replace("{}", mark), values)
            con.commit()
        finally:
            con.close()

    def write_item_rows(self, g32, rows, keep_fees=False):
        """The item's box 47 rows in place of its earlier ones (but its fee rows when kept)."""
        delete = 'DELETE FROM "decl_g47" WHERE "ND" = {} AND "G32" = {}'
        if keep_fees:
            statements = [(delete + ' AND "G471" <> {}', (self.nd, g32, CODE_FEES))]
        else:
            statements = [(delete, (self.nd, g32))]
        for npp, (code, basis, amount) in enumerate(rows, 1):
            letter = "" if code == CODE_FEES else {CODE_DUTY: "2", CODE_VAT: "8"}.get(code, "7")
            statements.append(('INSERT INTO "decl_g47" ("ND", "G32", "Letter", "G471", "NPP", "G472", "G474") '
                               "VALUES ({}, {}, {}, {}, {}, {}, {})",
                               (self.nd, g32, letter, code, npp, str(basis), str(amount))))
        self._in_transaction(statements)

    def write_totals(self):
        """Box B: one row per payment code with the declaration's sum."""
        statements = [('DELETE FROM "Decl_GB" WHERE "ND" = {}', (self.nd,))]
        for code in sorted(self.totals):
            statements.append(('INSERT INTO "Decl_GB" ("ND", "GB0", "GB1", "GB1_1", "GB2") VALUES ({}, {}, {}, {}, {})',
                               (self.nd, "", code, "", str(money(self.totals[code])))))
        self._in_transaction(statements)


def _host_rate(code, on):
    import _system
    return _system.calc_23(code, on)


def get_calc_object(kind, nd, data):
    if kind not in (1, 6):
        raise CalcError("Расчет вида %d в пакете не сделан" % kind)
    return DeclCalc(kind, nd, data, rate_of=_host_rate)
