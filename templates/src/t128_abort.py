# Makes t128_abort.xlsx, the template of report 128 "Кол-во и стоимость абортов". The builder
# writes the period into A4 and, per diagnosis category, the number of cases into column D and
# their cost into column E of rows 9 (O02), 10 (O04), 11 (O06), 12 (O05) and 14 (O07); row 13
# is the template's own and is not written.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t128_abort.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import box, header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A2", "Количество и стоимость абортов по ОМС")
title(ws, "A4", size=11)
header(ws, 7, 1, "№", (8, 1))
header(ws, 7, 2, "Вид аборта", (8, 2))
header(ws, 7, 3, "Код МКБ-10", (8, 3))
header(ws, 7, 4, "Количество случаев", (8, 4))
header(ws, 7, 5, "Стоимость, руб.", (8, 5))
rows = [
    (9, "Медицинский аборт (пузырный занос)", "O02"),
    (10, "Медицинский аборт", "O04"),
    (11, "Неуточненный аборт", "O06"),
    (12, "Другие виды аборта", "O05"),
    (13, "в том числе по медицинским показаниям", ""),
    (14, "Неудачная попытка аборта", "O07"),
]
for n, (row, name, code) in enumerate(rows, start=1):
    ws.cell(row=row, column=1, value=n)
    ws.cell(row=row, column=2, value=name)
    ws.cell(row=row, column=3, value=code)
    ws.cell(row=row, column=5).number_format = "#,##0.00"
    for c in range(1, 6):
        ws.cell(row=row, column=c).border = box
widths(ws, [5, 40, 12, 14, 16])
wb.save(Path(__file__).resolve().parent.parent / "t128_abort.xlsx")
