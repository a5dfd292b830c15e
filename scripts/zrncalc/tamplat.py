"""Payment kinds (the classifier of box 47 payment kinds)."""


def gettamplat(kind):
    """The payment type (box 44's G440) of a payment kind; None while the
    calculation scripts that know the payment types are not installed."""
    return None
