# SPDX-License-Identifier: GPL-3.0-or-later
"""Calculation scripts of the program's default package."""
