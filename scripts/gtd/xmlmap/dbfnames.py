"""The file codes of the unload tables: the number the program's windows know a table by (the
declaration's files from 2, the customs value declaration's from 20, the inventory's from 33, the
adjustment's from 131)."""

FILE_IDS = {
    # the declaration
    "DBRHEAD": 2,
    "DBRTOVAR": 3,
    "DBRPLATR": 4,
    "DBRPLATV": 5,
    "DBRTRANS": 6,
    "DBRTECHD": 7,
    "DBRPREDD": 8,
    "DBRUSLT": 11,
    "DBRDINFO": 12,
    "DBRAVTMB": 14,
    "DBRTOVG": 73,
    "DBRPK": 74,
    "DBRCONT": 75,
    "DBRAMNUM": 76,
    # the customs value declaration
    "SBRHEAD": 20,
    "SBRSSTC": 21,
    "SBRSSCV": 22,
    "SBRDINFO": 23,
    # the inventory of documents
    "DCLLISTH": 33,
    "DCLLISTL": 34,
    "DCLLISTD": 35,
    # the adjustment declaration
    "KTDHEAD": 131,
    "KTDTOVAR": 132,
    "KDTPLATV": 133,
    "KDTSUMPP": 134,
    "KDTTECHD": 135,
    "KDTTRANS": 136,
    "KDTPLATR": 137,
    "KTDTOVG": 138,
    "KDT_TOVG_SN": 139,
    "KDTDINFO": 142,
    "KDTCONT": 143,
    "KDTAMNUM": 144,
    "KTDG31QTY": 148,
}


def get_file_id(name):
    """The file code of an unload table ("DBRTOVAR" or "DBRTOVAR.DBF", any case); 0 for none."""
    name = (name or "").strip().upper()
    if name.endswith(".DBF"):
        name = name[:-4]
    return FILE_IDS.get(name, 0)
