# Makes t30.xlsx, the template of "Анализ заболеваемости жителей" (diagnosis groups). The
# builder writes the title into D1, one hospital per row from row 5 (A the number, B the name),
# one empty row and the row "ИТОГО:"; each diagnosis group takes a pair of columns from C on:
# row 3 the group's name, row 4 "к-во человек" and "% (от всего пролеченных)". It draws the
# borders from A3 to the total row itself.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t30.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font
from openpyxl.utils import get_column_letter

center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Заболеваемость"
ws["D1"].font = Font(name="Arial", size=12, bold=True)
ws["A3"] = "№ п/п"
ws["B3"] = "Наименование ЛПУ"
ws.merge_cells("A3:A4")
ws.merge_cells("B3:B4")
for r in (3, 4):
    for c in range(1, 61):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
ws.row_dimensions[3].height = 42
ws.row_dimensions[4].height = 36
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 45
for c in range(3, 61):
    ws.column_dimensions[get_column_letter(c)].width = 12
ws.freeze_panes = "C5"
wb.save(Path(__file__).resolve().parent.parent / "t30.xlsx")
