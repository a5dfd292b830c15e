"""Values the host sets at start."""

DEBUG_MODE = False
