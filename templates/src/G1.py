# Makes GUZO/G1.xlsx, the template of report 1 "Анализ исполнения плана койко-дней". The
# builder writes the title into A3 and the blocks ОМС, "Бюджет" and "ОМС+Бюджет" from row 7;
# rows 4 to 6 are the block header it copies below for the later blocks (C4 names the block).
# Columns: A №, B profile, C:F plan Р Г К total, G:J bed days Р Г К total, K %, L:O ОМС bed
# days Р Г К total, P %.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/G1.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Анализ исполнения плана койко-дней")
title(ws, "A3", size=11)
header(ws, 4, 1, "№ п/п", (6, 1))
header(ws, 4, 2, "Профиль койки", (6, 2))
header(ws, 4, 3, "ОМС", (4, 16))
header(ws, 5, 3, "План койко-дней на период", (5, 6))
header(ws, 5, 7, "Фактически койко-дней", (5, 11))
header(ws, 5, 12, "Койко-дней к оплате по ОМС", (5, 16))
for c, t in zip(range(3, 17), ["Р", "Г", "К", "Всего"] + ["Р", "Г", "К", "Всего", "%"] * 2):
    header(ws, 6, c, t)
widths(ws, [6, 36] + [9] * 14)
wb.save(Path(__file__).resolve().parent.parent / "GUZO" / "G1.xlsx")
