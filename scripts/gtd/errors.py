"""The scripts' error log, which the host appends to, clears and reads."""


class ErrorLog:
    def __init__(self):
        self.lines = []

    def append(self, text):
        self.lines.append(str(text))

    def clear(self):
        self.lines = []

    def get_string(self):
        return "\n".join(self.lines)


errorlog = ErrorLog()
