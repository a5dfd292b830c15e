"""The process manager: which program runs the scripts, and its main window."""

application = None
sync_window = 0


def init_process_manager(name, version, title, flag, number):
    global application
    application = {"name": name, "version": version, "title": title, "flag": flag, "number": number}


def set_sync_window(handle):
    global sync_window
    sync_window = handle


class ProcessManager:
    """What the host asks of the scripts about the program's own run."""

    @staticmethod
    def can_close():
        """1 keeps the program open; the plain answer lets it close."""
        return 0
