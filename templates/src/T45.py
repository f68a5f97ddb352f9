#!/usr/bin/python3
"""Makes T45.xlsx: the stays of one patient found by the patient search.

The builder writes the patient into A2, the period into A3, the hospitals into A4 and one row
per stay from row 7 on (columns A to N), then the totals row. The template holds the title,
the column headers of row 6 and the column widths.
"""
import os
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

wb = Workbook()
ws = wb.active
ws.title = "Поиск"
thin = Side(style="thin")
ws["A1"] = "Движение больного по стационарам"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
for cell in ("A2", "A3", "A4"):
    ws[cell].font = Font(name="Arial", size=10)
headers = ["Серия", "Номер", "№ ист. бол.", "Ф.И.О.", "Дата рожд.", "МКБ-10", "Диагноз", "Поступил",
           "Выписан", "ЛПУ", "Иногор.", "Тип стационара", "К-д", "Стоимость, р"]
widths = [8, 14, 10, 22, 11, 8, 36, 11, 11, 30, 8, 18, 6, 12]
for col, (text, width) in enumerate(zip(headers, widths), start=1):
    c = ws.cell(row=6, column=col, value=text)
    c.font = Font(name="Arial", size=9, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws.column_dimensions[c.column_letter].width = width
ws.page_setup.orientation = "landscape"

wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "T45.xlsx"))
