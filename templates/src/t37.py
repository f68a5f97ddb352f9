# Makes t37.xlsx and t40.xlsx, the templates of the additional payment analyses.
# t37 (ЭКОН 14, a parent staying with a child): the builder writes the sheet title into A2 and
# the blocks from row 7 on, columns A to J as the head of rows 4 to 6 names them.
# t40 (ЭКОН 15, war veterans): its own title in A1 and A2, the head in rows 3 and 4, blocks from
# row 5 on, columns A to D. The builder merges and borders each block itself.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t37.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
head = Font(name="Arial", size=9, bold=True)
out = Path(__file__).resolve().parent.parent


def frame(ws, rows, cols):
    for r in rows:
        for c in range(1, cols + 1):
            cell = ws.cell(row=r, column=c)
            cell.border = box
            cell.font = head
            cell.alignment = center


wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 14"
ws["A1"] = "ЭКОН 14"
ws["A2"].font = Font(name="Arial", size=12, bold=True)
ws["A4"] = "№ п/п"
ws["B4"] = "Профиль отделений (коек)"
ws.merge_cells("A4:A6")
ws.merge_cells("B4:B6")
for k, (col, level) in enumerate((("C", "РУ"), ("E", "ГУ"), ("G", "КУ"), ("I", "Всего"))):
    nxt = chr(ord(col) + 1)
    ws[col + "4"] = level
    ws.merge_cells(f"{col}4:{nxt}5")
    ws[col + "6"] = "к/д"
    ws[nxt + "6"] = "сумма, руб."
frame(ws, (4, 5, 6), 10)
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 34
for col in "CDEFGHIJ":
    ws.column_dimensions[col].width = 12
wb.save(out / "t37.xlsx")

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 15"
ws["A1"] = "Дополнительная оплата медицинской помощи при проведении УДО ветеранов ВОВ"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A3"] = "№ п/п"
ws["B3"] = "Профиль отделений (коек)"
ws["C3"] = "к/д"
ws["D3"] = "сумма, руб."
ws.merge_cells("A3:A4")
ws.merge_cells("B3:B4")
ws.merge_cells("C3:C4")
ws.merge_cells("D3:D4")
frame(ws, (3, 4), 4)
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 34
ws.column_dimensions["C"].width = 12
ws.column_dimensions["D"].width = 14
wb.save(out / "t40.xlsx")
