"""Frequently used container characteristics: the chosen row (CODE, ...) as a dict."""
from gtd.nsi.nsi_select import choose


def select_f(init=None, filter_date=None, title="", select_result=True):
    """The chosen container as a dict, or None."""
    return choose("container_f", init, filter_date,
                  title or "Часто используемые характеристики контейнеров", select_result)
