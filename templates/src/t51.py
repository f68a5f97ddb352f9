# Makes t51.xlsx, the template of report 31 "Свод в разрезе групп заболеваний". One block of two
# rows per hospital of the builder's row table (first rows 7, 9, ..., 79): the builder writes
# the hospital's name into column A of the block and the stages, bed-days, federal and
# territorial money of each pair of standard groups from column C (row 1 of the block both
# groups of the pair, row 2 the second group alone). The period goes into A2.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t51.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from x8forms import header, title

COLUMNS = {3: "1, 2", 7: "3, 4", 11: "5, 6", 15: "36, 37", 23: "7, 8", 27: "38, 39", 31: "9, 10", 39: "11, 12",
           43: "13, 14", 47: "15, 16", 55: "40, 41", 59: "42, 43", 67: "17, 18", 131: "34, 35"}
for g in range(19, 34):
    COLUMNS[71 + 4 * (g - 19)] = str(g)

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Свод по модернизации в разрезе групп заболеваний")
title(ws, "A2", size=11)
header(ws, 4, 1, "ЛПУ", (6, 1))
header(ws, 4, 2, "Код", (6, 2))
for c, groups in sorted(COLUMNS.items()):
    header(ws, 4, c, "Группы " + groups, (5, c + 3))
    for i, t in enumerate(["Случаев", "Койко-дней", "ФФОМС", "ТФОМС"]):
        header(ws, 6, c + i, t)
ids = list(range(1, 27)) + [28, 29, 33, 34, 51, 53, 69, 70, 75, 76, 78]
for n, hid in enumerate(ids):
    ws.cell(row=7 + 2 * n, column=2, value=hid)
ws.column_dimensions["A"].width = 36
for c in range(3, 135):
    ws.column_dimensions[get_column_letter(c)].width = 10
wb.save(Path(__file__).resolve().parent.parent / "t51.xlsx")
