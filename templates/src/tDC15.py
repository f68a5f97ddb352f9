# Makes tDC15.xlsx, the template of "Свод по доп.тарифу" (report type 55). The builder writes
# the title into A1 and one row per hospital from row 5: A the hospital, B and C the formulas
# of all cases and all money, D and E the cases and money of insurer 2778, F and G those of
# every other payer; then the total row "ИТОГО:". Rows 3 and 4 hold the header.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tDC15.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Свод"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A3"] = "Наименование ЛПУ"
ws.merge_cells("A3:A4")
for col, title in (("B", "Всего"), ("D", "СМО 2778"), ("F", "Прочие плательщики")):
    ws[col + "3"] = title
    nxt = chr(ord(col) + 1)
    ws.merge_cells(f"{col}3:{nxt}3")
    ws[col + "4"] = "случаев"
    ws[nxt + "4"] = "сумма, руб."
for r in (3, 4):
    for c in range(1, 8):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box
ws.column_dimensions["A"].width = 40
for col in "BCDEFG":
    ws.column_dimensions[col].width = 14
for r in range(5, 120):
    for c in range(1, 8):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9)
        if c in (3, 5, 7):
            cell.number_format = "#,##0.00"
wb.save(Path(__file__).resolve().parent.parent / "tDC15.xlsx")
