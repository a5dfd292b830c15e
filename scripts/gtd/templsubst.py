"""Substitution objects for the texts of the templates.

subst(kind) answers an object whose makepy(text) turns the references of a
template text into the form gtd.template.parse_string fills: a field of the
row is written "[NAME]" in the template (kind 2, the inventory's document
names); literal braces are kept.
"""

import re

_FIELD = re.compile(r"\[([A-Za-z_][A-Za-z0-9_]*)\]")


class Subst:
    def __init__(self, kind):
        self.kind = int(kind)

    def makepy(self, text):
        """The text with "[NAME]" turned into "{NAME}" and other braces doubled."""
        if text is None:
            return ""
        text = str(text).replace("{", "{{").replace("}", "}}")
        return _FIELD.sub(lambda m: "{%s}" % m.group(1).upper(), text)


def subst(kind):
    return Subst(kind)
