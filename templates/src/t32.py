# Makes t32.xlsx, the template of "Количество счетов (ЭКОН 10)". The builder writes the title
# into A1, the period into A2 and one row per hospital from row 6: A the number, B the
# hospital, C all bills, D local residents, E out-of-territory residents; then the total row
# and the creation date two rows below it.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t32.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 10"
ws["A1"].font = title_font
ws["A2"].font = title_font
header(ws, 4, ["№ п/п", "Наименование ЛПУ", "Количество счетов", "", ""])
header(ws, 5, ["", "", "всего", "местные", "иногородние"])
ws.merge_cells("A4:A5")
ws.merge_cells("B4:B5")
ws.merge_cells("C4:E4")
for col, w in zip("ABCDE", (6, 45, 14, 14, 14)):
    ws.column_dimensions[col].width = w
wb.save(OUT / "t32.xlsx")
