"""Parts of the program's window drawn by the scripts."""
