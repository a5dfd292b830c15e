"""Loading currency rates into the host's rate archive (table VALUTA).

update_db_currency(file) reads one rate file: a vl*.dbf with the archive's own
fields KOD, DATA, OKURS, KOL, or the central bank's daily rates file (XML
ValCurs). Every rate is checked before the first is stored, so a bad file
stores nothing. download_and_update_rates(date) fetches the central bank's
file of a day from the address of the setting "АдресКурсовВалют"
("Databases\\Обновление"; "%s" in it is replaced by the date as dd/mm/yyyy).
"""

import datetime
import math
import struct
import xml.etree.ElementTree as ElementTree

import decldesk


class RateFileError(Exception):
    """A rate file that cannot be loaded; the message names the file and what is wrong."""


def _store(rates):
    for code, units, day, rate in rates:
        decldesk.set_currency_rate(code, units, day, rate)
    return len(rates)


# KOL of the archive: six digits.
MAX_UNITS = 999999


def _check(name, row, code, day, rate, units):
    if not code:
        raise RateFileError("%s, строка %d: не указан код валюты" % (name, row))
    if day is None:
        raise RateFileError("%s, строка %d: не указана дата курса валюты %s" % (name, row, code))
    if rate is None or not rate > 0:
        raise RateFileError("%s, строка %d: курс валюты %s должен быть больше нуля" % (name, row, code))
    if not math.isfinite(rate):
        raise RateFileError("%s, строка %d: курс валюты %s не является числом" % (name, row, code))
    if units is None or units < 0 or units > MAX_UNITS:
        raise RateFileError("%s, строка %d: неверное количество единиц валюты %s" % (name, row, code))
    return (code, units or 1, day, float(rate))


def _dbf_rows(data, name):
    """The rows of a dBASE table as dictionaries of field texts."""
    if len(data) < 33:
        raise RateFileError("%s: не таблица DBF" % name)
    count, header, length = struct.unpack("<IHH", data[4:12])
    # the header and the records as long as the file says, or it is not a table
    if header > len(data) or length < 1:
        raise RateFileError("%s: не таблица DBF" % name)
    fields, at = [], 32
    while at + 32 <= header and data[at] != 0x0D:
        raw = data[at:at + 32]
        fields.append((raw[:11].split(b"\0")[0].decode("ascii", "replace").upper(), chr(raw[11]), raw[16]))
        at += 32
    if not fields:
        raise RateFileError("%s: не таблица DBF" % name)
    rows = []
    for i in range(count):
        start = header + i * length
        record = data[start:start + length]
        if len(record) < length:
            break
        if record[:1] == b"*":
            continue  # deleted
        row, pos = {}, 1
        for field, kind, size in fields:
            row[field] = (kind, record[pos:pos + size].decode("cp866", "replace").strip())
            pos += size
        rows.append(row)
    return [f for f, _, _ in fields], rows


def _dbf_rates(data, name):
    fields, rows = _dbf_rows(data, name)
    missing = [f for f in ("KOD", "DATA", "OKURS", "KOL") if f not in fields]
    if missing:
        raise RateFileError("%s: нет поля %s" % (name, ", ".join(missing)))
    rates = []
    for number, row in enumerate(rows, 1):
        code = row["KOD"][1]
        text = row["DATA"][1]
        try:
            day = datetime.date(int(text[:4]), int(text[4:6]), int(text[6:8])) if text else None
        except ValueError:
            day = None
        try:
            rate = float(row["OKURS"][1].replace(",", ".")) if row["OKURS"][1] else None
        except ValueError:
            rate = None
        try:
            units = int(float(row["KOL"][1])) if row["KOL"][1] else 0
        except (ValueError, OverflowError):  # OverflowError: "inf"
            units = None
        rates.append(_check(name, number, code, day, rate, units))
    return rates


def _xml_rates(data, name):
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        raise RateFileError("%s: %s" % (name, error))
    if root.tag != "ValCurs":
        raise RateFileError("%s: не файл курсов валют (ValCurs)" % name)
    try:
        day = datetime.datetime.strptime(root.get("Date", ""), "%d.%m.%Y").date()
    except ValueError:
        day = None
    rates = []
    for number, valute in enumerate(root.findall("Valute"), 1):
        code = (valute.findtext("NumCode") or "").strip().zfill(3) if valute.findtext("NumCode") else ""
        try:
            rate = float((valute.findtext("Value") or "").strip().replace(",", "."))
        except ValueError:
            rate = None
        try:
            units = int((valute.findtext("Nominal") or "1").strip())
        except ValueError:
            units = None
        rates.append(_check(name, number, code, day, rate, units))
    return rates


def read_rates(data, name="файл"):
    """(KOD, KOL, date, OKURS) of every rate of a file's bytes."""
    if data.lstrip()[:1] == b"<":
        return _xml_rates(data, name)
    return _dbf_rates(data, name)


def update_db_currency(file_name):
    """Loads one rate file; answers the number of rates stored."""
    try:
        with open(file_name, "rb") as f:
            data = f.read()
    except OSError as error:
        raise RateFileError("%s: %s" % (file_name, error.strerror or error))
    return _store(read_rates(data, file_name))


def download_and_update_rates(date=None):
    """Fetches and loads the central bank's rates of the day (today without one)."""
    import urllib.request

    address = decldesk.currency_rates_address()
    if not address:
        raise RateFileError("Загрузка курсов валют из Интернет не настроена")
    day = date or datetime.date.today()
    url = address.replace("%s", day.strftime("%d/%m/%Y")) if "%s" in address else address
    if not url.lower().startswith(("http://", "https://")):
        raise RateFileError("Адрес курсов валют должен начинаться с http:// или https://: %s" % url)
    with urllib.request.urlopen(url, timeout=30) as answer:
        data = answer.read()
    return _store(read_rates(data, url))


def year_rates(date=None):
    raise RateFileError("Загрузка курсов валют из Интернет не настроена")
