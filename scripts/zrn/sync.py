"""Entries that other processes of the user may call in the running program.

A request from another process names one function of this module and hands it
its arguments (texts, numbers, lists, dicts); only the functions defined here
can be called. The default package offers none.
"""
