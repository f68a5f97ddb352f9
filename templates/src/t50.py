# Makes t50.xlsx, the template of report 30 "Общий свод по модернизации". One block of six rows
# per hospital of the builder's row table (first rows 7, 13, ..., 289): the builder writes the
# hospital's name into column A of the block's first row and adds the stages, bed-days and money
# into columns D..BH: per type of stay (1: D, 2: S, 3: AH, 4: AW) four groups of three columns
# (insurer 2779, 2778, 2989, other codes); block rows: federal money, territorial money, the same
# two for children. The period goes into A2.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t50.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from x8forms import header, title

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Общий свод по модернизации")
title(ws, "A2", size=11)
header(ws, 3, 1, "ЛПУ", (6, 1))
header(ws, 3, 2, "Код", (6, 2))
header(ws, 3, 3, "Источник", (6, 3))
for k, ts in enumerate(["Круглосуточный стационар", "Дневной стационар при поликлинике", "Стационар на дому",
                        "Дневной стационар при стационаре"]):
    base = 4 + 15 * k
    header(ws, 3, base, ts, (3, base + 11))
    for g, name in enumerate(["СМО 2779", "СМО 2778", "СМО 2989", "Прочие"]):
        c = base + 3 * g
        header(ws, 4, c, name, (5, c + 2))
        for i, t in enumerate(["Случаев", "Койко-дней", "Сумма"]):
            header(ws, 6, c + i, t)
ids = list(range(1, 31)) + [33, 34, 35, 36, 37, 38, 40, 41, 42, 50, 51, 53, 55, 69, 70, 75, 76, 78]
for n, hid in enumerate(ids):
    r = 7 + 6 * n
    ws.cell(row=r, column=2, value=hid)
    for i, t in enumerate(["ФФОМС", "ТФОМС", "ФФОМС, дети", "ТФОМС, дети"]):
        ws.cell(row=r + i, column=3, value=t)
ws.column_dimensions["A"].width = 36
ws.column_dimensions["C"].width = 14
for c in range(4, 64):
    ws.column_dimensions[get_column_letter(c)].width = 10
wb.save(Path(__file__).resolve().parent.parent / "t50.xlsx")
