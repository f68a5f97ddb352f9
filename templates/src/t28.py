# Makes t28.xlsx, the template of "Анализ количества МТЛ (ЭКСП5)". The builder appends the
# payment kind to B1, writes the period into B2 and fills the table from row 6 down: column A
# the row number, B the hospital (or "Итого:"), C to J the counts and shares of one, two,
# three and four or more treatment stages. Rows 4 and 5 hold the header; the builder draws the
# borders of A4 to the last written row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t28.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "ЭКСП5"
ws["B1"] = "Анализ количества МТЛ на один случай (ЭКСП5)"
ws["B1"].font = Font(name="Arial", size=12, bold=True)
ws["B2"].font = Font(name="Arial", size=10, bold=True)
ws["A4"] = "№ п/п"
ws["B4"] = "Наименование ЛПУ"
ws.merge_cells("A4:A5")
ws.merge_cells("B4:B5")
for k, col in enumerate(("C", "E", "G", "I")):
    nxt = chr(ord(col) + 1)
    ws[col + "4"] = ("1 МТЛ", "2 МТЛ", "3 МТЛ", "4 и более МТЛ")[k]
    ws.merge_cells(f"{col}4:{nxt}4")
    ws[col + "5"] = "абс."
    ws[nxt + "5"] = "%"
for r in (4, 5):
    for c in range(1, 11):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 40
for col in "CDEFGHIJ":
    ws.column_dimensions[col].width = 10
wb.save(Path(__file__).resolve().parent.parent / "t28.xlsx")
