"""Where each box of the goods declaration goes in ESADout_CU: the one table the export and the load share.

Every rule is (box, field, path, kind). `field` is the field of the unload
layout's member (DBRHEAD, DBRTOVAR, ...); `path` the element's path below the
document root (head rules), below one ESADout_CUGoods (goods rules) or below
the element a row group makes (row rules). The kinds:

    ""      text, cut at the length the schema allows
    "code"  a code, written as it stands (the schema refuses a wrong one)
    "num"   a number
    "int"   a whole number
    "date"  a date (YYYY-MM-DD)
    "time"  a date as date and time (the signing date)
    "bool"  a yes/no box ("1", "true", "Да" ... are yes)
    "cur"   a currency: the box's digit code as the letter code
    "parts" a long text in parts of 250 characters, one element each
    "sum"   an amount of the customs value declaration, left out when it is empty or zero
    "total" a total of its calculation, written (zero too) once the calculation holds another column
    "inn"   the INN of an "INN/KPP" box;  "kpp": its KPP
    "first" / "rest": the first word of a name box and what follows it

The table is read by gtd.xmlmap.mapping (the export), gtd.xmlmap.xmlload (the
load) and tools/xmlmap-coverage.py (docs/xml-coverage.md).
"""

SHIP = "ESADout_CUGoodsShipment/"
CONSIGMENT = SHIP + "ESADout_CUConsigment/"
TERMS = SHIP + "ESADout_CUMainContractTerms/"


def _party(box, element, prefix, inn, codes=True, base=SHIP):
    """A participant box: name, INN/KPP, OGRN, country and address."""
    p = base + element + "/"
    a = p + "SubjectAddressDetails/"
    rules = [
        (box, prefix + "2", p + "OrganizationName", ""),
        (box, inn, p + "RFOrganizationFeatures/INN", "inn"),
        (box, inn, p + "RFOrganizationFeatures/KPP", "kpp"),
        (box, prefix + "81", p + "RFOrganizationFeatures/OGRN", "code"),
        (box, prefix + "31", p + "CountryA2Code", "code"),
        (box, prefix + "3POST", a + "PostalCode", ""),
        (box, prefix + "31", a + "CountryCode", "code"),
        (box, prefix + "3SUBD", a + "Region", ""),
        (box, prefix + "3CITY", a + "City", ""),
        (box, prefix + "3STREET", a + "StreetHouse", ""),
    ]
    if not codes:
        rules = [r for r in rules if "OGRN" not in r[2]]
    return rules


HEAD = [
    ("1", "G011", "CustomsProcedure", "code"),
    ("1", "G012", "CustomsModeCode", "code"),
    ("7", "G070", "DeclarationKind", "code"),
    ("17", "G17A", "RecipientCountryCode", "code"),
    ("A", "ND", "RegNumberDoc", ""),
    ("16", "G16", SHIP + "OriginCountryName", ""),
    ("16", "G161", SHIP + "OriginCountryCode", "code"),
    ("5", "G05", SHIP + "TotalGoodsNumber", "int"),
    ("6", "G06", SHIP + "TotalPackageNumber", "int"),
    ("3", "G032", SHIP + "TotalSheetNumber", "int"),
    ("12", "G12", SHIP + "TotalCustCost", "num"),
] + _party("2", "ESADout_CUConsignor", "G02", "G021") \
  + _party("8", "ESADout_CUConsignee", "G08", "G081") \
  + _party("9", "ESADout_CUFinancialAdjustingResponsiblePerson", "G09", "G091") \
  + _party("14", "ESADout_CUDeclarant", "G14", "G141") + [
    ("30", "G30CODE", SHIP + "ESADout_CUGoodsLocation/InformationTypeCode", "code"),
    ("30", "G30CNTRY", SHIP + "ESADout_CUGoodsLocation/CustomsCountryCode", "code"),
    ("30", "G30TEXT", SHIP + "ESADout_CUGoodsLocation/Address/AddressText", ""),
    ("19", "G19", CONSIGMENT + "ContainerIndicator", "bool"),
    ("15", "G15A", CONSIGMENT + "DispatchCountryCode", "code"),
    ("15", "G15", CONSIGMENT + "DispatchCountryName", ""),
    ("17", "G17A", CONSIGMENT + "DestinationCountryCode", "code"),
    ("17", "G17B", CONSIGMENT + "DestinationCountryName", ""),
    ("29", "G29", CONSIGMENT + "BorderCustomsOffice/Code", "code"),
    ("26", "G261", CONSIGMENT + "ESADout_CUDepartureArrivalTransport/TransportModeCode", "code"),
    ("18", "G182", CONSIGMENT + "ESADout_CUDepartureArrivalTransport/TransportNationalityCode", "code"),
    ("18", "G180", CONSIGMENT + "ESADout_CUDepartureArrivalTransport/TransportMeansQuantity", "int"),
    ("25", "G251", CONSIGMENT + "ESADout_CUBorderTransport/TransportModeCode", "code"),
    ("21", "G212", CONSIGMENT + "ESADout_CUBorderTransport/TransportNationalityCode", "code"),
    ("21", "G210", CONSIGMENT + "ESADout_CUBorderTransport/TransportMeansQuantity", "int"),
    ("22", "G221", TERMS + "ContractCurrencyCode", "cur"),
    ("23", "G23", TERMS + "ContractCurrencyRate", "num"),
    ("22", "G222", TERMS + "TotalInvoiceAmount", "num"),
    ("11", "G11", TERMS + "TradeCountryCode", "code"),
    ("24", "G24", TERMS + "DealFeatureCode", "code"),
    ("20", "G204", TERMS + "CUESADDeliveryTerms/DeliveryPlace", ""),
    ("20", "G202", TERMS + "CUESADDeliveryTerms/DeliveryTermsStringCode", "code"),
    ("54", "G541FIO", "FilledPerson/SigningDetails/PersonSurname", ""),
    ("54", "G5441NM", "FilledPerson/SigningDetails/PersonName", ""),
    ("54", "G5441MDNM", "FilledPerson/SigningDetails/PersonMiddleName", ""),
    ("54", "G5447", "FilledPerson/SigningDetails/PersonPost", ""),
    ("54", "G5442", "FilledPerson/SigningDetails/CommunicationDetails/Phone", ""),
    ("54", "G542", "FilledPerson/SigningDetails/SigningDate", "time"),
    ("54", "G5451", "FilledPerson/SignatoryPersonIdentityDetails/IdentityCardCode", "code"),
    ("54", "G5452", "FilledPerson/SignatoryPersonIdentityDetails/IdentityCardNumber", ""),
    ("54", "G5453", "FilledPerson/SignatoryPersonIdentityDetails/IdentityCardDate", "date"),
    ("54", "G5443", "FilledPerson/PowerOfAttorneyDetails/PrDocumentName", ""),
    ("54", "G5444", "FilledPerson/PowerOfAttorneyDetails/PrDocumentNumber", ""),
    ("54", "G5445", "FilledPerson/PowerOfAttorneyDetails/PrDocumentDate", "date"),
    ("54", "G541", "CUESADCustomsRepresentative/BrokerRegistryDocDetails/RegistrationNumberId", ""),
    ("54", "G5411", "CUESADCustomsRepresentative/RepresentativeContractDetails/PrDocumentNumber", ""),
    ("54", "G5411D", "CUESADCustomsRepresentative/RepresentativeContractDetails/PrDocumentDate", "date"),
]

GOODS_PATH = SHIP + "ESADout_CUGoods"

GOODS = [
    ("32", "G32", "GoodsNumeric", "int"),
    ("31", "G31_1", "GoodsDescription", "parts"),
    ("35", "G35", "GrossWeightQuantity", "num"),
    ("38", "G38", "NetWeightQuantity", "num"),
    ("42", "G42", "InvoicedCost", "num"),
    ("45", "G45", "CustomsCost", "num"),
    ("46", "G46", "StatisticalCost", "num"),
    ("33", "G33", "GoodsTNVEDCode", "code"),
    ("34", "G34", "OriginCountryCode", "code"),
    ("43", "G43", "CustomsCostCorrectMethod", "code"),
    ("36", "G361", "Preferencii/CustomsTax", "code"),
    ("36", "G362", "Preferencii/CustomsDuty", "code"),
    ("36", "G363", "Preferencii/Excise", "code"),
    ("36", "G364", "Preferencii/Rate", "code"),
    ("41", "G315A", "SupplementaryGoodsQuantity/GoodsQuantity", "num"),
    ("41", "G315", "SupplementaryGoodsQuantity/MeasureUnitQualifierName", ""),
    ("41", "G31_71", "SupplementaryGoodsQuantity/MeasureUnitQualifierCode", "code"),
    ("31", "G31_2", "ESADGoodsPackaging/PakageQuantity", "int"),
    ("31", "G313", "ESADGoodsPackaging/PackagePalleteInformation/PalleteCode", "code"),
    ("39", "G39", "ESADGoodsQuota/SupplementaryGoodsQuantity/GoodsQuantity", "num"),
    ("31", "G3161", "ESADContainer/ContainerNumber/ContainerIdentificaror", "code"),
    ("37", "G37_1", "ESADCustomsProcedure/MainCustomsModeCode", "code"),
    ("37", "G37_2", "ESADCustomsProcedure/PrecedingCustomsModeCode", "code"),
    ("37", "G37_3", "ESADCustomsProcedure/GoodsTransferFeature", "code"),
]

# Rows of a goods item: table -> (box, element below ESADout_CUGoods, rules).
GOODS_ROWS = [
    ("DBRTECHD.DBF", "44", "ESADout_CUPresentedDocument", [
        ("44", "G442", "PrDocumentNumber", ""),
        ("44", "G443", "PrDocumentDate", "date"),
        ("44", "G444", "PrDocumentName", ""),
        ("44", "G441", "PresentedDocumentModeCode", "code"),
        ("44", "G44INDMARK", "DocumentPresentingDetails/DocPresentKindCode", "code"),
    ]),
    ("DBRPREDD", "40", "ESADout_CUPrecedingDocument", [
        ("40", "G40_1", "PrecedingDocumentCustomsCode", "code"),
        ("40", "G40_2", "PrecedingDocumentDate", "date"),
        ("40", "G40_3", "PrecedingDocumentNumber", "code"),
        ("40", "G40_4", "PrecedingDocumentGoodsNumeric", "int"),
        ("40", "G40_NAIM", "PrecedingDocumentName", ""),
        ("40", "G40_DOCTYP", "PrecedingDocumentModeCode", "code"),
    ]),
    ("DBRPLATR.DBF", "47", "ESADout_CUCustomsPaymentCalculation", [
        ("47", "G471", "PaymentModeCode", "code"),
        ("47", "G474", "PaymentAmount", "num"),
        ("47", "G472", "TaxBase", "num"),
        ("47", "G473", "Rate", "num"),
        ("47", "G475", "PaymentCode", "code"),
    ]),
]

# Rows of the declaration: table -> (box, element below the root, rules, the row's selector).
HEAD_ROWS = [
    ("DBRTRANS.DBF", "18", CONSIGMENT + "ESADout_CUDepartureArrivalTransport/RUTransportMeans", [
        ("18", "NTRANS", "TransportIdentifier", ""),
    ], ("NGR", "18")),
    ("DBRTRANS.DBF", "21", CONSIGMENT + "ESADout_CUBorderTransport/RUTransportMeans", [
        ("21", "NTRANS", "TransportIdentifier", ""),
    ], ("NGR", "21")),
]

# Box B: the payments of box 47 summed by kind and way of payment (worked out, not loaded).
BOX_B = ("B", SHIP + "ESADout_CUPayments/ESADout_CUCustomsPayment",
         [("B", "G471", "PaymentModeCode", "code"), ("B", "G474", "PaymentAmount", "num"),
          ("B", "G475", "PaymentWayCode", "code")])

# The box's digit code -> the letter code (ISO 4217) of the currencies of box 22.
CURRENCIES = {
    "036": "AUD", "051": "AMD", "124": "CAD", "156": "CNY", "203": "CZK", "208": "DKK", "344": "HKD",
    "348": "HUF", "356": "INR", "360": "IDR", "392": "JPY", "398": "KZT", "410": "KRW", "417": "KGS",
    "498": "MDL", "554": "NZD", "578": "NOK", "643": "RUB", "702": "SGD", "752": "SEK", "756": "CHF",
    "764": "THB", "784": "AED", "826": "GBP", "840": "USD", "860": "UZS", "933": "BYN", "934": "TMT",
    "944": "AZN", "949": "TRY", "972": "TJS", "975": "BGN", "978": "EUR", "980": "UAH", "985": "PLN",
    "981": "GEL", "946": "RON", "986": "BRL", "710": "ZAR", "704": "VND", "458": "MYR", "818": "EGP",
    "682": "SAR", "376": "ILS", "484": "MXN", "032": "ARS", "152": "CLP", "608": "PHP", "586": "PKR",
    "496": "MNT", "364": "IRR", "941": "RSD", "807": "MKD", "191": "HRK", "352": "ISK", "960": "XDR",
    "810": "RUB",
}
LETTERS = {v: k for k, v in CURRENCIES.items() if k != "810"}


# The customs value declaration (DTSout_CU, forms 1 and 2): its head from the declaration's boxes and
# the SBRHEAD record, one DTSout_CUGoodsCustomsCost per SBRSSTC record (box 33 from the goods item);
# its goods rules serve both roots.
DTS_SCHEMA = {"1": ("DTSout_CU", "1006112E"), "2": ("DTSout_CU", "1006112E"), "3": ("DTSout", "1006044E"),
              "4": ("DTSout", "1006044E")}
# Each root's goods element.
DTS_GOODS_ELEMENT = {"DTSout_CU": "DTSout_CUGoodsCustomsCost", "DTSout": "DTSGoodsCustomsCost"}
DTS_HEAD = [
    ("ДТС", "FORM", "FormDTS", "int"),
    ("ДТС 7", "NMET", "CustomsCostMethodCode", "code"),
    ("ДТС 7", "NMET6", "BaseMethodCode", "code"),
] + _party("ДТС 1", "DTSoutSeller", "G02", "G021", base="") \
  + _party("ДТС 2", "DTSoutBuyer", "G08", "G081", base="") + [
    ("ДТС 10", "G541FIO", "DTSout_CUFilledPerson/SigningDetails/PersonSurname", ""),
    ("ДТС 10", "G5441NM", "DTSout_CUFilledPerson/SigningDetails/PersonName", ""),
    ("ДТС 10", "G5441MDNM", "DTSout_CUFilledPerson/SigningDetails/PersonMiddleName", ""),
    ("ДТС 10", "G5447", "DTSout_CUFilledPerson/SigningDetails/PersonPost", ""),
    ("ДТС 10", "G542", "DTSout_CUFilledPerson/SigningDetails/SigningDate", "time"),
] + _party("ДТС 10", "DTSoutDeclarant", "G14", "G141", base="") + [
    ("ДТС 3", "G204", "DeliveryTerms/DeliveryPlace", ""),
    ("ДТС 3", "G202", "DeliveryTerms/DeliveryTermsStringCode", "code"),
]
# Columns 7-9 of forms 1 and 3, the answers yes "1" or no "0" (the unload leaves them empty on forms 2
# and 4).
DTS_COLUMNS = [
    ("ДТС 7", "D07A", "DTSBuyerSellerDependence/Column7A", "code"),
    ("ДТС 7", "D07B", "DTSBuyerSellerDependence/Column7B", "code"),
    ("ДТС 7", "D07C", "DTSBuyerSellerDependence/Column7C", "code"),
    ("ДТС 8", "D08A", "DTSSellingLimitation/Column8A", "code"),
    ("ДТС 8", "D08B", "DTSSellingLimitation/Column8B", "code"),
    ("ДТС 9", "D09A0", "DTSAdditionalPayments/Column9", "code"),
    ("ДТС 9", "D09A", "DTSAdditionalPayments/Column9A", "code"),
    ("ДТС 9", "D09B", "DTSAdditionalPayments/Column9B", "code"),
]
DTS_HEAD += DTS_COLUMNS

# Forms 3 and 4 (DTSout): the same boxes in that root's elements, with the sheet count and the rate
# of the customs value's currency in the head and one DTSGoodsCustomsCost per SBRSSTC record.
DTS3_HEAD = [
    ("ДТС 7", "NMET", "CustomsCostMethodCode", "code"),
    ("ДТС 7", "NMET6", "BaseMethodCode", "code"),
    ("ДТС", "KOLDOPL", "AdditionalSheetNumber", "int"),
    ("ДТС 24", "VALDAT", "CurrencyDate", "date"),
    ("ДТС 24", "TAMST_KODV", "CurrencyCode", "cur"),
    ("ДТС 24", "TAMST_KURS", "CurrencyRate", "num"),
    ("ДТС", "FORM", "FormDTS", "int"),
] + _party("ДТС 1", "DTSoutSeller", "G02", "G021", base="") \
  + _party("ДТС 2", "DTSoutBuyer", "G08", "G081", base="") + [
    ("ДТС 10", "G541FIO", "DTSoutFilledPerson/PersonSurname", ""),
    ("ДТС 10", "G5441NM", "DTSoutFilledPerson/PersonName", ""),
    ("ДТС 10", "G5441MDNM", "DTSoutFilledPerson/PersonMiddleName", ""),
    ("ДТС 10", "G5447", "DTSoutFilledPerson/PersonPost", ""),
    ("ДТС 10", "G542", "DTSoutFilledPerson/FilledDate", "date"),
] + _party("ДТС 10", "DTSoutDeclarant", "G14", "G141", base="") + [
    ("ДТС 3", "G204", "DeliveryTerms/DeliveryPlace", ""),
    ("ДТС 3", "G202", "DeliveryTerms/DeliveryTermsStringCode", "code"),
] + DTS_COLUMNS
DTS_GOODS = [
    ("ДТС", "CH", "SheetNumber", "int"),
    ("ДТС", "CH1", "SheetGoodsSerialNumber", "int"),
    ("ДТС 7", "NMET", "MethodNumberCode", "code"),
    ("ДТС 7", "NMET6", "BaseMethodNumberCode", "code"),
    ("ДТС", "G32", "GTDGoodsNumber", "int"),
    ("ДТС", "G33", "GoodsTNVEDCode", "code"),
    ("ДТС 25", "TAMST_R", "NationalDeclaredCustomsCost", "num"),
    ("ДТС 25", "TAMST_V", "DollarDeclaredCustomsCost", "num"),
]


# Columns 11 to 24 of a goods sheet, by the valuation method: the SBRSSTC fields as the unload fills
# them for the sheet's form and method, below the sheet's goods element. The amounts are "sum": an empty
# or zero column writes nothing, so a sheet holding only its customs value has no calculation; a "total"
# the schema requires is written, zero too, once the sheet has a calculation.
def _method1_basis(base):
    """Columns 11 and 12 of method 1: the price in the invoice's currency and in roubles, the indirect
    payments, the total of A."""
    return [
        ("ДТС 11а", "D11_R", base + "DealCurrencyAmount", "sum"),
        ("ДТС 11а", "D11_KODV", base + "DealCurrencyCode", "cur"),
        ("ДТС 11а", "D11_V", base + "DealNationalAmount", "sum"),
        ("ДТС 11а", "D11_KURS", base + "DealCurrencyRate", "sum"),
        ("ДТС 11б", "D11B_R", base + "IndirectNationalPayment", "sum"),
        ("ДТС 11б", "D11B_KODV", base + "IndirectCurrencyCode", "cur"),
        ("ДТС 11б", "D11B_KURS", base + "IndirectCurrencyRate", "sum"),
        ("ДТС 12", "D12", base + "BasisNationalAmount", "total"),
    ]


def _method1_additions(base, box15):
    """Columns 13 to 16 of method 1, the same on forms 1 and 3."""
    return [
        ("ДТС 13а", "D13A", base + "AgentBonus", "sum"),
        ("ДТС 13б", "D13B", base + "PackageExpenses", "sum"),
        ("ДТС 14а", "D14A", base + "StoreCost", "sum"),
        ("ДТС 14б", "D14B", base + "ProductionToolkitCost", "sum"),
        ("ДТС 14в", "D14C", base + "WorkingStockCost", "sum"),
        ("ДТС 14г", "D14D", base + "DesignPayment", "sum"),
        (box15, "D15", base + "IntellectualPropertyPayment", "sum"),
        ("ДТС 16", "D16", base + "SellerIncome", "sum"),
    ]


_M1 = "DTS_CUCustomsCostCalculation/DTSMethod1/"
# Forms 1 and 2, method 1 (DTSout_CU): 17-19 the costs up to the place of arrival, 20 the total of B,
# 21-23 the deductions and 24 their total.
DTS_METHOD1 = _method1_basis(_M1 + "Method1CalculationBasis/") \
    + _method1_additions(_M1 + "Method1AdditionalSum/", "ДТС 15") + [
    ("ДТС 17", "D17", _M1 + "Method1AdditionalSum/BorderTransportCharges", "sum"),
    ("ДТС 17", "D_MPMN", _M1 + "Method1AdditionalSum/BorderPlace", ""),
    ("ДТС 18", "D18", _M1 + "Method1AdditionalSum/LoadCharges", "sum"),
    ("ДТС 19", "D19", _M1 + "Method1AdditionalSum/InsuranceCharges", "sum"),
    ("ДТС 20", "D20", _M1 + "Method1AdditionalSum/TotalAdditionalSum", "total"),
    ("ДТС 21", "D21", _M1 + "Method1Deduction/BuildingAmount", "sum"),
    ("ДТС 22", "D22", _M1 + "Method1Deduction/UnionTransportCharge", "sum"),
    ("ДТС 23", "D23", _M1 + "Method1Deduction/UnionTaxPayment", "sum"),
    ("ДТС 24", "D24", _M1 + "Method1Deduction/TotalDeductionAmount", "total"),
]
_M3 = "CustomsCostCalculation/DTS3Method1/"
# Form 3, method 1 (DTSout): the same basis, columns 13-16 and their total, which the unload gives in D17.
DTS3_METHOD1 = _method1_basis(_M3 + "Method1CalculationBasis/") \
    + _method1_additions(_M3 + "DTS3Method1AdditionalSum/", "ДТС 15") + [
    ("ДТС 17", "D17", _M3 + "DTS3Method1AdditionalSum/TotalAdditionalSum", "total"),
]
_M2 = "DTS_CUCustomsCostCalculation/DTSMethod236/"
# Form 2, methods 2 and 3 (DTSout_CU): 11 the price of the deal with identical or similar goods,
# 12а-д its corrections down and 13 their total, 14а-д the corrections up and 15 their total, 16 the price
# corrected, and the quantities of both goods with their units.
DTS_METHOD23 = [
    ("ДТС 11", "D11", _M2 + "Method2Basis/IdenticalDealNationalAmount", "sum"),
    ("ДТС 12а", "D12A", _M2 + "Method2DealCorrect/MinusQuantityCorrect", "sum"),
    ("ДТС 12б", "D12B", _M2 + "Method2DealCorrect/MinusCommerceCorrect", "sum"),
    ("ДТС 12в", "D12C", _M2 + "Method2DealCorrect/MinusBorderTransportCharges", "sum"),
    ("ДТС 12г", "D12D", _M2 + "Method2DealCorrect/MinusLoadCharges", "sum"),
    ("ДТС 12д", "D12E", _M2 + "Method2DealCorrect/MinusInsuranceCharges", "sum"),
    ("ДТС 13", "D13", _M2 + "Method2DealCorrect/MinusTotalSum", "total"),
    ("ДТС 14а", "D14A", _M2 + "Method2DealCorrect/PlusQuantityCorrect", "sum"),
    ("ДТС 14б", "D14B", _M2 + "Method2DealCorrect/PlusCommerceCorrect", "sum"),
    ("ДТС 14в", "D14C", _M2 + "Method2DealCorrect/PlusBorderTransportCharges", "sum"),
    ("ДТС 14г", "D14D", _M2 + "Method2DealCorrect/PlusLoadCharges", "sum"),
    ("ДТС 14д", "D14E", _M2 + "Method2DealCorrect/PlusInsuranceCharges", "sum"),
    ("ДТС 15", "D15", _M2 + "Method2DealCorrect/PlusTotalSum", "total"),
    ("ДТС 16", "D16", _M2 + "Method2DealCorrect/TotalDealCorrect", "total"),
    ("ДТС 17", "D17A", _M2 + "IdenticalGoodsQuantity/GoodsQuantity", "sum"),
    ("ДТС 17", "D_EIIO", _M2 + "IdenticalGoodsQuantity/MeasureUnitQualifierCode", "code"),
    ("ДТС 17", "D17B", _M2 + "DeclaratedGoodsQuantity/GoodsQuantity", "sum"),
    ("ДТС 17", "D_EI", _M2 + "DeclaratedGoodsQuantity/MeasureUnitQualifierCode", "code"),
]
_M4 = "DTS_CUCustomsCostCalculation/DTSMethod46/"
# Form 2, method 4 (DTSout_CU): 11 the price of a unit, 12-15 the deductions and 16 their total, 17 the
# quantity of the goods with its unit. The deductions the schema requires each, zero too.
DTS_METHOD4 = [
    ("ДТС 11", "D11", _M4 + "Method46Basis/IdenticalDealNationalPrice", "sum"),
    ("ДТС 11", "D_EI", _M4 + "Method46Basis/IdenticalDealCode", "code"),
    ("ДТС 12", "D12", _M4 + "Method46Deduction/AgentCharge", "total"),
    ("ДТС 13", "D13", _M4 + "Method46Deduction/UnionTransportCharge", "total"),
    ("ДТС 14", "D14", _M4 + "Method46Deduction/UnionTaxPayment", "total"),
    ("ДТС 15", "D15", _M4 + "Method46Deduction/ProcessingAddedCost", "total"),
    ("ДТС 16", "D16", _M4 + "Method46Deduction/TotalDeductionAmount", "total"),
    ("ДТС 17", "D17", _M4 + "DeclaratedGoodsQuantity/GoodsQuantity", "total"),
    ("ДТС 17", "D_EIIO", _M4 + "DeclaratedGoodsQuantity/MeasureUnitQualifierCode", "code"),
]
_M5 = "DTS_CUCustomsCostCalculation/DTSMethod56/Method56Basis/"
# Form 2, method 5 (DTSout_CU): 11 the producer's costs, 12а-ж what goes into them, 13 the profit and
# general expenses, 14-16 the costs up to the place of arrival with its places. The sheet keeps the
# package, the design on the Union's territory and the other costs in D17B, D17C and D12G, which the
# unload's record carries as D17B_5, D17C_5 and D12G_5 (its D12A-D12D are 12в-12е).
DTS_METHOD5 = [
    ("ДТС 11", "D11", _M5 + "ProductionStoreExpense", "sum"),
    ("ДТС 12а", "D17B_5", _M5 + "PackageExpenses", "sum"),
    ("ДТС 12б", "D17C_5", _M5 + "DesignPaymentProduction", "sum"),
    ("ДТС 12в", "D12A", _M5 + "StoreCost", "sum"),
    ("ДТС 12г", "D12B", _M5 + "ProductionToolkitCost", "sum"),
    ("ДТС 12д", "D12C", _M5 + "ConsumablesCost", "sum"),
    ("ДТС 12е", "D12D", _M5 + "DesignPayment", "sum"),
    ("ДТС 12ж", "D12G_5", _M5 + "AddProductionValueAmount", "sum"),
    ("ДТС 13", "D13", _M5 + "CommerceExpense", "sum"),
    ("ДТС 14", "D14", _M5 + "BorderTransportCharges", "sum"),
    ("ДТС 14", "D_MPMN", _M5 + "BorderPlace", ""),
    ("ДТС 15", "D15", _M5 + "LoadCharges", "sum"),
    ("ДТС 15", "D_MP", _M5 + "ArrivalPlace", ""),
    ("ДТС 16", "D16", _M5 + "InsuranceCharges", "sum"),
]
_M42 = "CustomsCostCalculation/DTS4Method236/"
# Form 4, methods 2 and 3 (DTSout): 11 the price of the deal with identical or similar goods, 13а-б its
# corrections, 14 their total and 15 the price corrected, and the quantities of both goods.
DTS4_METHOD23 = [
    ("ДТС 11", "D11", _M42 + "Method2Basis/IdenticalDealNationalAmount", "sum"),
    ("ДТС 13а", "D13A", _M42 + "Method2DealCorrect/QuantityCorrect", "sum"),
    ("ДТС 13б", "D13B", _M42 + "Method2DealCorrect/CommerceCorrect", "sum"),
    ("ДТС 14", "D14", _M42 + "Method2DealCorrect/TotalSum", "sum"),
    ("ДТС 15", "D15", _M42 + "Method2DealCorrect/TotalDealCorrect", "sum"),
    ("ДТС 16", "D16B", _M42 + "DeclaratedGoodsQuantity/GoodsQuantity", "sum"),
    ("ДТС 16", "D_EI", _M42 + "DeclaratedGoodsQuantity/MeasureUnitQualifierCode", "code"),
    ("ДТС 16", "D16A", _M42 + "IdenticalGoodsQuantity/GoodsQuantity", "sum"),
    ("ДТС 16", "D_EIIO", _M42 + "IdenticalGoodsQuantity/MeasureUnitQualifierCode", "code"),
]
_M45 = "CustomsCostCalculation/DTS4Method56/"
# Form 4, method 5 (DTSout): 12а the costs of making the goods, 12б the profit and general expenses, and
# their total.
DTS4_METHOD5 = [
    ("ДТС 12а", "D12A", _M45 + "ProductionStoreExpense", "sum"),
    ("ДТС 12б", "D12B", _M45 + "CommerceExpense", "sum"),
    ("ДТС 12", "D12", _M45 + "TotalBasisSum", "total"),
]
# root -> [(forms, methods, rules)]: the sheet's form and method choose its calculation; the load reads
# every set of its root (a sheet holds one). A sheet of method 6 writes the calculation of the method it
# rests on; without one it has no columns of its own (the customs value only).
DTS_METHODS = {
    "DTSout_CU": [(("1", "2"), ("1",), DTS_METHOD1), (("2",), ("2", "3"), DTS_METHOD23),
                  (("2",), ("4",), DTS_METHOD4), (("2",), ("5",), DTS_METHOD5)],
    "DTSout": [(("3",), ("1",), DTS3_METHOD1), (("4",), ("2", "3"), DTS4_METHOD23),
               (("4",), ("5",), DTS4_METHOD5)],
}


def dts_method_rules(root, form, method):
    """The rules of columns 11-24 of a sheet of that form and method; empty when the album has none."""
    for forms, methods, rules in DTS_METHODS.get(root, ()):
        if form in forms and method in methods:
            return rules
    return []


# Boxes the ESADout_CU document does not get: the program has no field of the box, or album 5.23.0 no
# element of it (listed in the coverage table).
NO_ELEMENT = [
    ("4", "—", "в декларации программы нет полей графы 4 (отгрузочные спецификации); в ESADout_CU ей "
     "отвечают SpecificationNumber и SpecificationListNumber"),
    ("28", "G283, G28GTD_1-3, G28230, G2823, G28240, G2824",
     "в ESADout_CU альбома 5.23.0 нет элементов графы 28 (финансовые и банковские сведения)"),
]


def all_rules():
    """(box, table, field, XPath below the root, kind) of every rule, in document order of the table."""
    out = [(b, "DBRHEAD", f, p, k) for b, f, p, k in HEAD]
    out += [(b, "DBRTOVAR", f, GOODS_PATH + "/" + p, k) for b, f, p, k in GOODS]
    for table, _box, element, rules in GOODS_ROWS:
        out += [(b, table.replace(".DBF", ""), f, GOODS_PATH + "/" + element + "/" + p, k)
                for b, f, p, k in rules]
    for table, _box, element, rules, (sel, val) in HEAD_ROWS:
        out += [(b, "%s (%s = %s)" % (table.replace(".DBF", ""), sel, val), f, element + "/" + p, k)
                for b, f, p, k in rules]
    out += [(b, "DBRPLATR (сумма)", f, BOX_B[1] + "/" + p, k) for b, f, p, k in BOX_B[2]]
    return out
