# The script package that the host calls. This is the least package that lets
# every host path run: each entry point does the plain default.
