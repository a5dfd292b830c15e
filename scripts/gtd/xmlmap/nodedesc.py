"""Descriptions of the nodes of exchange documents, per document kind."""

_DESCRIPTIONS = {
    "1006107E": {"ESADout_CU": "Декларация на товары"},
    "1006043E": {"ESADout_CU": "Декларация на товары"},
    "1006112E": {"DTSout_CU": "Декларация таможенной стоимости"},
    "1006044E": {"DTSout_CU": "Декларация таможенной стоимости"},
    "1006111E": {"KDTout_CU": "Корректировка декларации на товары"},
    "1006003E": {"DCLLIST": "Опись документов"},
}

# node path -> (unload table, field) for the declaration's nodes
_NODES = {
    "ESADout_CU": ("DBRHEAD", ""),
    "ESADout_CU/CustomsProcedure": ("DBRHEAD", "G011"),
    "ESADout_CU/CustomsModeCode": ("DBRHEAD", "G012"),
    "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods": ("DBRTOVAR", ""),
    "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods/GoodsTNVEDCode": ("DBRTOVAR", "G33"),
    "DTSout_CU": ("SBRHEAD", ""),
    "DTSout_CU/DTSout_CUGoodsCustomsCost": ("SBRSSTC", ""),
}


class DocConfig:
    def __init__(self, kind):
        self.kind = kind
        self.descriptions = _DESCRIPTIONS.get(kind, {})


def get_docidconfig(kind):
    return DocConfig(kind)


def get_nodedesc(config, path):
    """The description of the node: the kind's own table first, then the album
    schema's annotation, else the node's own name."""
    known = config.descriptions.get(path)
    if known:
        return known
    from gtd.xmlmap import albumschema

    return albumschema.annotation(path) or path.rsplit("/", 1)[-1]


def nodetablename(config, path, index):
    return _NODES.get(path, ("", ""))[0]


def nodefieldname(config, path, index):
    return _NODES.get(path, ("", ""))[1]


def nodevalues(config, path):
    return ""


def noderecordnumber(config, path):
    return ""
