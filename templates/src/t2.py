# Makes t2.xlsx, the template of the average length of stay (ЭКОН2). Prototypes above row 6:
# A1 the sheet title, A2:E2 the header, A3 a block title, A4:E4 a profile or total row, A5 the
# closing cell after a block. The report pastes them from row 6 down and deletes rows 1-5.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t2.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН2"
ws["A1"] = "Средняя длительность пребывания больного в стационаре"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["№ п/п", "Профиль отделений (коек)", "К-д ф.", "Кол-во бол. ф.", "Ср. длит. госпит. ф."]
for col, text in enumerate(heads, start=1):
    c = ws.cell(row=2, column=col, value=text)
    c.font = Font(name="Arial", size=10, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = box
ws["A3"].font = Font(name="Arial", size=10, bold=True, italic=True)
for col in range(1, 6):
    c = ws.cell(row=4, column=col)
    c.font = Font(name="Arial", size=10)
    c.border = box
    if col == 5:
        c.number_format = "0.00"
ws["A5"].font = Font(name="Arial", size=10)
ws.row_dimensions[2].height = 30
for letter, width in zip("ABCDE", [7, 40, 12, 12, 14]):
    ws.column_dimensions[letter].width = width
wb.save(Path(__file__).resolve().parent.parent / "t2.xlsx")
