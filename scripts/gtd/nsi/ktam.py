"""The customs-office dialog: the chosen row of KTAM (CODE, DBEGIN, ...) as a dict."""
from gtd.nsi.nsi_select import choose


def select(init=None, filter_date=None, title="", select_result=True):
    """The chosen office as a dict, or None."""
    # an office closes on its DATAS
    return choose("Ktam", init, filter_date, title or "Справочник таможенных постов", select_result,
                  end_field="DATAS")
