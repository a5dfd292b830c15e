# -*- coding: utf-8 -*-
"""The preview of a report type: the print module calls select_frx_preview
with the type's GUID text and its arguments (a dict or None); the window is
the print module's own, driven through a TPreview of zrnPreview."""

import zrnPreview


def select_frx_preview(guid, args=None):
    preview = zrnPreview.CreateTPreview(guid, args)
    documents = preview.GetDocuments(0) or []
    caption = documents[0]["NAME"] if documents else ""
    zrnPreview.show_preview(preview, caption)
