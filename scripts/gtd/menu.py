"""Script menus: an item's doclick may answer a ModalResult to close its window."""


class ModalResult:
    """The answer of doclick that hands ModalResult to the menu's window."""

    def __init__(self, value=1):
        self.ModalResult = value
