"""The payment calculation of a declaration (kinds 1 and 6).

The host hands the calculation object the declaration's records (decl_rec,
decl_reg_rec, ...) and, item by item, the goods item's (doblist_rec, tnved,
...), then calls calc_g32 for each item. Per item the object computes the
duty, the excise and the VAT from the item's rates (else the tariff row), on
item 1 the fees, and keeps a protocol section; post_calc writes every item's
box 47 rows and the box B totals in one transaction through gtd.db, so a run
that stops leaves the earlier box 47 as it was.

A payment that cannot be computed for one goods item (no duty rate, no fee
scale on the date) is left out with a protocol line naming the item and what
is missing; the other payments and items are calculated.
"""

import datetime
from decimal import Decimal, ROUND_HALF_UP

KOPECK = Decimal("0.01")

# The general VAT rate by the calculation date: (first day, rate %), latest last.
VAT_RATES = [(datetime.date(2004, 1, 1), Decimal(18)), (datetime.date(2019, 1, 1), Decimal(20)),
             (datetime.date(2026, 1, 1), Decimal(22))]

# The scale of fees by the declaration's total customs value in roubles:
# (first day, [(value up to, fee)]; above the last bound the last fee). An
# earlier date has no scale: its fee is not calculated, and the protocol says so.
FEE_SCALES = [
    (datetime.date(2020, 8, 1),
     [(Decimal(200000), Decimal(775)), (Decimal(450000), Decimal(1550)), (Decimal(1200000), Decimal(3100)),
      (Decimal(2700000), Decimal(8530)), (Decimal(4200000), Decimal(12000)), (Decimal(5500000), Decimal(15500)),
      (Decimal(7000000), Decimal(20000)), (Decimal(8000000), Decimal(23000)), (Decimal(9000000), Decimal(25000)),
      (Decimal(10000000), Decimal(27000)), (None, Decimal(30000))]),
    (datetime.date(2024, 1, 1),
     [(Decimal(200000), Decimal(1231)), (Decimal(450000), Decimal(2462)), (Decimal(1200000), Decimal(4924)),
      (Decimal(2700000), Decimal(11746)), (Decimal(4200000), Decimal(16617)), (Decimal(5500000), Decimal(21982)),
      (Decimal(7000000), Decimal(27457)), (Decimal(8000000), Decimal(30000)), (Decimal(9000000), Decimal(40000)),
      (Decimal(10000000), Decimal(50000)), (None, Decimal(73860))]),
]

# The fixed fee of the calculation settings ("_47rub" "4", for ships):
# (first day, sum), latest last.
FIXED_FEES = [(datetime.date(2000, 1, 1), Decimal(20500)), (datetime.date(2025, 1, 1), Decimal(28229))]

# Box 47 payment codes.
CODE_FEES, CODE_DUTY, CODE_VAT = "1010", "2010", "5010"
EXCISE_CODE = "3010"

# The tariff's signs of the duties of an origin that box 47 carries under the
# code of their rate row, with their names for the protocol.
SPECIAL, ADDITIONAL, ANTIDUMPING, COMPENSATORY = 16, 17, 19, 20
OTHER_DUTIES = {SPECIAL: ("Специальная пошлина", "4"), ANTIDUMPING: ("Антидемпинговая пошлина", "5"),
                COMPENSATORY: ("Компенсационная пошлина", "6")}
# shown by the rates viewer, not charged by the calculation: the protocol says so
NOT_CHARGED = {ADDITIONAL: "Дополнительная пошлина"}

# Per payment code: its letter, the declaration's payment-method field of
# box 47 ("S" calculated, "N" not calculated, else the payment feature) and
# the box 36 subfield whose preference may exempt it.
KINDS = {
    CODE_FEES: ("", "_47UN", 1),
    CODE_DUTY: ("2", "_47BUN", 2),
    EXCISE_CODE: ("7", "_47CUN", 3),
    CODE_VAT: ("8", "_47DUN", 4),
}


# The share of the duty rate a tariff preference of box 36 (subfield 2) leaves
# to pay when the nomenclature documents no coefficient for the code and the
# origin: goods of the developing countries pay 75 % of the common tariff's rate.
DUTY_PREF_SHARES = {"ГГ": Decimal("0.75")}
# The codes of subfield 2 that are no preference: ordinary, none.
ORDINARY_DUTY_PREFS = ("", "ОО", "--")


class CalcError(Exception):
    """A payment that cannot be computed; the text names what is missing."""


def money(value):
    return Decimal(value).quantize(KOPECK, rounding=ROUND_HALF_UP)


def _dec(value):
    if value is None or value == "":
        return Decimal(0)
    return Decimal(str(value).replace(",", "."))


def _int(value):
    try:
        return int(_dec(value))
    except (ArithmeticError, ValueError):
        return None


def _in_dates(row, on):
    """Whether a rate row with DBEGIN and DEND (either may be empty) is in force on the date."""
    begin, end = _date(row.get("DBEGIN")), _date(row.get("DEND"))
    return (begin is None or begin <= on) and (end is None or on <= end)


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
    """The VAT rate % on the date of the class the item or its row gives
    (row_rate: their NDS): a general rate of any date, or none given, is the
    general rate in force on the date; the reduced rate, none (0) and any other
    figure stand as they are."""
    if row_rate not in (None, ""):
        given = _dec(row_rate)
        if given not in [rate for _, rate in VAT_RATES]:
            return given
    return _in_force(VAT_RATES, on, "ставки НДС")


def _given(value):
    return value not in (None, "")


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


class Payment:
    """One box 47 row: code, basis and amount (iterated in that order), the
    rate as box 47 shows it (G473 the rate, G4731 "%" for ad valorem, G4732
    the rate's currency, G4733 its unit) and the payment feature (G475)."""

    def __init__(self, code, basis, amount, rate="", percent=False, currency="", unit="", feature="", letter=None):
        self.code, self.basis, self.amount = code, basis, amount
        self._letter = letter
        self.rate, self.percent, self.currency, self.unit = rate, percent, currency, unit
        self.feature = feature

    def __iter__(self):
        return iter((self.code, self.basis, self.amount))

    @property
    def letter(self):
        if self._letter is not None:
            return self._letter
        return KINDS.get(self.code, ("7",))[0]


def _rate_text(value):
    """A rate as box 47 shows it: no trailing zeros."""
    text = format(_dec(value).normalize(), "f")
    return text


class DeclCalc:
    """The default calculation of a declaration."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None, fields=None):
        self.kind, self.nd, self.data = kind, nd, data
        self.log = Log()
        self.log.title = nd
        self._connect = connect
        self._rate_of = rate_of
        # the host's field functions (_system.get_field_config()); None: no preference checks
        self._fields = fields
        self._con = None
        self.totals = {}
        self.letters = {}
        self.decl_rec = self.decl_reg_rec = self.doblist_rec = None
        self.tnved = self.tnved4 = None
        # the tariff's special, anti-dumping, ... rate rows of the item's code and origin
        self.other_duties = None
        # the payments left out, one line each
        self.missing = []
        # the statements of the run, written at its end in one transaction
        self._pending = []

    # --- the host's calls ---
    def pre_calc(self):
        self.totals = {}
        self.letters = {}
        self.missing = []
        self._pending = []
        self.on = _date((self.decl_rec or {}).get("G542")) or datetime.date.today()

    def calc_g32(self, g32):
        item = self.doblist_rec or {}
        rows, lines = self.item_payments(g32, item, self.tnved or {})
        # "_47rub" "1" keeps the fee rows the declaration has
        keep_fees = g32 == 1 and self.fees_mode() == "1"
        self.write_item_rows(g32, rows, keep_fees)
        for p in rows:
            self.totals[p.code] = self.totals.get(p.code, Decimal(0)) + p.amount
            self.letters[p.code] = p.letter
        if keep_fees:
            # the kept fees still belong in box B
            kept = self.kept_fees(g32)
            if kept:
                self.totals[CODE_FEES] = self.totals.get(CODE_FEES, Decimal(0)) + kept
        self.log.add("Товар №%d" % g32, lines)
        return Result(True, rows)

    def post_calc(self):
        try:
            self.write_totals()
            self._in_transaction(self._pending)
        finally:
            self._pending = []
            self.close()
        if self.missing:
            self.log.add("Не рассчитано", self.missing)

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

    def method(self, code):
        """The declaration's payment method of the code's kind: "S", "N" or a feature."""
        field = KINDS[code][1]
        return str((self.decl_rec or {}).get(field.upper()) or "S").strip() or "S"

    def exempt(self, code, item):
        """Whether the item's box 36 preference of the code's kind frees it fully."""
        subfield = KINDS[code][2]
        pref = str(item.get("G36%d" % subfield) or "").strip()
        if not pref or self._fields is None:
            return False
        return bool(self._fields.IsFreePref(subfield, pref))

    def duty_share(self, item, code):
        """The share of the duty rate the item's box 36 duty preference leaves:
        the nomenclature's documented coefficient for the code and the origin
        on the date, else the tariff preference's own share, else all of it."""
        pref = str(item.get("G362") or "").strip().upper()
        if pref in ORDINARY_DUTY_PREFS:
            return Decimal(1)
        country = str(item.get("G34") or "").strip()
        if self._fields is not None and code and country:
            numeric = self._fields.LookupOksmtName(country, "KOD", country)
            koeff = self._fields.get_koeff_date(str(code), str(numeric or country), self.on)
            if koeff is not None and koeff >= 0:
                return _dec(round(koeff, 4))
        return DUTY_PREF_SHARES.get(pref, Decimal(1))

    def calculated(self, code, item):
        return self.method(code) != "N" and not self.exempt(code, item)

    def feature(self, code):
        method = self.method(code)
        return "" if method in ("S", "N") else method

    def item_payments(self, g32, item, row):
        """[Payment] and the protocol lines of one item."""
        value = _dec(item.get("G45"))
        rows, lines = [], ["Таможенная стоимость: %s" % money(value)]
        duty_sum = Decimal(0)
        # without the duty the bases of the excise on value and of the VAT are not known
        duty_known = True
        if self.calculated(CODE_DUTY, item):
            share = self.duty_share(item, item.get("G33"))
            payment = self.duty_payment(item, row, value, share)
            if payment is None:
                duty_known = False
                self.not_calculated(g32, item, lines, "нет ставки ввозной пошлины ни в товаре, ни в ТН ВЭД; "
                                    "пошлина (%s) и НДС (%s) не рассчитаны" % (CODE_DUTY, CODE_VAT))
            else:
                duty_sum = payment.amount
                rows.append(payment)
                if share != 1:
                    lines.append("Преференция %s: %s%% ставки" % (str(item.get("G362")).strip(),
                                                               _rate_text(share * 100)))
                lines.append("Пошлина (%s): %s" % (CODE_DUTY, duty_sum))
        for payment in self.other_duty_payments(g32, item, value, lines):
            rows.append(payment)
            duty_sum += payment.amount
        excise = Decimal(0)
        akc = _dec(self._field(item, row, "AKC"))
        if akc != 0 and self.calculated(EXCISE_CODE, item):
            akcedi = str(self._field(item, row, "AKCEDI") or "")
            if akcedi and akcedi[:3] == str(item.get("G41A") or "")[:3]:
                basis = _dec(item.get("G315A"))
                excise = money(akc * basis)
                rows.append(Payment(EXCISE_CODE, basis, excise, _rate_text(akc), False, "RUB", akcedi[:3],
                                    self.feature(EXCISE_CODE)))
                lines.append("Акциз (%s): %s" % (EXCISE_CODE, excise))
            elif duty_known:
                basis = value + duty_sum
                excise = money(basis * akc / 100)
                rows.append(Payment(EXCISE_CODE, basis, excise, _rate_text(akc), True,
                                    feature=self.feature(EXCISE_CODE)))
                lines.append("Акциз (%s): %s" % (EXCISE_CODE, excise))
            else:
                self.not_calculated(g32, item, lines, "акциз (%s) от стоимости не рассчитан без пошлины"
                                    % EXCISE_CODE)
        if self.calculated(CODE_VAT, item) and duty_known:
            basis = money(value + duty_sum + excise)
            percent = vat_rate(self.on, item.get("NDS") if _given(item.get("NDS")) else row.get("NDS"))
            vat = money(basis * percent / 100)
            rows.append(Payment(CODE_VAT, basis, vat, _rate_text(percent), True, feature=self.feature(CODE_VAT)))
            lines.append("НДС (%s): %s%%, %s" % (CODE_VAT, _rate_text(percent), vat))
        if g32 == 1 and self.calculated(CODE_FEES, item):
            try:
                fee = self.fees(value)
            except CalcError as e:
                # the fee fails alone: duty and VAT stand
                fee = None
                self.not_calculated(g32, item, lines, "сборы (%s) не рассчитаны: %s" % (CODE_FEES, e))
            if fee is not None:
                rows.insert(0, Payment(CODE_FEES, Decimal(0), money(fee), _rate_text(money(fee)), False, "RUB",
                                       feature=self.feature(CODE_FEES)))
                lines.insert(1, "Сборы (%s): %s" % (CODE_FEES, money(fee)))
        return rows, lines

    def duty_payment(self, item, row, value, share):
        """The import duty of the item at the share of the rate its preference
        leaves, or None when neither the item nor the tariff gives a rate (a
        missing rate is never duty-free)."""
        specific = self._field(item, row, "IMP2")
        percent = self._field(item, row, "IMP")
        if not _given(specific) and not _given(percent):
            return None
        unit = str(self._field(item, row, "IMPEDI2") or "")
        quantity, rate = None, None
        currency, measure = "", ""
        if _dec(specific) != 0:
            # "EUR/166", or the tariff's unit code alone: euros per that unit
            currency, _, measure = unit.rpartition("/")
            quantity = item.get("G38") if measure in ("", "166") else item.get("G315A")
            rate = self._rate(currency or "EUR")
        duty_sum = money(share * duty(value, percent, specific, quantity, rate,
                                      str(self._field(item, row, "IMPSIGN") or "")))
        # box 47 shows the rate the preference leaves
        if _dec(specific) != 0 and _dec(percent) == 0:
            return Payment(CODE_DUTY, value, duty_sum, _rate_text(_dec(specific) * share), False,
                           currency or "EUR", measure or "166", self.feature(CODE_DUTY))
        return Payment(CODE_DUTY, value, duty_sum, _rate_text(_dec(percent) * share), True,
                       feature=self.feature(CODE_DUTY))

    def other_duty_payments(self, g32, item, value, lines):
        """The special and anti-dumping duties of the item's origin that the
        tariff's rate rows give (the host's other_duties: PRIZNAK, MIN,
        TYPEMIN, TAMPLAT, NOTE, DBEGIN, DEND), each under the box 47 code its
        row names; the item's own anti-dumping rate (IMPDEMP) replaces the
        row's. A rate other than a percentage of the value is not calculated,
        and the protocol says so."""
        payments = []
        for duty_row in self.other_duties or []:
            kind = _int(duty_row.get("PRIZNAK"))
            if not _in_dates(duty_row, self.on):
                continue
            if kind in NOT_CHARGED:
                self.not_calculated(g32, item, lines, "%s %s не рассчитывается: впишите её в гр. 47"
                                    % (NOT_CHARGED[kind], _rate_text(duty_row.get("MIN"))))
                continue
            if kind not in OTHER_DUTIES:
                continue
            name, letter = OTHER_DUTIES[kind]
            code = str(duty_row.get("TAMPLAT") or "").strip()
            percent, unit = duty_row.get("MIN"), str(duty_row.get("TYPEMIN") or "").strip()
            if kind == ANTIDUMPING and _given(item.get("IMPDEMP")):
                percent = item.get("IMPDEMP")
                unit = str(item.get("IMPDEMPEDI") or "1").strip() or "1"
            if not code:
                self.not_calculated(g32, item, lines, "%s %s не рассчитана: в ставке ТН ВЭД нет кода вида платежа"
                                    % (name, _rate_text(percent)))
                continue
            if unit not in ("", "1") or _given(duty_row.get("MIN2")):
                self.not_calculated(g32, item, lines, "%s (%s) не рассчитана: расчёт считает только ставки в "
                                    "процентах от стоимости, впишите её в гр. 47" % (name, code))
                continue
            amount = money(value * _dec(percent) / 100)
            payments.append(Payment(code, value, amount, _rate_text(percent), True, letter=letter))
            lines.append("%s (%s): %s%%, %s" % (name, code, _rate_text(percent), amount))
        return payments

    def not_calculated(self, g32, item, lines, what):
        """A payment left out: the item's protocol line, and the list post_calc shows."""
        text = "Товар №%d, код %s: %s" % (g32, str(item.get("G33") or "").strip() or "не указан", what)
        lines.append(text)
        self.missing.append(text)

    def fees_mode(self):
        return str((self.decl_reg_rec or {}).get("_47RUB") or "2")

    def fees(self, value):
        how = self.fees_mode()
        if how == "0" or how == "1":
            return None
        if how == "4":
            return _in_force(FIXED_FEES, self.on, "суммы сборов")
        total = _dec((self.decl_rec or {}).get("G12")) or self.total_value() or value
        return fee_by_scale(total, self.on)

    def total_value(self):
        """The declaration's total customs value: the sum of box 45 over its goods items."""
        rows = self._rows('SELECT "G45" FROM "Doblist" WHERE "ND" = {}', (self.nd,)) or []
        return sum((_dec(r[0]) for r in rows if r[0] is not None), Decimal(0))

    # --- writing ---
    def _db(self):
        """One connection for the whole calculation, closed by post_calc."""
        if self._con is None:
            if self._connect:
                self._con = self._connect()
            else:
                from gtd import db
                self._con = db.connect("Данные")
        return self._con

    def close(self):
        if self._con is not None:
            con, self._con = self._con, None
            con.close()

    def _in_transaction(self, statements):
        """Runs (sql, values) pairs in one transaction; "{}" in the sql is a value's mark."""
        if self._connect is False:
            return
        con = self._db()
        mark = "%s" if type(con).__module__.startswith("psycopg2") else "?"
        try:
            cur = con.cursor()
            for sql, values in statements:
                cur.execute(sql.replace("{}", mark), values)
            con.commit()
        except BaseException:
            # nothing of the run stays half-written
            con.rollback()
            self.close()
            raise

    def _rows(self, sql, values):
        """The rows of one query; "{}" in the sql is a value's mark. None without a database."""
        if self._connect is False:
            return None
        con = self._db()
        mark = "%s" if type(con).__module__.startswith("psycopg2") else "?"
        cur = con.cursor()
        cur.execute(sql.replace("{}", mark), values)
        rows = cur.fetchall()
        con.commit()
        return rows

    def kept_fees(self, g32):
        """The sum of the item's fee rows in the database."""
        rows = self._rows('SELECT "G474" FROM "decl_g47" WHERE "ND" = {} AND "G32" = {} AND "G471" = {}',
                          (self.nd, g32, CODE_FEES)) or []
        return sum((money(_dec(r[0])) for r in rows if r[0] is not None), Decimal(0))

    def write_item_rows(self, g32, rows, keep_fees=False):
        """The item's box 47 rows in place of its earlier ones (but its fee rows when kept)."""
        delete = 'DELETE FROM "decl_g47" WHERE "ND" = {} AND "G32" = {}'
        if keep_fees:
            statements = [(delete + ' AND ("G471" IS NULL OR "G471" <> {})', (self.nd, g32, CODE_FEES))]
        else:
            statements = [(delete, (self.nd, g32))]
        for npp, p in enumerate(rows, 1):
            statements.append(('INSERT INTO "decl_g47" ("ND", "G32", "Letter", "G471", "NPP", "G472", "G473", '
                               '"G4731", "G4732", "G4733", "G474", "G475") '
                               "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                               (self.nd, g32, p.letter, p.code, npp, float(p.basis), p.rate,
                                "%" if p.percent else "", p.currency, p.unit, float(money(p.amount)),
                                p.feature)))
        self._pending.extend(statements)

    def write_totals(self):
        """Box B: one row per payment code with the declaration's sum in roubles."""
        statements = [('DELETE FROM "Decl_GB" WHERE "ND" = {}', (self.nd,))]
        for code in sorted(self.totals):
            total = float(money(self.totals[code]))
            statements.append(('INSERT INTO "Decl_GB" ("ND", "LETTER", "GB0", "GB1", "GB1_1", "GB2", "GB3", "GBrub") '
                               "VALUES ({}, {}, {}, {}, {}, {}, {}, {})",
                               (self.nd, self.letters.get(code, KINDS.get(code, ("7",))[0]), "", code, "", total,
                                "643", total)))
        self._pending.extend(statements)


def _host_rate(code, on):
    import _system
    return _system.calc_23(code, on)


def _host_fields():
    import _system
    return _system.get_field_config()


class AdditionsCalc(DeclCalc):
    """Kind 5: the additions to box 47 of a goods item, each handed as the
    goods record merged with the addition. The payments are worked out as a
    declaration's and kept in the protocol; the declaration's own box 47 and
    box B rows are left as they are."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None, fields=None):
        super().__init__(kind, nd, data, connect=False if connect is None else connect, rate_of=rate_of,
                         fields=fields)
        self.additions = []

    def calc_g32(self, g32):
        item = self.doblist_rec or {}
        rows, lines = self.item_payments(g32, item, self.tnved or {})
        self.additions.append((g32, item.get("G32_1"), rows))
        self.log.add("Товар №%d, дополнение %s" % (g32, item.get("G32_1") or ""), lines)
        return Result(True, rows)

    def post_calc(self):
        self.close()


class FeesResult(Result):
    """Kind 8: the payment kinds of the recycling fee of a vehicle card, per
    goods item. The default package adds nothing to base × coefficient."""

    def __init__(self, ok, fees=None):
        super().__init__(ok)
        self.fees = dict(fees or {})

    def _fee(self, code, item):
        return self.fees.get((code, item), "")

    def k_g47B(self, item):
        return self._fee("B", item)

    def k_g47D(self, item):
        return self._fee("D", item)

    def k_g47C(self, item):
        return self._fee("C", item)


class FeesCalc(DeclCalc):
    """Kind 8: a vehicle card (card_ts) of a goods item with a minimum customs value."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None, fields=None):
        super().__init__(kind, nd, data, connect=False if connect is None else connect, rate_of=rate_of,
                         fields=fields)
        self.card_ts = self.utilhead = None

    def calc_g32(self, g32):
        card = self.card_ts or {}
        self.log.add("Товар №%d, ТС №%s" % (g32, card.get("NPP") or ""), [])
        return FeesResult(True)

    def post_calc(self):
        self.close()


class KdtCalc(DeclCalc):
    """Kind 2: an adjustment declaration, its number in `data`. The
    declaration's rules run on the adjustment's goods items (the host hands
    kdt_dob_rec with kdt_rec over the declaration's kdt_decl_rec); box 47 goes
    into the adjustment's kdt_g47 and box B into its kdt_GB, each row keeping
    its amount from before the adjustment (G474_OLD, GB2_OLD). The host makes
    the corrections from the rows' digests; no field of KDT or KDT_DOB is
    changed here, so get_updated_fields answers none."""

    def __init__(self, kind, nd, data, connect=None, rate_of=None, fields=None):
        super().__init__(kind, nd, data, connect=connect, rate_of=rate_of, fields=fields)
        self.npp = _int(data)
        self.kdt_rec = self.kdt_reg_rec = self.kdt_decl_rec = self.kdt_decl_reg_rec = None
        self.kdt_dob_rec = self.kdt_decl_dob_rec = None

    def pre_calc(self):
        # the declaration's boxes, the adjustment's header over them
        self.decl_rec = dict(self.kdt_decl_rec or {})
        self.decl_rec.update({k: v for k, v in (self.kdt_rec or {}).items() if v not in (None, "")})
        self.decl_reg_rec = dict(self.kdt_decl_reg_rec or {})
        super().pre_calc()

    def calc_g32(self, g32):
        self.doblist_rec = self.kdt_dob_rec
        return super().calc_g32(g32)

    def get_updated_fields(self, table):
        return []

    def total_value(self):
        rows = self._rows('SELECT "G45" FROM "Kdt_dob" WHERE "ND" = {} AND "NPP" = {}', (self.nd, self.npp)) or []
        return sum((_dec(r[0]) for r in rows if r[0] is not None), Decimal(0))

    def kept_fees(self, g32):
        rows = self._rows('SELECT "G474" FROM "kdt_g47" WHERE "ND" = {} AND "NPP" = {} AND "G32" = {} AND '
                          '"G471" = {}', (self.nd, self.npp, g32, CODE_FEES)) or []
        return sum((money(_dec(r[0])) for r in rows if r[0] is not None), Decimal(0))

    def write_item_rows(self, g32, rows, keep_fees=False):
        """The item's box 47 rows of the adjustment in place of its earlier ones."""
        before = {}
        for code, old in self._rows('SELECT "G471", "G474_OLD" FROM "kdt_g47" WHERE "ND" = {} AND "NPP" = {} '
                                    'AND "G32" = {}', (self.nd, self.npp, g32)) or []:
            before.setdefault(code, old)
        delete = 'DELETE FROM "kdt_g47" WHERE "ND" = {} AND "NPP" = {} AND "G32" = {}'
        if keep_fees:
            statements = [(delete + ' AND ("G471" IS NULL OR "G471" <> {})', (self.nd, self.npp, g32, CODE_FEES))]
        else:
            statements = [(delete, (self.nd, self.npp, g32))]
        for number, p in enumerate(rows, 1):
            old = before.get(p.code)
            statements.append(('INSERT INTO "kdt_g47" ("ND", "NPP", "G32", "Letter", "G471", "NPP_REC", "G472", '
                               '"G473", "G4731", "G4733", "G474", "G475", "G474_OLD") '
                               "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                               (self.nd, self.npp, g32, p.letter, p.code, number, float(p.basis), p.rate,
                                "%" if p.percent else "", p.unit, float(money(p.amount)), p.feature,
                                None if old is None else float(old))))
        self._pending.extend(statements)

    def write_totals(self):
        """Box B of the adjustment: one row per payment code, its amount before the adjustment kept."""
        before = {}
        for code, old in self._rows('SELECT "GB1", "GB2_OLD" FROM "kdt_GB" WHERE "ND" = {} AND "NPP" = {}',
                                    (self.nd, self.npp)) or []:
            before.setdefault(code, old)
        statements = [('DELETE FROM "kdt_GB" WHERE "ND" = {} AND "NPP" = {}', (self.nd, self.npp))]
        for code in sorted(self.totals):
            total = float(money(self.totals[code]))
            old = before.get(code)
            statements.append(('INSERT INTO "kdt_GB" ("ND", "NPP", "LETTER", "GB0", "GB1", "GB1_1", "GB2", "GB3", '
                               '"GB2_OLD") VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {})',
                               (self.nd, self.npp, self.letters.get(code, KINDS.get(code, ("7",))[0]), "", code,
                                "", total, "643", 0.0 if old is None else float(old))))
        self._pending.extend(statements)


def get_calc_object(kind, nd, data):
    if kind == 4:
        # a contract of the contract calculation: `data` is its number
        from gtd.modules.contract import calc as contract_calc
        return contract_calc.get_contract_calc(kind, nd, data)
    if kind == 5:
        return AdditionsCalc(kind, nd, data, rate_of=_host_rate, fields=_host_fields())
    if kind == 8:
        return FeesCalc(kind, nd, data, rate_of=_host_rate, fields=_host_fields())
    if kind == 2:
        return KdtCalc(kind, nd, data, rate_of=_host_rate, fields=_host_fields())
    if kind not in (1, 6):
        raise CalcError("Расчет вида %d в пакете не сделан" % kind)
    return DeclCalc(kind, nd, data, rate_of=_host_rate, fields=_host_fields())
