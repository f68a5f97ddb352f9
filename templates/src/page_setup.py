#!/usr/bin/python3
"""Sets the page set-up of every workbook template so that its reports print legibly.

Run after a template script has made its file (or over all of them: no arguments). Each sheet
that holds anything gets A4 paper, narrow margins, landscape when its columns are wider than a
portrait page, fitting to as few pages wide as keep the text readable (one where the columns
allow) and as many pages tall as the rows need, and its table header repeated at the top of
every page. The header is the run of bordered caption rows above the first row the builder
fills; OVERRIDES names it where the borders do not tell.
"""
import glob
import math
import os
import sys

from openpyxl import load_workbook
from openpyxl.utils import get_column_letter
from openpyxl.worksheet.properties import PageSetupProperties

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))

# Column widths (in the spreadsheet's character units) up to which a sheet stays portrait (a
# little narrower on paper), and that one landscape A4 page takes at 100 %.
PORTRAIT_WIDTH = 115
LANDSCAPE_WIDTH = 140
# The narrowest scale that still prints readable digits; wider tables take more pages.
MIN_SCALE = 0.55

# (file relative to templates/, sheet) -> (first, last) header rows, or None for no header.
OVERRIDES = {
    # Forms of labelled lines, not tables: nothing to repeat.
    ("GUZO/LPU.xlsx", "Лист1"): None,
    ("t7.xlsx", "Анализ"): None,
    ("t8.xlsx", "Анализ"): None,
    ("t15.xlsx", "ЭКОН7"): None,
}


def used_width(ws):
    width = 0.0
    for c in range(1, ws.max_column + 1):
        d = ws.column_dimensions.get(get_column_letter(c))
        if d is not None and d.hidden:
            continue
        width += d.width if d is not None and d.width else 8.43
    return width


def header_rows(ws):
    """The first run of consecutive bordered rows that hold at least two captions."""
    first = last = None
    for r in range(1, min(ws.max_row, 60) + 1):
        cells = [ws.cell(r, c) for c in range(1, ws.max_column + 1)]
        bordered = sum(1 for c in cells if c.border is not None and c.border.top is not None and c.border.top.style)
        captions = sum(1 for c in cells if isinstance(c.value, str) and not c.value.startswith("="))
        is_header = bordered > 0 and captions >= 2
        if first is None:
            if is_header:
                first = last = r
        elif is_header and r == last + 1:
            last = r
        else:
            break
    return (first, last) if first is not None else None


def is_blank(ws):
    return ws.max_row <= 1 and ws.max_column <= 1 and ws["A1"].value is None


def setup_sheet(rel, ws):
    if is_blank(ws):
        return None
    width = used_width(ws)
    landscape = width > PORTRAIT_WIDTH
    page = LANDSCAPE_WIDTH if landscape else PORTRAIT_WIDTH
    pages_wide = max(1, math.ceil(width / (page / MIN_SCALE)))
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.orientation = "landscape" if landscape else "portrait"
    ws.page_setup.fitToWidth = pages_wide
    ws.page_setup.fitToHeight = 0
    if ws.sheet_properties.pageSetUpPr is None:
        ws.sheet_properties.pageSetUpPr = PageSetupProperties()
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_margins.left = ws.page_margins.right = 0.4
    ws.page_margins.top = ws.page_margins.bottom = 0.5
    ws.page_margins.header = ws.page_margins.footer = 0.3
    key = (rel.replace(os.sep, "/"), ws.title)
    header = OVERRIDES[key] if key in OVERRIDES else header_rows(ws)
    if header:
        ws.print_title_rows = "%d:%d" % header
    return (ws.page_setup.orientation, pages_wide, header)


def setup_file(path):
    rel = os.path.relpath(path, ROOT)
    wb = load_workbook(path)
    for ws in wb.worksheets:
        result = setup_sheet(rel, ws)
        print("%s|%s|%s" % (rel, ws.title, result))
    wb.save(path)


def main(argv):
    paths = argv or sorted(glob.glob(os.path.join(ROOT, "**", "*.xlsx"), recursive=True))
    for path in paths:
        setup_file(path)


if __name__ == "__main__":
    main(sys.argv[1:])
