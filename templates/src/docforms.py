"""Shared helpers of the scripts that make the invoice, bill and register templates."""
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

THIN = Side(style="thin")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
BOLD = Font(name="Arial Cyr", size=10, bold=True)
PLAIN = Font(name="Arial Cyr", size=9)
WRAP = Alignment(wrap_text=True, vertical="top")
CENTER = Alignment(horizontal="center", vertical="center", wrap_text=True)


def new_sheet(title="Лист1"):
    book = Workbook()
    sheet = book.active
    sheet.title = title
    return book, sheet


def put(sheet, cell, value, font=PLAIN, align=None, border=None):
    c = sheet[cell]
    c.value = value
    c.font = font
    if align is not None:
        c.alignment = align
    if border is not None:
        c.border = border
    return c


def widths(sheet, values):
    for letter, width in values.items():
        sheet.column_dimensions[letter].width = width


def header_row(sheet, row, captions, height=30):
    for i, text in enumerate(captions):
        put(sheet, "%s%d" % (chr(ord("A") + i), row), text, BOLD, CENTER, BOX)
    sheet.row_dimensions[row].height = height


def invoice(path, last_col, table_captions):
    """The invoice form: seller and payer rows 3 to 13 (values in column B), the table header
    in row 15, the service row 16, the totals row 17, signatures in rows 19 to 22."""
    book, s = new_sheet()
    put(s, "A1", "СЧЕТ-ФАКТУРА № ____ от", BOLD)
    labels = {
        3: "Продавец", 4: "Адрес", 5: "Р/счет №", 6: "ИНН/КПП продавца",
        7: "БИК", 8: "К платежно-расчетному документу №",
        9: "Покупатель", 10: "Адрес", 11: "Р/счет №", 12: "ИНН/КПП покупателя", 13: "БИК",
    }
    for row, text in labels.items():
        put(s, "A%d" % row, text, PLAIN, WRAP)
        put(s, "B%d" % row, None, PLAIN, WRAP)
        s.merge_cells("B%d:%s%d" % (row, last_col, row))
    s.row_dimensions[3].height = 52
    header_row(s, 15, table_captions, 42)
    for row in (16, 17):
        for i in range(len(table_captions)):
            put(s, "%s%d" % (chr(ord("A") + i), row), None, PLAIN, WRAP)
    s.row_dimensions[16].height = 64
    widths(s, {"A": 44, "B": 10, "C": 10, "D": 10, "E": 14, "F": 12, "G": 10, "H": 14, "I": 14})
    s.page_setup.orientation = "landscape"
    s.page_setup.paperSize = s.PAPERSIZE_A4
    book.save(path)
