"""Text helpers the host calls: cutting a text into lines of a field's width and codes against masks."""

import re


def _wrap_line(line, width):
    """One line cut at blanks into pieces of at most `width` characters; a longer word is cut hard."""
    pieces = []
    current = ""
    for word in line.split():
        while len(word) > width:
            if current:
                pieces.append(current)
                current = ""
            pieces.append(word[:width])
            word = word[width:]
        if not word:
            continue
        if not current:
            current = word
        elif len(current) + 1 + len(word) <= width:
            current += " " + word
        else:
            pieces.append(current)
            current = word
    if current or not pieces:
        pieces.append(current)
    return pieces


def splitstr(text, width):
    """The text's lines, each cut at word boundaries to at most `width` characters.

    A blank line stays an empty string; a width below 1 keeps the lines as they are."""
    if text is None:
        return []
    width = int(width)
    lines = str(text).replace("\r\n", "\n").replace("\r", "\n").split("\n")
    if width < 1:
        return lines
    result = []
    for line in lines:
        result.extend(_wrap_line(line, width))
    return result


def chk_mask(mask, code):
    """True when the code matches the mask: digits and letters stand for themselves, "?" for one
    character and "*" for any run of characters (none included). An empty mask matches every code."""
    mask = "" if mask is None else str(mask).strip()
    code = "" if code is None else str(code).strip()
    if not mask:
        return True
    pattern = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in mask)
    return re.fullmatch(pattern, code) is not None
