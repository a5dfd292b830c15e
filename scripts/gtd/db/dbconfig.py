"""The database settings the host opens (its menu, or tables that failed to open)."""

import _system
import zrndbmanager

from gtd import db


def dbconfig_show():
    # The settings window is not part of this package: the message says so
    # and shows where each database lives now.
    lines = ["Окно настройки баз данных в этой сборке не сделано.",
             "Базы данных программы:"]
    for name in zrndbmanager.get_dbname_list():
        lines.append("«%s»: %s" % (name, db.describe(name)))
    _system.showmessage("\r\n".join(lines))
    return True
