# The preview of report documents (see preview_doc).
