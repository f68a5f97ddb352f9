#!/usr/bin/python3
# Makes t36_14.xlsx: the printed plan of a hospital by profile. The builder writes the
# hospital's name into A2 and the rows from row 5 on, 22 columns; rows 3 and 4 hold the titles.
import os
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

ws.merge_cells("A2:V2")
ws["A2"].font = Font(bold=True, size=12)
ws["A2"].alignment = Alignment(horizontal="center")

groups = [
    (1, 1, "Профиль койки"), (2, 2, "Число средне годовых коек"), (3, 6, "План госпитализаций"),
    (7, 11, "к/д год"), (12, 16, "Финанс. год, руб."), (17, 20, "Средняя стоимость госпитализации, руб."),
    (21, 21, "Работа койки в году"), (22, 22, "Средняя длительность госпитализации"),
]
levels = ["РУ", "РСУ", "ГУ", "КУ"]
for first, last, title in groups:
    ws.cell(row=3, column=first, value=title)
    if first == last:
        ws.merge_cells(start_row=3, start_column=first, end_row=4, end_column=last)
    else:
        ws.merge_cells(start_row=3, start_column=first, end_row=3, end_column=last)
        subs = levels + (["всего"] if last - first == 4 else [])
        for i, s in enumerate(subs):
            ws.cell(row=4, column=first + i, value=s)
for r in (3, 4):
    ws.row_dimensions[r].height = 30 if r == 3 else 15
    for c in range(1, 23):
        cell = ws.cell(row=r, column=c)
        cell.alignment = center
        cell.font = Font(bold=True, size=9)
        cell.border = box
ws.column_dimensions["A"].width = 30
for c in range(2, 23):
    ws.column_dimensions[ws.cell(row=1, column=c).column_letter].width = 11

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "t36_14.xlsx")
wb.save(out)
