"""The status bar of the application window, drawn by the scripts.

The default keeps the state the host reports and draws it as one line of
rich text, which the host shows in the bottom panel (html()).
"""


def escape(text):
    """html.escape(text) without the html package, which imports re and
    html.entities at the scripts' start: the same five replacements."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#x27;"))


class StatusBar:
    def __init__(self, identity):
        self.identity = identity
        self.shown = False
        self.status = ""
        self.progress = None
        self.progress_2 = None
        self.db_progress = False

    def show(self, flag, identity):
        self.shown = True

    def close(self, flag):
        self.shown = False

    def set_status(self, text):
        self.status = text

    def init_progress(self, text, maximum):
        self.progress = [text, maximum, 0]

    def deinit_progress(self):
        self.progress = None

    def step_progress(self):
        if self.progress:
            self.progress[2] += 1

    def init_progress_2(self, text, maximum):
        self.progress_2 = [text, maximum, 0]

    def deinit_progress_2(self):
        self.progress_2 = None

    def step_progress_2(self):
        if self.progress_2:
            self.progress_2[2] += 1

    def init_db_progress(self):
        self.db_progress = True

    def deinit_db_progress(self):
        self.db_progress = False

    def html(self):
        """The line the bar shows: the status text, then each running progress."""
        parts = [escape(self.status.strip()) or "&nbsp;"]
        for progress in (self.progress, self.progress_2):
            if progress:
                text, maximum, step = progress
                parts.append("%s: %d из %d" % (escape(str(text)), step, maximum))
        if self.db_progress:
            parts.append("Обращение к базе данных...")
        return " &nbsp;|&nbsp; ".join(parts)


def statusbar(identity):
    return StatusBar(identity)
