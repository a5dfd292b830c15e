# SPDX-License-Identifier: GPL-3.0-or-later
"""Document maps: unload objects that write the program's documents through mapping files."""
